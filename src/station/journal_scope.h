#pragma once
// One journal record around one command: the dispatcher opens a scope for
// each command it runs, the section-list sequencer one for each step, the
// window one for each operation it runs directly. While a scope is the
// innermost one open it sees what the station observes anyway - the
// parameter reads through st.cache() / st.param_*(), the cache writes of
// st.set_cache() / st.write_result*(), the lines added to ListBox1 - and on
// closing it compares the block's slots with those at its opening. Nothing
// is written on the command path: the record goes to the journal's queue.
//
// Without a journal (Station::journal() null) a scope records nothing.
#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "journal/record.h"

namespace vorn {

class Station;

class JournalScope {
 public:
  // A record of `code`. A step names its number k; it joins the run of the
  // command around it (which gets a run id with its first step).
  JournalScope(Station& st, std::string_view code, JournalOrigin origin, int step = 0);
  // Files the record unless finish() did. A scope left by an exception
  // records status 1; a dispatcher command without finish() ended without
  // write-back (status -1).
  ~JournalScope();
  JournalScope(const JournalScope&) = delete;
  JournalScope& operator=(const JournalScope&) = delete;

  // The command's status once its body has ended: the record is complete
  // and goes to the journal (the dispatcher's before the write-back, so it
  // is handed over before the trigger falls).
  void finish(int status);

  // Called by the station while this scope is the innermost one.
  void note_read(int n, const std::string& text);
  void note_cache_write(int n);
  void add_line(const std::string& line);
  JournalScope* parent() const { return parent_; }

 private:
  Station& st_;
  bool active_ = false;
  bool finished_ = false;
  JournalScope* parent_ = nullptr;
  JournalRecord rec_;
  std::chrono::steady_clock::time_point start_;
  std::array<uint8_t, 64 * 256> slots_before_;  // the block's 64 slots at opening
  uint64_t read_mask_ = 0, cache_write_mask_ = 0;
  int children_ = 0;
  size_t dropped_lines_ = 0;
  uint64_t picture_loads_ = 0;
  int exceptions_ = 0;
  int outer_status_ = 0;  // a step's: the list's status before the step
};

}  // namespace vorn
