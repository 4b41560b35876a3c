// Edge rise through the real station and shared block: a generated slanted
// edge loaded (1), cropped (3), measured (14 -> slot 5) and the SFR chart
// saved (14_1) - command by command and as a section list with 14_2; and its e-SFR
// (14_3 -> slots 5..9).
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "acquire/image_files.h"
#include "acquire/image_holders.h"
#include "base/number_text.h"
#include "imaging/edge_rise.h"
#include "measure/esfr.h"
#include "shared_station.h"
#include "testcharts/slanted_edge.h"
#include "testfiles/inf_file.h"

namespace vorn::e2e {
namespace {

const testcharts::EdgeScene kEdge{.width = 120, .height = 200, .angle_deg = 8, .sigma = 1.4};

class EdgeE2E : public SharedStationTest {
 protected:
  static void SetUpTestSuite() {
    SharedStationTest::SetUpTestSuite();
    if (!st().running()) return;
    // In its test folder, where a test loads its picture from.
    fs::create_directories(st().home() / "Test_Result" / "edge");
    SaveImageByExtension((st().home() / "Test_Result" / "edge" / "edge.bmp").string(),
                         testcharts::slanted_edge(kEdge));
  }
  static int run(std::vector<std::string> args) {
    args.insert(args.begin(), "run");
    return st().qrx(args).status;
  }
  // The crop (10, 15)-(109, 184) as command 3 makes it.
  static Bitmap crop_of_edge() {
    Bitmap crop;
    crop_stretch(testcharts::slanted_edge(kEdge), crop, 10, 15, 109, 184);
    return crop;
  }
  // Slot 5 as the station writes it for that crop.
  static std::string expected_rise() {
    ImageHolder crop;
    crop.picture = crop_of_edge();
    EdgeRise r;
    EXPECT_TRUE(AnalyseEdgeRise(crop, nullptr, nullptr, 1, r));
    return format_number(r.distance);
  }
  static void expect_chart_picture(const std::string& rel) {
    const std::string data = st().read_file(rel);
    ASSERT_EQ(data.substr(0, 3), "\xFF\xD8\xFF") << rel << ": JPEG data";
    const Bitmap b = load_picture_file((st().home() / rel).string());
    EXPECT_EQ(b.width(), 988);
    EXPECT_EQ(b.height(), 545);
  }
};

TEST_F(EdgeE2E, LoadCropMeasureAndSaveTheChart) {
  ASSERT_EQ(run({"1", "5=edge"}), 0);
  ASSERT_EQ(run({"3", "6=10", "7=15", "8=109", "9=184"}), 0);
  ASSERT_EQ(run({"14"}), 0);
  const std::string rise = st().block().read_slot(5);
  EXPECT_EQ(rise, expected_rise());
  const double truth =
      testcharts::edge_rise_10_90(kEdge.sigma, kEdge.angle_deg) / std::cos(kEdge.angle_deg * std::numbers::pi / 180);
  EXPECT_NEAR(*parse_number(rise), truth, 0.02 * truth);

  ASSERT_EQ(run({"14_1", "5=edge_chart"}), 0) << st().log();
  expect_chart_picture("Test_Result/edge/edge_chart.bmp");

  // A uniform crop is refused: -1 in slot 5, status 1.
  ASSERT_EQ(run({"3", "6=0", "7=0", "8=20", "9=20"}), 0);
  ASSERT_EQ(run({"14"}), 1);
  EXPECT_EQ(st().block().read_slot(5), "-1");
}

TEST_F(EdgeE2E, LoadCropAndEsfrIntoSlots5To9) {
  ASSERT_EQ(run({"1", "5=edge"}), 0);
  ASSERT_EQ(run({"3", "6=10", "7=15", "8=109", "9=184"}), 0);
  ASSERT_EQ(run({"14_3"}), 0) << st().log();
  const EsfrResult r = measure_esfr(crop_of_edge());
  const std::vector<std::string> want = {
      format_number(r.mtf50), format_number(r.mtf30),
      format_number(lw_per_ph(r.mtf50, kEdge.height)),  // the working image's height
      format_number(r.angle_deg), format_number(r.warnings)};
  std::vector<std::string> got;
  for (int n = 5; n <= 9; ++n) got.push_back(st().block().read_slot(n));
  EXPECT_EQ(got, want);
  const double truth = testcharts::edge_mtf_crossing(0.5, kEdge.sigma, kEdge.angle_deg);
  EXPECT_NEAR(r.mtf50, truth, 0.01 * truth);

  // The dark corner holds no edge: status 1, the slots as they were.
  ASSERT_EQ(run({"3", "6=0", "7=0", "8=20", "9=20"}), 0);
  EXPECT_EQ(run({"14_3"}), 1);
  EXPECT_EQ(st().block().read_slot(5), want[0]);
}

// The whole edge chain of a test sequence: load, crop, rise (14), crop
// again (14 narrows the crop in place), MTF30/MTF50 (14_2), each stored
// with 15, and the chart picture (14_1).
TEST_F(EdgeE2E, SectionListStoresRiseAndMtfAndSavesTheChart) {
  st().write_file("Test_Function_List.INF",
                  "[Step1]\nQRX_G_S_Mem4=1\n"
                  "[Step2]\nQRX_G_S_Mem4=3\nQRX_G_S_Mem6=10\nQRX_G_S_Mem7=15\nQRX_G_S_Mem8=109\n"
                  "QRX_G_S_Mem9=184\n"
                  "[Step3]\nQRX_G_S_Mem4=14\n"
                  "[Step4]\nQRX_G_S_Mem4=15\nQRX_G_S_Mem14=SFR\nQRX_G_S_Mem15=rise_10_90\n"
                  "QRX_G_S_Mem16=5\n"
                  "[Step5]\nQRX_G_S_Mem4=3\n"
                  "[Step6]\nQRX_G_S_Mem4=14_2\n"
                  "[Step7]\nQRX_G_S_Mem4=15\nQRX_G_S_Mem15=MTF30\nQRX_G_S_Mem16=5\n"
                  "[Step8]\nQRX_G_S_Mem4=15\nQRX_G_S_Mem15=MTF50\nQRX_G_S_Mem16=6\n"
                  "[Step9]\nQRX_G_S_Mem4=14_1\nQRX_G_S_Mem5=list_chart\n");
  ASSERT_EQ(run({"61", "5=edge"}), 0) << st().log();
  const std::string inf = st().read_file("Test_Result/edge/edge.INF");
  EXPECT_EQ(inf.substr(0, inf.find("MTF30")), "[SFR]\r\nrise_10_90=" + expected_rise() + "\r\n");
  // LW/PH of the 200-row picture: the analytic MTF along the rows scaled by
  // the station's frequency axis (20.01 / 21.6).
  const std::string file = (st().home() / "Test_Result" / "edge" / "edge.INF").string();
  const double along_rows = std::cos(kEdge.angle_deg * std::numbers::pi / 180) * 20.01 / 21.6 * 2 * 200;
  for (auto [key, level] : {std::pair{"MTF30", 0.3}, std::pair{"MTF50", 0.5}}) {
    const double truth = testcharts::edge_mtf_crossing(level, kEdge.sigma, kEdge.angle_deg) * along_rows;
    EXPECT_NEAR(ini_read_float(file, "SFR", key, -1), truth, 0.05 * truth) << key;
  }
  expect_chart_picture("Test_Result/edge/list_chart.bmp");
}

// Before any crop, 14 is refused ("Array at least 10*10", slot 5 = -1) with
// status 1, and 14_1 has no profile to save: status 1, no file.
TEST(EdgeE2EFresh, MeasureAndChartBeforeAnyCropAreRefused) {
  StationProcess st;
  ASSERT_TRUE(st.running()) << st.log();
  ProcResult r = st.qrx({"run", "14", "5=stale"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(st.block().read_slot(5), "-1");
  EXPECT_NE(r.err.find("ListBox1: Array at least 10*10"), std::string::npos) << r.err;
  r = st.qrx({"run", "14_1", "5=empty_chart"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("14_1: the SFR chart holds no data"), std::string::npos) << r.err;
  for (const auto& e : fs::recursive_directory_iterator(st.home() / "Test_Result"))
    ADD_FAILURE() << "wrote " << e.path();
}

}  // namespace
}  // namespace vorn::e2e
