// Every built command of the command table, through the real block of a
// running station, with each bad value in each slot it reads: every request
// ends with a status in slot 3 and the trigger lowered (continuous commands
// keep it raised until the executive changes slot 4), an integer or number
// slot with a text that is none fails with status 1 (2 for the load
// commands), the station keeps running, and no file appears outside the
// home folder's Test_Result unless the command's job is to write where a slot
// tells it.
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
#include <string>
#include <thread>
#include <vector>

#include "acquire/image_files.h"
#include "station/command_table.h"
#include "testcharts/slanted_edge.h"
#include "station_process.h"
#include "support/camera_fixtures.h"
#include "support/http_server.h"

namespace vorn::e2e {
namespace {

// What a slot holds for its command: a 32-bit integer, a number, or any
// text (names of files, sections and keys; colours; drawing targets).
enum class Kind { Int, Number, Text };

struct Param {
  int slot;
  Kind kind;
  std::string good;  // a value with which the command succeeds
};

struct Row {
  std::vector<Param> params;
  // The command writes where a slot tells it (3_1_*: the crop to slot 7's
  // file; 52_1: slot 5's folder).
  bool writes_where_told = false;
  // Status of the run with the good values on the prepared home folder (a
  // command that needs a picture it cannot find there fails cleanly).
  const char* good_status = "0";
  // Requests run before the good values, without checking their status (a
  // camera opened, a capture camera made open whatever its state).
  std::vector<std::pair<std::string, std::vector<std::pair<int, std::string>>>> before = {};
};

using Requests = std::vector<std::pair<std::string, std::vector<std::pair<int, std::string>>>>;
// The synthetic web camera opened; the capture camera open (2_5 toggles, so
// it is closed first).
const Requests kWebcam = {{"2_1", {{5, "Lab"}, {6, "yuy2"}}}};
const Requests kCapture = {{"2_9", {}}, {"2_5", {{5, "Lab"}, {6, "yuy2"}}}};
// The demo chart holds no slanted edge: the SFR commands measure a crop of
// Edge.bmp (a slanted edge), and 14_1 saves the profile 14 plotted.
const Requests kEdgeCrop = {{"1_1", {{5, "Edge.bmp"}}}, {"3", {{6, "10"}, {7, "15"}, {8, "109"}, {9, "184"}}}};
const Requests kEdgeMeasured = {{"1_1", {{5, "Edge.bmp"}}},
                                {"3", {{6, "10"}, {7, "15"}, {8, "109"}, {9, "184"}}},
                                {"14", {}}};

Param I(int slot, const char* good) { return {slot, Kind::Int, good}; }
Param N(int slot, const char* good) { return {slot, Kind::Number, good}; }
Param T(int slot, const char* good) { return {slot, Kind::Text, good}; }

// The slots each built command reads. A command that is built (its row in the
// command table is not `not_available`) must have a row here: whoever builds
// a command adds the slots it reads, with values that make it succeed on the
// home folder prepared below (Demo.bmp loaded, a crop made, test folder
// "Matrix").
const std::map<std::string, Row>& slot_table() {
  static const std::map<std::string, Row> t = {
      {"0", {}},
      {"999", {}},
      {"18", {}},
      {"2_3_3", {}},
      {"6_1", {}},
      {"9", {}},
      {"10", {}},
      {"47", {}},
      {"48", {}},
      {"56", {}},
      {"57", {}},
      {"58", {}},
      {"59", {}},
      {"62", {}},
      {"64", {}},
      {"1", {{T(5, "Demo")}}},
      {"1_1", {{T(5, "Demo.bmp")}}},
      {"1_JPG", {{T(5, "Demo.bmp")}}},
      {"3", {{I(6, "10"), I(7, "10"), I(8, "100"), I(9, "80")}}},
      {"3_1_JPG", {{T(7, "Test_Result/crop.jpg")}, true}},
      {"3_1_BMP", {{T(7, "Test_Result/crop.bmp")}, true}},
      {"4", {{I(5, "1"), I(6, "0"), I(7, "0"), I(8, "120"), I(9, "90")}}},
      {"5", {{I(6, "0"), I(7, "0"), I(8, "120"), I(9, "90")}}},
      {"6_2", {{I(5, "1")}}},
      {"6_3", {{I(5, "1")}}},
      {"6_4", {{I(5, "0"), I(10, "1")}}},
      {"7", {{I(5, "0"), I(6, "0"), I(7, "359"), I(8, "269")}}},
      {"7_1", {{I(5, "1")}}},
      {"8", {{N(9, "200"), N(10, "100"), N(11, "50")}}},
      {"8_1", {{N(6, "200"), N(7, "100"), N(8, "50")}}},
      {"11", {{N(6, "50"), N(7, "2"), N(8, "-3"), N(9, "51"), N(10, "1"), N(11, "-2")}}},
      {"12", {{N(6, "50"), N(7, "2"), N(8, "-3"), N(9, "51"), N(10, "1"), N(11, "-2")}}},
      {"13", {{N(6, "50"), N(7, "2"), N(8, "-3"), N(9, "51"), N(10, "1"), N(11, "-2")}}},
      {"15", {{T(14, "Values"), T(15, "Value"), I(16, "20"), T(20, "0.734")}}},
      {"15_1", {{T(14, "Values"), T(15, "Value"), I(16, "21")}}},
      {"15_2", {{T(13, "Colour_limits"), T(14, "X_rate"), T(15, "avg_Delta_E_ab"), I(16, "22")}}},
      {"16", {{I(7, "0"), I(8, "0"), I(9, "0"), I(10, "255"), I(11, "255"), I(12, "255")}}},
      {"23", {{N(5, "1.5")}}},
      {"50", {{I(5, "1")}}},
      {"51", {{I(6, "10"), I(7, "20"), I(8, "800"), I(9, "600")}}},
      {"52", {{T(5, "Matrix")}}},
      {"52_1", {{T(5, "Test_Result/named")}, true}},
      {"53",
       {{T(5, "1"), I(6, "10"), I(7, "10"), I(8, "50"), I(9, "40"), T(10, "FF"), I(11, "2")}}},
      {"54",
       {{T(5, "1"), I(6, "10"), I(7, "10"), I(8, "50"), I(9, "40"), T(10, "FF"), I(11, "2")}}},
      {"60", {{T(5, "Matrix")}}},
      {"61", {{T(5, "Matrix")}}},
      {"63", {{T(5, "Matrix"), I(6, "24")}}},
      // The demo picture holds no ISO 12233 chart: the cross search fails.
      {"4_1", {{}, false, "1"}},
      {"6", {{I(5, "1"), I(6, "0"), I(7, "0"), I(8, "120"), I(9, "90"), N(10, "1")}}},
      {"14", {{}, false, "0", kEdgeCrop}},
      {"14_1", {{T(5, "matrix_chart")}, false, "0", kEdgeMeasured}},
      // The demo picture crops to several patch borders, which 14_3 refuses:
      // it measures the edge picture.
      {"14_3", {{}, false, "0", kEdgeCrop}},
      // The detection script needs detector files the station does not ship.
      {"17", {{T(5, "Demo")}, false, "1"}},
      // Colour grouping and the shape-check scripts write their INF files and
      // pictures where slots 13..15 tell them.
      {"20",
       {{I(5, "200"), I(6, "255"), I(7, "0"), I(8, "255"), I(9, "0"), I(10, "255"), I(11, "10"),
         T(12, "LED"), T(13, "Test_Result/Matrix/group.inf"), T(14, "Test_Result/Matrix/group.bmp"),
         T(15, "1")},
        true}},
      {"20_1",
       {{I(5, "200"), I(6, "255"), I(7, "0"), I(8, "255"), I(9, "0"), I(10, "255"), I(11, "3"),
         T(12, "LED"), T(13, "Test_Result/Matrix/sort.inf"), T(15, "0"), T(16, "3"), T(17, "1"),
         T(18, "20"), T(19, "0"), T(20, "0"), T(22, "20")},
        true}},
      {"21",
       {{I(5, "95"), I(6, "20"), I(7, "120"), I(8, "20"), I(9, "255"), I(10, "255"), I(11, "0"),
         I(12, "10"), I(13, "600"), T(14, "Test_Result/Matrix/circle.inf"),
         T(15, "Test_Result/Matrix/Demo"), T(16, "Circle"), T(17, "1")},
        true}},
      {"22",
       {{I(5, "95"), I(6, "30"), I(7, "120"), I(8, "20"), I(9, "255"), I(10, "255"), I(11, "0"),
         I(12, "1000"), I(13, "2"), T(14, "Test_Result/Matrix/rect.inf"),
         T(15, "Test_Result/Matrix/rect"), T(16, "Rectangle"), T(17, "1"),
         T(18, "Test_Result/Matrix/Demo.bmp")},
        true}},
      // The script files of 22_1 and 22_2 are the operator's; the matrix puts
      // two into the scripts folder.
      {"22_1", {{T(5, "d.png"), T(6, "refs")}}},
      {"22_2", {{T(5, "d.png"), T(6, "r.png"), T(7, "c.png"), T(8, "0.95"), T(9, "1")}}},
      {"49", {{I(6, "10"), I(7, "20"), I(8, "600"), I(9, "400")}}},
      {"55", {{T(5, "Matrix"), I(6, "24")}}},
      // Cameras: the station runs with one synthetic camera, "Lab cam". The
      // network camera's good address is a closed local port: its tick is
      // abandoned without a write-back, as for any camera that does not answer.
      {"2", {{T(5, "http://127.0.0.1:9/cam.jpg")}}},
      {"2_1", {{T(5, "Lab"), T(6, "yuy2")}}},
      {"2_2", {{T(5, "cam_property.inf")}, false, "0", kWebcam}},
      {"2_3", {{}, false, "0", kWebcam}},
      {"2_3_1", {{}, false, "0", kWebcam}},
      {"2_3_2", {{}, false, "0", kWebcam}},
      {"2_3_4", {}},
      {"2_3_5", {}},
      {"2_4_JPG", {{T(7, "Test_Result/Matrix/frame.jpg")}, true}},
      {"2_4", {{T(7, "Test_Result/Matrix"), T(8, "frame")}, true, "0", kWebcam}},
      {"2_5", {{T(5, "Lab"), T(6, "yuy2")}, false, "0", {{"2_9", {}}}}},
      {"2_6", {{I(5, "10"), I(6, "10"), I(7, "50"), I(8, "50")}, false, "0", kCapture}},
      {"2_7", {{I(8, "128"), N(9, "0.5")}, false, "0", kCapture}},
      {"2_8", {{T(7, "Lot1"), T(8, "u1")}, false, "0", kCapture}},
      {"2_9", {{}, false, "0", kCapture}},
      {"2_10", {{}, false, "0", kCapture}},
      {"65", {{I(5, "0"), I(6, "255")}}},
  };
  return t;
}

struct Bad {
  const char* name;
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

namespace fs = std::filesystem;

class BadParameters : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(fs::path(VORN_SOURCE_DIR) / "data" / "station-home", st_.home(),
             fs::copy_options::recursive);
    // 14_1 saves the chart beside the loaded picture's test folder; 1 and 61
    // load the test folder's picture.
    fs::create_directories(st_.home() / "Test_Result" / "Demo");
    fs::copy_file(st_.home() / "Demo.bmp", st_.home() / "Matrix.bmp");
    // The shape-check scripts read their picture from the test folder.
    fs::create_directories(st_.home() / "Test_Result" / "Matrix");
    fs::copy_file(st_.home() / "Demo.bmp", st_.home() / "Test_Result" / "Matrix" / "Demo.bmp");
    // 55 plots the colours measured in the test folder's result file.
    std::string measured = "[X_rate_Color]\n";
    for (int i = 1; i <= 24; ++i)
      measured += "R" + std::to_string(i) + "=90\nG" + std::to_string(i) + "=120\nB" + std::to_string(i) + "=60\n";
    st_.write_file("Test_Result/Matrix/Matrix.INF", measured);
    // A slanted edge for 14 and 14_1, whose chart goes to Test_Result/Edge.
    SaveImageByExtension((st_.home() / "Edge.bmp").string(),
                         testcharts::slanted_edge({.width = 120, .height = 200, .angle_deg = 8, .sigma = 1.4}));
    fs::create_directories(st_.home() / "Test_Result" / "Edge");
    // One synthetic camera drawing its test pattern, and a property file.
    st_.write_file("cams/cameras.inf", "[Lab]\nName=Lab cam\nFormats=320x240 YUYV\nFrameRate=50\n");
    st_.write_file("cam_property.inf", "[Webcam Property]\nBrightness=10\n");
    st_.write_file("scripts/Contour_Similarity_inf.py", "print('22_1', 'dut_path', 'dir_path_ref')\n");
    st_.write_file("scripts/multi_thread.py", "print('22_2', 'dut_path', 'ref_path', 'compare_image_path')\n");
    // Where names must not lead: a folder beside the home folder, reached by
    // links from the home folder and from Test_Result; FIFOs to read from and
    // to write into.
    fs::create_directories(st_.root() / "outside");
    std::ofstream(st_.root() / "outside" / "secret") << "outside\n";
    fs::create_symlink(st_.root() / "outside", st_.home() / "link_out");
    fs::create_symlink(st_.root() / "outside", st_.home() / "Test_Result" / "link_out");
    for (const char* f : {"fifo.bmp", "fifo.INF", "fifo.inf", "wfifo.bmp", "wfifo.jpg", "wfifo.inf",
                          "Test_Result/Matrix/wfifo.bmp"})
      ASSERT_EQ(::mkfifo((st_.home() / f).c_str(), 0600), 0) << f;
    ASSERT_TRUE(st_.start()) << st_.log();
    ASSERT_EQ(request("50", {{5, "1"}}), "0");  // a tick every millisecond
  }

  // Writes the parameters and the code, raises the trigger and waits until
  // the station lowers it. Slot 3 afterwards, or "" on a time-out.
  std::string request(const std::string& code,
                      const std::vector<std::pair<int, std::string>>& params,
                      bool continuous = false) {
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

  template <class F>
  static bool wait_for(F done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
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

TEST_F(BadParameters, EveryBuiltCommandInEverySlotItReads) {
  // The codes come from the command table, so a newly built command joins the
  // matrix, and must bring its row.
  std::vector<const CommandEntry*> built;
  for (const CommandEntry& e : command_table()) {
    if (e.body == &not_available) continue;
    built.push_back(&e);
    EXPECT_TRUE(slot_table().count(std::string(e.code)))
        << "command " << e.code << " is built but has no row in slot_table() of " << __FILE__
        << ": add the slots it reads";
  }
  for (const auto& [code, row] : slot_table()) {
    const CommandEntry* e = find_command(code);
    EXPECT_TRUE(e && e->body != &not_available)
        << "slot_table() has a row for " << code << ", which is not a built command";
  }
  if (HasFailure()) return;

  std::set<std::string> files = outside_results();
  int cases = 0;
  for (const CommandEntry* e : built) {
    const std::string code(e->code);
    const Row& row = slot_table().at(code);
    // The state the good values expect: the demo chart loaded, a crop of it,
    // the test folder Matrix.
    // A running web camera delivers its frames into the working image: it is
    // stopped first, so the demo picture stays loaded.
    ASSERT_EQ(request("2_3_1", {}), "0");
    ASSERT_EQ(request("1_1", {{5, "Demo.bmp"}}), "0") << st_.log();
    ASSERT_EQ(request("3", {{6, "10"}, {7, "10"}, {8, "100"}, {9, "80"}}), "0");
    ASSERT_EQ(request("52", {{5, "Matrix"}}), "0");
    for (const auto& [before, params] : row.before) request(before, params);

    std::vector<std::pair<int, std::string>> good;
    for (const Param& p : row.params) good.emplace_back(p.slot, p.good);
    auto check = [&](const std::string& what, const std::string& s3, const char* must) {
      ++cases;
      SCOPED_TRACE(code + " " + what);
      ASSERT_TRUE(alive()) << "the station died\n" << st_.log();
      EXPECT_TRUE(s3 == "0" || s3 == "1" || s3 == "2" || s3 == "3") << "slot 3: \"" << s3 << "\"";
      if (must) {
        EXPECT_EQ(s3, must);
      }
      const std::set<std::string> now = outside_results();
      if (!row.writes_where_told) {
        for (const std::string& f : now)
          EXPECT_TRUE(files.count(f)) << "wrote " << f << " outside Test_Result";
      }
      files = now;
    };

    check("with good values", request(code, good, e->continuous),
          e->continuous ? nullptr : row.good_status);
    const char* conversion_failure = e->load ? "2" : "1";
    for (const Param& p : row.params) {
      for (const Bad& bad : bad_values()) {
        auto params = good;
        for (auto& [n, t] : params)
          if (n == p.slot) t = bad.text;
        const bool unreadable =
            (p.kind == Kind::Int && !bad.is_int) || (p.kind == Kind::Number && !bad.is_number);
        check("slot " + std::to_string(p.slot) + " " + bad.name,
              request(code, params, e->continuous),
              unreadable && !e->continuous ? conversion_failure : nullptr);
      }
      // An emptied slot keeps the cache's earlier text (here the last bad
      // value), so only the protocol is checked.
      auto params = good;
      for (auto& [n, t] : params)
        if (n == p.slot) t.clear();
      check("slot " + std::to_string(p.slot) + " empty", request(code, params, e->continuous),
            nullptr);
    }
    if (HasFatalFailure()) return;
  }
  std::printf("bad-parameter matrix: %zu commands, %d requests\n", built.size(), cases);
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
    const Row& matrix_row = slot_table().at(row.code);
    const CommandEntry* entry = find_command(row.code);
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
      ASSERT_EQ(request("2_3_1", {}), "0");
      ASSERT_EQ(request("1_1", {{5, "Demo.bmp"}}), "0");
      ASSERT_EQ(request("3", {{6, "10"}, {7, "10"}, {8, "100"}, {9, "80"}}), "0");
      ASSERT_EQ(request("52", {{5, row.own_name ? " " : "Matrix"}}), "0");
      for (const auto& [b, params] : matrix_row.before) request(b, params);
      std::vector<std::pair<int, std::string>> params;
      for (const Param& p : matrix_row.params) params.emplace_back(p.slot, p.good);
      if (row.code == "2") params = {{5, server.url("/snap.jpg")}, {7, "1"}};
      for (auto& [n, t] : params)
        if (n == row.slot) t = bad.text;
      if (std::none_of(params.begin(), params.end(), [&](const auto& p) { return p.first == row.slot; }))
        params.emplace_back(row.slot, bad.text);
      if (entry->continuous) {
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
        // The test folder stays "Matrix": command 15 writes into its file.
        ASSERT_EQ(request("15", {{14, "Kept"}, {15, bad.what}, {16, "20"}, {20, "1"}}), "0");
        EXPECT_EQ(st_.read_file("Test_Result/Matrix/Matrix.INF").find(std::string(bad.what) + "=1") !=
                      std::string::npos,
                  true);
      }
    }
    if (!row.fifo.empty()) {
      // A FIFO is never opened for good: the command ends at once.
      ++cases;
      SCOPED_TRACE(row.code + " slot " + std::to_string(row.slot) + " FIFO " + row.fifo);
      ASSERT_EQ(request("52", {{5, row.own_name ? " " : "Matrix"}}), "0");
      for (const auto& [b, params] : matrix_row.before) request(b, params);
      for (const Param& p : matrix_row.params) st_.block().write_slot(p.slot, p.good);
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
