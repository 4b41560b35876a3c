// The station's own commands: test folders, timer, window placement, slots
// 1..12, INF values, shift positions.
#include <filesystem>

#include "station/command_registry.h"
#include "station/commands/shift_positions.h"
#include "station_fixture.h"

namespace vorn::test {
namespace {

using Commands = StationTest;

TEST_F(Commands, CreateFolderTrimsTheName) {
  run("52", {{5, "  Lens 7  "}});
  EXPECT_EQ(slot(3), "0");
  EXPECT_EQ(st->test_folder(), "Lens 7");
  EXPECT_TRUE(fs::is_directory(home / "Test_Result" / "Lens 7"));
  ASSERT_EQ(st->lists.ListBox1.size(), 2u);
  EXPECT_EQ(st->lists.ListBox1.lines()[0], "running");
  EXPECT_EQ(st->lists.ListBox1.lines()[1].rfind("current folder:", 0), 0u);
}

TEST_F(Commands, CreateFolderWithOnlyBlanksDoesNothing) {
  st->set_test_folder("old");
  run("52", {{5, "   "}});
  EXPECT_EQ(slot(3), "0");
  EXPECT_EQ(st->test_folder(), "");
  EXPECT_TRUE(st->lists.ListBox1.empty());
  EXPECT_TRUE(fs::is_empty(home / "Test_Result"));
}

TEST_F(Commands, CreateFolderFailureIsOnlyReported) {
  write_file(home / "Test_Result" / "blocked", "a file, not a folder");
  run("52", {{5, "blocked/sub"}});
  EXPECT_EQ(slot(3), "0");
  EXPECT_EQ(st->lists.ListBox1.last().rfind("error: current folder:", 0), 0u);
}

// Files of a test live under Test_Result: a test folder name with a ".."
// component is refused by the commands that set it (the test folder stays
// what it was) and by every command that builds a path from it, and nothing
// is written beside Test_Result.
TEST_F(Commands, TestFolderNamesDoNotLeadOutOfTestResult) {
  run("52", {{5, "before"}});
  ASSERT_EQ(slot(3), "0");
  for (const char* name : {"../escape", "..\\escape", "lot/../../escape", "..", "/tmp/escape"}) {
    for (const char* code : {"52", "52_1", "60", "61"}) {
      SCOPED_TRACE(std::string(code) + " " + name);
      st->lists.ListBox1.clear();
      run(code, {{5, name}});
      EXPECT_EQ(slot(3), "1");
      EXPECT_EQ(st->test_folder(), "before") << "a refused name does not become the test folder";
      ASSERT_FALSE(st->lists.ListBox1.empty());
      EXPECT_NE(st->lists.ListBox1.last().find(std::string("\"") + name + "\""), std::string::npos)
          << "the refusal names the name: " << st->lists.ListBox1.last();
    }
    // A name set otherwise (the window's field) is refused where a path is
    // built from it.
    st->set_test_folder(name);
    run("15", {{7, "0.734"}, {14, "SFR"}, {15, "Center"}, {16, "7"}});
    EXPECT_EQ(slot(3), "1");
    st->set_test_folder("before");
  }
  std::vector<std::string> entries;
  for (const auto& e : fs::directory_iterator(home)) entries.push_back(e.path().filename().string());
  EXPECT_EQ(entries, std::vector<std::string>{"Test_Result"});
  entries.clear();
  for (const auto& e : fs::directory_iterator(home / "Test_Result")) entries.push_back(e.path().filename().string());
  EXPECT_EQ(entries, std::vector<std::string>{"before"});
  run("52", {{5, "lot/./7"}});  // other dotted names stay allowed
  EXPECT_EQ(slot(3), "0");
  EXPECT_TRUE(fs::is_directory(home / "Test_Result" / "lot" / "7"));
}

TEST_F(Commands, CreateNamedFolderUsesSlotFiveAsPath) {
  const fs::path target = home / "a" / "b c";
  run("52_1", {{5, target.string()}});
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(st->test_folder(), target.string());
}

TEST_F(Commands, TimerIntervalTakesOnlySensibleIntegers) {
  for (const char* bad : {"abc", "0", "-5", "1.5", "3600001"}) {
    SCOPED_TRACE(bad);
    run("50", {{5, bad}});
    EXPECT_EQ(slot(3), "1");
    EXPECT_EQ(st->timer_interval(), Station::kDefaultInterval);
  }
  run("50", {{5, "1"}});
  EXPECT_EQ(slot(3), "0");
  EXPECT_EQ(st->timer_interval(), 1);
}

TEST_F(Commands, FormPositionMovesOnlyWhenAllFourAreValid) {
  run("51", {{6, "10"}, {7, "20"}, {8, "300"}, {9, "200"}});
  EXPECT_EQ(st->headless_view().rect, (ScreenRect{20, 10, 300, 200}));
  run("51", {{6, "1"}, {7, "2"}, {8, "abc"}});
  EXPECT_EQ(slot(3), "1");
  EXPECT_EQ(st->headless_view().rect, (ScreenRect{20, 10, 300, 200}));
  // Sizes are integers like any other: the window clamps what it cannot show.
  run("51", {{6, "1"}, {7, "2"}, {8, "0"}, {9, "-3"}});
  EXPECT_EQ(slot(3), "0");
  EXPECT_EQ(st->headless_view().rect, (ScreenRect{2, 1, 0, -3}));
}

TEST_F(Commands, TopmostOnAndOff) {
  run("47");
  EXPECT_TRUE(st->headless_view().topmost);
  run("48");
  EXPECT_FALSE(st->headless_view().topmost);
}

TEST_F(Commands, CleanShareMemZeroesSlotsOneToTwelveOnly) {
  for (int n = 5; n <= 14; ++n) block->write_slot(n, "v" + std::to_string(n));
  // The trigger stays raised until slots 2 and 3 hold this command's values.
  std::string trigger_at_status;
  st->set_on_write_back([&](int step) {
    if (step == 3) trigger_at_status = slot(1);
  });
  run("62");
  EXPECT_EQ(trigger_at_status, "1");
  for (int n = 4; n <= 12; ++n) EXPECT_EQ(slot(n), "0") << n;
  EXPECT_EQ(slot(13), "v13");
  EXPECT_EQ(slot(14), "v14");
  EXPECT_EQ(slot(1), "0");
}

// ---- 6_1, 6_3, 6_4: guarded until the chart is located ------------------------

struct GuardCase {
  const char* code;
  std::vector<std::pair<int, std::string>> params;
};

TEST_F(Commands, ChartCommandsBeforeTheTablesAreFilledDoNothing) {
  // Three crosses are not enough for 6_1.
  st->measure.crosses = {ChartPoint{10, 10}, ChartPoint{90, 10}, ChartPoint{0, 0},
                         ChartPoint{10, 90}};
  // Box 3 and region 2 of square 4 are filled; the entries asked for are not.
  st->measure.colour_boxes[2] = {1, 2, 3, 4};
  st->measure.edge_regions[3][2] = {5, 6, 7, 8};
  const GuardCase cases[] = {
      {"6_1", {}},
      {"6_3", {{5, "4"}}},
      {"6_4", {{10, "4"}, {5, "1"}}},
      {"6_4", {{10, "3"}, {5, "2"}}},
  };
  for (const GuardCase& c : cases) {
    SCOPED_TRACE(c.code);
    st->lists.ListBox1.clear();
    for (int n = 2; n <= 12; ++n) block->write_slot(n, "s" + std::to_string(n));
    for (const auto& [n, t] : c.params) block->write_slot(n, t);
    run(c.code);
    EXPECT_EQ(slot(3), "0");
    EXPECT_EQ(slot(1), "0");
    for (int n = 6; n <= 9; ++n) EXPECT_EQ(slot(n), "s" + std::to_string(n)) << n;
    if (std::string(c.code) == "6_1")
      EXPECT_EQ(st->lists.ListBox1.lines(), std::vector<std::string>{"cal cross shape first."});
    else
      EXPECT_TRUE(st->lists.ListBox1.empty());
  }
}

TEST_F(Commands, ChartCommandsWithFilledTablesRunTheirOperation) {
  run("52", {{5, "T"}});
  st->images.Image1.picture = Bitmap(200, 150);
  st->measure.crosses = {ChartPoint{10, 90}, ChartPoint{90, 90}, ChartPoint{90, 10},
                         ChartPoint{10, 10}};
  st->measure.colour_boxes[15] = {11, 12, 13, 14};
  st->measure.edge_regions[14][3] = {21, 22, 23, 24};
  struct Filled {
    GuardCase c;
    const char* rect[4];  // slots 6..9 once the operation is built; null: not checked
    const char* status;
  };
  // 6_1 runs, but the black picture holds no squares where the crosses put
  // them: it fails and names them.
  const Filled cases[] = {
      {{"6_3", {{5, "16"}}}, {"11", "12", "13", "14"}, "0"},
      {{"6_4", {{10, "15"}, {5, "3"}}}, {"21", "22", "23", "24"}, "0"},
      {{"6_1", {{8, "0.5"}, {9, "0.5"}, {10, "2"}, {11, "1"}, {12, "1"}}}, {}, "1"},
  };
  for (const Filled& f : cases) {
    SCOPED_TRACE(f.c.code);
    st->lists.ListBox1.clear();
    for (const auto& [n, t] : f.c.params) block->write_slot(n, t);
    run(f.c.code);
    EXPECT_EQ(slot(1), "0");
    for (const std::string& line : st->lists.ListBox1.lines()) EXPECT_NE(line, "cal cross shape first.");
    EXPECT_EQ(slot(3), f.status);
    if (f.rect[0]) {
      for (int i = 0; i < 4; ++i) EXPECT_EQ(slot(6 + i), f.rect[i]) << 6 + i;
    }
  }
  EXPECT_EQ(st->lists.ListBox1.last().rfind("ISO 12233 chart not verified: square 1 (edge test", 0), 0u) << st->lists.ListBox1.last();
  // Nothing is left that could be taken for the chart's squares, and no
  // squares went into the result file.
  EXPECT_EQ(st->measure.edge_regions[14][3], ChartRect{});
  EXPECT_EQ(st->measure.colour_boxes[15], ChartRect{});
  EXPECT_EQ(read_file(home / "Test_Result" / "T" / "T.INF").find("[MTF_Square_Center]"), std::string::npos);
}

TEST_F(Commands, ChartCommandsRefuseNumbersOutsideTheirTables) {
  const GuardCase cases[] = {
      {"6_3", {{5, "0"}}},  {"6_3", {{5, "17"}}},  {"6_3", {{5, "x"}}},
      {"6_4", {{10, "0"}, {5, "0"}}}, {"6_4", {{10, "16"}, {5, "0"}}},
      {"6_4", {{10, "1"}, {5, "-1"}}}, {"6_4", {{10, "1"}, {5, "4"}}},
  };
  for (const GuardCase& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " " + c.params.back().second);
    for (const auto& [n, t] : c.params) block->write_slot(n, t);
    run(c.code);
    EXPECT_EQ(slot(3), "1");
    EXPECT_EQ(slot(1), "0");
  }
  EXPECT_EQ(st->lists.ListBox1.last(), "ISO 12233 chart: edge number 4 is outside 0..3");
}

// ---- 15, 15_1, 15_2 ----------------------------------------------------------

TEST_F(Commands, WriteInfGoesIntoTheTestFoldersResultFile) {
  run("52", {{5, "N"}});
  run("15", {{7, "0.734"}, {14, "SFR"}, {15, "Center"}, {16, "7"}});
  EXPECT_EQ(slot(3), "0");
  EXPECT_EQ(read_file(home / "Test_Result" / "N" / "N.INF"), "[SFR]\r\nCenter=0.734\r\n");
}

TEST_F(Commands, WriteInfWithoutTestFolderNameIsRefused) {
  for (const char* name : {"", "  "}) {
    st->set_test_folder(name);
    run("15", {{7, "x"}, {14, "S"}, {15, "K"}, {16, "7"}});
    EXPECT_EQ(slot(3), "1");
    EXPECT_EQ(st->lists.ListBox1.last(), "15: no test folder name (command 52, 60 or 61 sets it)");
  }
  EXPECT_TRUE(fs::is_empty(home / "Test_Result"));
}

TEST_F(Commands, WriteInfIntoMissingFolderFails) {
  st->set_test_folder("never_created");
  run("15", {{7, "x"}, {14, "S"}, {15, "K"}, {16, "7"}});
  EXPECT_EQ(slot(3), "1");
  EXPECT_FALSE(fs::exists(home / "Test_Result" / "never_created"));
}

TEST_F(Commands, ReadTestItemTrimsAndLeavesMissingKeysAlone) {
  write_file(home / "Test_Result" / "T" / "T.INF", "[sfr]\nCenter =   0.5  \n");
  st->set_test_folder("T");
  run("15_1", {{14, "SFR"}, {15, "center"}, {16, "20"}});
  EXPECT_EQ(slot(3), "0");
  EXPECT_EQ(st->cache(20), "0.5");
  EXPECT_EQ(slot(20), "");  // cache only
  run("15_1", {{15, "Edge"}});
  EXPECT_EQ(slot(3), "0");
  EXPECT_EQ(st->cache(20), "0.5");
}

TEST_F(Commands, ReadStandardFileNamedBySlotThirteen) {
  write_file(home / "SFR_standard.INF", "[Limit]\nMTF50=0.35\n");
  run("15_2", {{13, "SFR_standard"}, {14, "LIMIT"}, {15, "MTF50"}, {16, "30"}});
  EXPECT_EQ(slot(3), "0");
  EXPECT_EQ(st->cache(30), "0.35");
}

TEST_F(Commands, SlotSixteenMustNameAnEntry) {
  write_file(home / "Test_Result" / ".INF", "[S]\nK=v\n");
  for (const char* n : {"0", "65", "-1", "x", "2.5"}) {
    SCOPED_TRACE(n);
    for (const char* code : {"15", "15_1", "15_2"}) {
      run(code, {{13, "Test_Result/"}, {14, "S"}, {15, "K"}, {16, n}});
      EXPECT_EQ(slot(3), "1") << code;
    }
  }
  EXPECT_EQ(read_file(home / "Test_Result" / ".INF"), "[S]\nK=v\n");
}

// ---- 56 ------------------------------------------------------------------------

TEST_F(Commands, ShiftPositionsAddUpAndDefaultMissingKeys) {
  std::string f = "[24_Color]\n";
  for (int n = 1; n <= 24; ++n)
    if (n != 5) f += "24_X" + std::to_string(n) + "=0.5\n24_Y" + std::to_string(n) + "=-1.5\n";
  f += "24_Y5=2\n";
  write_file(home / "VORN_LUMSEE_shift_position.INF", f);
  st->measure.patches[0] = {10, 10, 20, 20};
  st->measure.patches[4] = {10, 10, 20, 20};
  run("56");
  EXPECT_EQ(slot(3), "0");
  // rnd halves to even: 10.5 -> 10, 20.5 -> 20, 8.5 -> 8, 18.5 -> 18.
  EXPECT_EQ(st->measure.patches[0], (ChartRect{10, 8, 20, 18}));
  // Missing X key: 999.99999 rounds to a move of 1000 pixels.
  EXPECT_EQ(st->measure.patches[4], (ChartRect{1010, 12, 1020, 22}));
  // Missing sections: every colour box moves by (1000, 1000).
  EXPECT_EQ(st->measure.colour_boxes[15], (ChartRect{1000, 1000, 1000, 1000}));
  run("56");
  EXPECT_EQ(st->measure.patches[0], (ChartRect{10, 6, 20, 16}));
  EXPECT_EQ(st->measure.grey_ring[19], (ChartRect{2000, 2000, 2000, 2000}));
}

TEST_F(Commands, ShiftOutOfRangeFailsAndKeepsTables) {
  write_file(home / "VORN_LUMSEE_shift_position.INF", "[DynamicRange_Color]\nDR_X20=3e9\n");
  st->measure.patches[0] = {1, 2, 3, 4};
  run("56");
  EXPECT_EQ(slot(3), "1");
  EXPECT_EQ(st->measure.patches[0], (ChartRect{1, 2, 3, 4}));
  write_file(home / "VORN_LUMSEE_shift_position.INF", "[24_Color]\n24_X1=NAN\n");
  run("56");
  EXPECT_EQ(slot(3), "1");
}

}  // namespace
}  // namespace vorn::test
