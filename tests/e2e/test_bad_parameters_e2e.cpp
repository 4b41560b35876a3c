// Every command of the registry, through the real block of a running
// station, with the examples its row declares and with each bad value in
// each slot it reads. Codes, slots, types, ranges, fallbacks, examples and
// needs all come from the registry (station/command_registry.h), so a code
// added there joins the matrix without a line here. Every request ends with
// a status in slot 3 and the trigger lowered (continuous commands keep it
// raised until the executive changes slot 4); the examples do their work
// (status 0); an integer or number slot with a text that is none fails with
// status 1 (2 for the load commands) unless the row names a fallback, and so
// does a number outside a range the row refuses; the station keeps running;
// no file appears outside the home folder's Test_Result unless the command
// writes where a slot tells it; and a command reads no cache entry and
// writes no slot that its row does not declare (the station records what
// each command read and wrote).
//
// The name table: every command that takes a file or folder name from a slot,
// with each name the path rule refuses (absolute, "..", hidden, a link out of
// the home folder or Test_Result, a script or module file, a FIFO): status 1
// and a message naming it, at once, nothing written outside the home folder,
// and a refused test folder name leaves the test folder as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "acquire/image_files.h"
#include "base/number_text.h"
#include "client/port_client.h"
#include "station/command_registry.h"
#include "testcharts/iso_chart.h"
#include "testcharts/slanted_edge.h"
#include "station_process.h"
#include "support/camera_fixtures.h"
#include "support/http_server.h"

namespace vorn::e2e {
namespace {

using Params = std::vector<std::pair<int, std::string>>;

// Where this test's station differs from a line's. The detection script of
// 17 needs detector files the station does not ship; the network camera's
// example address is replaced by a closed port of this machine (its tick
// ends at once, without write-back, as for any camera that does not answer).
const std::map<std::string, std::string> kStatusHere = {{"17", "1"}};
const std::map<std::pair<std::string, int>, std::string> kExampleHere = {
    {{"2", 5}, "http://127.0.0.1:9/cam.jpg"}};

const CommandRow& row_of(const std::string& code) {
  const CommandRow* r = find_row(code);
  if (!r) throw std::runtime_error("no row for " + code);
  return *r;
}

// The test's name: the registry's example of 52, the test folder every
// command is prepared with.
const std::string& test_name() {
  static const std::string n(row_of("52").reads.front().example);
  return n;
}

// The slot a read or write names in a request: its own, or the entry whose
// number slot `named_by` holds in `params` (0 when that names none).
int slot_named(int slot, int named_by, const Params& params) {
  if (!named_by) return slot;
  for (const auto& [n, t] : params)
    if (n == named_by) {
      const auto v = parse_int(t);
      return v && *v >= 1 && *v <= kSlotCount ? *v : 0;
    }
  return 0;
}

// The row's parameters (slots 5..64) with their examples, the entries named
// by another slot last.
Params examples(const CommandRow& r) {
  Params p;
  for (const SlotRead& s : r.reads) {
    if (s.named_by || s.slot < 5) continue;
    auto here = kExampleHere.find({std::string(r.code), s.slot});
    p.emplace_back(s.slot, here != kExampleHere.end() ? here->second : std::string(s.example));
  }
  for (const SlotRead& s : r.reads)
    if (const int n = s.named_by ? slot_named(0, s.named_by, p) : 0) p.emplace_back(n, std::string(s.example));
  return p;
}

// The command writes where a slot tells it (a file or folder to write).
bool writes_where_told(const CommandRow& r) {
  return std::any_of(r.reads.begin(), r.reads.end(), [](const SlotRead& s) { return s.type == SlotType::FileOut; });
}

struct Bad {
  std::string name;
  std::string text;
  bool is_int;     // reads as a 32-bit integer
  bool is_number;  // reads as number text
};

// The empty slot is not in this list: it leaves the cache entry as it was,
// so it runs with the slot's previous value (checked separately).
const std::vector<Bad>& bad_values() {
  static const std::vector<Bad> v = {
      {"blank", " ", false, false},
      {"non-number", "abc", false, false},
      {"NaN", "NaN", false, true},
      {"INF", "INF", false, true},
      {"1E400", "1E400", false, false},
      {"minus one", "-1", true, true},
      {"2^31", "2147483648", false, true},
      {"255 characters", "1" + std::string(254, '0'), false, true},
      {"path with ..", "../matrix_escape", false, false},
      {"missing file", "no_such_file.bmp", false, false},
  };
  return v;
}

// The bad values of one slot: the general ones, and the numbers just outside
// a range its row refuses.
std::vector<Bad> bad_values(const SlotRead& s) {
  std::vector<Bad> v = bad_values();
  if (s.refused_outside()) {
    if (s.lo > -kOpen) v.push_back({"below " + format_number(s.lo), format_number(s.lo - 1), true, true});
    if (s.hi < kOpen) v.push_back({"above " + format_number(s.hi), format_number(s.hi + 1), true, true});
  }
  return v;
}

// The status a bad value must end with, or null when the row leaves it open.
const char* status_for(const CommandRow& r, const SlotRead& s, const Bad& bad) {
  if (r.continuous()) return nullptr;
  const char* failed = r.load() ? "2" : "1";
  if (s.type != SlotType::Integer && s.type != SlotType::Number) return nullptr;
  const bool readable = s.type == SlotType::Integer ? bad.is_int : bad.is_number;
  if (!readable) return s.fallback.empty() ? failed : nullptr;
  if (s.refused_outside()) {
    const double v = parse_number(bad.text).value_or(0);
    if (v < s.lo || v > s.hi) return failed;
  }
  return nullptr;
}

namespace fs = std::filesystem;

class BadParameters : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(fs::path(VORN_SOURCE_DIR) / "data" / "station-home", st_.home(),
             fs::copy_options::recursive);
    const std::string t = test_name();
    // 1, 17 and 61 load the test's picture from the home folder.
    ASSERT_TRUE(fs::exists(st_.home() / (t + ".bmp"))) << "the demo home has no picture " << t << ".bmp";
    // The shape-check scripts read their picture from the test folder.
    fs::create_directories(st_.home() / "Test_Result" / t);
    fs::copy_file(st_.home() / "Demo.bmp", st_.home() / "Test_Result" / t / "Demo.bmp");
    // 55 and 63 evaluate the colours measured in the test's result file.
    std::string measured = "[X_rate_Color]\n";
    for (int i = 1; i <= 24; ++i)
      measured += "R" + std::to_string(i) + "=90\nG" + std::to_string(i) + "=120\nB" + std::to_string(i) + "=60\n";
    st_.write_file("Test_Result/" + t + "/" + t + ".INF", measured);
    // A slanted edge for the SFR commands; 14_1 saves the chart beside the
    // loaded picture's test folder, Test_Result/Edge.
    SaveImageByExtension((st_.home() / "Edge.bmp").string(),
                         testcharts::slanted_edge({.width = 120, .height = 200, .angle_deg = 8, .sigma = 1.4}));
    fs::create_directories(st_.home() / "Test_Result" / "Edge");
    // An ISO 12233:2017 chart for the chart commands.
    testcharts::IsoChartScene chart;
    chart.width = 1280, chart.height = 720, chart.blur = 1;
    SaveImageByExtension((st_.home() / "Chart.bmp").string(), testcharts::iso_chart(chart));
    // One synthetic camera drawing its test pattern, and a property file.
    st_.write_file("cams/cameras.inf", "[Lab]\nName=Lab cam\nFormats=320x240 YUYV\nFrameRate=50\n");
    st_.write_file("cam_property.inf", "[Webcam Property]\nBrightness=10\n");
    // The script files of 22_1 and 22_2 are the operator's: two of them.
    st_.write_file("scripts/Contour_Similarity_inf.py", "print('22_1', 'dut_path', 'dir_path_ref')\n");
    st_.write_file("scripts/multi_thread.py", "print('22_2', 'dut_path', 'ref_path', 'compare_image_path')\n");
    // Where names must not lead: a folder beside the home folder, reached by
    // links from the home folder and from Test_Result; FIFOs to read from and
    // to write into.
    fs::create_directories(st_.root() / "outside");
    std::ofstream(st_.root() / "outside" / "secret") << "outside\n";
    fs::create_symlink(st_.root() / "outside", st_.home() / "link_out");
    fs::create_symlink(st_.root() / "outside", st_.home() / "Test_Result" / "link_out");
    for (const std::string& f : std::vector<std::string>{"fifo.bmp", "fifo.INF", "fifo.inf", "wfifo.bmp", "wfifo.jpg", "wfifo.inf",
                                "Test_Result/" + t + "/wfifo.bmp"})
      ASSERT_EQ(::mkfifo((st_.home() / f).c_str(), 0600), 0) << f;
    ASSERT_TRUE(st_.start()) << st_.log();
    ASSERT_EQ(request("50", {{5, "1"}}), "0");  // a tick every millisecond
  }

  // Writes the parameters and the code, raises the trigger and waits until
  // the station lowers it. Slot 3 afterwards, or "" on a time-out.
  std::string request(const std::string& code, const Params& params, bool continuous = false) {
    SharedBlock& b = st_.block();
    for (const auto& [n, t] : params) b.write_slot(n, t);
    b.write_slot(4, code);
    b.write_slot(3, "unanswered");
    b.write_slot(1, "1");
    if (continuous) {
      // Runs on every tick with the trigger raised: wait for its first
      // answer (or give it a moment when it ends its ticks without one), then
      // end it as the executive does, by another code in slot 4.
      wait_for([&] { return b.read_slot(3) != "unanswered"; }, 2.0);
      const std::string s3 = b.read_slot(3);
      if (s3 != "unanswered" && b.read_slot(1) != "1")
        ADD_FAILURE() << code << ": continuous, but the trigger is \"" << b.read_slot(1) << "\"";
      b.write_slot(4, "0");
    }
    if (!wait_for([&] { return b.read_slot(1) == "0"; }, 20.0)) {
      ADD_FAILURE() << code << ": the trigger is still \"" << b.read_slot(1) << "\" after 20 s";
      return "";
    }
    return b.read_slot(3);
  }

  // The code run with its row's examples.
  std::string example(const std::string& code) { return request(code, examples(row_of(code))); }

  // What a row's examples need, made ready: no camera running, the demo
  // picture loaded and cropped, the test folder named; then the row's needs,
  // each made by the commands the registry names for it.
  void prepare(const CommandRow& r) {
    ASSERT_EQ(example("2_3_1"), "0");
    request("2_9", {});  // the capture camera closed, whatever its state
    ASSERT_EQ(example("1_1"), "0") << st_.log();
    ASSERT_EQ(example("3"), "0");
    ASSERT_EQ(example("52"), "0");
    const unsigned n = r.needs;
    if (n & (kNeedsEdgeCrop | kNeedsEdgeMeasured)) {
      ASSERT_EQ(request("1_1", {{5, "Edge.bmp"}}), "0");
      ASSERT_EQ(request("3", {{6, "10"}, {7, "15"}, {8, "109"}, {9, "184"}}), "0");
    }
    const std::pair<unsigned, std::vector<std::string>> steps[] = {
        {kNeedsEdgeMeasured, {"14"}},
        {kNeedsIsoChart | kNeedsCrosses | kNeedsChartPositions, {}},  // Chart.bmp, below
        {kNeedsCrosses | kNeedsChartPositions, {"4_1"}},
        {kNeedsChartPositions, {"6_1"}},
        {kNeeds24Chart, {"7"}},
        {kNeedsWebcam, {"2_1"}},
        {kNeedsCaptureCamera, {"2_5"}},
    };
    for (const auto& [need, codes] : steps) {
      if (!(n & need)) continue;
      if (codes.empty()) {
        ASSERT_EQ(request("1_1", {{5, "Chart.bmp"}}), "0");
      }
      for (const std::string& c : codes) {
        ASSERT_EQ(example(c), "0") << "preparing with " << c << "\n" << st_.log();
      }
    }
  }

  template <class F>
  static bool wait_for(F done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }

  std::string port(const std::string& request) {
    std::string reply, err;
    EXPECT_TRUE(port_exchange(st_.block_name(), request, 10, &reply, &err)) << request << ": " << err;
    return reply;
  }

  // The cache entries the latest run of `code` read and wrote, as the
  // station recorded them (port request "slots <n>").
  bool slot_use(const std::string& code, std::set<int>* read, std::set<int>* written) {
    const auto state = parse_state(port("state"));
    if (!state) return false;
    for (uint64_t n = state->commands; n > 0 && n + 4 > state->commands; --n) {
      const std::vector<std::string> lines = reply_lines(port("slots " + std::to_string(n)));
      if (lines.size() != 3 || lines[0] != "command " + std::to_string(n) + " " + code) continue;
      for (const auto& [line, head, out] : {std::tuple{lines[1], "read", read}, {lines[2], "written", written}}) {
        std::istringstream in(line);
        std::string h;
        in >> h;
        EXPECT_EQ(h, head);
        for (std::string v; in >> v;)
          if (v != "-") out->insert(std::stoi(v));
      }
      return true;
    }
    return false;
  }

  // The run read and wrote only what the row declares: every cache entry it
  // read is a slot it reads, every cache entry and block slot it wrote one it
  // writes (slots 1..3 are the dispatcher's, slot 4 the request's).
  void check_declared(const CommandRow& r, const Params& sent, const std::vector<std::string>& block_before) {
    std::set<int> read, written, may_read, may_write = {1, 2, 3};
    ASSERT_TRUE(slot_use(std::string(r.code), &read, &written)) << "no record of " << r.code;
    for (const SlotRead& s : r.reads)
      if (const int n = slot_named(s.slot, s.named_by, sent)) may_read.insert(n);
    for (const SlotWrite& w : r.writes)
      if (const int n = slot_named(w.slot, w.named_by, sent)) may_write.insert(n);
    for (int n : read) EXPECT_TRUE(may_read.count(n)) << "read slot " << n << ", which the row does not declare";
    for (int n : written)
      EXPECT_TRUE(may_write.count(n)) << "wrote cache entry " << n << ", which the row does not declare";
    for (int n = 5; n <= kSlotCount; ++n) {
      if (st_.block().read_slot(n) != block_before[size_t(n)]) {
        EXPECT_TRUE(may_write.count(n)) << "changed slot " << n << ", which the row does not declare";
      }
    }
  }

  std::vector<std::string> block_slots() {
    std::vector<std::string> v(kSlotCount + 1);
    for (int n = 1; n <= kSlotCount; ++n) v[size_t(n)] = st_.block().read_slot(n);
    return v;
  }

  // Files and folders below the scratch root, except the station's own log
  // files and what lies below home/Test_Result.
  std::set<std::string> outside_results() const {
    std::set<std::string> out;
    const fs::path results = st_.home() / "Test_Result";
    for (auto it = fs::recursive_directory_iterator(st_.root());
         it != fs::recursive_directory_iterator(); ++it) {
      if (it->path() == results) {
        it.disable_recursion_pending();
        continue;
      }
      const std::string rel = fs::relative(it->path(), st_.root()).string();
      if (rel != "station.out" && rel != "station.err") out.insert(rel);
    }
    return out;
  }

  // Everything below the scratch root but outside the home folder.
  std::set<std::string> outside_home() const {
    std::set<std::string> out;
    for (auto it = fs::recursive_directory_iterator(st_.root());
         it != fs::recursive_directory_iterator(); ++it) {
      if (it->path() == st_.home()) {
        it.disable_recursion_pending();
        continue;
      }
      out.insert(fs::relative(it->path(), st_.root()).string());
    }
    return out;
  }

  bool alive() const { return st_.pid() > 0 && ::kill(st_.pid(), 0) == 0; }

  static StationProcess::Options options() {
    StationProcess::Options o = StationProcess::Options::not_started();
    o.extra_args = {"--camera", "synthetic:cams"};
    return o;
  }
  StationProcess st_{options()};
};

TEST_F(BadParameters, EveryCommandInEverySlotItReads) {
  std::set<std::string> files = outside_results();
  int cases = 0, commands = 0;
  for (const CommandRow& r : command_rows()) {
    if (!r.command || !r.built()) continue;
    ++commands;
    const std::string code(r.code);
    SCOPED_TRACE(code);
    prepare(r);
    if (HasFatalFailure()) return;

    auto run = [&](const std::string& what, const Params& params, const char* must) {
      ++cases;
      SCOPED_TRACE(code + " " + what);
      for (const auto& [n, t] : params) st_.block().write_slot(n, t);
      const std::vector<std::string> before = block_slots();
      const std::string s3 = request(code, params, r.continuous());
      ASSERT_TRUE(alive()) << "the station died\n" << st_.log();
      EXPECT_TRUE(s3 == "0" || s3 == "1" || s3 == "2" || s3 == "3") << "slot 3: \"" << s3 << "\"";
      if (must) {
        EXPECT_EQ(s3, must);
      }
      const std::set<std::string> now = outside_results();
      if (!writes_where_told(r)) {
        for (const std::string& f : now)
          EXPECT_TRUE(files.count(f)) << "wrote " << f << " outside Test_Result";
      }
      files = now;
      check_declared(r, params, before);
    };

    const Params good = examples(r);
    const auto here = kStatusHere.find(code);
    run("with its examples", good,
        r.continuous() ? nullptr : here != kStatusHere.end() ? here->second.c_str() : "0");
    for (const SlotRead& s : r.reads) {
      if (s.named_by || s.slot < 5) continue;
      for (const Bad& bad : bad_values(s)) {
        Params params = good;
        for (auto& [n, t] : params)
          if (n == s.slot) t = bad.text;
        run("slot " + std::to_string(s.slot) + " " + bad.name, params, status_for(r, s, bad));
      }
      // An emptied slot keeps the cache's earlier text (here the last bad
      // value), so only the protocol is checked.
      Params params = good;
      for (auto& [n, t] : params)
        if (n == s.slot) t.clear();
      run("slot " + std::to_string(s.slot) + " empty", params, nullptr);
    }
    if (HasFatalFailure()) return;
  }
  std::printf("bad-parameter matrix: %d commands, %d requests\n", commands, cases);
}

// ---- Names: the path rule over every command that takes one ------------------

enum class Use { Read, Write, Folder };

struct NameRow {
  std::string code;
  int slot;
  Use use;
  // The name counts from Test_Result (test folders and their files), where a
  // hidden name is no danger (an empty test name has the result file ".INF").
  bool results;
  // The slot text starts the name (else a folder or test name goes before
  // it, and an absolute or linked text only leads deeper into that folder).
  bool leads;
  bool whole_name;   // the slot text is the whole name of a file written (no extension added)
  bool own_name;     // the command takes the test folder's name when one is set: none is
  std::string fifo;  // the slot text that names a FIFO where the command looks ("" none)
};

const std::vector<NameRow>& name_table() {
  constexpr Use R = Use::Read, W = Use::Write, F = Use::Folder;
  static const std::vector<NameRow> t = {
      // 1 and 17 look for <name>.bmp in the home folder, then in Test_Result/<name>/.
      {"1", 5, R, true, true, false, true, "fifo"},
      {"1_1", 5, R, false, true, false, false, "fifo.bmp"},
      {"1_JPG", 5, R, false, true, false, false, "fifo.bmp"},
      {"2", 8, W, true, true, false, true, ""},
      {"2_2", 5, R, false, true, false, false, "fifo.inf"},
      {"2_4_JPG", 7, W, false, true, true, false, "wfifo.jpg"},
      {"2_4", 7, F, false, true, false, false, ""},
      {"2_4", 8, W, false, false, false, false, "wfifo"},
      {"2_8", 7, F, true, true, false, true, ""},
      {"2_8", 8, W, true, false, false, true, ""},
      {"3_1_JPG", 7, W, false, true, true, false, "wfifo.jpg"},
      {"3_1_BMP", 7, W, false, true, true, false, "wfifo.bmp"},
      {"14_1", 5, W, true, false, false, false, ""},
      {"15_2", 13, R, false, true, false, false, "fifo"},
      {"17", 5, R, true, true, false, true, ""},
      {"20", 13, W, false, true, true, false, "wfifo.inf"},
      {"20", 14, W, false, true, false, false, "wfifo"},
      {"20_1", 13, W, false, true, true, false, "wfifo.inf"},
      {"21", 14, W, false, true, true, false, "wfifo.inf"},
      {"21", 15, W, false, true, false, false, "fifo"},
      {"22", 14, W, false, true, true, false, "wfifo.inf"},
      {"22", 15, W, false, true, false, false, ""},
      {"22", 18, R, false, true, false, false, "fifo.bmp"},
      {"22_1", 5, R, false, true, false, false, ""},
      {"22_1", 6, R, false, true, false, false, ""},
      {"22_2", 5, R, false, true, false, false, ""},
      {"22_2", 6, R, false, true, false, false, ""},
      {"22_2", 7, W, false, true, true, false, ""},
      {"52", 5, F, true, true, false, false, ""},
      {"52_1", 5, F, false, true, false, false, ""},
      {"55", 5, W, true, true, false, false, ""},
      {"60", 5, W, true, true, false, false, ""},
      {"61", 5, W, true, true, false, false, ""},
      {"63", 5, W, true, true, false, true, ""},
  };
  return t;
}

TEST_F(BadParameters, EveryNameFromASlotStaysHome) {
  test_support::HttpServer server;
  server.route("/snap.jpg",
               test_support::HttpReply::jpeg(test_support::jpeg_bytes(test_support::disc_picture(320, 240, 180, 110, 70))));
  const std::string outside = (st_.root() / "outside").string();
  const std::set<std::string> before = outside_home();
  int cases = 0;
  for (const NameRow& row : name_table()) {
    const CommandRow* entry = find_command(row.code);
    ASSERT_TRUE(entry) << row.code;
    // What the path rule refuses for this name: absolute, "..", hidden (in
    // the home folder; Test_Result may hold ".INF" of an empty test name), a
    // link out, a script or module file where the slot gives the whole name.
    struct Bad {
      const char* what;
      std::string text;
      const char* reason;
    };
    std::vector<Bad> bads = {
        {"absolute", outside + "/x", nullptr},
        {"parent", "../x", "\"..\" is refused"},
        {"parent further in", "lot/../../x", "\"..\" is refused"},
        {"link out", "link_out/x", "symbolic link"},
    };
    if (!row.results) bads.push_back({"hidden", ".hidden/x", "hidden name"});
    if (row.whole_name) bads.push_back({"module", "evil.py", "script or module file"});
    for (const Bad& bad : bads) {
      ++cases;
      SCOPED_TRACE(row.code + " slot " + std::to_string(row.slot) + " " + bad.what);
      prepare(*entry);
      if (row.own_name) {
        ASSERT_EQ(request("52", {{5, " "}}), "0");
      }
      Params params = examples(*entry);
      if (row.code == "2") params = {{5, server.url("/snap.jpg")}, {7, "1"}};
      for (auto& [n, t] : params)
        if (n == row.slot) t = bad.text;
      if (std::none_of(params.begin(), params.end(), [&](const auto& p) { return p.first == row.slot; }))
        params.emplace_back(row.slot, bad.text);
      if (entry->continuous()) {
        // The network camera's snapshot: refused, and the request answered.
        // One tick a second, so the refusal's status is read before the next
        // tick (without a snapshot request) answers 0.
        ASSERT_EQ(request("50", {{5, "1000"}}), "0");
        SharedBlock& b = st_.block();
        for (const auto& [n, t] : params) b.write_slot(n, t);
        b.write_slot(4, row.code);
        b.write_slot(3, "unanswered");
        b.write_slot(1, "1");
        EXPECT_TRUE(wait_for([&] { return b.read_slot(3) != "unanswered"; }, 5.0));
        EXPECT_EQ(b.read_slot(3), "1");
        EXPECT_EQ(b.read_slot(7), "0");
        b.write_slot(4, "0");
        EXPECT_TRUE(wait_for([&] { return b.read_slot(1) == "0"; }, 5.0));
        ASSERT_EQ(request("50", {{5, "1"}}), "0");
      } else {
        for (const auto& [n, t] : params) st_.block().write_slot(n, t);
        const ProcResult r = st_.qrx({"run", row.code, std::to_string(row.slot) + "=" + bad.text});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.err.find(bad.text), std::string::npos) << "the refusal names the file:\n" << r.err;
        if (bad.reason && row.leads) {
          EXPECT_NE(r.err.find(bad.reason), std::string::npos) << r.err;
        }
      }
      ASSERT_TRUE(alive()) << st_.log();
      EXPECT_EQ(outside_home(), before) << "written outside the home folder";
      if (row.code == "52" || row.code == "52_1" || row.code == "60" || row.code == "61") {
        // The test folder stays as it was: command 15 writes into its file.
        const std::string t = test_name();
        ASSERT_EQ(request("15", {{14, "Kept"}, {15, bad.what}, {16, "20"}, {20, "1"}}), "0");
        EXPECT_EQ(st_.read_file("Test_Result/" + t + "/" + t + ".INF").find(std::string(bad.what) + "=1") !=
                      std::string::npos,
                  true);
      }
    }
    if (!row.fifo.empty()) {
      // A FIFO is never opened for good: the command ends at once.
      ++cases;
      SCOPED_TRACE(row.code + " slot " + std::to_string(row.slot) + " FIFO " + row.fifo);
      prepare(*entry);
      if (row.own_name) {
        ASSERT_EQ(request("52", {{5, " "}}), "0");
      }
      for (const auto& [n, t] : examples(*entry)) st_.block().write_slot(n, t);
      const auto t0 = std::chrono::steady_clock::now();
      const ProcResult r =
          st_.qrx({"run", row.code, std::to_string(row.slot) + "=" + row.fifo, "--timeout", "10"});
      // Refused, or taken for a missing file (an INF read gives its default).
      EXPECT_TRUE(r.status >= 0 && r.status <= 2) << r.out << r.err;
      EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(8));
      ASSERT_TRUE(alive()) << st_.log();
    }
  }
  EXPECT_EQ(request("0", {}), "0");
  std::printf("name table: %zu names, %d requests\n", name_table().size(), cases);
}

}  // namespace
}  // namespace vorn::e2e
