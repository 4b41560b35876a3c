#include "station/station.h"

#include <unistd.h>

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>

#include "acquire/camera/camera_rig.h"
#include "base/errors.h"
#include "base/number_text.h"
#include "base/paths.h"
#include "journal/journal.h"
#include "python/python_host.h"
#include "script/script_engine.h"
#include "station/command_registry.h"
#include "station/commands/python.h"
#include "station/journal_scope.h"

namespace vorn {

uint32_t HeadlessView::handle() const { return uint32_t(::getpid()); }

Station::Station(std::unique_ptr<SharedBlock> block, Operator& op, std::string home)
    : python(lists.Memo_test),
      block_(std::move(block)), op_(op), home_(std::move(home)), paths_(home_) {
  if (!block_) {
    block_ = SharedBlock::in_memory();
    block_ok_ = false;
  }
  while (home_.size() > 1 && home_.back() == '/') home_.pop_back();
  engine_ = std::make_unique<ScriptEngine>(*block_, op_, station_index());
  bind_python_variables(*this);
  python.Memo1 = detection_script();
  // No backend until start-up chooses one: no cameras.
  cameras_ = std::make_unique<CameraRig>();
  cameras_->holders = &images;
  cameras_->on_frame_shown = [this] { view().images_changed(); };
  // What commands say goes to the port's record of the command and to the
  // journal records open at the time.
  lists.ListBox1.set_tap([this](const std::string& l) { on_list_line(l); });
  lists.Memo_test.set_tap([this](const std::string& l) { on_memo_line(l); });
}

Station::~Station() {
  // Streams call back into the station; they go first.
  cameras_.reset();
  lists.ListBox1.set_tap(nullptr);
  lists.Memo_test.set_tap(nullptr);
}

PythonRoom::PythonRoom(MessageList& output) : host_(std::make_unique<PythonHost>(output)) {}

PythonRoom::~PythonRoom() = default;

void Station::set_view(StationView* v) { view_ = v ? v : &headless_; }

// ---- Journal -----------------------------------------------------------------

void Station::set_journal(std::shared_ptr<Journal> j) { results_journal_ = std::move(j); }

namespace {

// Size and 64 pixels on an 8 x 8 grid of the picture: different for a new
// camera frame or a cleared, turned or replaced picture, yet cheap enough
// for every command.
uint64_t picture_fingerprint(const Bitmap& b) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&](uint64_t v) {
    h ^= v;
    h *= 1099511628211ull;
  };
  mix(uint64_t(b.width()));
  mix(uint64_t(b.height()));
  if (b.empty()) return h;
  for (int j = 0; j < 8; ++j)
    for (int i = 0; i < 8; ++i) {
      const int x = int((int64_t(b.width()) * (2 * i + 1)) / 16);
      const int y = int((int64_t(b.height()) * (2 * j + 1)) / 16);
      const uint8_t* p = b.row(y) + 3 * size_t(x);
      mix(uint64_t(p[0]) | uint64_t(p[1]) << 8 | uint64_t(p[2]) << 16);
    }
  return h;
}

}  // namespace

void Station::update_picture_link(uint64_t loads_before) {
  if (images.picture_loads != loads_before) {
    picture_ = {};
    // A load that found no file names it in the label with a prefix: no
    // regular file of that name, no link.
    const FileIdentity id = file_identity(images.Label_Filename);
    if (id.size >= 0)
      picture_ = {images.Label_Filename, id, picture_fingerprint(images.Image1.picture)};
  } else if (!picture_.path.empty() &&
             picture_fingerprint(images.Image1.picture) != picture_.fingerprint) {
    picture_ = {};
  }
}

namespace {

// Keeps the last Station::kRecordLines lines of one list in a record.
void keep_line(std::vector<std::string>& lines, size_t& dropped, const std::string& line) {
  if (lines.size() >= Station::kRecordLines) {
    const size_t cut = Station::kRecordLines / 4;
    lines.erase(lines.begin(), lines.begin() + ptrdiff_t(cut));
    dropped += cut;
  }
  lines.push_back(line);
}

}  // namespace

void Station::on_list_line(const std::string& line) {
  if (port_record_) keep_line(port_record_->list_lines, port_record_->dropped, line);
  for (JournalScope* s = scope_; s; s = s->parent()) s->add_line(line);
}

void Station::on_memo_line(const std::string& line) {
  if (port_record_) keep_line(port_record_->memo_lines, port_record_->dropped, line);
}

void Station::pass_on_journal_reports() {
  if (!results_journal_ || !results_journal_->has_reports()) return;
  for (const std::string& line : results_journal_->take_reports()) {
    lists.ListBox1.add(line);
    // A headless station echoes ListBox1 on stderr already.
    if (!lists.ListBox1.echoes()) std::fprintf(stderr, "%s\n", line.c_str());
  }
}

// ---- Slot cache and results ------------------------------------------------

namespace {

void check_entry(int n) {
  if (n < 1 || n > kSlotCount)
    throw std::out_of_range("slot cache entry " + std::to_string(n) + " outside 1..64");
}

}  // namespace

const std::string& Station::cache(int n) const {
  check_entry(n);
  const std::string& text = cache_[size_t(n - 1)];
  if (slot_use_) slot_use_->read |= uint64_t(1) << (n - 1);
  if (scope_) scope_->note_read(n, text);
  return text;
}

void Station::set_cache(int n, std::string text) {
  check_entry(n);
  if (slot_use_) slot_use_->written |= uint64_t(1) << (n - 1);
  cache_[size_t(n - 1)] = std::move(text);
  if (scope_) scope_->note_cache_write(n);
}

int Station::param_int(int n) const {
  const std::string& t = cache(n);
  if (auto v = parse_int(t)) return *v;
  throw ConversionError("slot " + std::to_string(n) + ": '" + t + "' is not an integer");
}

double Station::param_float(int n) const {
  const std::string& t = cache(n);
  if (auto v = parse_number(t)) return *v;
  throw ConversionError("slot " + std::to_string(n) + ": '" + t + "' is not a number");
}

std::string Station::exec(std::string_view statement) {
  return engine_->Exec_Statement(statement);
}

void Station::write_result(int n, double v) {
  check_entry(n);  // before anything is written
  exec("QRX_G_S_MEM" + std::to_string(n) + "=" + format_number(v));
  set_cache(n, block_->read_slot(n));
}

void Station::write_result_text(int n, std::string_view text) {
  check_entry(n);
  std::string st = "QRX_G_S_MEM" + std::to_string(n) + ":str=";
  st.append(text);
  exec(st);
  set_cache(n, block_->read_slot(n));
}

// ---- Paths -------------------------------------------------------------------

std::string Station::home_path(std::string_view rel) const {
  std::string p = home_;
  p += '/';
  p.append(rel);
  return resolve_path(p);
}

std::string Station::input_path(std::string_view name) const {
  return paths_.check(name, PathUse::Read);
}

std::string Station::output_path(std::string_view name) const {
  return paths_.check(name, PathUse::Write);
}

std::string Station::output_folder(std::string_view name) const {
  return paths_.check(name, PathUse::Folder);
}

std::string Station::result_folder() const { return home_path("Test_Result"); }

std::string Station::test_folder_path(std::string_view name) const {
  return paths_.check(name, PathUse::Folder, PathScope::Results);
}

std::string Station::test_file(std::string_view name, std::string_view file, PathUse use) const {
  std::string rel(name);
  if (!rel.empty()) rel += '/';
  rel.append(file);
  return paths_.check(rel, use, PathScope::Results);
}

std::string Station::result_file(std::string_view name) const {
  return test_file(name, std::string(name) + ".INF");
}

// ---- Timer -----------------------------------------------------------------

QTimer& Station::Timer1() {
  if (!timer_) {
    timer_ = std::make_unique<QTimer>();
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setInterval(interval_);
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { Ap_Thread(); });
  }
  return *timer_;
}

int Station::timer_interval() const { return interval_; }

void Station::set_timer_interval(int ms) {
  // Zero would make Qt fire on every pass of the event loop (a busy loop);
  // a negative interval is meaningless. An hour is already far beyond use.
  if (ms < 1 || ms > 3600000)
    throw CommandError("timer interval " + std::to_string(ms) + " ms outside 1..3600000");
  interval_ = ms;
  if (timer_) timer_->setInterval(ms);
}

uint32_t Station::steady_ms() {
  using namespace std::chrono;
  return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// ---- Dispatcher ----------------------------------------------------------------

void Station::Ap_Thread() {
  if (camera_list_refresh_) camera_list_refresh_();
  if (ready_) pass_on_journal_reports();
  if (!ready_ || !block_ok_) return;
  status_ = kStatusDone;
  ready_ = false;

  const bool log = slot_log_;
  if (log) lists.Memo_test.clear();
  for (int n = 1; n <= kSlotCount; ++n) {
    std::string text = block_->read_slot(n);
    if (text.empty()) continue;
    if (log) lists.Memo_test.add("QRX_G_S_MEM" + std::to_string(n) + ":str=" + text);
    cache_[size_t(n - 1)] = std::move(text);
  }
  slot_log_ = false;

  if (cache_[0] == "1") {
    note_pending(cache_[3]);
    if (const CommandRow* row = find_command(cache_[3])) run_command(*row);
  } else {
    pending_.active = false;
  }
  ready_ = true;
}

Station::WakeOutcome Station::wake() {
  if (!ready_) return WakeOutcome::Busy;
  if (!block_ok_ || block_->read_slot(1) != "1") return WakeOutcome::Idle;
  // The code the tick would run: an empty slot 4 keeps the cached one.
  std::string code = block_->read_slot(4);
  if (code.empty()) code = cache_[3];
  if (pending_.active && pending_.code == code) return WakeOutcome::Held;
  const uint64_t before = commands_run_;
  Ap_Thread();
  return commands_run_ != before && block_->read_slot(1) != "1" ? WakeOutcome::Ran
                                                                 : WakeOutcome::Held;
}

void Station::note_pending(const std::string& code) {
  if (pending_.active && pending_.code == code) return;
  using namespace std::chrono;
  pending_ = {true, code,
              duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count()};
}

const Station::CommandRecord* Station::command_record(uint64_t seq) const {
  for (const CommandRecord& r : port_records_)
    if (r.seq == seq) return &r;
  return nullptr;
}

// What every command of the dispatcher and every section-list step runs in:
// its code is the current code, the cache entries it reads and writes are
// recorded, its journal record is open, and when it ends - whichever way -
// the view repaints once and the observer hears of it. Scopes nest (a
// section list's steps inside 61); the enclosing one's code and record come
// back afterwards.
class Station::Scope {
 public:
  Scope(Station& st, std::string_view code, bool step, SlotUse* record, JournalOrigin origin,
        int number = 0)
      : st_(st), code_(code), step_(step), record_(record ? record : &own_),
        outer_code_(std::move(st.current_code_)), outer_use_(st.slot_use_) {
    st_.current_code_ = std::string(code);
    st_.slot_use_ = record_;
    journal_.emplace(st, code, origin, number);
  }
  ~Scope() {
    // The journal record closes first: a step's record restores the list's
    // status before the observer reads it.
    journal_.reset();
    st_.slot_use_ = outer_use_;
    st_.view().images_changed();
    if (st_.scope_observer_) st_.scope_observer_({code_, step_, *record_, st_.status_});
    if (step_) st_.current_code_ = std::move(outer_code_);
  }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

  // The body has ended with `status`: the journal record is complete. A
  // scope left without it files status 1 when an exception leaves it, -1
  // otherwise (a tick abandoned without write-back); a step's, its status.
  void finish(int status) { journal_->finish(status); }

 private:
  Station& st_;
  std::string_view code_;
  bool step_;
  SlotUse own_;
  SlotUse* record_;
  std::string outer_code_;
  SlotUse* outer_use_;
  std::optional<JournalScope> journal_;
};

void Station::run_step(const CommandRow& row, int number) {
  Scope scope(*this, row.code, true, nullptr, number > 0 ? JournalOrigin::Step : JournalOrigin::Window,
              number);
  row.step(*this);
  // A step's record takes its status as its list goes on; an operation the
  // window runs at once ends here.
  if (number == 0) scope.finish(status_);
}

void Station::run_command(const CommandRow& entry) {
  slot_log_ = true;
  const uint32_t start = now_ms();
  ++commands_run_;
  // Everything the command says is recorded for the executive's tools; the
  // record is filed on every way out, before the port can be asked again.
  CommandRecord rec;
  rec.seq = commands_run_;
  rec.code = std::string(entry.code);
  rec.status = -1;
  port_record_ = &rec;
  view().command_busy(true);
  struct Filing {
    Station& st;
    CommandRecord& rec;
    ~Filing() {
      st.port_record_ = nullptr;
      st.port_records_.push_back(std::move(rec));
      if (st.port_records_.size() > kJournalSize) st.port_records_.pop_front();
      st.view().command_busy(false);
    }
  } filing{*this, rec};
  // The command's scope ends once its failure is turned into a status,
  // before the write-back; its journal record is then complete (one left
  // without write-back has no status: -1).
  bool abandoned = false;
  {
    Scope scope(*this, entry.code, false, &rec.slot_use,
                window_request_ ? JournalOrigin::Window : JournalOrigin::Executive);
    window_request_ = false;
    try {
      entry.command(*this);
    } catch (const AbandonTick& e) {
      if (*e.what()) lists.Memo_test.add(current_code_ + ": " + e.what());
      abandoned = true;
    } catch (const PathRefused& e) {
      // A refused name is a refusal, not a missing file: status 1 for the load
      // commands too, and the operator reads which name and why.
      status_ = kStatusFailed;
      const std::string why = e.what();
      const bool said = std::any_of(rec.list_lines.begin(), rec.list_lines.end(), [&](const std::string& l) {
        return l.size() >= why.size() && l.compare(l.size() - why.size(), why.size(), why) == 0;
      });
      if (!said) lists.ListBox1.add(current_code_ + ": " + why);
      lists.Memo_test.add(current_code_ + " failed: " + why);
    } catch (const std::exception& e) {
      status_ = entry.load() ? kStatusNoFile : kStatusFailed;
      // The reason once: a body that told the operator already needs no echo.
      const std::string why = e.what();
      const bool said = std::find(rec.list_lines.begin(), rec.list_lines.end(), why) !=
                        rec.list_lines.end();
      lists.Memo_test.add(current_code_ + " failed" + (said ? std::string() : ": " + why));
    } catch (...) {
      status_ = entry.load() ? kStatusNoFile : kStatusFailed;
      lists.Memo_test.add(current_code_ + " failed");
    }
    if (!abandoned) scope.finish(status_);
  }
  if (abandoned) return;  // no write-back; the trigger keeps "1"
  // Unsigned 32-bit difference: a wrap of the counter does not matter.
  const uint32_t elapsed = now_ms() - start;
  try {
    const double seconds = double(elapsed) / 1000.0;
    if (entry.has(kFixedElapsed)) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%2.3f", seconds);
      block_->write_elapsed(buf);
    } else {
      exec("QRX_G_S_MEM2=" + format_number(seconds));
    }
    if (on_write_back_) on_write_back_(2);
    exec("QRX_G_S_MEM3=" + std::to_string(status_));
    if (on_write_back_) on_write_back_(3);
  } catch (const std::exception& e) {
    // Without slots 2 and 3 the trigger must not drop: the executive would
    // read stale values. The command runs again on the next tick.
    lists.Memo_test.add(current_code_ + ": write-back failed: " + e.what());
    return;
  }
  rec.status = status_;
  // A continuous command whose operation is not in this build answers once:
  // repeating the refusal ten times a second would only bury it. Nor is the
  // trigger raised again when the executive lowered it while the command
  // ran (a live command can take a good part of the interval): its stop
  // request would be lost.
  const bool stopped = entry.continuous() && block_->read_slot(1) != "1";
  const bool again = entry.continuous() && entry.command != not_available && !stopped;
  if (!stopped) block_->set_trigger(again ? "1" : "0");
  // The cache follows the trigger, so a slot 1 that the executive empties
  // afterwards cannot replay the request from a stale cache entry.
  cache_[0] = again ? "1" : "0";
  if (!again) pending_.active = false;
  if (on_write_back_) on_write_back_(1);
}

}  // namespace vorn
