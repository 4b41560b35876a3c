// The ISO 12233:2017 chart commands and the customised MTF step through the
// dispatcher and the sequencer, on rendered pictures.
#include <algorithm>
#include <cmath>
#include <string>

#include "acquire/image_files.h"
#include "station/commands/chart.h"
#include "station_fixture.h"
#include "support/pictures.h"
#include "testcharts/camera_model.h"
#include "testcharts/iso_chart.h"
#include "testfiles/inf_file.h"

namespace vorn::test {
namespace {

class ChartCommands : public StationTest {
 protected:
  void SetUp() override {
    StationTest::SetUp();
    static const Bitmap chart = testcharts::iso_chart(scene());
    st->images.Image1.picture = chart;
    truth = testcharts::iso_chart_truth(scene());
  }
  static testcharts::IsoChartScene scene() {
    testcharts::IsoChartScene s;
    s.width = 1280, s.height = 720, s.blur = 1.5, s.noise = 2;
    return s;
  }
  std::string result_file(const std::string& name) {
    return (home / "Test_Result" / name / (name + ".INF")).string();
  }
  double inf(const std::string& name, const std::string& section, const std::string& key) {
    return ini_read_float(result_file(name), section, key, -1e9);
  }
  testcharts::IsoChartTruth truth;
};

TEST_F(ChartCommands, LocateMeasureAndLookUpThroughTheDispatcher) {
  run("52", {{5, "C"}});
  run("4_1");
  EXPECT_EQ(slot(3), "0");
  EXPECT_TRUE(st->lists.ListBox1.empty());  // cleared after the search
  EXPECT_EQ(st->images.mark_color, clRed);
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    const auto& c = st->measure.crosses[size_t(n - 1)];
    EXPECT_NEAR(c.x, truth.crosses[size_t(n - 1)].x, 2);
    EXPECT_EQ(inf("C", "Cross_Shape_Center", "Cross_X_" + std::to_string(n)), c.x);
    EXPECT_EQ(inf("C", "Cross_Shape_Center", "Cross_Y_" + std::to_string(n)), c.y);
  }

  run("6_1", {{8, "0.2"}, {9, "0.15"}, {10, "2"}, {11, "1"}, {12, "1"}});
  EXPECT_EQ(slot(3), "0");
  EXPECT_EQ(inf("C", "Image_Size", "Width"), 1280);
  EXPECT_EQ(inf("C", "Image_Size", "Height"), 720);
  for (int n = 1; n <= 15; ++n) {
    EXPECT_NEAR(inf("C", "MTF_Square_Center", "Square_X_" + std::to_string(n)), truth.squares[size_t(n - 1)].x, 5);
    EXPECT_NEAR(inf("C", "MTF_Square_Center", "Square_Y_" + std::to_string(n)), truth.squares[size_t(n - 1)].y, 5);
  }

  // 6_4 with square 5 and edge 3: the right-edge region of the centre square.
  run("6_4", {{10, "5"}, {5, "3"}});
  EXPECT_EQ(slot(3), "0");
  const ChartRect& r = st->measure.edge_regions[4][3];
  EXPECT_EQ(slot(6), std::to_string(r.x1));
  EXPECT_EQ(slot(9), std::to_string(r.y2));
  const double right = truth.centre.x + truth.square_half_side / std::cos(5 * 3.14159265 / 180);
  EXPECT_LT(std::stoi(slot(6)), right);
  EXPECT_GT(std::stoi(slot(8)), right);

  run("6_3", {{5, "16"}});
  EXPECT_EQ(slot(6), std::to_string(st->measure.colour_boxes[15].x1));
  // The grey ring is placed: 6_2 measures its block 1.
  run("6_2", {{5, "1"}});
  EXPECT_EQ(slot(3), "0");
  EXPECT_EQ(slot(6), std::to_string(st->measure.grey_ring[0].x1));
}

// The chart as a typical camera module delivers it: the block searches'
// squares miss (sRGB bends the marks' ramps), the checks say so, and the
// squares are placed by the re-search from the chart model - each line in
// ListBox1, kept after 4_1 clears its search lines.
TEST_F(ChartCommands, ModulePictureLocatedThroughTheOtherPathsWhichListBox1Names) {
  const testcharts::CameraShot shot =
      testcharts::camera_shot(st->images.Image1.picture, truth, testcharts::typical_module(4));
  st->images.Image1.picture = shot.picture;
  run("52", {{5, "C"}});
  run("4_1");
  EXPECT_EQ(slot(3), "0");
  for (const std::string& l : st->lists.ListBox1.lines()) EXPECT_EQ(l.rfind("ISO 12233 chart", 0), 0u) << l;
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(st->measure.crosses[i].x, shot.truth.crosses[i].x, 3);
    EXPECT_NEAR(st->measure.crosses[i].y, shot.truth.crosses[i].y, 3);
  }
  st->lists.ListBox1.clear();
  run("6_1", {{8, "0.2"}, {9, "0.15"}, {10, "2"}, {11, "1"}, {12, "1"}});
  EXPECT_EQ(slot(3), "0") << st->lists.ListBox1.last();
  const auto& lines = st->lists.ListBox1.lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("by the re-search from the chart model") != std::string::npos;
  }));
  for (int n = 1; n <= 15; ++n) {
    EXPECT_NEAR(inf("C", "MTF_Square_Center", "Square_X_" + std::to_string(n)), shot.truth.squares[size_t(n - 1)].x, 6);
    EXPECT_NEAR(inf("C", "MTF_Square_Center", "Square_Y_" + std::to_string(n)), shot.truth.squares[size_t(n - 1)].y, 6);
  }
}

// A square the picture does not show (covered by paper): 6_1 fails, names
// it, and leaves nothing that later steps could take for its regions.
TEST_F(ChartCommands, AHiddenSquareFails6_1AndIsNamed) {
  const testcharts::PointD c = truth.squares[10];
  const double r = 1.6 * truth.square_half_side;
  for (int y = int(c.y - r); y <= int(c.y + r); ++y)
    for (int x = int(c.x - r); x <= int(c.x + r); ++x)
      if (st->images.Image1.picture.contains(x, y)) st->images.Image1.picture.set_pixel(x, y, {215, 215, 215});
  run("52", {{5, "H"}});
  run("4_1");
  ASSERT_EQ(slot(3), "0");
  run("6_1", {{8, "0.2"}, {9, "0.15"}, {10, "2"}, {11, "1"}, {12, "1"}});
  EXPECT_EQ(slot(3), "1");
  EXPECT_EQ(st->lists.ListBox1.last().rfind("ISO 12233 chart not verified: square 11 (", 0), 0u) << st->lists.ListBox1.last();
  EXPECT_EQ(st->lists.ListBox1.last().find("square 10"), std::string::npos) << st->lists.ListBox1.last();
  EXPECT_EQ(inf("H", "MTF_Square_Center", "Square_X_1"), -1e9);
  for (int s = 1; s <= 15; ++s) {
    block->write_slot(6, "s6");
    run("6_4", {{10, std::to_string(s)}, {5, "0"}});
    EXPECT_EQ(slot(3), "0");
    EXPECT_EQ(slot(6), "s6") << s;  // no region to hand out
  }
}

// q divides the outer squares' offset: 0 (or a negative factor) places no
// square and is refused before anything is computed.
TEST_F(ChartCommands, LayoutFactorsMustBePositive) {
  run("52", {{5, "Q"}});
  run("4_1");
  ASSERT_EQ(slot(3), "0");
  for (const auto& [n, text] : {std::pair{10, "0"}, std::pair{11, "-1"}, std::pair{12, "0"}}) {
    const char* good[5] = {"0.2", "0.15", "2", "1", "1"};
    for (int k = 8; k <= 12; ++k) block->write_slot(k, k == n ? text : good[k - 8]);
    run("6_1");
    EXPECT_EQ(slot(3), "1") << n;
    EXPECT_EQ(st->lists.ListBox1.last().rfind("ISO 12233 chart: the layout's ", 0), 0u) << st->lists.ListBox1.last();
  }
}

TEST_F(ChartCommands, AChartNotLocatedFailsAndLeavesNoCrosses) {
  st->images.Image1.picture = test_support::filled(1280, 720, {210, 210, 210});
  st->measure.crosses = {ChartPoint{1, 1}, ChartPoint{2, 2}, ChartPoint{3, 3}, ChartPoint{4, 4}};
  run("52", {{5, "C"}});
  run("4_1");
  EXPECT_EQ(slot(3), "1");
  EXPECT_EQ(st->lists.ListBox1.last().rfind("ISO 12233 chart not located", 0), 0u) << st->lists.ListBox1.last();
  EXPECT_EQ(st->measure.crosses, (std::array<ChartPoint, 4>{}));
  EXPECT_FALSE(fs::exists(result_file("C")));
  // 6_1 then says what is missing and does nothing.
  st->lists.ListBox1.clear();
  run("6_1");
  EXPECT_EQ(slot(3), "0");
  EXPECT_EQ(st->lists.ListBox1.last(), "cal cross shape first.");
}

TEST_F(ChartCommands, CrossByBrightSpot) {
  Bitmap b = test_support::filled(200, 100, {10, 10, 10});
  for (int y = 40; y < 50; ++y)
    for (int x = 120; x < 140; ++x) b.set_pixel(x, y, {250, 250, 250});
  st->images.Image1.picture = b;
  run("6", {{5, "3"}, {6, "100"}, {7, "20"}, {8, "180"}, {9, "80"}, {10, "35"}});
  EXPECT_EQ(slot(3), "0");
  EXPECT_EQ(slot(11), "129");
  EXPECT_EQ(slot(12), "44");
  EXPECT_EQ(st->measure.crosses[2], (ChartPoint{129, 44}));
  EXPECT_EQ(st->lists.Memo_test.last(), "center_Y: 44");
  // Cross 5 does not exist.
  run("6", {{5, "5"}});
  EXPECT_EQ(slot(3), "1");
  EXPECT_EQ(st->lists.ListBox1.last(), "cross search by pixel scan: cross number 5 is outside 1..4");
}

TEST_F(ChartCommands, SectionListLocatesAndStoresWith15) {
  SaveImageByExtension((home / "L.bmp").string(), st->images.Image1.picture);
  write_file(home / "Test_Function_List.INF",
             "[Step1]\nQRX_G_S_Mem4=52\n"
             "[Step2]\nQRX_G_S_Mem4=1\n"
             "[Step3]\nQRX_G_S_Mem4=4_1\n"
             "[Step4]\nQRX_G_S_Mem4=6_1\nQRX_G_S_Mem8=0.2\nQRX_G_S_Mem9=0.15\nQRX_G_S_Mem10=2\n"
             "QRX_G_S_Mem11=1\nQRX_G_S_Mem12=1\n"
             "[Step5]\nQRX_G_S_Mem4=6_4\nQRX_G_S_Mem5=1\nQRX_G_S_Mem10=8\n"
             "[Step6]\nQRX_G_S_Mem4=15\nQRX_G_S_Mem14=Regions\nQRX_G_S_Mem15=8_down_y1\nQRX_G_S_Mem16=7\n"
             "[Step7]\nQRX_G_S_Mem4=6_4\nQRX_G_S_Mem5=9\nQRX_G_S_Mem10=8\n");
  st->images.Image1.picture = Bitmap();
  run("61", {{5, "L"}});
  // The last step asks for edge 9: the list ends there with status 1, after
  // the crosses, squares and the stored value are in the result file.
  EXPECT_EQ(slot(3), "1");
  EXPECT_EQ(st->lists.ListBox1.last(), "ISO 12233 chart: edge number 9 is outside 0..3");
  EXPECT_NEAR(inf("L", "Cross_Shape_Center", "Cross_Y_1"), truth.crosses[0].y, 2);
  EXPECT_NEAR(inf("L", "MTF_Square_Center", "Square_Y_8"), truth.squares[7].y, 5);
  const double bottom8 = truth.squares[7].y + truth.square_half_side / std::cos(5 * 3.14159265 / 180);
  EXPECT_EQ(inf("L", "Regions", "8_down_y1"), st->measure.edge_regions[7][1].y1);
  EXPECT_LT(inf("L", "Regions", "8_down_y1"), bottom8);
  // The sequencer does not clear ListBox1 after 4_1: the search's lines stay.
  const auto& lines = st->lists.ListBox1.lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("org.X", 0) == 0; }));
}

TEST_F(ChartCommands, MenusDrawAndFillTheTables) {
  calCrossClick(*st);
  EXPECT_EQ(st->lists.Memo_test.last(), "0.92");
  CalISO12233_2017_Position1Click(*st);
  EXPECT_NE(st->measure.grey_ring[0].x1, 0);
  ISO122332017Extend1Click(*st);
  EXPECT_EQ(st->lists.Memo_test.last(), "0.92");
  EXPECT_NE(st->measure.square_edges[15].right.x, 0);
  Ideal_Position1Click(*st);
  IdealPositionextend1Click(*st);
  EXPECT_NE(st->measure.edge_regions[9][0].x1, 0);
}

// Step 19 and the menu on generated markers: squares in key order into the
// result file from 0, regions readable with 6_4 from square 1.
TEST_F(ChartCommands, CustomisedMtfStepAndMenu) {
  Bitmap b = test_support::filled(1920, 1080, {220, 220, 220});
  auto square = [&](int cx, int cy) {
    for (int y = cy - 80; y < cy + 80; ++y)
      for (int x = cx - 80; x < cx + 80; ++x)
        b.set_pixel(x, y, (std::abs(x - cx) < 20 && std::abs(y - cy) < 20) ? Bgr{15, 21, 136} : Bgr{40, 40, 40});
  };
  square(300, 50 + 100);   // key 750
  square(100 + 60, 500);   // key 820
  st->images.Image1.picture = b;
  SaveImageByExtension((home / "M.bmp").string(), b);
  write_file(home / "Test_Function_List.INF",
             "[Step1]\nQRX_G_S_Mem4=52\n"
             "[Step2]\nQRX_G_S_Mem4=1\n"
             "[Step3]\nQRX_G_S_Mem4=19\nQRX_G_S_Mem5=3\nQRX_G_S_Mem6=109\nQRX_G_S_Mem7=163\n"
             "QRX_G_S_Mem8=17\nQRX_G_S_Mem9=25\nQRX_G_S_Mem10=12\nQRX_G_S_Mem11=18\n"
             "QRX_G_S_Mem12=0.18\nQRX_G_S_Mem13=0.14\n"
             "[Step4]\nQRX_G_S_Mem4=6_4\nQRX_G_S_Mem5=0\nQRX_G_S_Mem10=1\n"
             "[Step5]\nQRX_G_S_Mem4=15\nQRX_G_S_Mem14=Custom\nQRX_G_S_Mem15=first_top_y1\nQRX_G_S_Mem16=7\n");
  run("61", {{5, "M"}});
  EXPECT_EQ(slot(3), "0");
  EXPECT_NEAR(inf("M", "MTF_Square_Center", "Square_X_0"), 300, 1);
  EXPECT_NEAR(inf("M", "MTF_Square_Center", "Square_Y_1"), 500, 1);
  EXPECT_EQ(inf("M", "MTF_Square_Center", "Square_X_2"), -1e9);
  EXPECT_EQ(inf("M", "Image_Size", "Width"), 1920);
  // Region 0 of square 0 (the smallest key) across its top edge at y = 70.
  const double y1 = inf("M", "Custom", "first_top_y1");
  EXPECT_LT(y1, 70);
  EXPECT_GT(y1, 40);
  ASSERT_EQ(st->lists.Memo_test.size(), 2u);
  EXPECT_EQ(st->lists.Memo_test.lines()[0], "0 total_count : 25600");

  // The menu: its own slot copies, the same file, windows drawn in blue.
  st->lists.Memo_test.clear();
  AP_Customize_MTF_Test(*st);
  EXPECT_EQ(st->cache(5), "3");
  EXPECT_EQ(st->cache(13), "0.14");
  EXPECT_EQ(st->lists.Memo_test.size(), 2u);
  EXPECT_EQ(st->images.Image2.picture.pixel(299 - 384 < 0 ? 0 : 299 - 384, 140), (Bgr{255, 0, 0}));

  // A marker count above the tables measures the two markers present.
  st->lists.Memo_test.clear();
  write_file(home / "Test_Function_List.INF",
             "[Step1]\nQRX_G_S_Mem4=19\nQRX_G_S_Mem5=16\nQRX_G_S_Mem6=109\nQRX_G_S_Mem7=163\n"
             "QRX_G_S_Mem8=17\nQRX_G_S_Mem9=25\nQRX_G_S_Mem10=12\nQRX_G_S_Mem11=18\n"
             "QRX_G_S_Mem12=0.18\nQRX_G_S_Mem13=0.14\n");
  run("61", {{5, "M"}});
  EXPECT_EQ(slot(3), "0") << st->lists.ListBox1.last();
  const auto& memo = st->lists.Memo_test.lines();
  EXPECT_EQ(std::count(memo.begin(), memo.end(), "0 total_count : 25600"), 1);
  EXPECT_NEAR(inf("M", "MTF_Square_Center", "Square_X_0"), 300, 1);
}

}  // namespace
}  // namespace vorn::test
