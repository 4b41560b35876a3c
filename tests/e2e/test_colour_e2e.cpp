// Colour, noise and spot commands through the real station, and a whole
// 24-patch chart test run as a section list.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "acquire/image_files.h"
#include "base/number_text.h"
#include "shared_station.h"
#include "support/chart_pictures.h"
#include "support/pictures.h"

namespace vorn::e2e {
namespace {

using test_support::filled;
using test_support::kPatchRgb;

// The chart with its card at (230, 170)-(1390, 1020) in a 1600 x 1200
// picture; patch `odd` gets `red_shift` added to red.
Bitmap chart_picture(int odd, int red_shift) {
  return test_support::chart_picture(1600, 1200, {230, 170, 1390, 1020}, 8, [&](int n) {
    Bgr col = test_support::nominal_patch_colour(n);
    col.r = uint8_t(kPatchRgb[n][0] + (n + 1 == odd ? red_shift : 0));
    return col;
  });
}

class ColourE2E : public SharedStationTest {
 protected:
  static void SetUpTestSuite() {
    SharedStationTest::SetUpTestSuite();
    if (!st().running()) return;
    Bitmap mixed = filled(60, 40, {50, 100, 200});  // B, G, R
    for (int y = 0; y < 40; ++y)
      for (int x = 30; x < 60; ++x) mixed.set_pixel(x, y, {100, 100, 100});
    for (int y = 10; y < 14; ++y)
      for (int x = 20; x < 25; ++x) mixed.set_pixel(x, y, {255, 255, 255});
    SaveImageByExtension((st().home() / "mixed.bmp").string(), mixed);
  }
  static int run(std::vector<std::string> args) {
    args.insert(args.begin(), "run");
    return st().qrx(args).status;
  }
  static std::string slot(int n) { return st().block().read_slot(n); }
  static double num(int n) {
    auto v = parse_number(slot(n));
    return v ? *v : -12345;
  }
};

TEST_F(ColourE2E, LabHsvHslAndColourDifferences) {
  ASSERT_EQ(run({"8", "9=255", "10=255", "11=0"}), 0);
  EXPECT_NEAR(num(6), 97.14, 0.01);
  EXPECT_NEAR(num(7), -21.55, 0.01);
  EXPECT_NEAR(num(8), 94.48, 0.01);

  ASSERT_EQ(run({"8_1", "6=255", "7=255", "8=0"}), 0);
  EXPECT_EQ(slot(9), "60");
  EXPECT_EQ(slot(10), "1");
  EXPECT_EQ(slot(11), "1");
  EXPECT_EQ(slot(12), "0.166666666666667");
  EXPECT_EQ(slot(13), "1");
  EXPECT_EQ(slot(14), "0.5");

  // Pair 17 of the published CIEDE2000 data.
  ASSERT_EQ(run({"12", "6=50", "7=2.5", "8=0", "9=73", "10=25", "11=-18"}), 0);
  EXPECT_NEAR(num(5), 27.1492, 1e-4);
  ASSERT_EQ(run({"11", "6=50", "7=2.5", "8=0", "9=50", "10=25", "11=-18"}), 0);
  const double dc = num(5);
  ASSERT_EQ(run({"12"}), 0);  // same cache entries
  EXPECT_NEAR(num(5), dc, 1e-5);
  ASSERT_EQ(run({"13", "6=50", "7=0", "8=0", "9=50", "10=3", "11=4"}), 0);
  EXPECT_NEAR(num(5), 5, 1e-5);  // grey reference: SC = SH = 1

  // Text that is not a number: status 1, slot 5 untouched.
  st().qrx({"set", "5", "keep"});
  EXPECT_EQ(run({"12", "7=abc"}), 1);
  EXPECT_EQ(slot(5), "keep");
  EXPECT_EQ(run({"8", "9=1,5x"}), 1);
}

TEST_F(ColourE2E, SnrAndAverageColourOfCrops) {
  ASSERT_EQ(run({"1", "5=mixed"}), 0);
  // A 10 x 10 crop of the colour (R 200, G 100, B 50).
  ASSERT_EQ(run({"3", "6=2", "7=2", "8=11", "9=11"}), 0);
  ASSERT_EQ(run({"9"}), 0);
  EXPECT_EQ(slot(9), "200");
  EXPECT_EQ(slot(10), "100");
  EXPECT_EQ(slot(11), "50");
  EXPECT_EQ(slot(12), "124");
  EXPECT_NEAR(num(6), 53.6258, 0.001);  // L*a*b* of (200, 100, 50)
  EXPECT_NEAR(num(7), 36.3114, 0.001);
  EXPECT_NEAR(num(8), 45.3784, 0.001);

  ASSERT_EQ(run({"10"}), 0);
  const double m = (0.00001 + 100 * 100.0) / 100;  // G: sigma is what the start sum leaves
  EXPECT_NEAR(num(6), 20 * std::log10(m / (m - 100)), 0.01);
  EXPECT_NEAR(num(10), 100, 1e-6);
  EXPECT_NEAR(num(12), 124, 1e-6);

  // Half one colour, half grey: channel means and the SNR of a two-level mix.
  ASSERT_EQ(run({"3", "6=20", "7=0", "8=40", "9=10"}), 0);  // 20 columns of each
  ASSERT_EQ(run({"10"}), 0);
  EXPECT_NEAR(num(9), (10 * 200 + 11 * 100) / 21.0, 1e-6);  // 21 columns: the last grey one repeated

  // Three pixels: the box, and slots 5..12 as they were.
  ASSERT_EQ(run({"3", "6=1", "7=1", "8=1", "9=3"}), 0);  // 1 x 3
  for (int n = 5; n <= 12; ++n) st().qrx({"set", std::to_string(n), "old"});
  EXPECT_EQ(run({"10"}), 0);
  for (int n = 5; n <= 12; ++n) EXPECT_EQ(slot(n), "old") << n;
  EXPECT_NE(st().log().find("Array too small for SNR analysis"), std::string::npos);
  // Four pixels are measured.
  ASSERT_EQ(run({"3", "6=1", "7=1", "8=2", "9=2"}), 0);
  EXPECT_EQ(run({"10"}), 0);
  EXPECT_NEAR(num(9), 200, 1e-5);
}

TEST_F(ColourE2E, ColourBoxCentroid) {
  ASSERT_EQ(run({"1", "5=mixed"}), 0);
  // White pixels at x 20..24, y 10..13.
  ASSERT_EQ(run({"16", "7=250", "8=250", "9=250", "10=255", "11=255", "12=255"}), 0);
  EXPECT_EQ(slot(5), "22");
  EXPECT_EQ(slot(6), "12");  // 11.5 rounds to the even 12
  ASSERT_EQ(run({"16", "7=0", "8=0", "9=0", "10=1", "11=1", "12=1"}), 0);
  EXPECT_EQ(slot(5), "0");
  EXPECT_EQ(slot(6), "0");
  EXPECT_EQ(run({"16", "7=x"}), 1);
}

TEST_F(ColourE2E, SharpestAreaAndQuietestArea) {
  // Flat grey picture with a fine checkerboard (edges and noise) around (150, 100).
  Bitmap pic = filled(300, 200, {128, 128, 128});
  for (int y = 80; y < 120; ++y)
    for (int x = 130; x < 170; ++x)
      if ((x + y) % 2) pic.set_pixel(x, y, {230, 230, 230});
  SaveImageByExtension((st().home() / "texture.bmp").string(), pic);
  ASSERT_EQ(run({"1", "5=texture"}), 0);

  ASSERT_EQ(run({"5", "6=30", "7=20", "8=270", "9=180"}), 0);
  EXPECT_NEAR(num(10), 150, 25);
  EXPECT_NEAR(num(11), 100, 25);

  // The lowest-SNR grey 40 x 40 block near the checkerboard; its centre into
  // slots 10 and 11 (and cross 2).
  ASSERT_EQ(run({"4", "5=2", "6=100", "7=70", "8=140", "9=110"}), 0);
  EXPECT_NEAR(num(10), 150, 6);
  EXPECT_NEAR(num(11), 100, 6);
  EXPECT_EQ(run({"4", "5=9", "6=100", "7=70", "8=140", "9=110"}), 1);  // no cross 9
}

TEST(ColourE2EFresh, EmptyValuesAndEmptyCrop) {
  StationProcess st;
  ASSERT_TRUE(st.running()) << st.log();
  // Entry 11 never held a value: the message, then the conversion fails.
  ProcResult r = st.qrx({"run", "13", "6=50", "7=1", "8=1", "9=50", "10=2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(st.log().find("not enought value for calculate."), std::string::npos) << st.log();
  // No crop yet: 0 / 0 while floating-point traps are armed.
  st.block().write_slot(9, "before");
  EXPECT_EQ(st.qrx({"run", "9"}).status, 1);
  EXPECT_EQ(st.block().read_slot(9), "before");
  // Before any 7, 7_1 changes no slot; a patch number outside 1..24 fails.
  st.block().write_slot(6, "x6");
  EXPECT_EQ(st.qrx({"run", "7_1", "5=3"}).status, 0);
  EXPECT_EQ(st.qrx({"run", "7_1", "5=99"}).status, 1);
  EXPECT_EQ(st.block().read_slot(6), "x6");
  // 6_2 before the grey ring exists: nothing, status 0; block 21 fails.
  EXPECT_EQ(st.qrx({"run", "6_2", "5=3"}).status, 0);
  EXPECT_EQ(st.qrx({"run", "6_2", "5=21"}).status, 1);
  EXPECT_EQ(st.block().read_slot(6), "x6");
  // 63 without any test name, or with more than 45 patches.
  EXPECT_EQ(st.qrx({"run", "63", "5=", "6=24"}).status, 1);
  EXPECT_EQ(st.qrx({"run", "63", "5=T63", "6=46"}).status, 1);
  EXPECT_NE(st.log().find("patch count 46 is above 45"), std::string::npos);
}

TEST_F(ColourE2E, ChartTestAsSectionList) {
  // Patch 5 measured 40 too red; every other patch as the reference.
  SaveImageByExtension((st().home() / "Chart24.bmp").string(), chart_picture(5, 40));
  std::string list = "[Header]\nName=chart\n";
  int k = 0;
  auto step = [&](const std::string& keys) { list += "[Step" + std::to_string(++k) + "]\n" + keys; };
  step("QRX_G_S_Mem4=52\n");
  step("QRX_G_S_Mem4=1\n");
  step("QRX_G_S_Mem4=7\nQRX_G_S_Mem5=150\nQRX_G_S_Mem6=100\nQRX_G_S_Mem7=1450\nQRX_G_S_Mem8=1100\n");
  for (int n = 1; n <= 24; ++n) {
    const std::string s = std::to_string(n);
    step("QRX_G_S_Mem4=7_1\nQRX_G_S_Mem5=" + s + "\n");
    step("QRX_G_S_Mem4=3\n");
    step("QRX_G_S_Mem4=9\n");
    step("QRX_G_S_Mem4=15\nQRX_G_S_Mem14=X_rate_Color\nQRX_G_S_Mem15=R" + s + "\nQRX_G_S_Mem16=9\n");
    step("QRX_G_S_Mem4=15\nQRX_G_S_Mem15=G" + s + "\nQRX_G_S_Mem16=10\n");
    step("QRX_G_S_Mem4=15\nQRX_G_S_Mem15=B" + s + "\nQRX_G_S_Mem16=11\n");
  }
  step("QRX_G_S_Mem4=63\nQRX_G_S_Mem6=24\n");
  st().write_file("Test_Function_List.INF", list);
  // The reference file of the 24-patch chart, as shipped.
  st().write_file("X-rate_standard.INF", slurp(fs::path(VORN_SOURCE_DIR) / "data/station-home/X-rate_standard.INF"));
  // References are read at start-up: restart on the home that now has them.
  // The trigger still reads "0" from the last run; the new station publishes
  // its record before it lowers the trigger itself, and a request written in
  // between would be wiped out. Mark the trigger so that start() waits for
  // the station's own "0".
  st().stop();
  st().block().write_slot(1, "restarting");
  ASSERT_TRUE(st().start()) << st().log();
  ASSERT_EQ(slot(1), "0");

  ProcResult r = st().qrx({"run", "61", "5=Chart24", "--timeout", "120"}, 150);
  ASSERT_EQ(r.status, 0) << r.out << r.err << st().log();
  auto value = [&](const std::string& key) {
    std::string text = st().read_file("Test_Result/Chart24/Chart24.INF");
    const std::string sec = "[avg_Delta_E_and_C]";
    size_t at = text.find(sec);
    if (at == std::string::npos) return -1.0;
    size_t k2 = text.find("\n" + key + "=", at);
    if (k2 == std::string::npos) return -1.0;
    size_t v0 = k2 + key.size() + 2, v1 = text.find_first_of("\r\n", v0);
    return parse_number(text.substr(v0, v1 - v0)).value_or(-2.0);
  };
  EXPECT_NEAR(value("Delta_E1"), 0, 1e-4) << st().read_file("Test_Result/Chart24/Chart24.INF");
  EXPECT_NEAR(value("Delta_E24"), 0, 1e-4);
  const double de5 = value("Delta_E5");
  EXPECT_GT(de5, 5);
  EXPECT_NEAR(value("avg_Delta_E_ab"), de5 / 24, 1e-4);
  EXPECT_GT(value("Delta_C5"), 0);
  EXPECT_NEAR(value("avg_Delta_C_ab"), value("Delta_C5") / 24, 1e-4);
  // The measured colours went into the file by the code 15 steps.
  EXPECT_NE(st().read_file("Test_Result/Chart24/Chart24.INF").find("R5=173"), std::string::npos);
}

}  // namespace
}  // namespace vorn::e2e
