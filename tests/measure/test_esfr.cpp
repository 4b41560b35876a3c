// e-SFR of generated slanted edges whose MTF is known exactly: accuracy in
// all four orientations, with and without noise, over the class of edges
// (long tails, low contrast), the angle's sign, the edge-quality warnings,
// the refusals (regions holding more than one edge, curves above 1.05), the
// region and the grey conversion. Edges are rendered with a one-level
// dither, as a sensor's noise dithers its rounding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "base/errors.h"
#include "measure/esfr.h"
#include "measure/noise.h"
#include "support/pictures.h"
#include "testcharts/edge_class.h"
#include "testcharts/slanted_edge.h"

namespace vorn {
namespace {

using testcharts::BrightSide;
using testcharts::EdgeScene;
using testcharts::edge_mtf;
using testcharts::edge_mtf_crossing;
using testcharts::slanted_edge;

double rel_error(double measured, double truth) { return std::abs(measured / truth - 1); }

EdgeScene edge(double sigma, double angle, BrightSide side = BrightSide::Right, int width = 100,
              int height = 200) {
  EdgeScene s;
  s.sigma = sigma;
  s.angle_deg = angle;
  s.bright = side;
  s.width = width;
  s.height = height;
  s.dither = true;
  return s;
}

EsfrBrightSide esfr_side(BrightSide s) {
  switch (s) {
    case BrightSide::Right: return EsfrBrightSide::Right;
    case BrightSide::Left: return EsfrBrightSide::Left;
    case BrightSide::Top: return EsfrBrightSide::Top;
    case BrightSide::Bottom: return EsfrBrightSide::Bottom;
  }
  return EsfrBrightSide::Right;
}

struct AccuracyCase {
  const char* name;
  double sigma, angle;
  BrightSide side;
  int width, height;
};

void PrintTo(const AccuracyCase& c, std::ostream* os) { *os << c.name; }

// The generator turns a Right edge into Top and Bottom ones (its turn on the
// screen keeps its sense) and mirrors it into a Left one (which reverses
// it); the angle is counter-clockwise positive.
double expected_angle(const AccuracyCase& c) { return c.side == BrightSide::Left ? -c.angle : c.angle; }

const AccuracyCase kAccuracyCases[] = {
    {"S05_A2_Right", 0.5, 2, BrightSide::Right, 100, 200},
    {"S05_A12_Top", 0.5, 12, BrightSide::Top, 100, 200},
    {"S07_A8_Bottom", 0.7, 8, BrightSide::Bottom, 100, 200},
    {"S1_A5_Left", 1.0, 5, BrightSide::Left, 100, 200},
    {"S1_A3_Bottom", 1.0, 3, BrightSide::Bottom, 100, 200},
    {"S15_A10_Right", 1.5, 10, BrightSide::Right, 100, 200},
    {"S2_A12_Left", 2.0, 12, BrightSide::Left, 100, 200},
    {"S2_A2_Top", 2.0, 2, BrightSide::Top, 100, 200},
    {"S05_A5_Top_640x480", 0.5, 5, BrightSide::Top, 640, 480},
    {"S2_A8_Right_640x480", 2.0, 8, BrightSide::Right, 640, 480},
};

class EsfrAccuracy : public ::testing::TestWithParam<std::tuple<AccuracyCase, double>> {};

// Without noise MTF50 and MTF30 lie within 0.5 % of the truth, with 2 DN of
// noise within 2 %; the angle, the bright side, the straight fit, the noise
// estimate and the curve itself follow the picture.
TEST_P(EsfrAccuracy, MatchesAnalyticMtf) {
  const auto& [c, noise] = GetParam();
  EdgeScene scene = edge(c.sigma, c.angle, c.side, c.width, c.height);
  scene.noise = noise;
  const EsfrResult r = measure_esfr(slanted_edge(scene));
  const double tol = noise > 0 ? 0.02 : 0.005;
  EXPECT_LT(rel_error(r.mtf50, edge_mtf_crossing(0.5, c.sigma, c.angle)), tol) << r.mtf50;
  EXPECT_LT(rel_error(r.mtf30, edge_mtf_crossing(0.3, c.sigma, c.angle)), tol) << r.mtf30;
  EXPECT_NEAR(r.angle_deg, expected_angle(c), noise > 0 ? 0.05 : 0.01);
  EXPECT_EQ(r.bright_side, esfr_side(c.side));
  EXPECT_EQ(r.fit_order, 1);
  EXPECT_EQ(r.warnings, 0u) << esfr_warning_text(r.warnings);
  EXPECT_NEAR(r.dark_level, 40, 0.5);
  EXPECT_NEAR(r.bright_level, 200, 0.5);
  EXPECT_NEAR(r.rise_10_90, testcharts::edge_rise_10_90(c.sigma, c.angle), 0.1);
  // The plateaus are whole grey levels, which the dither leaves alone; with
  // noise, the dither and the rounding add 1/12 grey level squared each.
  EXPECT_NEAR(r.noise, noise > 0 ? std::sqrt(noise * noise + 1.0 / 6) : 0.0, noise > 0 ? 0.15 : 0.01);
  ASSERT_EQ(r.frequency.size(), r.mtf.size());
  ASSERT_EQ(r.frequency.size(), 101u);
  EXPECT_DOUBLE_EQ(r.frequency.back(), 1.0);
  for (size_t k = 0; k < r.frequency.size() && r.frequency[k] <= 0.5; ++k)
    EXPECT_NEAR(r.mtf[k], edge_mtf(r.frequency[k], c.sigma, c.angle), noise > 0 ? 0.05 : 0.01)
        << "f = " << r.frequency[k];
}

INSTANTIATE_TEST_SUITE_P(
    Edges, EsfrAccuracy, ::testing::Combine(::testing::ValuesIn(kAccuracyCases), ::testing::Values(0.0, 2.0)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) > 0 ? "_Noise2" : "_Clean");
    });

// Over the class of edges (Gaussian blurs, long tails of 5-10 % of the light
// at 6-10 pixels, 2 DN of noise, 30-50 grey levels of contrast; 3-12
// degrees; 60 x 120 to 640 x 480), MTF50 and MTF30 are unbiased and close:
// clean edges within 0.6 % each and 0.15 / 0.25 % on average. Noisy and
// low-contrast edges are held to their mean (no bias); each one's error is
// mostly its noise's (a standard deviation near 0.8 % on a sharp edge in a
// 60 x 120 region at 2 DN), so the bound on each is 3 %. Over the four
// groups together MTF50 lies within 0.15 % and MTF30 within 0.25 % on
// average, which the measured curve alone does not reach on the noisy and
// low-contrast edges: most of the class is measured by the profile model.
// No edge is refused and no curve rises above 1.05.
TEST(EsfrClass, MeetsTheAccuracyTargets) {
  struct Sums {
    int n = 0;
    double abs50 = 0, sum50 = 0, max50 = 0, abs30 = 0, sum30 = 0, max30 = 0;
  };
  std::map<std::string, Sums> groups;
  Sums four;
  int modelled = 0;
  for (const auto& e : testcharts::edge_class(2024, 24)) {
    if (e.group == "low-contrast-noisy") continue;  // reported by bench_esfr_accuracy, not held to a bound
    SCOPED_TRACE(e.group + " " + std::to_string(e.scene.width) + "x" + std::to_string(e.scene.height) +
                 " angle " + std::to_string(e.scene.angle_deg) + " seed " + std::to_string(e.scene.seed));
    const EsfrResult r = measure_esfr(slanted_edge(e.scene));
    const double e50 = 100 * (r.mtf50 / edge_mtf_crossing(0.5, e.scene) - 1);
    const double e30 = 100 * (r.mtf30 / edge_mtf_crossing(0.3, e.scene) - 1);
    const double bound = (e.noisy || e.group == "low-contrast") ? 3.0 : 0.6;
    EXPECT_LT(std::abs(e50), bound);
    EXPECT_LT(std::abs(e30), bound);
    EXPECT_LE(*std::max_element(r.mtf.begin(), r.mtf.end()), kEsfrMaxMtf);
    for (Sums* g : {&groups[e.group], &four}) {
      ++g->n;
      g->abs50 += std::abs(e50), g->sum50 += e50, g->max50 = std::max(g->max50, std::abs(e50));
      g->abs30 += std::abs(e30), g->sum30 += e30, g->max30 = std::max(g->max30, std::abs(e30));
    }
    modelled += r.modelled;
  }
  EXPECT_LT(four.abs50 / four.n, 0.15);
  EXPECT_LT(four.abs30 / four.n, 0.25);
  EXPECT_GE(modelled, four.n * 8 / 10);
  for (const auto& [name, g] : groups) {
    SCOPED_TRACE(name);
    ASSERT_EQ(g.n, 24);
    const bool clean = name == "gaussian" || name == "long-tail";
    EXPECT_LT(std::abs(g.sum50 / g.n), clean ? 0.1 : 0.15);
    EXPECT_LT(std::abs(g.sum30 / g.n), clean ? 0.1 : 0.15);
    if (clean) {
      EXPECT_LT(g.abs50 / g.n, 0.15);
      EXPECT_LT(g.abs30 / g.n, 0.25);
    }
  }
}

// A long tail is kept: a window that cut it off would read MTF50 2-4 % high
// (the tail's light would be missing from the zero frequency).
TEST(EsfrClass, LongTailIsMeasuredWhole) {
  for (const auto& [weight, tail_sigma] : {std::pair{0.05, 6.0}, {0.10, 10.0}}) {
    EdgeScene s = edge(0.8, 5, BrightSide::Right, 160, 240);
    s.tail_weight = weight, s.tail_sigma = tail_sigma;
    SCOPED_TRACE(::testing::Message() << "tail " << weight << " at " << tail_sigma);
    const EsfrResult r = measure_esfr(slanted_edge(s));
    EXPECT_LT(rel_error(r.mtf50, edge_mtf_crossing(0.5, s)), 0.003) << r.mtf50;
    EXPECT_LT(rel_error(r.mtf30, edge_mtf_crossing(0.3, s)), 0.003) << r.mtf30;
    // At 0.02 c/p the tail still counts: the curve follows it.
    EXPECT_NEAR(r.mtf[2], testcharts::edge_mtf(0.02, s), 0.01);
  }
}

// An edge blurred by a given line spread, tilted by 6 degrees (bright on
// the right), each pixel the mean of 8 x 8 points,
// with a one-level dither; and the MTF that such a picture has: the line
// spread's transform times that of the 8 x 8 points along the normal.
class SpreadEdge {
 public:
  static constexpr double kStep = 0.005;
  SpreadEdge(const std::function<double(double)>& lsf, double reach) : reach_(reach) {
    for (double u = -reach; u <= reach; u += kStep) lsf_.push_back(lsf(u));
    double total = 0;
    for (double v : lsf_) total += v;
    for (double& v : lsf_) v /= total;
  }

  Bitmap picture(int w, int h) const {
    std::vector<double> cdf{0};
    for (double v : lsf_) cdf.push_back(cdf.back() + v);
    auto esf = [&](double d) {
      const double t = (d + reach_) / kStep;
      if (t <= 0) return 0.0;
      if (t >= double(cdf.size() - 1)) return 1.0;
      const auto i = size_t(t);
      return cdf[i] + (cdf[i + 1] - cdf[i]) * (t - double(i));
    };
    const double a = kAngle * std::numbers::pi / 180;
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> dither(-0.5, 0.5);
    Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        double sum = 0;
        for (int i = 0; i < 8; ++i)
          for (int j = 0; j < 8; ++j) {
            const double px = x + (i + 0.5) / 8 - w / 2.0, py = y + (j + 0.5) / 8 - h / 2.0;
            sum += esf(px * std::cos(a) - py * std::sin(a));
          }
        const auto g = uint8_t(std::nearbyint(40 + 160 * sum / 64 + dither(gen)));
        b.set_pixel(x, y, {g, g, g});
      }
    return b;
  }
  double mtf(double f) const {
    std::complex<double> s = 0;
    for (size_t i = 0; i < lsf_.size(); ++i)
      s += lsf_[i] * std::polar(1.0, -2 * std::numbers::pi * f * (-reach_ + (double(i) + 0.5) * kStep));
    auto points = [](double g) {
      std::complex<double> c = 0;
      for (int i = 0; i < 8; ++i) c += std::polar(1.0, -2 * std::numbers::pi * g * ((i + 0.5) / 8 - 0.5));
      return c / 8.0;
    };
    const double a = kAngle * std::numbers::pi / 180;
    return std::abs(s * points(f * std::cos(a)) * points(f * std::sin(a)));
  }
  double crossing(double level) const {
    double lo = 0, hi = 1;
    for (int i = 0; i < 30; ++i) (mtf(0.5 * (lo + hi)) > level ? lo : hi) = 0.5 * (lo + hi);
    return 0.5 * (lo + hi);
  }

 private:
  static constexpr double kAngle = 6;
  double reach_;
  std::vector<double> lsf_;  // kStep apart from -reach_, summing to 1
};

// A defocus disc and a one-sided (coma-like) tail are not the model's
// shapes: they are measured from the binned profile, which follows them as
// closely as it follows a Gaussian blur, the one-sided tail kept whole.
TEST(EsfrClass, SpreadsTheModelCannotTakeKeepTheMeasuredCurve) {
  const SpreadEdge disc([](double u) { return std::abs(u) < 2.5 ? std::sqrt(2.5 * 2.5 - u * u) : 0.0; }, 2.6);
  // A Gaussian core of 0.9 px with 15 % of the light in an exponential of
  // 3 px to one side (the core's blur applied to it in closed form).
  const SpreadEdge coma(
      [](double u) {
        const double s = 0.9, l = 3, core = std::exp(-0.5 * u * u / (s * s)) / (s * std::sqrt(2 * std::numbers::pi));
        const double tail = std::exp(s * s / (2 * l * l) - u / l) / (2 * l) * std::erfc((s * s / l - u) / (s * std::numbers::sqrt2));
        return 0.85 * core + 0.15 * tail;
      },
      40);
  for (const auto& [name, spread] : {std::pair{"disc", &disc}, {"one-sided tail", &coma}}) {
    SCOPED_TRACE(name);
    const EsfrResult r = measure_esfr(spread->picture(160, 240));
    EXPECT_FALSE(r.modelled);
    EXPECT_LT(rel_error(r.mtf50, spread->crossing(0.5)), 0.005) << r.mtf50;
    EXPECT_LT(rel_error(r.mtf30, spread->crossing(0.3)), 0.005) << r.mtf30;
    EXPECT_NEAR(r.mtf[2], spread->mtf(0.02), 0.005);
  }
}

// A half-plane edge turned counter-clockwise by `ccw` degrees on the screen
// from the vertical (bright on the right) or from the horizontal (bright
// below), drawn directly from its normal.
Bitmap turned_edge(bool vertical, bool bright_first, double ccw) {
  const double a = ccw * std::numbers::pi / 180;
  // Normal towards the bright side: right (cos a, -sin a), or down (sin a, cos a).
  double nx = vertical ? std::cos(a) : std::sin(a), ny = vertical ? -std::sin(a) : std::cos(a);
  if (bright_first) nx = -nx, ny = -ny;  // bright on the left or on top
  const int w = 120, h = 160;
  Bitmap b(w, h);
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> dither(-0.5, 0.5);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double d = (x + 0.5 - w / 2.0) * nx + (y + 0.5 - h / 2.0) * ny;
      const double v = 40 + 160 * testcharts::edge_profile(d, 1.0, ccw) + dither(gen);
      const auto g = uint8_t(std::nearbyint(v));
      b.set_pixel(x, y, {g, g, g});
    }
  return b;
}

// One convention in all four orientations: the same counter-clockwise turn
// reads the same signed angle, whichever side is bright.
TEST(Esfr, AngleSignIsTheSameInAllOrientations) {
  struct Case {
    bool vertical, bright_first;
    EsfrBrightSide side;
  };
  for (const Case& c : {Case{true, false, EsfrBrightSide::Right}, Case{true, true, EsfrBrightSide::Left},
                        Case{false, false, EsfrBrightSide::Bottom}, Case{false, true, EsfrBrightSide::Top}})
    for (double ccw : {-7.0, 4.0}) {
      SCOPED_TRACE(::testing::Message() << "side " << int(c.side) << " turn " << ccw);
      const EsfrResult r = measure_esfr(turned_edge(c.vertical, c.bright_first, ccw));
      EXPECT_EQ(r.bright_side, c.side);
      EXPECT_NEAR(r.angle_deg, ccw, 0.02);
    }
}

// The same edge tilted by 5 and by 8 degrees measures the same.
TEST(Esfr, SameEdgeAtFiveAndEightDegreesAgrees) {
  for (double sigma : {0.5, 1.0, 2.0})
    for (BrightSide side : {BrightSide::Right, BrightSide::Top}) {
      SCOPED_TRACE(::testing::Message() << "sigma " << sigma << " side " << int(side));
      const EsfrResult a = measure_esfr(slanted_edge(edge(sigma, 5, side)));
      const EsfrResult b = measure_esfr(slanted_edge(edge(sigma, 8, side)));
      EXPECT_LT(rel_error(a.mtf50, b.mtf50), 0.005);
      EXPECT_LT(rel_error(a.mtf30, b.mtf30), 0.005);
    }
}

// A bowed edge is fitted by a second-order curve and still measures right;
// the rows come from the generator, each shifted along the sag.
TEST(Esfr, CurvedEdgeTakesSecondOrderFit) {
  const double sigma = 1, angle = 5, sag = 1.5;  // pixels at the ends
  const int w = 100, h = 200;
  const double a = angle * std::numbers::pi / 180;
  Bitmap picture(w, h);
  for (int y = 0; y < h; ++y) {
    EdgeScene row = edge(sigma, angle, BrightSide::Right, w, 1);
    const double t = y + 0.5 - h / 2.0;
    row.offset = t * std::sin(a) + sag * (t / (h / 2.0)) * (t / (h / 2.0)) * std::cos(a);
    const Bitmap line = slanted_edge(row);
    std::copy(line.row(0), line.row(0) + 3 * w, picture.row(y));
  }
  const EsfrResult r = measure_esfr(picture);
  EXPECT_EQ(r.fit_order, 2);
  EXPECT_NEAR(r.angle_deg, angle, 0.05);
  EXPECT_LT(rel_error(r.mtf50, edge_mtf_crossing(0.5, sigma, angle)), 0.01) << r.mtf50;
  EXPECT_LT(rel_error(r.mtf30, edge_mtf_crossing(0.3, sigma, angle)), 0.01) << r.mtf30;
}

struct WarningCase {
  const char* name;
  EdgeScene scene;
  EsfrRegion region;  // all zero: the whole picture
  unsigned expected;
  double tolerance;  // of MTF50 and MTF30 against the truth; 0: only present
};

void PrintTo(const WarningCase& c, std::ostream* os) { *os << c.name; }

EdgeScene with(EdgeScene s, auto change) {
  change(s);
  return s;
}

class EsfrWarnings : public ::testing::TestWithParam<WarningCase> {};

// Each check raises its own warning, and the numbers are still there (and
// where the edge allows, still right): a warning never replaces them.
TEST_P(EsfrWarnings, RaisedBesideTheNumbers) {
  const WarningCase& c = GetParam();
  const Bitmap picture = slanted_edge(c.scene);
  const EsfrResult r = c.region.width ? measure_esfr(picture, c.region) : measure_esfr(picture);
  EXPECT_EQ(r.warnings, c.expected) << esfr_warning_text(r.warnings);
  ASSERT_TRUE(std::isfinite(r.mtf50) && std::isfinite(r.mtf30));
  if (c.tolerance > 0) {
    EXPECT_LT(rel_error(r.mtf50, edge_mtf_crossing(0.5, c.scene.sigma, c.scene.angle_deg)), c.tolerance);
    EXPECT_LT(rel_error(r.mtf30, edge_mtf_crossing(0.3, c.scene.sigma, c.scene.angle_deg)), c.tolerance);
  }
}

using namespace esfr_warning;
INSTANTIATE_TEST_SUITE_P(
    Checks, EsfrWarnings,
    ::testing::Values(
        WarningCase{"SmallAngle", edge(1, 0.8), {}, kSmallAngle, 0.005},
        WarningCase{"LargeAngle", edge(1, 25), {}, kLargeAngle, 0.005},
        WarningCase{"LowContrast", with(edge(1, 5), [](EdgeScene& s) { s.dark_level = 100, s.bright_level = 115; }),
                    {}, kLowContrast, 0},
        WarningCase{"Clipped", with(edge(1, 5), [](EdgeScene& s) { s.dark_level = 0, s.bright_level = 255; }),
                    {}, kClipped, 0.005},
        WarningCase{"FewLines", edge(1, 2, BrightSide::Right, 100, 20), {}, kFewLines, 0.02},
        WarningCase{"Noisy", with(edge(1, 5), [](EdgeScene& s) { s.noise = 10; }), {}, kNoisy, 0},
        WarningCase{"NarrowRegion", with(edge(2, 5, BrightSide::Right, 30, 40), [](EdgeScene& s) { s.offset = 9; }),
                    {}, kNarrowRegion, 0},
        WarningCase{"Several", with(edge(1, 0.8), [](EdgeScene& s) { s.dark_level = 0, s.bright_level = 18; }),
                    {}, kSmallAngle | kLowContrast | kClipped, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Esfr, WarningNames) {
  EXPECT_EQ(esfr_warning_text(0), "none");
  EXPECT_EQ(esfr_warning_text(kSmallAngle | kClipped | kNarrowRegion), "angle<1deg,clipped,narrow-region");
  EXPECT_EQ(esfr_warning_names(kLargeAngle | kLowContrast | kFewLines | kNoisy),
            (std::vector<std::string>{"angle>20deg", "low-contrast", "few-lines", "noisy"}));
}

struct RefusalCase {
  const char* name;
  Bitmap picture;
  EsfrRegion region;
  const char* message;  // part of the error text
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class EsfrRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(EsfrRefusals, ThrowNamingTheCause) {
  const RefusalCase& c = GetParam();
  try {
    measure_esfr(c.picture, c.region);
    FAIL() << "measured";
  } catch (const CommandError& e) {
    EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
  }
}

const Bitmap kEdge = slanted_edge(edge(1, 5));

INSTANTIATE_TEST_SUITE_P(
    Inputs, EsfrRefusals,
    ::testing::Values(
        RefusalCase{"RegionPastRightBorder", kEdge, {90, 0, 20, 50}, "does not lie inside the 100 x 200 picture"},
        RefusalCase{"RegionPastBottom", kEdge, {0, 190, 50, 20}, "does not lie inside"},
        RefusalCase{"NegativeCorner", kEdge, {-1, 0, 50, 50}, "does not lie inside"},
        RefusalCase{"NegativeSize", kEdge, {10, 10, -5, 50}, "does not lie inside"},
        RefusalCase{"TooNarrow", kEdge, {0, 0, 7, 200}, "at least 8 x 8"},
        RefusalCase{"EmptyPicture", Bitmap(), {0, 0, 0, 0}, "at least 8 x 8"},
        RefusalCase{"Flat", test_support::filled(100, 200, {128, 128, 128}), {0, 0, 100, 200}, "no edge"},
        RefusalCase{"ZeroAngle", slanted_edge(edge(1, 0)), {0, 0, 100, 200}, "along the pixel grid"},
        RefusalCase{"ZeroAngleNoisy", slanted_edge(with(edge(1, 0), [](EdgeScene& s) { s.noise = 2; })),
                    {0, 0, 100, 200}, "along the pixel grid"},
        RefusalCase{"EdgeAtBorder", slanted_edge(with(edge(0.5, 3, BrightSide::Right, 100, 20), [](EdgeScene& s) {
                      s.offset = 48.5;
                    })),
                    {0, 0, 100, 20}, "from the border of the region"}),
    [](const auto& info) { return std::string(info.param.name); });

// Steps of `amplitude` grey levels at `offset` pixels along the normal of a
// 6-degree edge in a w x h picture, on the level `base`, blurred by sigma,
// dithered; a rectangle of `patch` level filling the corner right of x0 and
// above y0 when x0 > 0.
struct Step {
  double offset, amplitude;
};
Bitmap steps(std::vector<Step> steps, double base, int x0 = 0, int y0 = 0, double patch = 0) {
  const int w = 120, h = 160;
  const double a = 6 * std::numbers::pi / 180, sigma = 0.8;
  Bitmap b(w, h);
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> dither(-0.5, 0.5);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double d = (x + 0.5 - w / 2.0) * std::cos(a) - (y + 0.5 - h / 2.0) * std::sin(a);
      double v = base;
      for (const Step& s : steps) v += s.amplitude * testcharts::edge_profile(d - s.offset, sigma, 6);
      if (x0 > 0) {
        const double cover = testcharts::edge_profile(x + 0.5 - x0, sigma, 0) * testcharts::edge_profile(y0 - y - 0.5, sigma, 0);
        v += cover * (patch - v);
      }
      const auto g = uint8_t(std::clamp(std::nearbyint(v + dither(gen)), 0.0, 255.0));
      b.set_pixel(x, y, {g, g, g});
    }
  return b;
}

// An edge sharpened by an unsharp mask (Gaussian of 2 pixels, 40 %): its
// response rises above 1 at low frequencies, while its overshoots stay too
// faint to count as edges of their own.
Bitmap sharpened_edge() {
  const Bitmap in = slanted_edge(edge(0.6, 5, BrightSide::Right, 120, 160));
  const int w = in.width(), h = in.height(), r = 7;
  std::vector<double> k(2 * r + 1), v(size_t(w) * size_t(h)), t(v.size());
  double sum = 0;
  for (int i = -r; i <= r; ++i) sum += k[size_t(i + r)] = std::exp(-i * i / 8.0);
  for (double& x : k) x /= sum;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) v[size_t(y * w + x)] = in.pixel(x, y).g;
  auto at = [&](const std::vector<double>& p, int x, int y) {
    return p[size_t(std::clamp(y, 0, h - 1) * w + std::clamp(x, 0, w - 1))];
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double s = 0;
      for (int i = -r; i <= r; ++i) s += k[size_t(i + r)] * at(v, x + i, y);
      t[size_t(y * w + x)] = s;
    }
  Bitmap out(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double s = 0;
      for (int i = -r; i <= r; ++i) s += k[size_t(i + r)] * at(t, x, y + i);
      const double o = at(v, x, y);
      const auto g = uint8_t(std::clamp(std::nearbyint(o + 0.4 * (o - s)), 0.0, 255.0));
      out.set_pixel(x, y, {g, g, g});
    }
  return out;
}

// A region holding more than one edge, or giving a curve above 1.05, is
// refused: its profile is not one edge's.
TEST(Esfr, RefusesRegionsThatAreNotOneEdge) {
  struct Case {
    const char* name;
    Bitmap picture;
    const char* message;
  };
  const Case cases[] = {
      {"TwoSteps", steps({{-15, 80}, {15, 80}}, 40), "the region holds 2 edges"},
      {"DarkBar", steps({{-6, -150}, {6, 150}}, 200), "the region holds 2 edges"},
      {"OppositeEdges", steps({{-25, 160}, {25, -160}}, 40), "the region holds 2 edges"},
      {"ThinLine", steps({{-1, -120}, {1, 120}}, 200), "the region holds 2 edges"},
      {"NeighbourCorner", steps({{-20, 160}}, 40, 95, 60, 40), "the region holds 3 edges"},
      {"Sharpened", sharpened_edge(), "above 1.05"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      const EsfrResult r = measure_esfr(c.picture);
      ADD_FAILURE() << "measured: MTF50 " << r.mtf50 << ", curve up to "
                    << *std::max_element(r.mtf.begin(), r.mtf.end());
    } catch (const CommandError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // The same corner beyond the region: one edge, measured.
  const Bitmap corner = steps({{-20, 160}}, 40, 95, 60, 40);
  EXPECT_NO_THROW(measure_esfr(corner, {0, 0, 90, 160}));
}

// A region measures exactly what the same pixels measure as a picture of
// their own, whatever lies around them.
TEST(Esfr, RegionReadsOnlyItsPixels) {
  const Bitmap crop = slanted_edge(edge(1, 6, BrightSide::Bottom));
  Bitmap picture(300, 320);
  for (int y = 0; y < picture.height(); ++y)  // steep stripes around the crop
    for (int x = 0; x < picture.width(); ++x) picture.set_pixel(x, y, (x / 3 + y / 7) % 2 ? Bgr{250, 250, 250} : Bgr{});
  const int x0 = 57, y0 = 31;
  for (int y = 0; y < crop.height(); ++y)
    std::copy(crop.row(y), crop.row(y) + 3 * crop.width(), picture.row(y0 + y) + 3 * x0);
  const EsfrResult a = measure_esfr(crop);
  const EsfrResult b = measure_esfr(picture, {x0, y0, crop.width(), crop.height()});
  EXPECT_EQ(a.mtf50, b.mtf50);
  EXPECT_EQ(a.mtf30, b.mtf30);
  EXPECT_EQ(a.angle_deg, b.angle_deg);
  EXPECT_EQ(a.mtf, b.mtf);
  EXPECT_EQ(a.noise, b.noise);
}

// Colour pictures are measured on the station's luma: this edge is bright
// on the right in R and B but dark there in luma, which G dominates.
TEST(Esfr, MeasuresTheLuma) {
  const Bitmap grey = slanted_edge(edge(1, 5));
  Bitmap colour(grey.width(), grey.height()), luma(grey.width(), grey.height());
  for (int y = 0; y < grey.height(); ++y)
    for (int x = 0; x < grey.width(); ++x) {
      const uint8_t v = grey.pixel(x, y).g;
      const Bgr c{v, uint8_t(255 - v), v};
      colour.set_pixel(x, y, c);
      const auto l = uint8_t(luma_round(c.r, c.g, c.b));
      luma.set_pixel(x, y, {l, l, l});
    }
  const EsfrResult a = measure_esfr(colour);
  const EsfrResult b = measure_esfr(luma);
  EXPECT_EQ(a.bright_side, EsfrBrightSide::Left);
  EXPECT_EQ(a.mtf50, b.mtf50);
  EXPECT_EQ(a.mtf30, b.mtf30);
  EXPECT_EQ(a.dark_level, b.dark_level);
}

}  // namespace
}  // namespace vorn
