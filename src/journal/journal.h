#pragma once
// The results journal of a running station: records are handed over on the
// command path into a bounded queue (no I/O there) and written by a thread
// of their own into the SQLite journal file, one transaction per batch and
// at least one commit a second (a station killed with SIGKILL loses at most
// the last second). With a PostgreSQL setting a second thread sends the
// file's records on (journal/postgres.h). A file that cannot be written (a
// full disk, a lock held by another process) is reported once; the records
// wait in memory up to the queue's bound and are counted as lost beyond it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "journal/record.h"

namespace vorn {

class JournalStore;
class PostgresSink;

struct JournalSettings {
  // The station (block name and host), for the records that name none: the
  // station leaves them out, so they are not copied for every command.
  std::string block, host;
  std::string file;      // the SQLite journal file
  std::string postgres;  // connection string of a PostgreSQL database ("" none)
  // Retention: records older than this many days, and the oldest beyond
  // this many bytes of the file, are deleted (never one not yet sent to
  // PostgreSQL). Unset: kept for ever.
  std::optional<int64_t> keep_days;
  std::optional<int64_t> keep_bytes;
  size_t capacity = 100000;  // records waiting in memory at most
  int commit_ms = 200;       // the longest a record waits for its commit
  int64_t max_pages = 0;     // tests: bound of the file in pages (a full disk)
};

struct JournalStats {
  std::string file;
  uint64_t written = 0;  // records written since start
  uint64_t waiting = 0;  // records handed over and not yet in the file
  uint64_t lost = 0;     // records that could not be kept (queue full)
  std::string problem;   // why the file cannot be written now ("" none)
  int64_t last_id = 0;   // the newest record's id in the file
  // PostgreSQL ("" target: none)
  std::string postgres;  // the target, without any password
  bool postgres_connected = false;
  int64_t postgres_sent = 0;  // every record up to this id is there
  uint64_t postgres_refused = 0;
  std::string postgres_problem;
};

// Parses a retention setting: "30d" (days), "500MB", "2GB", "800kB" (bytes)
// or "unlimited". False for anything else.
bool parse_retention(const std::string& text, std::optional<int64_t>* days,
                     std::optional<int64_t>* bytes);

class Journal {
 public:
  // Starts the writer (and the PostgreSQL sender). Opening the file happens
  // here and again on the writer thread while it fails; nothing throws.
  explicit Journal(JournalSettings s);
  // Writes what is waiting (for a few seconds at most) and stops.
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Hands one record over. Never blocks on I/O; counts it as lost when the
  // queue is full.
  void submit(JournalRecord&& r);
  // A new section-list run id (1, 2, ... across restarts).
  int64_t next_run();

  JournalStats stats() const;
  const std::string& file() const { return settings_.file; }
  // Lines for the operator, each state change once: a problem when it
  // starts, and when writing works again.
  bool has_reports() const { return has_reports_.load(std::memory_order_relaxed); }
  std::vector<std::string> take_reports();

  // Waits until every record handed over so far is in the file (or lost);
  // false on time-out.
  bool flush(double timeout_s);
  // Waits until PostgreSQL holds every record of the file; false on time-out
  // or without a PostgreSQL setting.
  bool flush_postgres(double timeout_s);

 private:
  void writer();
  void report(const std::string& line);
  std::string picture_hash(const JournalRecord& r);

  JournalSettings settings_;
  mutable std::mutex mu_;
  std::condition_variable cv_, done_cv_;
  std::deque<JournalRecord> queue_;
  size_t in_flight_ = 0;  // taken by the writer, not yet written
  bool stop_ = false;
  bool flush_asked_ = false;
  uint64_t written_ = 0, lost_ = 0, accepted_ = 0, finished_ = 0;
  int64_t last_id_ = 0;
  std::string problem_;
  bool lost_reported_ = false;
  std::atomic<int64_t> runs_{0};

  std::mutex report_mu_;
  std::vector<std::string> reports_;
  std::atomic<bool> has_reports_{false};

  // Picture hashes by file identity (the writer thread's).
  std::vector<std::pair<FileIdentity, std::string>> hashes_;

  std::unique_ptr<JournalStore> store_;  // the writer thread's connection
  std::unique_ptr<PostgresSink> postgres_;
  std::thread thread_;
};

}  // namespace vorn
