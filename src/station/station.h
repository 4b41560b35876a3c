#pragma once
// The station: owner of all state of a running VORN_LUMSEE and the
// dispatcher `Ap_Thread`. Its state sits in rooms that adapters take what
// they need from: st.lists (ListBox1, Memo_test), st.images (the working
// image, its overlay, the crop and the other pictures), st.measure (the
// chart tables and measurement records), st.plots (what the SFR chart and
// colour-space windows show), st.python (the interpreter, its panes and
// records, the SFR module's state), st.cameras(); beside them the slot
// cache, the path rule and the test folder name. The window is reached
// through st.view() (StationView) only.
//
// Writing a command adapter
// -------------------------
// A command body is a free function `void Name(Station& st)` in
// station/commands/<topic>.cpp, declared in <topic>.h. It
//   - reads its parameters from the slot cache only: st.cache(n),
//     st.param_int(n), st.param_float(n) (these throw ConversionError on text
//     that is not a number, which the dispatcher reports as status 1); the
//     station records every entry a body reads and writes, and the tests hold
//     it to its registry row;
//   - writes every result through st.write_result(n, value) or
//     st.write_result_text(n, text), in the order its measurement gives
//     (statement "QRX_G_S_MEM<n>=..." through Exec_Statement, mirrored into
//     the cache);
//   - puts operator messages into st.lists.ListBox1, traces into
//     st.lists.Memo_test, and modal boxes through st.op();
//   - fails by throwing (CommandError or any std::exception): status 1, or 2
//     for the load commands. A body may set 2 or 3 itself with
//     st.set_status() and return normally. Throwing AbandonTick ends the tick
//     without any write-back (trigger stays "1", the command runs again next
//     tick) - only for the early exits of the live camera commands; its
//     text goes to Memo_test unless it is empty;
//   - takes every file name from a slot through the path rule:
//     st.input_path(), st.output_path(), st.output_folder(),
//     st.test_folder_path(), st.test_file(), st.result_file() (they throw
//     PathRefused, status 1); st.home_path() only for the station's own
//     fixed names;
//   - does not repaint: the dispatcher's and the sequencer's scope around
//     every command and step repaints the view once when it ends.
//
// Names. An operation, record, routine, window control or text that the
// station's users, executives and scripts already know keeps that name
// exactly, odd spelling included: AP_Load_Image, AP_create_folde,
// Exec_Statement, TStruct_Circle, ListBox1, Memo_test, Image_crop,
// "File Not exist.". Everything else is this project's own: snake_case
// functions, variables and parameters, CamelCase types, no new T or AP_
// prefixes. So a body with an established name keeps it (the registry row's
// `method` shows it); a body without one - a dispatcher's guard around an
// operation, a camera or window command - is cmd_<what it does>; and a
// parameter never takes a control's name (SFR_Test's debug memo is
// `messages`, not Memo1, which is the script pane).
//
// Adding a command
// ----------------
//   1. The body, as above, in station/commands/<topic>.cpp and .h. When the
//      dispatcher's version differs from what a section-list step runs (a
//      guard, a value check, ListBox1 cleared afterwards), write both: the
//      raw operation and the cmd_ body that calls it.
//   2. Its row in station/command_registry.cpp, where its topic's rows are:
//      the code, the dispatcher's body (none for a step only), the
//      section-list operation (none when a list may not name it), the
//      method, what it does, its flags (continuous, guarded, load, ...),
//      what it needs done before, every slot it reads - name, type, range
//      (.within() when numbers outside are refused), fallback, an example
//      with which it does its work - every slot it writes, and the statuses
//      it ends with beyond the general rules. The dispatcher, the sequencer,
//      qrx codes, qrx help (command_reference) and the window's menus read
//      the row; nothing else lists codes.
//   3. Its tests: what it computes and says, in tests/station (or
//      tests/python when it runs the interpreter). The registry's tests
//      take it up without a line: test_registry checks the row and runs the
//      step with its examples, holding it to the slots it declares, and the
//      bad-parameter matrix (tests/e2e) drives the command on a real
//      station with its examples and with bad values in every slot it reads.
//      When its examples need something done first, name it in `needs`; a
//      need that is new gets its preparation in both of these tests.
//      A code the executive may post also raises the count of such codes in
//      test_dispatcher (CommandTable), which catches a row lost in an edit.
//   4. The reference page: build/src/vorn_lumsee --command-reference >
//      docs/commands.md (the test command_reference_page compares them).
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
  // The SFR chart window (command 14_1 saves its picture) and the
  // colour-space window (commands 49 and 55); null when this process has
  // none.
  virtual SfrChartView* sfr_chart_view() { return nullptr; }
  virtual ColorSpaceView* color_space_view() { return nullptr; }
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
  SfrChartView* sfr_chart_view() override { return sfr_chart; }
  ColorSpaceView* color_space_view() override { return color_space; }

  bool topmost = false;
  ScreenRect rect{0, 0, 1162, 844};
  WindowShow show = WindowShow::Normal;
  std::string step_label;
  int fit_count = 0;
  // The hidden windows a headless station draws with, when it has them.
  SfrChartView* sfr_chart = nullptr;
  ColorSpaceView* color_space = nullptr;
};

// ---- The station's rooms -----------------------------------------------------

// The operator's message list and the debug memo; the window observes both.
struct MessageLists {
  MessageList ListBox1;   // operator messages
  MessageList Memo_test;  // traces and slot listings
};

// What the chart windows show: the SFR chart (the edge profile of 14, the
// e-SFR curve of 14_3) and the colour-space plot (49, 55).
struct Plots {
  SfrChart sfr_chart;
  ColorSpacePlot color_space;
};

// The embedded interpreter (Run_Python_Script: output and tracebacks into
// Memo_test) and what belongs to it: the script panes, the parameter
// records of the shape checks, and the SFR module's state, which the
// interpreter's named variables fill.
class PythonRoom {
 public:
  explicit PythonRoom(MessageList& output);
  ~PythonRoom();
  PythonHost& host() { return *host_; }

  // Memo1 holds the detection script of command 17 (UTF-8, the operator may
  // replace it), Memo2 the last generated SFR script.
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
  // The SFR module's state.
  SfrState sfr;

 private:
  std::unique_ptr<PythonHost> host_;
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

  // Which slot-cache entries a command or step read (cache, param_int,
  // param_float) and wrote (set_cache, write_result, write_result_text):
  // bit n - 1 for entry n.
  struct SlotUse {
    uint64_t read = 0, written = 0;
    bool operator==(const SlotUse&) const = default;
  };
  // Runs the section-list operation of `row` as one step (the sequencer, and
  // menus that run an operation at once): in a scope of its own, like every
  // command of the dispatcher - the step's code is the current code, its
  // slot use is recorded apart, and the view repaints once afterwards. What
  // the operation throws goes on to the caller.
  // `number` is the step's number in its list; 0 for an operation the
  // window runs at once (its journal record is the window's).
  void run_step(const struct CommandRow& row, int number);
  // Called at the end of every command's and every step's scope, whichever
  // way it ends: the code, whether it was a section-list step, the slots it
  // read and wrote, the status so far. For tests and the results journal.
  struct ScopeReport {
    std::string_view code;
    bool step = false;
    SlotUse slot_use;
    int status = 0;
  };
  void set_scope_observer(std::function<void(const ScopeReport&)> f) { scope_observer_ = std::move(f); }

  // ---- Rooms: the station's state, grouped by what adapters take ---------
  MessageLists lists;   // ListBox1, Memo_test
  ImageHolders images;  // the pictures: Image1, its overlay Image2, Image_crop, ...
  MeasureState measure; // the chart tables and the measurements' records
  Plots plots;          // what the SFR chart and colour-space windows show
  PythonRoom python;    // the interpreter, its panes and records, the SFR module
  // The cameras: device and format lists, the capture stream, the web
  // camera (whose frames go into `images`), the network camera's feed and
  // the property controls.
  CameraRig& cameras() { return *cameras_; }
  Operator& op() { return op_; }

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
  void set_camera_list_refresh(std::function<void()> f) { camera_list_refresh_ = std::move(f); }
  // Called after each write-back step with 2, 3 (slots written) and 1 (the
  // trigger set): lets diagnostics and tests observe the write order.
  void set_on_write_back(std::function<void(int slot)> f) { on_write_back_ = std::move(f); }

  // Ticks that ran a command since start (diagnostics and benchmarks).
  uint64_t commands_run() const { return commands_run_; }

  // What each recent command said, for the executive's tools (fetched over
  // the message port once the trigger has fallen): the lines it added to
  // ListBox1 and Memo_test, the last kRecordLines of each.
  struct CommandRecord {
    uint64_t seq = 0;  // its number: commands_run() once it had started
    std::string code;
    int status = 0;    // -1: ended without write-back (the trigger kept "1")
    SlotUse slot_use;  // the cache entries it read and wrote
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
  void run_command(const struct CommandRow& entry);
  void note_pending(const std::string& code);
  void on_list_line(const std::string& line);
  void on_memo_line(const std::string& line);
  void pass_on_journal_reports();
  class Scope;

  // The scope running now (null between commands): where cache reads and
  // writes are recorded.
  mutable SlotUse* slot_use_ = nullptr;
  std::function<void(const ScopeReport&)> scope_observer_;
  std::function<void()> camera_list_refresh_;
  std::function<void(int slot)> on_write_back_;

  std::unique_ptr<SharedBlock> block_;
  bool block_ok_ = true;
  Operator& op_;
  std::unique_ptr<ScriptEngine> engine_;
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
