#pragma once
// The station: owner of all state of a running VORN_LUMSEE (shared block,
// statement executor, slot cache, dispatcher flags, image holders,
// measurement tables, message lists) and the dispatcher `Ap_Thread`.
//
// Writing a command adapter
// -------------------------
// A command body is a free function `void AP_Xxx(Station& st)` (declared in
// station/commands/<topic>.h, listed in station/command_table.cpp and, when
// section lists run it, in station/section_list.cpp). It
//   - reads its parameters from the slot cache only: st.cache(n),
//     st.param_int(n), st.param_float(n) (these throw ConversionError on text
//     that is not a number, which the dispatcher reports as status 1);
//   - writes every result through st.write_result(n, value) or
//     st.write_result_text(n, text), in the order its measurement gives
//     (statement "QRX_G_S_MEM<n>=..." through Exec_Statement, mirrored into
//     the cache);
//   - puts operator messages into st.ListBox1, traces into st.Memo_test, and
//     modal boxes through st.op();
//   - fails by throwing (CommandError or any std::exception): status 1, or 2
//     for the load commands 1, 1_1, 1_JPG. A body may set 2 or 3 itself with
//     st.set_status() and return normally. Throwing AbandonTick ends the tick
//     without any write-back (trigger stays "1", the command runs again next
//     tick) - only for the early exits of the live camera commands; its
//     text goes to Memo_test unless it is empty.
//   - takes every file name from a slot through the path rule:
//     st.input_path(), st.output_path(), st.output_folder(),
//     st.test_folder_path(), st.test_file(), st.result_file() (they throw
//     PathRefused, status 1); st.home_path() only for the station's own
//     fixed names.
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "acquire/image_holders.h"
#include "base/message_list.h"
#include "journal/record.h"
#include "base/operator.h"
#include "base/paths.h"
#include "measure/sfr.h"
#include "measure/station_tables.h"
#include "python/shape_scripts.h"
#include "present/color_space.h"
#include "present/sfr_chart.h"
#include "block/shared_block.h"

class QTimer;

namespace vorn {

class CameraRig;
class Journal;
class JournalScope;
class PythonHost;
class ScriptEngine;

// Thrown by a command body to end the tick at once without write-back: the
// trigger keeps "1" and the same command runs again on the next tick.
struct AbandonTick : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Status codes of slot 3.
enum StatusCode : int {
  kStatusDone = 0,
  kStatusFailed = 1,
  kStatusNoFile = 2,
  kStatusNoFileName = 3,
};

struct ScreenRect {
  int left = 0, top = 0, width = 0, height = 0;
  bool operator==(const ScreenRect&) const = default;
};

enum class WindowShow { Normal, Minimized, Maximized };

// What the station asks of its main window. The window implements it; in
// headless mode HeadlessView only records the requests (there is no window).
class StationView {
 public:
  virtual ~StationView() = default;
  // Commands 47 / 48: topmost state on or off, without moving the window.
  virtual void set_topmost(bool on) = 0;
  // Window placement in screen pixels (commands 51, message 1280 401/402).
  virtual void set_geometry(const ScreenRect& r) = 0;
  virtual ScreenRect geometry() const = 0;
  // Message 1280 410 / 411 / 412.
  virtual void set_show_state(WindowShow s) = 0;
  // Work area of the primary monitor, the desktop spanning all monitors and
  // the number of monitors (tiling, message 1280 401).
  virtual ScreenRect work_area() const = 0;
  virtual ScreenRect desktop() const = 0;
  virtual int monitor_count() const = 0;
  // Low 32 bits of the main window's handle (published in the station record).
  virtual uint32_t handle() const = 0;
  // Step label of the section-list sequencer ("Setp:" + k).
  virtual void set_step_label(const std::string& text) = 0;
  // Command 64: fit the working image to the view.
  virtual void fit_view() = 0;
  // The working image or overlay changed; repaint what shows them.
  virtual void images_changed() {}
  // A command starts (true) or has ended (false): a window shows that it is
  // busy, since nothing else moves while a long command runs.
  virtual void command_busy(bool running) {}
};

// The view of a station without a window: records what was asked, a fixed
// 1920 x 1080 work area, the process id as handle.
class HeadlessView : public StationView {
 public:
  void set_topmost(bool on) override { topmost = on; }
  void set_geometry(const ScreenRect& r) override { rect = r; }
  ScreenRect geometry() const override { return rect; }
  void set_show_state(WindowShow s) override { show = s; }
  ScreenRect work_area() const override { return {0, 0, 1920, 1080}; }
  ScreenRect desktop() const override { return {0, 0, 1920, 1080}; }
  int monitor_count() const override { return 1; }
  uint32_t handle() const override;
  void set_step_label(const std::string& text) override { step_label = text; }
  void fit_view() override { ++fit_count; }

  bool topmost = false;
  ScreenRect rect{0, 0, 1162, 844};
  WindowShow show = WindowShow::Normal;
  std::string step_label;
  int fit_count = 0;
};

class Station {
 public:
  static constexpr int kDefaultInterval = 100;  // ms, Timer1

  // A station on `block` (null: a private in-memory block, and the
  // dispatcher stays idle because there is no executive to serve). `home` is
  // the program folder; every relative name resolves against it. The
  // operator answers modal boxes. Neither flag is set and the timer is not
  // started: that is start-up's business (station/startup.h).
  Station(std::unique_ptr<SharedBlock> block, Operator& op, std::string home);
  ~Station();
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  // ---- Adapter API -------------------------------------------------------

  // Slot-cache entry n (1..64). Throws std::out_of_range outside 1..64.
  const std::string& cache(int n) const;
  void set_cache(int n, std::string text);
  // Cache entry n as a 32-bit integer / a number (number text). Throws
  // ConversionError "slot <n>: '<text>' is not an integer" (or number).
  int param_int(int n) const;
  double param_float(int n) const;
  // Result writes: "QRX_G_S_MEM<n>=<number text>" or
  // "QRX_G_S_MEM<n>:str=<text>" through Exec_Statement; the text the slot
  // then holds is mirrored into cache entry n. Throws what Exec_Statement
  // throws (the variable store refuses texts over 128 characters).
  void write_result(int n, double v);
  void write_result_text(int n, std::string_view text);
  // Runs one statement through the executor (menus, Debug Screen).
  std::string exec(std::string_view statement);

  // Status code of the running command (0 at the start of each command).
  void set_status(int s) { status_ = s; }
  int status() const { return status_; }
  // The command code being run (dispatcher or sequencer step).
  const std::string& current_code() const { return current_code_; }
  void set_current_code(std::string code) { current_code_ = std::move(code); }

  // Operator messages (ListBox1) and traces / slot listings (Memo_test).
  MessageList ListBox1;
  MessageList Memo_test;
  Operator& op() { return op_; }

  // Picture holders and measurement tables, owned for the life of the process.
  ImageHolders images;
  MeasureState measure;
  // The SFR module's state; the interpreter's named variables fill it.
  SfrState sfr;

  // The embedded Python host (Run_Python_Script): output and tracebacks into
  // Memo_test, the named variables bound to `sfr` and to Edit_for_python.
  PythonHost& python() { return *python_; }
  // Script panes: Memo1 holds the detection script of command 17 (UTF-8, the
  // operator may replace it), Memo2 the last generated SFR script.
  std::string Memo1;
  std::string Memo2;
  // The picture name command 17 hands to its script ("imgpath").
  std::string Edit_for_python;
  // Panes of the generated shape-check scripts (the last one stays in
  // Py_Output_Memo) and their parameter records, which commands 21 and 22
  // and the menus "Test_Circle" and "Test_Retangle" fill.
  std::string Py_Output_Memo;
  std::string Py_Input_Memo;
  TStruct_Circle circle_params;
  TStruct_Rectangle rectangle_params;

  // The cameras: device and format lists, the capture stream, the web
  // camera (whose frames go into `images`) and its property controls.
  CameraRig& cameras() { return *cameras_; }

  // Content of the SFR chart window (the edge profile of command 14).
  SfrChart sfr_chart;
  // Picture of the whole SFR chart window, as command 14_1 saves it. Set by
  // whoever created the window (the main window, or the headless station's
  // hidden one); empty when this process has none.
  std::function<Bitmap()> render_sfr_chart;

  // Content of the colour-space window (commands 49 and 55) and the window
  // that shows and captures it: set by whoever created the window (the main
  // window, or the headless station's hidden one), null when there is none.
  ColorSpacePlot color_space;
  ColorSpaceView* color_space_view = nullptr;

  // The main window (HeadlessView until a window attaches; never null).
  StationView& view() { return *view_; }
  void set_view(StationView* v);  // null restores the headless view
  HeadlessView& headless_view() { return headless_; }

  // ---- Journal --------------------------------------------------------------
  // The results journal (null: off). Every command, section-list step and
  // window operation leaves a record through a JournalScope
  // (station/journal_scope.h).
  void set_journal(std::shared_ptr<Journal> j);
  Journal* journal() const { return results_journal_.get(); }
  // The window is about to raise the trigger: the command it posts goes on
  // record as the window's.
  void note_window_request() { window_request_ = true; }
  // The picture file whose pixels the working image holds, as the records
  // name it: set by a load, dropped once the working image no longer shows
  // that picture (a camera frame, a cleared or turned image). `fingerprint`
  // samples the working image's size and 64 of its pixels.
  struct PictureLink {
    std::string path;
    FileIdentity id;
    uint64_t fingerprint = 0;
  };
  const PictureLink& picture_link() const { return picture_; }
  // After a command: a load since `loads_before` (images.picture_loads)
  // links the loaded file; a working image that changed otherwise unlinks.
  void update_picture_link(uint64_t loads_before);

  // ---- Paths --------------------------------------------------------------
  // Program folder (absolute, no trailing "/").
  const std::string& home() const { return home_; }
  // home + "/" + rel for the station's own fixed names ("SFR_standard.INF"),
  // with "\" accepted and case-insensitive matching of existing components
  // (resolve_path). Never for a name from outside: those take the path rule.
  std::string home_path(std::string_view rel) const;
  // The path rule (base/paths.h) every name from a slot, a list step, an INF
  // value or the network passes; start-up adds the allowed folders and the
  // interpreter's module path.
  const PathRule& paths() const { return paths_; }
  PathRule& paths() { return paths_; }
  // A name from outside, counted from the home folder: the file to read, the
  // file to write, the folder to create. Throw PathRefused (status 1).
  std::string input_path(std::string_view name) const;
  std::string output_path(std::string_view name) const;
  std::string output_folder(std::string_view name) const;
  // home/Test_Result
  std::string result_folder() const;
  // home/Test_Result/<name> (a folder to create), its result file
  // home/Test_Result/N/N.INF and any other file home/Test_Result/N/<file>
  // (to write, or to read with PathUse::Read). A name or file that would
  // lead out of Test_Result throws PathRefused.
  std::string test_folder_path(std::string_view name) const;
  std::string result_file(std::string_view name) const;
  std::string test_file(std::string_view name, std::string_view file,
                        PathUse use = PathUse::Write) const;
  // The same for the current test folder name.
  std::string result_file() const { return result_file(test_folder_); }

  // Test folder name (empty at start; commands 52, 52_1, 60, 61 set it).
  const std::string& test_folder() const { return test_folder_; }
  void set_test_folder(std::string name) { test_folder_ = std::move(name); }

  // ---- Block and executor ---------------------------------------------------
  SharedBlock& block() { return *block_; }
  const SharedBlock& block() const { return *block_; }
  // False when start-up could not open the shared block: the dispatcher then
  // stays idle and the private stand-in block is never served.
  bool block_ok() const { return block_ok_; }
  ScriptEngine& engine() { return *engine_; }
  int station_index() const { return 1; }

  // ---- Dispatcher -------------------------------------------------------
  // One tick of Timer1: copy the non-empty slots into the cache, run the
  // command of cache entry 4 when cache entry 1 is "1", write back elapsed
  // seconds (slot 2), status (slot 3), then the trigger.
  void Ap_Thread();
  // A client's wake-up after it raised the trigger (message port "wake"):
  // one tick at once instead of at the next timer tick. Runs nothing while a
  // command runs (a wake reaching a nested event loop: Busy), when slot 1 is
  // not "1" (Idle), or when the dispatcher holds this request already - a
  // continuous command, a code without an entry (Held): the timer serves
  // those as before. Ran: a command ran and lowered the trigger; Held also
  // when the tick kept it raised.
  enum class WakeOutcome { Ran, Idle, Busy, Held };
  WakeOutcome wake();
  bool ready() const { return ready_; }
  void set_ready(bool r) { ready_ = r; }
  bool slot_log() const { return slot_log_; }
  void set_slot_log(bool on) { slot_log_ = on; }

  // Timer1 (created on first use; Qt event loop needed to fire).
  QTimer& Timer1();
  int timer_interval() const;
  // Command 50: 1..3600000 ms; anything else throws CommandError.
  void set_timer_interval(int ms);

  // Millisecond tick counter (wraps at 2^32). Replaceable for tests.
  using Clock = std::function<uint32_t()>;
  void set_clock(Clock c) { clock_ = std::move(c); }
  uint32_t now_ms() const { return clock_(); }
  static uint32_t steady_ms();

  // Camera list refresh run on every tick (set by the camera work).
  std::function<void()> camera_list_refresh;
  // Called after each write-back step with 2, 3 (slots written) and 1 (the
  // trigger set): lets diagnostics and tests observe the write order.
  std::function<void(int slot)> on_write_back;

  // Ticks that ran a command since start (diagnostics and benchmarks).
  uint64_t commands_run() const { return commands_run_; }

  // What each recent command said, for the executive's tools (fetched over
  // the message port once the trigger has fallen): the lines it added to
  // ListBox1 and Memo_test, the last kRecordLines of each.
  struct CommandRecord {
    uint64_t seq = 0;  // its number: commands_run() once it had started
    std::string code;
    int status = 0;    // -1: ended without write-back (the trigger kept "1")
    std::vector<std::string> list_lines, memo_lines;
    size_t dropped = 0;  // earlier lines not kept
  };
  static constexpr size_t kJournalSize = 32;
  static constexpr size_t kRecordLines = 200;
  // Null when the command has not run yet or is too old to be kept.
  const CommandRecord* command_record(uint64_t seq) const;

  // A raised trigger the dispatcher has seen and not lowered: a code that
  // matches no entry, a continuous command, a failed write-back. `since_ms`
  // is the wall-clock time (ms since the epoch) it first saw that code.
  struct PendingRequest {
    bool active = false;
    std::string code;
    int64_t since_ms = 0;
  };
  const PendingRequest& pending() const { return pending_; }

 private:
  friend class JournalScope;
  void run_command(const struct CommandEntry& entry);
  void note_pending(const std::string& code);
  void on_list_line(const std::string& line);
  void on_memo_line(const std::string& line);
  void pass_on_journal_reports();

  std::unique_ptr<SharedBlock> block_;
  bool block_ok_ = true;
  Operator& op_;
  std::unique_ptr<ScriptEngine> engine_;
  std::unique_ptr<PythonHost> python_;
  std::unique_ptr<CameraRig> cameras_;
  std::string home_;
  PathRule paths_;
  std::array<std::string, 64> cache_;
  std::string test_folder_;
  std::string current_code_;
  int status_ = 0;
  bool ready_ = false;
  bool slot_log_ = false;
  HeadlessView headless_;
  StationView* view_ = &headless_;
  std::unique_ptr<QTimer> timer_;
  int interval_ = kDefaultInterval;
  Clock clock_ = &Station::steady_ms;
  uint64_t commands_run_ = 0;
  std::deque<CommandRecord> port_records_;
  CommandRecord* port_record_ = nullptr;  // the command being recorded for the port
  PendingRequest pending_;

  std::shared_ptr<Journal> results_journal_;
  JournalScope* scope_ = nullptr;  // the innermost open journal record
  bool window_request_ = false;
  PictureLink picture_;
};

}  // namespace vorn
