#include "station/journal_scope.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "journal/journal.h"
#include "journal/text.h"
#include "station/station.h"

namespace vorn {

namespace {

// Slot 1 of the block and the size of all 64 (block layout).
constexpr size_t kSlotsOffset = 7296;
constexpr size_t kSlotsBytes = size_t(kSlotCount) * kSlotSize;
// Lines kept per record; earlier ones are counted.
constexpr size_t kLinesKept = 200;

}  // namespace

JournalScope::JournalScope(Station& st, std::string_view code, JournalOrigin origin, int step)
    : st_(st), exceptions_(std::uncaught_exceptions()) {
  rec_.step = step;
  // A step has a status of its own; the list's status is kept aside and
  // comes back unless the step sets one (journal or not: the same path).
  if (step > 0) {
    outer_status_ = st.status();
    st.set_status(kStatusDone);
  }
  Journal* j = st.journal();
  if (!j) return;
  active_ = true;
  start_ = std::chrono::steady_clock::now();
  rec_.time_us = now_us();
  rec_.code = std::string(code);
  rec_.origin = origin;
  parent_ = st.scope_;
  if (parent_) {
    ++parent_->children_;
    if (step > 0) {
      // The run id comes with the first step, so a list that runs no step
      // has none.
      if (parent_->rec_.run == 0) parent_->rec_.run = j->next_run();
      rec_.run = parent_->rec_.run;
    }
  }
  std::memcpy(slots_before_.data(), st.block().data() + kSlotsOffset, kSlotsBytes);
  picture_loads_ = st.images.picture_loads;
  st.scope_ = this;
}

JournalScope::~JournalScope() {
  const bool unwinding = std::uncaught_exceptions() > exceptions_;
  if (rec_.step > 0 && !finished_) {
    // An error ends the whole list; the dispatcher reports it.
    const int step_status = unwinding ? int(kStatusFailed) : st_.status();
    if (!unwinding && st_.status() == kStatusDone) st_.set_status(outer_status_);
    finish(step_status);
  }
  if (!finished_) finish(unwinding ? kStatusFailed : -1);
}

void JournalScope::finish(int status) {
  if (finished_) return;
  finished_ = true;
  rec_.status = status;
  if (!active_) return;
  rec_.elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  std::sort(rec_.reads.begin(), rec_.reads.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  // Written: every slot the block holds differently now, and for a command
  // without steps also the cache entries it set (a value read into the
  // cache only, or a slot written with the text it held). A list's own cache
  // writes are its steps' parameters, not results.
  const uint8_t* now = st_.block().data() + kSlotsOffset;
  for (int n = 1; n <= kSlotCount; ++n) {
    const size_t off = size_t(n - 1) * kSlotSize;
    if (std::memcmp(now + off, slots_before_.data() + off, kSlotSize) != 0)
      rec_.writes.emplace_back(n, st_.block().read_slot(n));
    else if (children_ == 0 && (cache_write_mask_ >> (n - 1) & 1))
      rec_.writes.emplace_back(n, st_.cache_[size_t(n - 1)]);
  }
  st_.update_picture_link(picture_loads_);
  rec_.picture = st_.picture_link().path;
  rec_.picture_id = st_.picture_link().id;
  rec_.test = st_.test_folder();
  if (dropped_lines_)
    rec_.messages.insert(rec_.messages.begin(),
                         "(" + std::to_string(dropped_lines_) + " earlier lines left out)");
  // Nothing more is observed for this record; it goes to the journal
  // before the dispatcher lowers the trigger.
  st_.scope_ = parent_;
  try {
    st_.journal()->submit(std::move(rec_));
  } catch (...) {
    // Out of memory while queueing: the command is not affected.
  }
}

void JournalScope::note_read(int n, const std::string& text) {
  // Slots 1..4 are the protocol's (trigger, elapsed, status, code), not
  // parameters.
  if (n <= 4 || (read_mask_ >> (n - 1) & 1)) return;
  read_mask_ |= uint64_t(1) << (n - 1);
  rec_.reads.emplace_back(n, text);
}

void JournalScope::note_cache_write(int n) { cache_write_mask_ |= uint64_t(1) << (n - 1); }

void JournalScope::add_line(const std::string& line) {
  if (finished_) return;
  if (rec_.messages.size() >= kLinesKept) {
    const size_t cut = kLinesKept / 4;
    rec_.messages.erase(rec_.messages.begin(), rec_.messages.begin() + ptrdiff_t(cut));
    dropped_lines_ += cut;
  }
  rec_.messages.push_back(line);
}

}  // namespace vorn
