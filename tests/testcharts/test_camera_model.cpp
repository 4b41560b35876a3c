// The camera model must deliver what it claims - the picture's features
// where its truth says, light and noise as set - or every location test
// built on it measures the model instead. And vorn_chart, which exposes it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "acquire/image_files.h"
#include "support/run_program.h"
#include "testcharts/camera_model.h"
#include "testcharts/iso_chart.h"

namespace vorn::testcharts {
namespace {

namespace fs = std::filesystem;

double luma(const Bitmap& b, int x, int y) {
  const Bgr p = b.pixel(x, y);
  return 0.299 * p.r + 0.587 * p.g + 0.114 * p.b;
}

// Mean and standard deviation of the luma over a rectangle.
std::pair<double, double> stats(const Bitmap& b, int x0, int y0, int x1, int y1) {
  double s = 0, q = 0;
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const double v = luma(b, x, y);
      s += v, q += v * v, ++n;
    }
  const double m = s / n;
  return {m, std::sqrt(std::max(0.0, q / n - m * m))};
}

struct Fixture {
  IsoChartScene scene;
  IsoChartTruth truth;
  Bitmap chart;
};

const Fixture& fixture() {
  static const Fixture f = [] {
    Fixture x;
    x.truth = iso_chart_truth(x.scene);
    x.chart = iso_chart(x.scene);
    return x;
  }();
  return f;
}

TEST(CameraModel, NeutralSettingsLeaveTheChart) {
  const Fixture& f = fixture();
  const CameraShot shot = camera_shot(f.chart, f.truth, {});
  EXPECT_TRUE(shot.picture == f.chart);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(shot.truth.crosses[i].x, f.truth.crosses[i].x);
    EXPECT_EQ(shot.truth.crosses[i].y, f.truth.crosses[i].y);
  }
}

TEST(CameraModel, GeometryInvertsItself) {
  CameraSettings s;
  s.k1 = -0.1, s.rotation_deg = 2, s.yaw_deg = 4, s.pitch_deg = -3, s.fov_deg = 90;
  const CameraGeometry g(s, 1920, 1080);
  for (double x : {0.0, 300.5, 960.0, 1700.0, 1919.0})
    for (double y : {0.0, 540.0, 1079.0}) {
      const PointD c = g.to_chart(g.to_picture({x, y}));
      EXPECT_NEAR(c.x, x, 1e-6);
      EXPECT_NEAR(c.y, y, 1e-6);
    }
  // Barrel distortion pulls the corners in, pincushion pushes them out.
  EXPECT_GT(CameraGeometry(CameraSettings{.k1 = -0.08}, 1920, 1080).to_picture({0, 0}).x, 40);
  EXPECT_LT(CameraGeometry(CameraSettings{.k1 = 0.08}, 1920, 1080).to_picture({0, 0}).x, -40);
}

// Geometry moves the truth with the picture: each cross (a point-symmetric
// checker) has its centre of darkness where the truth puts it, and each
// square is dark just inside its corners and light just outside.
TEST(CameraModel, TruthFollowsThePicture) {
  const Fixture& f = fixture();
  CameraSettings settings[4];
  settings[0].k1 = -0.08;
  settings[1].k1 = 0.08, settings[1].rotation_deg = -1.5;
  settings[2].yaw_deg = 3, settings[2].pitch_deg = -3, settings[2].fov_deg = 100;
  settings[3] = typical_module();
  settings[3].bayer = settings[3].srgb = false, settings[3].jpeg_quality = 0, settings[3].noise = 0;
  settings[3].vignetting = 1, settings[3].defocus = 0;
  for (const CameraSettings& s : settings) {
    SCOPED_TRACE(std::to_string(s.k1) + " " + std::to_string(s.rotation_deg) + " " + std::to_string(s.yaw_deg));
    const CameraShot shot = camera_shot(f.chart, f.truth, s);
    const double h = f.truth.cross_half;
    for (size_t i = 0; i < 4; ++i) {
      const PointD c = shot.truth.crosses[i];
      double sx = 0, sy = 0, sw = 0;
      for (int y = int(c.y - 1.5 * h); y < int(c.y + 1.5 * h); ++y)
        for (int x = int(c.x - 1.5 * h); x < int(c.x + 1.5 * h); ++x) {
          const double w = std::max(0.0, kIsoChartPaper - luma(shot.picture, x, y));
          sx += w * (x + 0.5), sy += w * (y + 0.5), sw += w;
        }
      EXPECT_NEAR(sx / sw, c.x, 0.5) << "cross " << i + 1;
      EXPECT_NEAR(sy / sw, c.y, 0.5) << "cross " << i + 1;
    }
    for (size_t i = 0; i < 15; ++i) {
      const PointD m = shot.truth.squares[i];
      for (const PointD& k : shot.truth.square_corners[i]) {
        const double d = std::hypot(k.x - m.x, k.y - m.y);
        const double ux = (k.x - m.x) / d, uy = (k.y - m.y) / d;
        const PointD in{k.x - 4 * ux, k.y - 4 * uy}, out{k.x + 4 * ux, k.y + 4 * uy};
        if (!shot.picture.contains(int(out.x), int(out.y))) continue;
        EXPECT_LT(luma(shot.picture, int(in.x), int(in.y)), 60) << "square " << i + 1;
        EXPECT_GT(luma(shot.picture, int(out.x), int(out.y)), 200) << "square " << i + 1;
      }
      // Sides run from corner to corner.
      EXPECT_NEAR(shot.truth.square_sides[i][0].front().x, shot.truth.square_corners[i][0].x, 1e-9);
      EXPECT_NEAR(shot.truth.square_sides[i][3].back().y, shot.truth.square_corners[i][2].y, 1e-9);
    }
  }
}

TEST(CameraModel, LightNoiseAndEncoding) {
  const Fixture& f = fixture();
  // Paper in a corner of the picture (outside the chart), between squares 5
  // and 8 (rho^2 = 120.5^2 / (960^2 + 540^2) at the middle row) and above
  // square 2.
  auto corner = [](const Bitmap& b) { return stats(b, 0, 0, 12, 12).first; };
  auto centre = [](const Bitmap& b) { return stats(b, 950, 650, 970, 671).first; };
  auto top = [](const Bitmap& b) { return stats(b, 900, 20, 1020, 70); };
  CameraSettings v;
  v.vignetting = 0.4;
  const Bitmap vig = camera_shot(f.chart, f.truth, v).picture;
  EXPECT_NEAR(corner(vig) / kIsoChartPaper, 0.4, 0.02);
  EXPECT_NEAR(centre(vig), kIsoChartPaper * std::pow(1 + (1 / std::sqrt(0.4) - 1) * 120.5 * 120.5 / 1213200, -2), 0.7);
  CameraSettings g;
  g.gradient = 0.2;  // falling towards the right
  const Bitmap grad = camera_shot(f.chart, f.truth, g).picture;
  EXPECT_NEAR(stats(grad, 0, 530, 4, 550).first, kIsoChartPaper, 1.5);
  EXPECT_NEAR(stats(grad, 1916, 530, 1920, 550).first, 0.8 * kIsoChartPaper, 1.5);
  CameraSettings n;
  n.noise = 7;
  // Each channel's own noise: the luma mixes three, 7 x 0.668.
  EXPECT_NEAR(top(camera_shot(f.chart, f.truth, n).picture).second, 7 * 0.668, 0.3);
  CameraSettings e;
  e.srgb = true;
  EXPECT_NEAR(centre(camera_shot(f.chart, f.truth, e).picture), 236, 1);  // 215 / 255 encoded
  // Bayer and JPEG keep flat paper and a colour patch's colour.
  CameraSettings bj;
  bj.bayer = true, bj.jpeg_quality = 75;
  const Bitmap b = camera_shot(f.chart, f.truth, bj).picture;
  EXPECT_NEAR(centre(b), kIsoChartPaper, 1.5);
  const RectD& patch = f.truth.colour_patches[4];  // (214, 126, 44)
  const Bgr p = b.pixel(int((patch.x1 + patch.x2) / 2), int((patch.y1 + patch.y2) / 2));
  EXPECT_NEAR(p.r, 214, 8);
  EXPECT_NEAR(p.g, 126, 8);
  EXPECT_NEAR(p.b, 44, 8);
  EXPECT_FALSE(b == camera_shot(f.chart, f.truth, CameraSettings{.bayer = true}).picture);
}

// A disc of radius r spreads an edge over 0.81 r from a quarter to three
// quarters of its rise (scaled with the picture height from 1080 lines).
TEST(CameraModel, DefocusSpreadsEdgesByItsRadius) {
  const Fixture& f = fixture();
  for (double r : {2.0, 4.0}) {
    CameraSettings s;
    s.defocus = r;
    const Bitmap b = camera_shot(f.chart, f.truth, s).picture;
    // Along the row through square 5's centre, across its right edge.
    const int y = int(f.truth.centre.y), x0 = int(f.truth.centre.x + 0.8 * f.truth.square_half_side);
    std::vector<double> p;
    for (int x = x0; x < x0 + int(0.5 * f.truth.square_half_side); ++x) p.push_back(luma(b, x, y));
    const double lo = p.front(), hi = p.back();
    auto at = [&](double level) {
      for (size_t i = 1; i < p.size(); ++i)
        if (p[i] >= level) return i - 1 + (level - p[i - 1]) / (p[i] - p[i - 1]);
      return -1.0;
    };
    const double width = at(lo + 0.75 * (hi - lo)) - at(lo + 0.25 * (hi - lo));
    EXPECT_NEAR(width, 0.81 * r, 0.5) << r;
  }
}

TEST(CameraModel, SettingsOutOfRangeAreRefused) {
  const CameraSettings bad[] = {{.k1 = 0.6}, {.rotation_deg = 50}, {.yaw_deg = 31}, {.fov_deg = 5},
                                {.vignetting = 0}, {.gradient = 1}, {.defocus = -1}, {.jpeg_quality = 101},
                                {.noise = -2}};
  for (const CameraSettings& s : bad) EXPECT_THROW(check_camera_settings(s), std::invalid_argument);
  EXPECT_NO_THROW(check_camera_settings(typical_module()));
}

// ---- vorn_chart ----------------------------------------------------------------

TEST(VornChart, HelpNamesEveryOptionWithItsUnit) {
  const auto r = test_support::run_program(VORN_CHART_BIN, {"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.err.empty());
  for (const char* o : {"--size WxH", "--k1 K", "--rotate DEG", "--yaw DEG", "--pitch DEG", "--fov DEG",
                        "--vignetting PCT", "--gradient PCT", "--gradient-angle DEG", "--defocus R", "--bayer",
                        "--srgb", "--jpeg Q", "--module", "--noise N", "--seed N", "--truth", "--truth-file FILE"})
    EXPECT_NE(r.out.find(o), std::string::npos) << o;
  for (const char* unit : {"degrees", "percent", "pixels at 1080 lines", "DN"})
    EXPECT_NE(r.out.find(unit), std::string::npos) << unit;
}

TEST(VornChart, UsageErrorsExit64) {
  const std::string out = ::testing::TempDir() + "/vorn_chart_bad.bmp";
  const std::vector<std::vector<std::string>> bad = {
      {},
      {out, "--bogus"},
      {out, "--k1"},
      {out, "--k1", "x"},
      {out, "--k1", "0.9"},
      {out, "--jpeg", "0"},
      {out, "--jpeg", "75.5"},
      {out, "--vignetting", "0"},
      {out, "--gradient", "100"},
      {out, "--size", "10x10"},
      {out, "--shift", "3%"},
  };
  for (const auto& args : bad) {
    const auto r = test_support::run_program(VORN_CHART_BIN, args);
    EXPECT_EQ(r.status, 64) << (args.size() > 1 ? args[1] : "(none)");
    EXPECT_NE(r.err.find("vorn_chart: "), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(out));
}

TEST(VornChart, CameraPictureAndItsTruth) {
  const std::string dir = ::testing::TempDir();
  const std::string pic = dir + "/vorn_chart_module.jpg", truth = dir + "/vorn_chart_module.txt";
  const auto r = test_support::run_program(
      VORN_CHART_BIN, {pic, "--size", "1280x720", "--module", "--rotate", "-1", "--jpeg", "80", "--truth-file", truth});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string bytes = test_support::read_all(pic);
  ASSERT_GT(bytes.size(), 2u);
  EXPECT_EQ(uint8_t(bytes[0]), 0xFF);  // the camera's JPEG is the file
  EXPECT_EQ(uint8_t(bytes[1]), 0xD8);
  EXPECT_EQ(load_picture_file(pic).width(), 1280);
  // The truth file: where the model puts the crosses and the squares.
  IsoChartScene scene;
  scene.width = 1280, scene.height = 720;
  CameraSettings s = typical_module();
  s.rotation_deg = -1;
  const CameraTruth t = camera_truth(iso_chart_truth(scene), s, 1280, 720);
  std::istringstream in(test_support::read_all(truth));
  std::string line;
  int crosses = 0, squares = 0, sides = 0, colours = 0;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::string kind, name;
    l >> kind >> name;
    if (kind == "cross") {
      double x, y;
      l >> x >> y;
      const PointD& c = t.crosses[size_t(name[1] - '1')];
      EXPECT_NEAR(x, c.x, 0.006);
      EXPECT_NEAR(y, c.y, 0.006);
      ++crosses;
    } else if (kind == "square") {
      double x, y;
      l >> x >> y;
      EXPECT_NEAR(x, t.squares[size_t(std::stoi(name) - 1)].x, 0.006);
      ++squares;
    } else if (kind == "side") {
      ++sides;
    } else if (kind == "colour") {
      std::vector<double> v;
      for (double d; l >> d;) v.push_back(d);
      EXPECT_EQ(v.size(), 8u);  // a quadrilateral
      ++colours;
    }
  }
  EXPECT_EQ(crosses, 4);
  EXPECT_EQ(squares, 15);
  EXPECT_EQ(sides, 60);
  EXPECT_EQ(colours, 16);
  // Without camera options the chart is rendered as before.
  const std::string plain = dir + "/vorn_chart_plain.bmp";
  ASSERT_EQ(test_support::run_program(VORN_CHART_BIN, {plain, "--size", "640x360"}).status, 0);
  IsoChartScene p;
  p.width = 640, p.height = 360;
  EXPECT_TRUE(load_picture_file(plain) == iso_chart(p));
}

}  // namespace
}  // namespace vorn::testcharts
