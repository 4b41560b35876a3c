#pragma once
// One entry of the results journal: a command the station ran (posted by the
// executive, a step of a section list, or an entry of the window), what it
// read and wrote, how it ended, and the picture it worked on.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vorn {

// Slot number and text, in ascending slot order.
using SlotTexts = std::vector<std::pair<int, std::string>>;

// Which file a picture came from, taken when it was loaded: a later change
// of the file shows as a different identity, and the hash is then left out.
struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  int64_t mtime_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};
// The identity of `path` now; size -1 when it is no regular file.
FileIdentity file_identity(const std::string& path);

// Where a command came from.
enum class JournalOrigin { Executive, Step, Window };
const char* origin_name(JournalOrigin o);

struct JournalRecord {
  int64_t id = 0;           // record id, given by the journal file (1, 2, ...)
  int64_t time_us = 0;      // start, microseconds since 1970-01-01 UTC
  std::string block, host;  // the station: block name and host name
  std::string code;         // command code (or the window entry's name)
  JournalOrigin origin = JournalOrigin::Executive;
  int64_t run = 0;     // section-list run id (the list command and its steps); 0: none
  int step = 0;        // step number k within the run; 0: not a step
  SlotTexts reads;     // parameter slots the command read, as it read them
  SlotTexts writes;    // slots it changed, with their texts afterwards
  int status = 0;      // slot 3's value; -1 ended without write-back
  double elapsed = 0;  // seconds
  std::vector<std::string> messages;  // the lines it added to ListBox1
  std::string test;                   // test folder name
  std::string picture;                // file of the working image (empty: none)
  FileIdentity picture_id;            // that file's identity when it was loaded
  std::string picture_sha256;         // hex; empty when unknown
};

}  // namespace vorn
