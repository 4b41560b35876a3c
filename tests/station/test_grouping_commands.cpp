// Commands 20 and 20_1 through the dispatcher on generated LED boards: the
// INF entries, the marks, the saved pictures and the refusals.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstdlib>

#include "acquire/image_files.h"
#include "measure/color_group.h"
#include "station/station_fixture.h"
#include "support/led_pictures.h"

namespace vorn::test {
namespace {

using test_support::led_board;

constexpr Bgr kLit{200, 200, 200};
constexpr Bgr kDark{0, 0, 0};

class Grouping : public StationTest {
 protected:
  static void SetUpTestSuite() {
    // The group labels are drawn text.
    if (QGuiApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "test_station";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
  }
  void load(Bitmap b) {
    st->images.Image1.picture = std::move(b);
    st->images.Image1.changed();
  }
  std::string inf() { return read_file(home / "Test_Result" / "T" / "T.inf"); }
  Bgr pixel(int x, int y) { return st->images.Image1.picture.pixel(x, y); }
  bool listed(const std::string& prefix) {
    return !st->lists.ListBox1.empty() && st->lists.ListBox1.last().rfind(prefix, 0) == 0;
  }
  // 20_1 with the box 60..255 per channel, reach 2, weights 3 and 1, and
  // the given options, minimum count, margins, formula tail, flaw minimum.
  void run_20_1(int options, std::string margin = "0", std::string tail = "", std::string flaw_min = "") {
    run("20_1", {{5, "60"}, {6, "255"}, {7, "60"}, {8, "255"}, {9, "60"}, {10, "255"}, {11, "2"},
                 {12, "Group_test"}, {13, "Test_Result\\T\\T.inf"}, {15, std::to_string(options)},
                 {16, "3"}, {17, "1"}, {18, "100"}, {19, margin}, {20, margin}, {21, tail}, {22, flaw_min}});
  }
  // Two 20 x 20 LEDs of grey 200; the second one with `holes`.
  void two_leds(std::initializer_list<test_support::Patch> holes = {}) {
    Bitmap b = led_board(200, 120, {{20, 20, 40, 40, kLit}, {120, 60, 140, 80, kLit}}, kDark);
    for (const auto& h : holes) test_support::paint(b, h);
    load(std::move(b));
  }
};

// ---- 20 ---------------------------------------------------------------------

TEST_F(Grouping, MovingCentreGroupsTwoLeds) {
  // Red LEDs of 5 x 5 at (10..14, 40..44), R 240, and (60..64, 10..14), R 250.
  load(led_board(100, 60, {{10, 40, 15, 45, {0, 0, 240}}, {60, 10, 65, 15, {0, 0, 250}}}));
  fs::create_directories(home / "Test_Result" / "T");
  run("20", {{5, "200"}, {6, "255"}, {7, "0"}, {8, "50"}, {9, "0"}, {10, "50"}, {11, "10"}, {12, "LED_R"},
             {13, ".\\Test_Result\\T\\T.inf"}, {14, "Test_Result/T/led.bmp"}, {15, "1"}});
  ASSERT_EQ(slot(3), "0") << st->lists.Memo_test.last();
  // Key 2x + y puts the lower-left LED first although the scan meets the
  // other first. Positions average the 24 pixels after each founder.
  EXPECT_EQ(inf(),
            "[LED_R]\r\n"
            "Valid_Number_1=24\r\nGroup_AVG_R_1=240\r\nGroup_AVG_G_1=0\r\nGroup_AVG_B_1=0\r\n"
            "Group__X_1=12\r\nGroup__Y_1=42\r\n"
            "Valid_Number_2=24\r\nGroup_AVG_R_2=250\r\nGroup_AVG_G_2=0\r\nGroup_AVG_B_2=0\r\n"
            "Group__X_2=62\r\nGroup__Y_2=12\r\n"
            "Group_Number=2\r\n");
  // Red squares of half-side round(sqrt(24)) = 5, pen 2, around each centre.
  EXPECT_EQ(pixel(7, 42), (Bgr{0, 0, 255}));
  EXPECT_EQ(pixel(16, 42), (Bgr{0, 0, 255}));
  EXPECT_EQ(pixel(12, 42), (Bgr{0, 0, 240}));
  const Bitmap saved = load_picture_file((home / "Test_Result" / "T" / "led.jpg").string());
  EXPECT_EQ(saved.width(), 100);
  // The overlay is blank again.
  EXPECT_EQ(st->images.Image2.picture.width(), 100);
  EXPECT_EQ(st->images.Image2.picture.pixel(7, 42), (Bgr{255, 255, 255}));
  // Without the save flag nothing is saved; no matching pixel: only the count.
  fs::remove(home / "Test_Result" / "T" / "led.jpg");
  run("20", {{6, "210"}, {7, "100"}, {15, "abc"}});
  EXPECT_EQ(slot(3), "0");
  EXPECT_FALSE(fs::exists(home / "Test_Result" / "T" / "led.jpg"));
  EXPECT_EQ(inf().substr(inf().size() - 16), "Group_Number=0\r\n");
}

TEST_F(Grouping, RefusalsEndWithStatusOneAndAMessage) {
  fs::create_directories(home / "Test_Result" / "T");
  const std::pair<int, std::string> base[] = {{5, "200"}, {6, "255"}, {7, "0"}, {8, "50"},
                                              {9, "0"},   {10, "50"}, {11, "10"}, {12, "LED_R"},
                                              {13, "Test_Result/T/T.inf"}, {15, "0"}};
  struct Case {
    const char* name;
    bool picture;
    std::vector<std::pair<int, std::string>> change;
    const char* says;
  } cases[] = {
      {"NotAnInteger", true, {{7, "abc"}}, "slot 7"},
      {"DivisorZero", true, {{11, "0"}}, "division by zero"},
      {"NoPicture", false, {}, "working image is empty"},
      {"NoInfName", true, {{13, " "}}, "slot 13 names no INF file"},
      {"MissingFolder", true, {{13, "Test_Result/nope/x.inf"}}, "folder of INF file does not exist"},
      {"NoPictureName", true, {{15, "1"}, {14, ""}}, "slot 14 names no picture"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    st->images.Image1.picture = c.picture ? led_board(40, 30, {{5, 5, 10, 10, {0, 0, 250}}}) : Bitmap();
    for (const auto& [n, t] : base) block->write_slot(n, t);
    block->write_slot(14, "x.jpg");
    for (const auto& [n, t] : c.change) block->write_slot(n, t.empty() ? " " : t);  // "" is no write
    run("20");
    EXPECT_EQ(slot(3), "1");
    ASSERT_TRUE(listed("20: ")) << st->lists.ListBox1.last();
    EXPECT_NE(st->lists.ListBox1.last().find(c.says), std::string::npos) << st->lists.ListBox1.last();
  }
}

// ---- 20_1 ---------------------------------------------------------------------

TEST_F(Grouping, SquareSortWritesGroupsMarksAndPictures) {
  two_leds({{128, 68, 131, 71, kDark}});  // a 3 x 3 hole in the second LED
  run_20_1(kSaveOriginal | kSaveCrops | kSaveMarked, "5");
  ASSERT_EQ(slot(3), "0") << st->lists.ListBox1.last();
  EXPECT_EQ(slot(2), "0.000");  // fixed-point elapsed time
  // The folder of the INF file was created. Centres 29.5 and 129.51 round to
  // 30 and 130; rectangles reach 2 beyond the lit pixels.
  EXPECT_EQ(inf(),
            "[Group_test]\r\n"
            "Valid_Number_1=400\r\nGroup_AVG_R_1=200\r\nGroup_AVG_G_1=200\r\nGroup_AVG_B_1=200\r\n"
            "Group_X0_1=18\r\nGroup_Y0_1=18\r\nGroup_X1_1=41\r\nGroup_Y1_1=41\r\nGroup_X_1=30\r\nGroup_Y_1=30\r\n"
            "Valid_Number_2=391\r\nGroup_AVG_R_2=200\r\nGroup_AVG_G_2=200\r\nGroup_AVG_B_2=200\r\n"
            "Group_X0_2=118\r\nGroup_Y0_2=58\r\nGroup_X1_2=141\r\nGroup_Y1_2=81\r\nGroup_X_2=130\r\nGroup_Y_2=70\r\n"
            "Group_Number=2\r\n");
  // Marks in (255 ^ 0x77, 255 ^ 0xAA, 255 ^ 0xAA) merged into the working
  // image: rectangle, cross, crop rectangle 5 further out.
  const Bgr mark{0x55, 0x55, 0x88};
  EXPECT_EQ(pixel(18, 30), mark);
  EXPECT_EQ(pixel(13, 30), mark);
  EXPECT_EQ(pixel(25, 25), mark);  // on the cross's diagonal
  EXPECT_EQ(pixel(30, 25), kLit);
  const fs::path t = home / "Test_Result" / "T";
  const Bitmap ori = load_picture_file((t / "T_ori.jpg").string());
  const Bitmap marked = load_picture_file((t / "T.jpg").string());
  EXPECT_LT(ori.pixel(18, 30).r, 40);  // no marks before marking
  EXPECT_GT(marked.pixel(18, 30).r, 100);
  // Crops of (left - 5, top - 5)..(right + 5, bottom + 5).
  EXPECT_EQ(load_picture_file((t / "T_1.jpg").string()).width(), 34);
  EXPECT_EQ(load_picture_file((t / "T_2.jpg").string()).height(), 34);
}

TEST_F(Grouping, FlawTestInsideInvertedCrops) {
  // Holes of 3 x 3 and 4 x 4 in the second LED; crops 5 inside each LED so
  // that only the holes turn bright when inverted.
  two_leds({{125, 65, 128, 68, kDark}, {131, 71, 135, 75, kDark}});
  write_file(home / "Test_Result" / "T" / "T.inf", "[flaw_test_2]\r\nold=1\r\n");
  run_20_1(kInvert | kFlawTest | kFlawsBySize, "-5", "", "5");
  ASSERT_EQ(slot(3), "0") << st->lists.ListBox1.last();
  const std::string text = inf();
  EXPECT_NE(text.find("Group_AVG_R_1=55\r\n"), std::string::npos);  // 255 - 200
  EXPECT_NE(text.find("[flaw_test_1]\r\nFlaw_Cnt=0\r\nFlaw_Area_sum=0\r\n"), std::string::npos);
  // Largest first; centres in crop coordinates (9.5 rounds to 10).
  EXPECT_NE(text.find("[flaw_test_2]\r\nFlaw_Cnt=2\r\n#1_Area=16\r\n#1_X=10\r\n#1_Y=10\r\n"
                      "#2_Area=9\r\n#2_X=3\r\n#2_Y=3\r\nFlaw_Area_sum=25\r\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("old=1"), std::string::npos);
  // The large flaw's rectangle (6, 6)-(13, 13) in the crop goes onto the
  // working image at the crop origin (123, 63), widened by 3: its top edge
  // runs along row 66, pen 5, in the flaw colour.
  const Bgr flaw{0xAA, 0x55, 0x88};
  EXPECT_EQ(pixel(135, 66), flaw);
  EXPECT_EQ(pixel(135, 69), kLit);
}

TEST_F(Grouping, GreyThresholdFormula) {
  two_leds();
  run_20_1(kGreyThreshold, "0", "*2");
  ASSERT_EQ(slot(3), "0") << st->lists.ListBox1.last();
  EXPECT_NE(inf().find("[Gray]\r\nGray_1=255(200*2)\r\nGray_2=255(200*2)\r\n"), std::string::npos) << inf();
  // Thresholded at 255: nothing is brighter, the last crop is black.
  const Bitmap& crop = st->images.Image_temp.picture;
  ASSERT_EQ(crop.width(), 24);
  EXPECT_EQ(crop.pixel(12, 12), kDark);

  run_20_1(kGreyThreshold, "0", "-100");
  EXPECT_NE(inf().find("Gray_1=100(200-100)"), std::string::npos);
  EXPECT_EQ(st->images.Image_temp.picture.pixel(12, 12), (Bgr{255, 255, 255}));

  run_20_1(kGreyThreshold, "0", "abc");
  EXPECT_EQ(slot(3), "1");
  EXPECT_TRUE(listed("20_1: ")) << st->lists.ListBox1.last();
  // Entries written before the failure stay.
  EXPECT_NE(inf().find("Group_Number=2"), std::string::npos);
}

TEST_F(Grouping, SquareSortDefaultsAndRefusals) {
  two_leds();
  // Options, weights, counts and margins that are no integers take their
  // defaults (0, 3, 1, 20, 0, 0).
  run("20_1", {{5, "60"}, {6, "255"}, {7, "60"}, {8, "255"}, {9, "60"}, {10, "255"}, {11, "2"}, {12, "G"},
               {13, "Test_Result/T/T.inf"}, {15, "-"}, {16, "-"}, {17, "-"}, {18, "-"}, {19, "-"}, {20, "-"}});
  ASSERT_EQ(slot(3), "0") << st->lists.ListBox1.last();
  EXPECT_NE(inf().find("Group_X0_1=18\r\n"), std::string::npos);
  for (const auto& [n, text, says] : std::vector<std::tuple<int, std::string, std::string>>{
           {11, "2.5", "slot 11"}, {11, "1000001", "reach"}, {16, "40000", "key weight"},
           {19, "-2000000", "crop margin"}, {12, "a]b", "section"}}) {
    SCOPED_TRACE(text);
    run("20_1", {{n, text}});
    EXPECT_EQ(slot(3), "1");
    ASSERT_TRUE(listed("20_1: "));
    EXPECT_NE(st->lists.ListBox1.last().find(says), std::string::npos) << st->lists.ListBox1.last();
    block->write_slot(n, n == 12 ? "G" : n == 11 ? "2" : "0");
  }
}

}  // namespace
}  // namespace vorn::test
