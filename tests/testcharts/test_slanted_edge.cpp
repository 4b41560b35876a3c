// The generated edges must be exactly what their truth functions claim,
// or every accuracy test built on them measures the generator instead.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "imaging/pixel_transforms.h"
#include "testcharts/edge_class.h"
#include "testcharts/slanted_edge.h"

namespace vorn::testcharts {
namespace {

// Brute-force mean of Phi over a pixel square centred at distance d.
double profile_by_sampling(double d, double sigma, double angle_deg) {
  const double a = angle_deg * std::numbers::pi / 180;
  constexpr int n = 400;
  double sum = 0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const double u = (i + 0.5) / n - 0.5, v = (j + 0.5) / n - 0.5;
      const double t = d + u * std::cos(a) - v * std::sin(a);
      sum += sigma == 0 ? (t > 0 ? 1.0 : 0.0) : 0.5 * std::erfc(-t / sigma / std::numbers::sqrt2);
    }
  return sum / (double(n) * n);
}

TEST(SlantedEdge, ProfileMatchesSampledIntegral) {
  struct Case { double d, sigma, angle; };
  const Case cases[] = {{0, 1, 5},      {0.3, 0.5, 2},  {-0.7, 0.5, 12}, {1.2, 2, 8},
                        {0.2, 0, 5},    {-0.4, 0, 30},  {0.1, 1, 0},     {-2.5, 0.7, 45},
                        {6.0, 0.5, 5},  {0.05, 0.05, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "d=" << c.d << " sigma=" << c.sigma << " angle=" << c.angle);
    EXPECT_NEAR(edge_profile(c.d, c.sigma, c.angle), profile_by_sampling(c.d, c.sigma, c.angle), 2e-5);
  }
}

TEST(SlantedEdge, RiseOfKnownProfiles) {
  // A sharp axis-aligned step integrated over a pixel is a one-pixel ramp.
  EXPECT_NEAR(edge_rise_10_90(0, 0), 0.8, 1e-9);
  // A wide Gaussian dominates the pixel: 2 * 1.28155 sigma, widened by the
  // pixel's variance 1/12 in quadrature.
  EXPECT_NEAR(edge_rise_10_90(10, 0), 2 * 1.2815516 * std::sqrt(100 + 1.0 / 12), 1e-3);
}

TEST(SlantedEdge, MtfCrossingSolvesTheMtf) {
  for (double sigma : {0.5, 1.0, 2.0})
    for (double angle : {2.0, 5.0, 12.0}) {
      const double f50 = edge_mtf_crossing(0.5, sigma, angle);
      EXPECT_NEAR(edge_mtf(f50, sigma, angle), 0.5, 1e-12);
      EXPECT_LT(edge_mtf_crossing(0.3, sigma, angle) - f50, 0.5);
      EXPECT_GT(edge_mtf_crossing(0.3, sigma, angle), f50);
    }
  // Without blur or tilt the MTF is the pixel's sinc: sinc(f) = 0.5 at 0.6034.
  EXPECT_NEAR(edge_mtf_crossing(0.5, 0, 0), 0.603355, 1e-5);
}

TEST(SlantedEdge, PictureLevelsAndOrientations) {
  EdgeScene scene;
  scene.width = 60;
  scene.height = 40;
  scene.angle_deg = 5;
  scene.sigma = 1;
  const Bitmap right = slanted_edge(scene);
  ASSERT_EQ(right.width(), 60);
  ASSERT_EQ(right.height(), 40);
  EXPECT_EQ(right.pixel(0, 20), (Bgr{40, 40, 40}));
  EXPECT_EQ(right.pixel(59, 20), (Bgr{200, 200, 200}));
  // The pixel at the centre row straddling the edge sits at mid level.
  const double d = (30 + 0.5 - 30) * std::cos(5 * std::numbers::pi / 180) -
                   (20 + 0.5 - 20) * std::sin(5 * std::numbers::pi / 180);
  EXPECT_EQ(right.pixel(30, 20).g, uint8_t(std::nearbyint(40 + 160 * edge_profile(d, 1, 5))));

  scene.bright = BrightSide::Left;
  Bitmap left = slanted_edge(scene);
  MirrorHorizontal(left);
  EXPECT_TRUE(left == right);

  for (BrightSide side : {BrightSide::Top, BrightSide::Bottom}) {
    scene.bright = side;
    Bitmap turned = slanted_edge(scene);
    ASSERT_EQ(turned.width(), 60);
    ASSERT_EQ(turned.height(), 40);
    EXPECT_EQ(side == BrightSide::Top ? turned.pixel(30, 0).g : turned.pixel(30, 39).g, 200);
  }
}

TEST(SlantedEdge, NoiseIsSeededAndHasTheGivenSpread) {
  EdgeScene scene;
  scene.width = 200;
  scene.height = 200;
  scene.angle_deg = 0;
  scene.offset = 90;  // the whole picture on the dark side but a 10-pixel strip
  scene.noise = 2;
  scene.seed = 7;
  const Bitmap a = slanted_edge(scene), b = slanted_edge(scene);
  EXPECT_TRUE(a == b);
  double sum = 0, sum2 = 0;
  int n = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 150; ++x) {
      const double v = a.pixel(x, y).g;
      sum += v, sum2 += v * v, ++n;
    }
  const double mean = sum / n, sd = std::sqrt(sum2 / n - mean * mean);
  EXPECT_NEAR(mean, 40, 0.1);
  EXPECT_NEAR(sd, std::sqrt(4 + 1.0 / 12), 0.1);  // noise plus rounding
}

// A long tail: the profile and the MTF are the mixture of the core's and the
// tail's, and the crossing solves the mixture's MTF.
TEST(SlantedEdge, LongTailMixesTwoBlurs) {
  EdgeScene s;
  s.sigma = 0.8, s.angle_deg = 7, s.tail_weight = 0.08, s.tail_sigma = 9;
  for (double d : {-12.0, -2.0, 0.0, 0.4, 5.0})
    EXPECT_NEAR(edge_profile(d, s), 0.92 * edge_profile(d, 0.8, 7) + 0.08 * edge_profile(d, 9, 7), 1e-15);
  for (double f : {0.01, 0.05, 0.2})
    EXPECT_NEAR(edge_mtf(f, s), 0.92 * edge_mtf(f, 0.8, 7) + 0.08 * edge_mtf(f, 9, 7), 1e-15);
  const double f50 = edge_mtf_crossing(0.5, s);
  EXPECT_NEAR(edge_mtf(f50, s), 0.5, 1e-12);
  // Past the tail's own fall the core carries 92 % of the modulation: MTF50
  // lies where the core alone gives 0.5 / 0.92.
  EXPECT_NEAR(edge_mtf(f50, 0.8, 7), 0.5 / 0.92, 1e-6);
  s.tail_weight = 0;
  EXPECT_EQ(edge_mtf_crossing(0.5, s), edge_mtf_crossing(0.5, 0.8, 7));
}

// Rounding to whole grey levels is the same for every pixel at one distance
// from the edge; the dither makes the rounded picture right on average.
TEST(SlantedEdge, DitherTakesTheRoundingsBiasAway) {
  EdgeScene s;
  s.width = 400, s.height = 400, s.angle_deg = 0, s.sigma = 0;
  s.dark_level = 40.3, s.bright_level = 200;
  s.offset = 150;  // all but 50 columns on the dark side
  auto mean_dark = [&] {
    const Bitmap b = slanted_edge(s);
    double sum = 0;
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < 300; ++x) sum += b.pixel(x, y).g;
    return sum / (300.0 * 400);
  };
  EXPECT_EQ(mean_dark(), 40.0);
  s.dither = true;
  EXPECT_NEAR(mean_dark(), 40.3, 0.01);
  EXPECT_THROW(slanted_edge([&] { EdgeScene t = s; t.tail_weight = 1.5; return t; }()), std::invalid_argument);
}

// The class of edges the e-SFR is held to: the same edges for a seed, each
// group as many as asked, within the class's ranges.
TEST(EdgeClass, DrawsTheClassFromASeed) {
  const auto a = edge_class(9, 6), b = edge_class(9, 6), c = edge_class(10, 6);
  ASSERT_EQ(a.size(), 6 * edge_class_groups().size());
  int same = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].scene.angle_deg, b[i].scene.angle_deg);
    EXPECT_EQ(a[i].scene.seed, b[i].scene.seed);
    same += a[i].scene.angle_deg == c[i].scene.angle_deg;
    const EdgeScene& s = a[i].scene;
    SCOPED_TRACE(a[i].group);
    EXPECT_EQ(a[i].group, edge_class_groups()[i / 6]);
    EXPECT_TRUE(s.dither);
    EXPECT_GE(std::abs(s.angle_deg), 3);
    EXPECT_LE(std::abs(s.angle_deg), 12);
    EXPECT_GE(std::min(s.width, s.height), 60);
    EXPECT_LE(s.width, 640);
    EXPECT_LE(s.height, 480);
    EXPECT_EQ(a[i].noisy, s.noise > 0);
    if (a[i].group == "long-tail") {
      EXPECT_TRUE(s.tail_weight >= 0.05 && s.tail_weight <= 0.1 && s.tail_sigma >= 6);
    }
    if (a[i].group == "gaussian") {
      EXPECT_EQ(s.tail_weight, 0);
    }
    if (a[i].group.rfind("low-contrast", 0) == 0) {
      EXPECT_LE(s.bright_level - s.dark_level, 50);
    }
  }
  EXPECT_LT(same, 3);
  EXPECT_FALSE(edge_class(9, 6, false)[0].scene.dither);
}

}  // namespace
}  // namespace vorn::testcharts
