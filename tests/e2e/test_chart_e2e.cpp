// The ISO 12233:2017 chart through the real station: the executive's chain
// 1 -> 4_1 -> 6_1 -> 6_4 / 6_3 / 6_2 -> 3 on rendered charts, a chart the
// search cannot reach, and the shipped chart demo run as a section list.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "acquire/image_files.h"
#include "base/number_text.h"
#include "shared_station.h"
#include "testcharts/iso_chart.h"
#include "testcharts/slanted_edge.h"
#include "testfiles/inf_file.h"

namespace vorn::e2e {
namespace {

using testcharts::IsoChartScene;
using testcharts::IsoChartTruth;
using testcharts::PointD;

const fs::path kShippedHome = fs::path(VORN_SOURCE_DIR) / "data" / "station-home";

double edge_x_at(PointD a, PointD b, double y) { return a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y); }
double edge_y_at(PointD a, PointD b, double x) { return a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x); }

// The region (x1, y1, x2, y2) lies across the square's right edge (corners
// 1 and 2) along its whole height, or across its top edge (corners 0, 1).
void expect_across_right(const double r[4], const std::array<PointD, 4>& c) {
  for (double y : {r[1], r[3]}) {
    const double x = edge_x_at(c[1], c[2], y);
    EXPECT_GT(x, std::min(r[0], r[2]));
    EXPECT_LT(x, std::max(r[0], r[2]));
  }
}
void expect_across_top(const double r[4], const std::array<PointD, 4>& c) {
  for (double x : {r[0], r[2]}) {
    const double y = edge_y_at(c[0], c[1], x);
    EXPECT_GT(y, std::min(r[1], r[3]));
    EXPECT_LT(y, std::max(r[1], r[3]));
  }
}

class ChartE2E : public SharedStationTest {
 protected:
  static void SetUpTestSuite() {
    SharedStationTest::SetUpTestSuite();
    if (!st().running()) return;
    SaveImageByExtension((st().home() / "Chart.bmp").string(), testcharts::iso_chart(chart()));
    IsoChartScene far = chart();
    far.shift_x = 0.045 * far.width;
    SaveImageByExtension((st().home() / "Far.bmp").string(), testcharts::iso_chart(far));
  }
  static IsoChartScene chart() {
    IsoChartScene s;
    s.width = 1920, s.height = 1080, s.blur = 1.5, s.noise = 2;
    return s;
  }
  static ProcResult run(std::vector<std::string> args) {
    args.insert(args.begin(), "run");
    return st().qrx(args);
  }
  static std::string slot(int n) { return st().block().read_slot(n); }
  static double num(int n) { return parse_number(slot(n)).value_or(-12345); }
  static double inf(const std::string& section, const std::string& key) {
    return ini_read_float((st().home() / "Test_Result" / "Chart" / "Chart.INF").string(), section, key, -12345);
  }
};

TEST_F(ChartE2E, ExecutiveChainOnARenderedChart) {
  const IsoChartTruth t = testcharts::iso_chart_truth(chart());
  ASSERT_EQ(run({"52", "5=Chart"}).status, 0);
  ASSERT_EQ(run({"1", "5=Chart"}).status, 0);
  const ProcResult located = run({"4_1"});
  ASSERT_EQ(located.status, 0) << located.out << st().log();
  for (int n = 1; n <= 4; ++n) {
    EXPECT_NEAR(inf("Cross_Shape_Center", "Cross_X_" + std::to_string(n)), t.crosses[size_t(n - 1)].x, 2);
    EXPECT_NEAR(inf("Cross_Shape_Center", "Cross_Y_" + std::to_string(n)), t.crosses[size_t(n - 1)].y, 2);
  }
  ASSERT_EQ(run({"6_1", "8=0.2", "9=0.15", "10=2", "11=1", "12=1"}).status, 0);
  for (int n = 1; n <= 15; ++n) {
    EXPECT_NEAR(inf("MTF_Square_Center", "Square_X_" + std::to_string(n)), t.squares[size_t(n - 1)].x, 5) << n;
    EXPECT_NEAR(inf("MTF_Square_Center", "Square_Y_" + std::to_string(n)), t.squares[size_t(n - 1)].y, 5) << n;
  }
  EXPECT_EQ(inf("Image_Size", "Width"), 1920);

  // Square 5, edge 3: the right-edge region of the centre square.
  ASSERT_EQ(run({"6_4", "10=5", "5=3"}).status, 0);
  const double right[4] = {num(6), num(7), num(8), num(9)};
  expect_across_right(right, t.square_corners[4]);
  // Square 2, edge 0.
  ASSERT_EQ(run({"6_4", "10=2", "5=0"}).status, 0);
  const double top[4] = {num(6), num(7), num(8), num(9)};
  expect_across_top(top, t.square_corners[1]);
  // The region crops as the executive would crop it: a strip across the
  // edge, dark on one side and paper on the other.
  ASSERT_EQ(run({"3", "6=" + slot(6), "7=" + slot(7), "8=" + slot(8), "9=" + slot(9)}).status, 0);
  ASSERT_EQ(run({"10"}).status, 0);
  EXPECT_LT(num(8), 12) << "luma SNR of a crop across an edge";

  // Colour box 16 inside its patch; grey-ring block 1 on its grey patch.
  ASSERT_EQ(run({"6_3", "5=16"}).status, 0);
  const testcharts::RectD& patch = t.colour_patches[15];
  EXPECT_GE(std::min(num(6), num(8)), patch.x1);
  EXPECT_LE(std::max(num(6), num(8)), patch.x2);
  EXPECT_GE(std::min(num(7), num(9)), patch.y1);
  EXPECT_LE(std::max(num(7), num(9)), patch.y2);
  ASSERT_EQ(run({"6_2", "5=1"}).status, 0);
  EXPECT_GT(num(10), 20) << "a uniform grey patch with 2 levels of noise";

  // Numbers outside the tables: status 1.
  EXPECT_EQ(run({"6_4", "10=16", "5=0"}).status, 1);
  EXPECT_EQ(run({"6_3", "5=0"}).status, 1);
}

TEST_F(ChartE2E, AChartTheSearchCannotReachFails) {
  ASSERT_EQ(run({"1_1", "5=" + (st().home() / "Far.bmp").string()}).status, 0);
  const ProcResult r = run({"4_1"});
  EXPECT_EQ(r.status, 1) << r.out;
  // The line names the test each cross failed (P2 at least: the chart sits
  // beyond its search window).
  EXPECT_NE(st().log().find("ListBox1: ISO 12233 chart not located: cross P"), std::string::npos) << st().log();
  EXPECT_NE(st().log().find("cross P2 (lower right) (checker test: "), std::string::npos) << st().log();
  // No crosses are kept: 6_1 has nothing to work from, does nothing and
  // leaves the result file as the located chart left it.
  const std::string before = st().read_file("Test_Result/Chart/Chart.INF");
  EXPECT_EQ(run({"6_1", "8=0.2", "9=0.15", "10=2", "11=1", "12=1"}).status, 0);
  EXPECT_EQ(st().read_file("Test_Result/Chart/Chart.INF"), before);
}

// The chart demo of the shipped home folder: the picture rendered by the
// real vorn_chart as scripts/run renders it, the chart list run by 61.
TEST(ChartDemo, ShippedListLocatesTheChartAndStoresWith15) {
  StationProcess st(StationProcess::Options::not_started());
  fs::copy(kShippedHome, st.home(), fs::copy_options::recursive);
  fs::copy_file(kShippedHome / "Chart_Function_List.INF", st.home() / "Test_Function_List.INF",
                fs::copy_options::overwrite_existing);
  const std::vector<std::string> render = {VORN_CHART_BIN, (st.home() / "Chart.bmp").string(), "--size",
                                           "1280x720", "--blur", "1", "--noise", "1"};
  ASSERT_EQ(run_program(render, st.root()).status, 0);
  ASSERT_TRUE(st.start()) << st.log();
  const ProcResult r = st.qrx({"run", "61", "5=Chart", "--timeout", "120"});
  ASSERT_EQ(r.status, 0) << r.out << r.err << st.log();
  for (int n : {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}) EXPECT_EQ(st.block().read_slot(n), "0") << n;

  IsoChartScene s;
  s.width = 1280, s.height = 720, s.blur = 1, s.noise = 1;
  const IsoChartTruth t = testcharts::iso_chart_truth(s);
  const std::string file = (st.home() / "Test_Result" / "Chart" / "Chart.INF").string();
  auto inf = [&](const char* section, const std::string& key) { return ini_read_float(file, section, key, -12345); };
  for (int n = 1; n <= 4; ++n) {
    EXPECT_NEAR(inf("Cross_Shape_Center", "Cross_X_" + std::to_string(n)), t.crosses[size_t(n - 1)].x, 2);
    EXPECT_NEAR(inf("Cross_Shape_Center", "Cross_Y_" + std::to_string(n)), t.crosses[size_t(n - 1)].y, 2);
  }
  for (int n = 1; n <= 15; ++n)
    EXPECT_NEAR(inf("MTF_Square_Center", "Square_Y_" + std::to_string(n)), t.squares[size_t(n - 1)].y, 5) << n;
  auto region = [&](const std::string& side, double out[4]) {
    const char* c[4] = {"x1", "y1", "x2", "y2"};
    for (int i = 0; i < 4; ++i) out[i] = inf("Edge_Regions", "5_" + side + "_" + c[i]);
  };
  double r_top[4], r_right[4];
  region("top", r_top);
  region("right", r_right);
  expect_across_top(r_top, t.square_corners[4]);
  expect_across_right(r_right, t.square_corners[4]);
  EXPECT_GE(inf("Colour_Boxes", "box1_x1"), t.colour_patches[0].x1);
  EXPECT_LE(inf("Colour_Boxes", "box1_x2"), t.colour_patches[0].x2);
  EXPECT_GT(inf("Grey_Ring", "SNR1"), 20);
  // The SFR of square 5's right edge (blur 1, squares slanted by 5 degrees):
  // the rise along the rows (14), the station's MTF (14_2, frequencies along
  // the rows on its own axis) and the e-SFR along the edge normal (14_3).
  const double cos5 = std::cos(5 * std::numbers::pi / 180);
  const double rise = testcharts::edge_rise_10_90(1, 5) / cos5;
  const double f50 = testcharts::edge_mtf_crossing(0.5, 1, 5);
  EXPECT_NEAR(inf("SFR", "rise_10_90"), rise, 0.03 * rise);
  EXPECT_NEAR(inf("SFR", "MTF50"), f50 * cos5 * 20.01 / 21.6 * 2 * 720, 0.05 * f50 * 2 * 720);
  EXPECT_NEAR(inf("SFR", "eSFR_MTF50"), f50, 0.02 * f50);
  EXPECT_NEAR(inf("SFR", "eSFR_MTF50_LWPH"), f50 * 2 * 720, 0.02 * f50 * 2 * 720);
  EXPECT_NEAR(std::abs(inf("SFR", "eSFR_angle")), 5, 0.2);
  EXPECT_EQ(inf("SFR", "eSFR_warnings"), 0);
  // The e-SFR of all four edges of square 5, filed for the result picture.
  for (const char* side : {"top", "down", "left", "right"})
    EXPECT_NEAR(inf("SFR1", std::string("5_SFR_") + side), f50, 0.03 * f50) << side;
  const fs::path sfr_chart = st.home() / "Test_Result" / "Chart" / "Chart_SFR.bmp";
  ASSERT_TRUE(fs::exists(sfr_chart));
  EXPECT_EQ(load_picture_file(sfr_chart.string()).width(), 988);
  // The marked result picture.
  const fs::path jpg = st.home() / "Test_Result" / "Chart" / "Chart_Final.jpg";
  ASSERT_TRUE(fs::exists(jpg));
  const Bitmap marked = load_picture_file(jpg.string());
  EXPECT_EQ(marked.width(), 1280);
  // The lime outline of the top region of square 5 (JPEG: roughly).
  const Bgr p = marked.pixel(int(std::lround((r_top[0] + r_top[2]) / 2)), int(std::lround(std::min(r_top[1], r_top[3]))));
  EXPECT_GT(p.g, 150);
  EXPECT_LT(p.r, 120);

  // The next unit's picture is missing: the list stops at its load step
  // (status 2) instead of measuring the chart still loaded and filing that
  // under the new name.
  const ProcResult missing = st.qrx({"run", "61", "5=NoSuchTest", "--timeout", "120"});
  EXPECT_EQ(missing.status, 2) << missing.out << missing.err;
  EXPECT_NE(missing.err.find("ListBox1: File Not exist."), std::string::npos) << missing.err;
  const fs::path other = st.home() / "Test_Result" / "NoSuchTest";
  EXPECT_TRUE(fs::is_directory(other)) << "step 1 made the folder";
  EXPECT_FALSE(fs::exists(other / "NoSuchTest.INF"));
  EXPECT_FALSE(fs::exists(other / "NoSuchTest_Final.jpg"));
  EXPECT_FALSE(fs::exists(other / "Chart_SFR.bmp"));
  EXPECT_EQ(st.block().read_slot(4), "61") << "the slots are not cleared";
}

// Step 19 with a marker count above the 15 squares of the tables measures
// the markers present; more than 15 found are refused.
TEST_F(ChartE2E, CustomisedMtfCountsTheMarkersFound) {
  Bitmap b(1600, 900);
  b.fill({220, 220, 220});
  auto square = [&](int cx, int cy) {
    for (int y = cy - 80; y < cy + 80; ++y)
      for (int x = cx - 80; x < cx + 80; ++x)
        b.set_pixel(x, y, (std::abs(x - cx) < 20 && std::abs(y - cy) < 20) ? Bgr{15, 21, 136} : Bgr{40, 40, 40});
  };
  square(300, 200);
  square(1200, 600);
  fs::create_directories(st().home() / "Test_Result" / "Markers");
  SaveImageByExtension((st().home() / "Test_Result" / "Markers" / "Markers.bmp").string(), b);
  auto list = [&](const std::string& m) {
    st().write_file("Test_Function_List.INF",
                    "[Step1]\nQRX_G_S_Mem4=1\n"
                    "[Step2]\nQRX_G_S_Mem4=19\nQRX_G_S_Mem5=" + m +
                        "\nQRX_G_S_Mem6=109\nQRX_G_S_Mem7=163\n"
                        "QRX_G_S_Mem8=17\nQRX_G_S_Mem9=25\nQRX_G_S_Mem10=12\nQRX_G_S_Mem11=18\n"
                        "QRX_G_S_Mem12=0.18\nQRX_G_S_Mem13=0.14\n");
  };
  const std::string file = (st().home() / "Test_Result" / "Markers" / "Markers.INF").string();
  for (const char* m : {"16", "100"}) {
    SCOPED_TRACE(m);
    fs::remove(file);
    list(m);
    const ProcResult r = run({"61", "5=Markers"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NEAR(ini_read_float(file, "MTF_Square_Center", "Square_X_0", -1), 300, 1);
    EXPECT_NEAR(ini_read_float(file, "MTF_Square_Center", "Square_X_1", -1), 1200, 1);
    ASSERT_EQ(run({"6_4", "10=2", "5=0"}).status, 0);
    // The top region of the second square lies across its top edge (y = 520).
    EXPECT_LT(num(7), 520);
    EXPECT_GT(num(9), 520);
  }
  // Seventeen markers (far enough apart to be separate) do not fit.
  for (int i = 0; i < 17; ++i) {
    const int x = 100 + 180 * (i % 9), y = 100 + 400 * (i / 9);
    for (int dy = 0; dy < 2; ++dy)
      for (int dx = 0; dx < 3; ++dx) b.set_pixel(x + dx, y + dy, {15, 21, 136});
  }
  SaveImageByExtension((st().home() / "Test_Result" / "Markers" / "Markers.bmp").string(), b);
  fs::remove(file);
  list("40");
  const ProcResult r = run({"61", "5=Markers"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("markers found, the tables hold 15"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace vorn::e2e
