// Commands 14, 14_1 and 14_3 (e-SFR) through the dispatcher and as
// section-list steps, and the menu "SFR Crop Area".
#include <gtest/gtest.h>

#include <cmath>

#include "acquire/image_files.h"
#include "base/errors.h"
#include "base/number_text.h"
#include "imaging/edge_rise.h"
#include "imaging/pixel_transforms.h"
#include "measure/esfr.h"
#include "station/commands/edge.h"
#include "station_fixture.h"
#include "support/pictures.h"
#include "testcharts/slanted_edge.h"

namespace vorn::test {
namespace {

// The edge's 200-pixel height is the working-image height that 14_3 uses for LW/PH.
const testcharts::EdgeScene kEdge{.width = 100, .height = 200, .angle_deg = 6, .sigma = 1.3};

class EdgeCommands : public StationTest {
 protected:
  // E.bmp is saved where command 1 finds it once the test folder is E.
  void SetUp() override {
    StationTest::SetUp();
    // The picture lies in its test folder, as a section list loads it.
    fs::create_directories(home / "Test_Result" / "E");
    SaveImageByExtension((home / "Test_Result" / "E" / "E.bmp").string(),
                         testcharts::slanted_edge(kEdge));
  }
  // Load the edge picture (test folder E) and crop 80 x 160 of it.
  void load_and_crop() {
    st->set_test_folder("E");
    run("1");
    ASSERT_EQ(slot(3), "0");
    // Corners 10,20 and 89,179 are inclusive: 89 - 10 + 1 = 80 wide and 179 - 20 + 1 = 160 high.
    run("3", {{6, "10"}, {7, "20"}, {8, "89"}, {9, "179"}});
    ASSERT_EQ(slot(3), "0");
  }
  // That crop, as command 3 makes it.
  static Bitmap crop_of_edge() {
    // Built straight from the chart with crop_stretch, so the expectations do not depend on the
    // station's own crop.
    Bitmap crop;
    crop_stretch(testcharts::slanted_edge(kEdge), crop, 10, 20, 89, 179);
    return crop;
  }
  // What the analysis gives on that crop.
  EdgeRise expected() {
    // A local holder keeps the reference analysis away from the station's images.
    ImageHolder crop;
    crop.picture = crop_of_edge();
    EdgeRise r;
    AnalyseEdgeRise(crop, nullptr, nullptr, 1, r);
    return r;
  }
};

// Command 14 writes the rise distance to slot 5 and its cache. It lists the array size first and
// the rise last, narrows Image_crop to the analysis window and puts two points on the rise series.
TEST_F(EdgeCommands, RiseIntoSlot5AndTheChart) {
  load_and_crop();
  const EdgeRise want = expected();
  ASSERT_GT(want.distance, 0);
  run("14");
  EXPECT_EQ(slot(3), "0");
  EXPECT_EQ(slot(5), format_number(want.distance));
  EXPECT_EQ(st->cache(5), slot(5));
  EXPECT_EQ(st->lists.ListBox1.lines().front(), "Array  80 x 160");
  EXPECT_EQ(st->lists.ListBox1.last().rfind("10~90% rise= ", 0), 0u);
  EXPECT_EQ(st->images.Image_crop.picture.height(), 160) << "the crop shows the analysis window";
  EXPECT_LT(st->images.Image_crop.picture.width(), 80);
  EXPECT_EQ(st->plots.sfr_chart.Chart1.points(kSfrRisePoints).size(), 2u);
}

// A refused measurement writes -1 into slot 5 and its cache over the stale text, with status 1 and
// the reason last in ListBox1.
TEST_F(EdgeCommands, RefusedPicturesWriteMinusOneWithStatus1) {
  const struct Case {
    const char* name;
    Bitmap crop;
    const char* message;
  } cases[] = {
      {"no crop yet", Bitmap(), "Array at least 10*10"},
      {"uniform crop", test_support::filled(40, 40, {7, 7, 7}), "not a valid MTF pattern"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    block->write_slot(5, "stale");
    st->images.Image_crop.picture = c.crop;
    run("14");
    EXPECT_EQ(slot(3), "1") << "a refused measurement";
    EXPECT_EQ(slot(5), "-1");
    EXPECT_EQ(st->cache(5), "-1");
    EXPECT_EQ(st->lists.ListBox1.last(), c.message);
  }
}

// The menu path reports its test time in Memo_test, with the number after the 12-character prefix,
// and does not write slot 5.
TEST_F(EdgeCommands, MenuListsTheTestTimeAndLeavesSlot5) {
  load_and_crop();
  block->write_slot(5, "keep");
  menu_sfr_crop_area(*st);
  EXPECT_EQ(st->lists.Memo_test.last().rfind("test time : ", 0), 0u);
  EXPECT_TRUE(parse_number(st->lists.Memo_test.last().substr(12)));
  EXPECT_EQ(slot(5), "keep");
  EXPECT_EQ(st->lists.ListBox1.last().rfind("10~90% rise= ", 0), 0u);
}

// Command 14_1 renders the chart window and saves the result as <name>.bmp in the test folder.
TEST_F(EdgeCommands, SaveChartWritesJpegDataUnderTheBmpName) {
  load_and_crop();
  Bitmap picture(64, 48);
  picture.fill({0, 200, 0});
  struct Window : SfrChartView {
    Bitmap picture;
    int renders = 0;
    Bitmap chart_picture() override {
      ++renders;
      return picture;
    }
  } window;
  window.picture = picture;
  // An alias for the window's counter, which goes up as 14_1 renders through the pointer given to
  // the station.
  int& renders = window.renders;
  st->headless_view().sfr_chart = &window;
  // Before any measurement the chart holds nothing: refused, no file.
  run("14_1", {{5, "chart_a"}});
  EXPECT_EQ(slot(3), "1");
  EXPECT_FALSE(fs::exists(home / "Test_Result" / "E" / "chart_a.bmp"));
  EXPECT_EQ(renders, 0);
  run("14");
  ASSERT_EQ(slot(3), "0");
  run("14_1", {{5, "chart_a"}});
  EXPECT_EQ(slot(3), "0");
  const fs::path file = home / "Test_Result" / "E" / "chart_a.bmp";
  EXPECT_EQ(sfr_chart_file(*st, "chart_a"), file.string());
  // The file begins with the JPEG start-of-image marker despite its .bmp name, and it still loads
  // as the 64-pixel-wide picture.
  EXPECT_EQ(read_file(file).substr(0, 3), "\xFF\xD8\xFF");
  EXPECT_EQ(load_picture_file(file.string()).width(), 64);

  // A bare picture name (a dropped file) names the folder as it stands.
  st->images.Label_filename_without_path = "E";
  EXPECT_EQ(sfr_chart_file(*st, "x"), (home / "Test_Result" / "E" / "x.bmp").string());

  // No file name, a folder that does not exist, no window: status 1.
  const int before = renders;
  run("14_1", {{5, " "}});
  EXPECT_EQ(slot(3), "1");
  EXPECT_EQ(renders, before);
  st->images.Label_filename_without_path = "NoSuchTest";
  run("14_1", {{5, "chart_b"}});
  EXPECT_EQ(slot(3), "1");
  st->images.Label_filename_without_path = "E";
  st->headless_view().sfr_chart = nullptr;
  run("14_1", {{5, "chart_c"}});
  EXPECT_EQ(slot(3), "1");
  EXPECT_NE(st->lists.Memo_test.last().find("no SFR chart window"), std::string::npos);
}

// The section list loads and crops, runs 14, and has command 15 store slot 5 under section SFR
// (slot 14) and key rise (slot 15). It then saves the chart with 14_1.
TEST_F(EdgeCommands, SectionListMeasuresAndStoresTheRise) {
  struct Window : SfrChartView {
    Bitmap chart_picture() override { return test_support::filled(20, 10, {1, 2, 3}); }
  } window;
  st->headless_view().sfr_chart = &window;
  write_file(home / "Test_Function_List.INF",
             "[Step1]\nQRX_G_S_Mem4=1\n"
             "[Step2]\nQRX_G_S_Mem4=3\nQRX_G_S_Mem6=10\nQRX_G_S_Mem7=20\nQRX_G_S_Mem8=89\n"
             "QRX_G_S_Mem9=179\n"
             "[Step3]\nQRX_G_S_Mem4=14\n"
             "[Step4]\nQRX_G_S_Mem4=15\nQRX_G_S_Mem14=SFR\nQRX_G_S_Mem15=rise\nQRX_G_S_Mem16=5\n"
             "[Step5]\nQRX_G_S_Mem4=14_1\nQRX_G_S_Mem5=edge_chart\n");
  // Command 61 runs the steps of Test_Function_List.INF for test E from slot 5, each
  // QRX_G_S_Mem<n> entry filling slot n. The stored value lands in Test_Result/E/E.INF with CRLF
  // line ends.
  run("61", {{5, "E"}});
  EXPECT_EQ(slot(3), "0");
  EXPECT_EQ(read_file(home / "Test_Result" / "E" / "E.INF"),
            "[SFR]\r\nrise=" + format_number(expected().distance) + "\r\n");
  EXPECT_TRUE(fs::exists(home / "Test_Result" / "E" / "edge_chart.bmp"));
}

// ---- 14_3: e-SFR ----------------------------------------------------------------

// Slots 5..9 as 14_3 writes them for `r` on a working image `height` high.
std::vector<std::string> esfr_slots(const EsfrResult& r, int height) {
  // The order follows slots 5 to 9: MTF50, MTF30, LW/PH from MTF50 and the height, the angle, then
  // the warning bits.
  return {format_number(r.mtf50), format_number(r.mtf30), format_number(lw_per_ph(r.mtf50, height)),
          format_number(r.angle_deg), format_number(r.warnings)};
}

class EsfrCommand : public EdgeCommands {
 protected:
  std::vector<std::string> slots_5_to_9() {
    std::vector<std::string> v;
    for (int n = 5; n <= 9; ++n) v.push_back(slot(n));
    return v;
  }
  // The x and y values of the e-SFR MTF series, compared with the frequency and mtf vectors of
  // measure_esfr.
  std::vector<double> curve_x() {
    std::vector<double> x;
    for (const PlotPoint& p : st->plots.sfr_chart.Chart1.points(kSfrEsfrMtf)) x.push_back(p.x);
    return x;
  }
  std::vector<double> curve_y() {
    std::vector<double> y;
    for (const PlotPoint& p : st->plots.sfr_chart.Chart1.points(kSfrEsfrMtf)) y.push_back(p.y);
    return y;
  }
};

TEST_F(EsfrCommand, MeasuresTheCropIntoSlots5To9AndTheChart) {
  load_and_crop();
  // A clean measurement is required first, so a warning fails the test here rather than muddling
  // the slot comparison.
  const EsfrResult want = measure_esfr(crop_of_edge());
  ASSERT_EQ(want.warnings, 0u) << esfr_warning_text(want.warnings);
  run("14_3");
  EXPECT_EQ(slot(3), "0") << st->lists.Memo_test.last();
  // LW/PH uses 200, the height of the loaded E.bmp, not the 160 of the crop.
  EXPECT_EQ(slots_5_to_9(), esfr_slots(want, 200)) << "LW/PH with the working image's height";
  for (int n = 5; n <= 9; ++n) EXPECT_EQ(st->cache(n), slot(n)) << n;
  // The values are the edge's: MTF50 near the analytic truth, the tilt.
  const double truth = testcharts::edge_mtf_crossing(0.5, kEdge.sigma, kEdge.angle_deg);
  // MTF50 must lie within 1% of the analytic crossing for sigma 1.3 at 6 degrees, and the angle
  // within 0.1 degree.
  EXPECT_NEAR(*parse_number(slot(5)), truth, 0.01 * truth);
  EXPECT_NEAR(*parse_number(slot(8)), kEdge.angle_deg, 0.1);
  EXPECT_EQ(st->lists.ListBox1.last().rfind("e-SFR MTF50=", 0), 0u) << st->lists.ListBox1.last();
  // The crop stays as it was (14 turns and crops it; 14_3 measures it).
  EXPECT_EQ(st->images.Image_crop.picture, crop_of_edge());
  // The curve is the fourth series; the profile series stay untouched.
  EXPECT_EQ(curve_x(), want.frequency);
  EXPECT_EQ(curve_y(), want.mtf);
  EXPECT_TRUE(st->plots.sfr_chart.Chart1.points(kSfrSmooth).empty());
}

// The warning code is measure_esfr's, and each edge here sets the bit it is
// made for; the numbers are written beside it.
TEST_F(EsfrCommand, WarningCodeInSlot9) {
  // Each scene sets one warning bit, or none for the clean one, and measure_esfr is checked to
  // agree before the command runs.
  const struct Case {
    const char* name;
    testcharts::EdgeScene edge;
    unsigned bit;
  } cases[] = {
      {"clean", {.width = 80, .height = 160, .angle_deg = 5, .sigma = 1}, 0},
      {"clipped", {.width = 80, .height = 160, .angle_deg = 5, .sigma = 1, .dark_level = 0,
                   .bright_level = 255}, esfr_warning::kClipped},
      {"steep", {.width = 120, .height = 160, .angle_deg = 25, .sigma = 1}, esfr_warning::kLargeAngle},
      {"low contrast", {.width = 80, .height = 160, .angle_deg = 5, .sigma = 1, .dark_level = 100,
                        .bright_level = 112}, esfr_warning::kLowContrast},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bitmap pic = testcharts::slanted_edge(c.edge);
    const EsfrResult want = measure_esfr(pic);
    EXPECT_EQ(want.warnings, c.bit) << esfr_warning_text(want.warnings);
    // A 64 x 480 black working image makes LW/PH use 480, while the crop is the scene itself.
    st->images.Image1.picture = test_support::filled(64, 480, {0, 0, 0});
    st->images.Image_crop.picture = pic;
    run("14_3");
    EXPECT_EQ(slot(3), "0");
    EXPECT_EQ(slots_5_to_9(), esfr_slots(want, 480));
    // ListBox1 shows the warning text in parentheses, even for the clean case's code 0.
    EXPECT_NE(st->lists.ListBox1.last().find("(" + esfr_warning_text(c.bit) + ")"), std::string::npos)
        << st->lists.ListBox1.last();
  }
}

// A hard (thresholded) edge: the MTF stays above 0.5 and 0.3 up to 1 cycle
// per pixel. Slots 5, 6 and 7 get 0, as the station's SFR writes for a curve
// that never falls, and ListBox1 says why.
TEST_F(EsfrCommand, CurveThatNeverFallsWritesZero) {
  Bitmap hard;
  // Thresholding a sigma-0 edge at 120 leaves only black and white.
  ThresholdToBlackWhite(testcharts::slanted_edge({.width = 80, .height = 160, .angle_deg = 5, .sigma = 0}),
                        hard, 120);
  const EsfrResult want = measure_esfr(hard);
  ASSERT_TRUE(std::isnan(want.mtf50) && std::isnan(want.mtf30)) << want.mtf50 << " " << want.mtf30;
  st->images.Image1.picture = hard;
  st->images.Image_crop.picture = hard;
  run("14_3");
  EXPECT_EQ(slot(3), "0");
  // The angle and the warning code still come from the measurement.
  EXPECT_EQ(slots_5_to_9(), (std::vector<std::string>{"0", "0", "0", format_number(want.angle_deg),
                                                      format_number(want.warnings)}));
  const auto& lines = st->lists.ListBox1.lines();
  ASSERT_GE(lines.size(), 3u);
  // The two notes, one per crossing, sit third and second from last.
  EXPECT_EQ(lines[lines.size() - 3], "14_3: the MTF does not fall to 0.5 below 1 cycle/pixel; written as 0");
  EXPECT_EQ(lines[lines.size() - 2], "14_3: the MTF does not fall to 0.3 below 1 cycle/pixel; written as 0");
  EXPECT_EQ(curve_y(), want.mtf) << "the curve is shown all the same";
}

// A refused edge: status 1, the reason in ListBox1, result slots as they
// were, and the previous edge's curve gone from the chart.
TEST_F(EsfrCommand, RefusedEdgeFailsWithTheReason) {
  const struct Case {
    const char* name;
    Bitmap crop;
  } cases[] = {
      {"no crop", Bitmap()},
      {"uniform", test_support::filled(60, 60, {90, 90, 90})},
      {"along the pixel grid", testcharts::slanted_edge({.width = 60, .height = 100, .angle_deg = 0})},
      {"too small", test_support::filled(6, 40, {90, 90, 90})},
  };
  // Each case first measures the good crop, so the chart holds a curve, then puts stale text in
  // slots 5 to 9 before the refused crop runs.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    st->images.Image_crop.picture = crop_of_edge();
    run("14_3");
    ASSERT_EQ(slot(3), "0");
    ASSERT_FALSE(st->plots.sfr_chart.Chart1.points(kSfrEsfrMtf).empty());
    for (int n = 5; n <= 9; ++n) block->write_slot(n, "stale");
    st->images.Image_crop.picture = c.crop;
    run("14_3");
    EXPECT_EQ(slot(3), "1");
    EXPECT_EQ(slots_5_to_9(), std::vector<std::string>(5, "stale"));
    // The command refuses an empty crop with a fixed text. For any other crop the reason is
    // whatever measure_esfr throws, prefixed with 14_3.
    std::string why = "the crop image is empty (crop the edge first, command 3)";
    if (!c.crop.empty()) {
      try {
        measure_esfr(c.crop);
        ADD_FAILURE() << "measure_esfr accepts the crop";
      } catch (const CommandError& e) {
        why = e.what();
      }
    }
    EXPECT_EQ(st->lists.ListBox1.last(), "14_3: " + why);
    // A refusal also clears the previous curve from the chart.
    EXPECT_TRUE(st->plots.sfr_chart.Chart1.points(kSfrEsfrMtf).empty());
  }
}

TEST_F(EsfrCommand, SectionListStepStoresTheValues) {
  // Steps 5 and 6 set only slots 15 and 16, so slot 4 still holds 15 and slot 14 still holds eSFR.
  // Each of them therefore writes one more key into the same section.
  write_file(home / "Test_Function_List.INF",
             "[Step1]\nQRX_G_S_Mem4=1\n"
             "[Step2]\nQRX_G_S_Mem4=3\nQRX_G_S_Mem6=10\nQRX_G_S_Mem7=20\nQRX_G_S_Mem8=89\n"
             "QRX_G_S_Mem9=179\n"
             "[Step3]\nQRX_G_S_Mem4=14_3\n"
             "[Step4]\nQRX_G_S_Mem4=15\nQRX_G_S_Mem14=eSFR\nQRX_G_S_Mem15=MTF50\nQRX_G_S_Mem16=5\n"
             "[Step5]\nQRX_G_S_Mem16=7\nQRX_G_S_Mem15=LW_PH\n"
             "[Step6]\nQRX_G_S_Mem16=9\nQRX_G_S_Mem15=warnings\n");
  run("61", {{5, "E"}});
  EXPECT_EQ(slot(3), "0") << st->lists.Memo_test.last();
  const std::vector<std::string> want = esfr_slots(measure_esfr(crop_of_edge()), 200);
  // Slots 5, 7 and 9 map to want[0], want[2] and want[4]: MTF50, LW/PH and the warnings.
  EXPECT_EQ(read_file(home / "Test_Result" / "E" / "E.INF"),
            "[eSFR]\r\nMTF50=" + want[0] + "\r\nLW_PH=" + want[2] + "\r\nwarnings=" + want[4] + "\r\n");
  EXPECT_EQ(curve_y(), measure_esfr(crop_of_edge()).mtf);
}

}  // namespace
}  // namespace vorn::test
