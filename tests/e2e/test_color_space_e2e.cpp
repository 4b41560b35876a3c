// The colour-space plot of a headless station: command 55 captures the
// off-screen window into the test folder.
#include <gtest/gtest.h>

#include <sstream>

#include "acquire/image_files.h"
#include "measure/colorimetry.h"
#include "present/color_space.h"
#include "station_process.h"

namespace vorn::e2e {
namespace {

TEST(ColorSpaceE2E, HeadlessStationSavesThePlot) {
  StationProcess st(StationProcess::Options::not_started());
  // References: the 24 patches all at a* = 0, b* = 0, white squares.
  std::ostringstream ref;
  ref << "[X_rate_Color_RGB_Standard]\n";
  for (int i = 1; i <= 24; ++i) ref << "R" << i << "=255\nG" << i << "=255\nB" << i << "=255\n";
  ref << "[X_rate_Color_Lab_Standard]\n";
  for (int i = 1; i <= 24; ++i) ref << "L" << i << "=100\na" << i << "=0\nb" << i << "=0\n";
  st.write_file("X-rate_standard.INF", ref.str());
  std::ostringstream measured;
  measured << "[X_rate_Color]\n";
  for (int i = 1; i <= 24; ++i) measured << "R" << i << "=40\nG" << i << "=160\nB" << i << "=60\n";
  st.write_file("Test_Result/Lot7/Lot7.INF", measured.str());
  ASSERT_TRUE(st.start()) << st.log();

  ASSERT_EQ(st.qrx({"run", "49", "6=10", "7=20", "8=600", "9=400"}).status, 0);
  const ProcResult r = st.qrx({"run", "55", "5=Lot7", "6=24"});
  ASSERT_EQ(r.status, 0) << r.out << st.log();
  const Bitmap shot = load_picture_file((st.home() / "Test_Result/Lot7/Lot7_ColorSpace.jpg").string());
  ASSERT_EQ(shot.width(), kCaptureWidth);
  ASSERT_EQ(shot.height(), kCaptureHeight);
  // White reference squares at the origin, green circles where the measured
  // colour maps to.
  const Bgr sq = shot.pixel(750, 506);
  EXPECT_GT(std::min({sq.r, sq.g, sq.b}), 235);
  const Lab lab = RgbToLab(40, 160, 60);
  const PlotPixel m = color_space_point(lab.a, lab.b);
  const Bgr c = shot.pixel(m.x + 2, m.y - 4);
  EXPECT_NEAR(c.g, 160, 16);
  EXPECT_NEAR(c.r, 40, 16);
  EXPECT_NE(st.log().find("ListBox1: load finish."), std::string::npos);
}

// 55 reads the colours of the current test and saves the plot under slot
// 5's name: it says which file it read, plots nothing from a file without
// measured colours, and needs a name in slot 5.
TEST(ColorSpaceE2E, PlotNamesItsSourceAndRefusesOneWithoutColours) {
  StationProcess st(StationProcess::Options::not_started());
  std::ostringstream measured;
  measured << "[X_rate_Color]\n";
  for (int i = 1; i <= 24; ++i) measured << "R" << i << "=40\nG" << i << "=160\nB" << i << "=60\n";
  st.write_file("Test_Result/Lot7/Lot7.INF", measured.str());
  ASSERT_TRUE(st.start()) << st.log();
  const fs::path plot = st.home() / "Test_Result/Lot7/Lot7_ColorSpace.jpg";

  ProcResult r = st.qrx({"run", "55", "5=Lot7", "6=24"});
  ASSERT_EQ(r.status, 0) << r.out << r.err << st.log();
  EXPECT_NE(r.err.find("ListBox1: 55: colours from " + (st.home() / "Test_Result/Lot7/Lot7.INF").string()),
            std::string::npos)
      << r.err;
  fs::remove(plot);

  // Another test is current and has no result file yet: status 2.
  ASSERT_EQ(st.qrx({"run", "52", "5=Lot8"}).status, 0);
  r = st.qrx({"run", "55", "5=Lot7", "6=24"});
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_NE(r.err.find("Test_Result/Lot8/Lot8.INF does not exist; nothing plotted"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(plot));
  // Its result file holds other values but no colours: status 1.
  ASSERT_EQ(st.qrx({"run", "15", "7=0.5", "14=SFR", "15=Center", "16=7"}).status, 0);
  r = st.qrx({"run", "55", "5=Lot7", "6=24"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("55: no measured colours (X_rate_Color R1..B24) in "), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(plot));
  // A blank slot 5 names no folder for the picture: status 1.
  EXPECT_EQ(st.qrx({"run", "55", "5= ", "6=24"}).status, 1);
}

}  // namespace
}  // namespace vorn::e2e
