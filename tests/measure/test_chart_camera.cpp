// Chart location on pictures as a camera module delivers them: the camera
// model's settings one at a time at their limits, a typical module, and
// harsher combinations that may fail but never with a wrong position.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "acquire/image_holders.h"
#include "base/errors.h"
#include "base/message_list.h"
#include "measure/chart_location.h"
#include "measure/chart_verify.h"
#include "support/chart_camera.h"
#include "testcharts/camera_model.h"
#include "testcharts/iso_chart.h"

namespace vorn {
namespace {

using testcharts::CameraSettings;
using testcharts::IsoChartScene;

struct Rendered {
  Bitmap picture;
  testcharts::IsoChartTruth truth;
};

const Rendered& rendered(int w, int h) {
  static std::map<int, std::unique_ptr<Rendered>> cache;
  auto& slot = cache[w];
  if (!slot) {
    IsoChartScene s;
    s.width = w, s.height = h;
    slot = std::make_unique<Rendered>(Rendered{testcharts::iso_chart(s), testcharts::iso_chart_truth(s)});
  }
  return *slot;
}

struct CameraCase {
  const char* name;
  CameraSettings s;
  bool must_locate;
};

CameraSettings with(void (*f)(CameraSettings&)) {
  CameraSettings s;
  f(s);
  return s;
}

const CameraCase kCases[] = {
    {"Clean", {}, true},
    {"Barrel", with([](CameraSettings& s) { s.k1 = -0.08; }), true},
    {"Pincushion", with([](CameraSettings& s) { s.k1 = 0.08; }), true},
    {"RotateLeft", with([](CameraSettings& s) { s.rotation_deg = 1.5; }), true},
    {"RotateRight", with([](CameraSettings& s) { s.rotation_deg = -1.5; }), true},
    {"YawRight", with([](CameraSettings& s) { s.yaw_deg = 3; }), true},
    {"YawLeft", with([](CameraSettings& s) { s.yaw_deg = -3; }), true},
    {"PitchUp", with([](CameraSettings& s) { s.pitch_deg = 3; }), true},
    {"PitchDown", with([](CameraSettings& s) { s.pitch_deg = -3; }), true},
    {"Vignetting", with([](CameraSettings& s) { s.vignetting = 0.4; }), true},
    {"GradientRight", with([](CameraSettings& s) { s.gradient = 0.2; }), true},
    {"GradientUp", with([](CameraSettings& s) { s.gradient = 0.2, s.gradient_angle_deg = -90; }), true},
    {"Bayer", with([](CameraSettings& s) { s.bayer = true; }), true},
    {"Srgb", with([](CameraSettings& s) { s.srgb = true; }), true},
    {"Jpeg75", with([](CameraSettings& s) { s.jpeg_quality = 75; }), true},
    {"Defocus", with([](CameraSettings& s) { s.defocus = 4; }), true},
    {"Noise", with([](CameraSettings& s) { s.noise = 7; }), true},
    {"Module", testcharts::typical_module(3), true},
    {"ModuleLimits", with([](CameraSettings& s) {
       s = testcharts::typical_module(5);
       s.k1 = -0.06, s.rotation_deg = -1, s.yaw_deg = -2, s.vignetting = 0.5, s.gradient = 0.1, s.noise = 4;
     }), false},
    {"HarshBarrel", with([](CameraSettings& s) { s.k1 = -0.2; }), false},
    {"HarshRotation", with([](CameraSettings& s) { s.rotation_deg = 4; }), false},
    {"HarshLight", with([](CameraSettings& s) { s.vignetting = 0.2, s.gradient = 0.4; }), false},
    {"HarshEverything", with([](CameraSettings& s) {
       s = testcharts::typical_module(7);
       s.k1 = -0.15, s.rotation_deg = 3, s.yaw_deg = 6, s.vignetting = 0.3, s.defocus = 6, s.noise = 10, s.jpeg_quality = 40;
     }), false},
};

struct SizeCase {
  int w, h;
};

class ChartThroughCamera : public ::testing::TestWithParam<std::tuple<CameraCase, SizeCase>> {};

TEST_P(ChartThroughCamera, LocatedWithinToleranceOrRefused) {
  const CameraCase& c = std::get<0>(GetParam());
  const SizeCase& z = std::get<1>(GetParam());
  const Rendered& r = rendered(z.w, z.h);
  const testcharts::CameraShot shot = testcharts::camera_shot(r.picture, r.truth, c.s);
  ImageHolders im;
  im.Image1.picture = shot.picture;
  MeasureState ms;
  MessageList list, fail;
  std::string failure;
  bool located = true;
  // Which paths placed the chart: marks from squares 5 and 8, crosses at
  // their checker centres, squares re-searched from the chart model.
  int marks = 0, crosses = 0, squares = 0;
  try {
    for (const std::string& n : find_iso_crosses(im, ms, &list, &fail).notes)
      (n.find("centre marks") != std::string::npos ? marks : crosses) += 1;
    PositionParams p;
    p.p8 = 0.2, p.p9 = 0.15;
    squares = int(cal_iso_position(im, ms, p, &list).size());
  } catch (const CommandError& e) {
    located = false;
    failure = e.what();
  }
  std::array<ChartPoint, 15> sq;
  for (size_t i = 0; i < 15; ++i) sq[i] = {ms.squares[i + 1].x, ms.squares[i + 1].y};
  const test_support::GeometryErrors e = test_support::geometry_errors(ms.crosses, sq, ms.edge_regions, shot.truth);
  // One row of the accuracy table (errors in pixels; the smallest margin by
  // which an edge stays inside its region along its length).
  if (located)
    std::printf("| %s | %dx%d | located | %.1f | %.1f | %.1f | %s%d crosses, %d squares re-placed |\n", c.name, z.w,
                z.h, e.cross, e.square, e.straddle, marks ? "C0/C1 from squares 5, 8; " : "", crosses, squares);
  else
    std::printf("| %s | %dx%d | refused | | | | %s |\n", c.name, z.w, z.h, failure.c_str());
  if (located) {
    EXPECT_LE(e.cross, 3);
    EXPECT_LE(e.square, 6);
    EXPECT_EQ(e.bad_regions, 0);
  } else {
    EXPECT_FALSE(c.must_locate) << failure;
    // Refused visibly: the line is in the list and names the test and the mark.
    const MessageList& said = fail.lines().empty() ? list : fail;
    ASSERT_FALSE(said.lines().empty());
    EXPECT_EQ(said.last(), failure);
    EXPECT_NE(failure.find(" test"), std::string::npos) << failure;
    EXPECT_TRUE(failure.find("square ") != std::string::npos || failure.find("cross P") != std::string::npos ||
                failure.find("C0") != std::string::npos || failure.find("C1") != std::string::npos)
        << failure;
    for (size_t i = 1; i <= 15; ++i) EXPECT_EQ(ms.squares[i].x, 0) << "square " << i << " left behind";
  }
}

INSTANTIATE_TEST_SUITE_P(Camera, ChartThroughCamera,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(SizeCase{1920, 1080}, SizeCase{4000, 3000})),
                         [](const auto& i) {
                           return std::string(std::get<0>(i.param).name) + "_" +
                                  std::to_string(std::get<1>(i.param).h);
                         });

}  // namespace
}  // namespace vorn

namespace vorn {
namespace {

// The chart model (homography + one radial term) fitted to the crosses and
// the inner nine squares of a camera picture predicts the outer six.
TEST(ChartModel, FittedToCrossesAndInnerSquaresPredictsTheOuterOnes) {
  const IsoChartScene scene;  // 1920 x 1080
  const testcharts::IsoChartTruth t = testcharts::iso_chart_truth(scene);
  CameraSettings s = testcharts::typical_module();
  s.k1 = -0.06, s.rotation_deg = -1, s.yaw_deg = -2, s.pitch_deg = 1.5;
  const testcharts::CameraTruth ct = testcharts::camera_truth(t, s, scene.width, scene.height);
  const auto X = chart_square_coordinates(1, 1, scene.q);
  std::array<PointF, 4> crosses;
  for (size_t i = 0; i < 4; ++i) crosses[i] = {ct.crosses[i].x, ct.crosses[i].y};
  const auto base = model_from_four(chart_cross_coordinates(), crosses, scene.width, scene.height);
  ASSERT_TRUE(base);
  std::vector<PointF> chart, pic;
  for (size_t i = 0; i < 4; ++i) chart.push_back(chart_cross_coordinates()[i]), pic.push_back(crosses[i]);
  for (size_t i = 0; i < 9; ++i) chart.push_back(X[i]), pic.push_back({ct.squares[i].x, ct.squares[i].y});
  const ChartModel m = fit_chart_model(*base, chart, pic, std::vector<double>(pic.size(), 1.0), true);
  EXPECT_NEAR(m.k1, s.k1, 0.01);
  for (size_t i = 0; i < 15; ++i) {
    const PointF p = m.map(X[i]);
    EXPECT_NEAR(p.x, ct.squares[i].x, 0.5) << i + 1;
    EXPECT_NEAR(p.y, ct.squares[i].y, 0.5) << i + 1;
  }
}

// Under strong barrel distortion the middle of a corner square's edges,
// taken along the row and column through its centre, lies pixels off the
// centre; the model says by how much.
TEST(ChartModel, EdgeMidpointOffsetOfADistortedSquare) {
  IsoChartScene scene;
  scene.width = 4000, scene.height = 3000;
  const testcharts::IsoChartTruth t = testcharts::iso_chart_truth(scene);
  CameraSettings s;
  s.k1 = -0.15, s.yaw_deg = 3;
  const testcharts::CameraTruth ct = testcharts::camera_truth(t, s, scene.width, scene.height);
  const auto X = chart_square_coordinates(1, 1, scene.q);
  std::vector<PointF> chart, pic;
  for (size_t i = 0; i < 4; ++i) chart.push_back(chart_cross_coordinates()[i]), pic.push_back({ct.crosses[i].x, ct.crosses[i].y});
  for (size_t i = 0; i < 15; ++i) chart.push_back(X[i]), pic.push_back({ct.squares[i].x, ct.squares[i].y});
  std::array<PointF, 4> c4;
  for (size_t i = 0; i < 4; ++i) c4[i] = pic[i];
  const ChartModel m = fit_chart_model(*model_from_four(chart_cross_coordinates(), c4, 4000, 3000), chart, pic,
                                       std::vector<double>(pic.size(), 1.0), true);
  // The square's half side in chart units (D = 2.05 x the crosses' height).
  const double half = t.square_half_side / (2.05 * (t.crosses[0].y - t.crosses[3].y));
  for (size_t i : {0u, 10u, 14u}) {
    SCOPED_TRACE(i + 1);
    const testcharts::PointD c = ct.squares[i];
    const auto& sd = ct.square_sides[i];  // 0 top, 1 bottom, 2 left, 3 right
    const double mx = (test_support::side_at(sd[2], c.y, true) + test_support::side_at(sd[3], c.y, true)) / 2 - c.x;
    const double my = (test_support::side_at(sd[0], c.x, false) + test_support::side_at(sd[1], c.x, false)) / 2 - c.y;
    ASSERT_GT(std::hypot(mx, my), 2);  // a bias worth correcting
    const PointF o = m.edge_midpoint_offset(X[i], half);
    EXPECT_NEAR(o.x, mx, 0.6);
    EXPECT_NEAR(o.y, my, 0.6);
  }
}

}  // namespace
}  // namespace vorn
