// The station's own commands: test folders, timer, window placement, slots
// 1..12, INF values, shift positions.
#include <filesystem>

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
  ASSERT_EQ(st->ListBox1.size(), 2u);
  EXPECT_EQ(st->ListBox1.lines()[0], "running");
  EXPECT_EQ(st->ListBox1.lines()[1].rfind("current folder:", 0), 0u);
}

TEST_F(Commands, CreateFolderWithOnlyBlanksDoesNothing) {
  st->set_test_folder("old");
  run("52", {{5, "   "}});
  EXPECT_EQ(slot(3), "0");
  EXPECT_EQ(st->test_folder(), "");
  EXPECT_TRUE(st->ListBox1.empty());
  EXPECT_TRUE(fs::is_empty(home / "Test_Result"));
}

TEST_F(Commands, CreateFolderFailureIsOnlyReported) {
  write_file(home / "Test_Result" / "blocked", "a file, not a folder");
  run("52", {{5, "blocked/sub"}});
  EXPECT_EQ(slot(3), "0");
  EXPECT_EQ(st->ListBox1.last().rfind("error: current folder:", 0), 0u);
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
  st->on_write_back = [&](int step) {
    if (step == 3) trigger_at_status = slot(1);
  };
  run("62");
  EXPECT_EQ(trigger_at_status, "1");
  for (int n = 4; n <= 12; ++n) EXPECT_EQ(slot(n), "0") << n;
  EXPECT_EQ(slot(13), "v13");
  EXPECT_EQ(slot(14), "v14");
  EXPECT_EQ(slot(1), "0");
}

// ---- 15, 15_1, 15_2 ----------------------------------------------------------

TEST_F(Commands, WriteInfGoesIntoTheTestFoldersResultFile) {
  run("52", {{5, "N"}});
  run("15", {{7, "0.734"}, {14, "SFR"}, {15, "Center"}, {16, "7"}});
  EXPECT_EQ(slot(3), "0");
  EXPECT_EQ(read_file(home / "Test_Result" / "N" / "N.INF"), "[SFR]\r\nCenter=0.734\r\n");
}

TEST_F(Commands, WriteInfWithoutTestFolderNameWritesDotInf) {
  run("15", {{7, "x"}, {14, "S"}, {15, "K"}, {16, "7"}});
  EXPECT_EQ(slot(3), "0");
  EXPECT_TRUE(fs::exists(home / "Test_Result" / ".INF"));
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
