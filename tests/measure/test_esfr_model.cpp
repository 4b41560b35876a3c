// The e-SFR's profile model: its edge profile against the test pictures'
// exact pixel integration, its MTF against the transform of its own line
// spread, fits that recover known profiles from noisy bins, and the
// profiles it must leave to the measured curve (shapes it cannot take,
// noise larger than the bins were said to carry).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

#include "measure/esfr_model.h"
#include "testcharts/slanted_edge.h"

namespace vorn {
namespace {

constexpr double kPi = std::numbers::pi;

EsfrModel model(double sigma1, double share, double sigma2, double angle_deg) {
  EsfrModel m;
  m.components = share > 0 ? 2 : 1;
  m.dark = 40;
  m.amp1 = 160 * (1 - share), m.amp2 = 160 * share;
  m.sigma1 = sigma1, m.sigma2 = sigma2;
  m.aperture_cos = std::cos(angle_deg * kPi / 180), m.aperture_sin = std::sin(angle_deg * kPi / 180);
  return m;
}

// Bins a quarter pixel apart over +-half pixels, `count` samples each, from
// `profile` with `noise` per sample.
std::vector<EsfrModelSample> bins(const std::function<double(double)>& profile, double half, int count,
                                  double noise, uint32_t seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> n(0, noise / std::sqrt(double(count)));
  std::vector<EsfrModelSample> out;
  for (double u = -half; u <= half + 1e-9; u += 0.25) out.push_back({u, 0, profile(u) + n(gen), count});
  return out;
}

// 10-90 % rise of a profile, as the e-SFR hands it to the fit.
double rise_of(const std::function<double(double)>& profile, double dark, double bright) {
  auto at = [&](double level) {
    double u = -30;
    while (profile(u) < dark + level * (bright - dark)) u += 0.001;
    return u;
  };
  return at(0.9) - at(0.1);
}

TEST(EsfrModel, ProfileIsThePixelIntegratedBlur) {
  for (const double angle : {3.0, 7.0, 12.0})
    for (const double sigma : {0.5, 1.3, 2.5}) {
      SCOPED_TRACE(::testing::Message() << "angle " << angle << " sigma " << sigma);
      const EsfrModel m = model(sigma, 0, 0, angle);
      testcharts::EdgeScene tail;
      tail.sigma = sigma, tail.angle_deg = angle, tail.tail_weight = 0.08, tail.tail_sigma = 7;
      const EsfrModel t = model(sigma, 0.08, 7, angle);
      for (double d = -6; d <= 6; d += 0.37) {
        EXPECT_NEAR(m.esf(d), 40 + 160 * testcharts::edge_profile(d, sigma, angle), 1e-6) << d;
        EXPECT_NEAR(t.esf(d), 40 + 160 * testcharts::edge_profile(d, tail), 1e-6) << d;
      }
      EXPECT_NEAR(m.mtf(0.25), testcharts::edge_mtf(0.25, sigma, angle), 1e-12);
      EXPECT_NEAR(t.mtf(0.1), testcharts::edge_mtf(0.1, tail), 1e-12);
    }
}

TEST(EsfrModel, MtfIsTheTransformOfItsLineSpread) {
  const EsfrModel m = model(0.9, 0.1, 6, 8);
  const double h = 0.01;
  std::vector<double> lsf;
  for (double u = -60; u <= 60; u += h) lsf.push_back((m.esf(u + h / 2) - m.esf(u - h / 2)) / h);
  for (const double f : {0.02, 0.1, 0.2, 0.35, 0.6}) {
    std::complex<double> sum = 0;
    for (size_t i = 0; i < lsf.size(); ++i) sum += lsf[i] * h * std::polar(1.0, -2 * kPi * f * (-60 + double(i) * h));
    EXPECT_NEAR(std::abs(sum) / 160, m.mtf(f), 2e-4) << f;
  }
}

struct RecoveryCase {
  const char* name;
  double sigma1, share, sigma2, angle, noise;
  int components;
};

void PrintTo(const RecoveryCase& c, std::ostream* os) { *os << c.name; }

class EsfrModelRecovery : public ::testing::TestWithParam<RecoveryCase> {};

// From bins of a known profile with the noise of a 100 x 200 region, the fit
// takes the right number of components and its MTF50 and MTF30 lie close to
// the truth; a tail keeps the curve's low frequencies.
TEST_P(EsfrModelRecovery, RecoversTheProfile) {
  const RecoveryCase& c = GetParam();
  const EsfrModel truth = model(c.sigma1, c.share, c.sigma2, c.angle);
  auto profile = [&](double u) { return truth.esf(u); };
  auto crossing = [](const EsfrModel& m, double level) {
    double a = 0, b = 1;
    for (int i = 0; i < 60; ++i) (m.mtf(0.5 * (a + b)) > level ? a : b) = 0.5 * (a + b);
    return a;
  };
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE(seed);
    const auto fit = fit_esfr_model(bins(profile, 48, 50, c.noise, seed), c.noise, c.angle * kPi / 180,
                                    rise_of(profile, 40, 200), 40, 200);
    ASSERT_TRUE(fit.has_value());
    EXPECT_EQ(fit->components, c.components);
    EXPECT_LT(std::abs(crossing(*fit, 0.5) / crossing(truth, 0.5) - 1), 0.004);
    EXPECT_LT(std::abs(crossing(*fit, 0.3) / crossing(truth, 0.3) - 1), 0.004);
    EXPECT_NEAR(fit->mtf(0.02), truth.mtf(0.02), 0.003);
    EXPECT_LT(fit->chi2_core, 2);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, EsfrModelRecovery,
    ::testing::Values(RecoveryCase{"SharpGaussian", 0.5, 0, 0, 5, 1, 1},
                      RecoveryCase{"WideGaussianNoisy", 2.2, 0, 0, 11, 2, 1},
                      RecoveryCase{"FlareTail", 0.8, 0.07, 8, 4, 0.5, 2},
                      RecoveryCase{"HaloNoisy", 1.2, 0.10, 5, 9, 2, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Profiles outside the model's shapes, and noise above what the bins were
// said to carry (as noise correlated between pixels gives), are refused,
// so the e-SFR keeps its measured curve. A Gaussian profile beside them is
// taken.
TEST(EsfrModel, LeavesWhatItCannotExplain) {
  auto disc = [](double u) {  // a uniform disc of radius 2.5 px: defocus
    const double x = std::clamp(u / 2.5, -1.0, 1.0);
    return 40 + 160 * (0.5 + (x * std::sqrt(1 - x * x) + std::asin(x)) / kPi);
  };
  auto one_sided = [](double u) {  // a core with 20 % in an exponential to one side: coma
    const double core = 0.5 * std::erfc(-u / (0.8 * std::numbers::sqrt2));
    const double tail = u < 0 ? 0.0 : 1 - std::exp(-u / 3);
    return 40 + 160 * (0.8 * core + 0.2 * tail);
  };
  auto sharpened = [](double u) {  // an unsharp mask's overshoot
    auto g = [&](double s) { return 0.5 * std::erfc(-u / (s * std::numbers::sqrt2)); };
    return 40 + 160 * (1.3 * g(1.0) - 0.3 * g(2.5));
  };
  const EsfrModel gaussian = model(1.0, 0, 0, 6);
  struct Case {
    const char* name;
    std::function<double(double)> profile;
    double noise, said;
    bool taken;
  } cases[] = {
      {"disc", disc, 0.5, 0.5, false},
      {"one-sided tail", one_sided, 0.5, 0.5, false},
      {"sharpened", sharpened, 0.5, 0.5, false},
      {"gaussian, noise as said", [&](double u) { return gaussian.esf(u); }, 2, 2, true},
      {"gaussian, noise twice what was said", [&](double u) { return gaussian.esf(u); }, 2, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto fit = fit_esfr_model(bins(c.profile, 40, 50, c.noise, 7), c.said, 6 * kPi / 180,
                                    rise_of(c.profile, 40, 200), 40, 200);
    EXPECT_EQ(fit.has_value(), c.taken);
  }
}

// A line spread flatter than a Gaussian under heavy noise: the residuals'
// chi-square cannot tell it from the model's shape, the shape score can;
// a Gaussian of the same rise under the same noise is taken.
TEST(EsfrModel, FlatSpreadIsRefusedWhereTheChiSquareCannotTell) {
  auto triangle = [](double u) {  // a triangular line spread, 2 px to each side
    const double x = std::clamp(u, -2.0, 2.0);
    return 40 + 160 * (x < 0 ? (x + 2) * (x + 2) / 8 : 1 - (2 - x) * (2 - x) / 8);
  };
  const double rise = rise_of(triangle, 40, 200);
  const EsfrModel gaussian = model(std::sqrt(2.0 / 3), 0, 0, 0.1 * 180 / kPi);  // the triangle's variance
  int flat = 0, round = 0;
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    flat += fit_esfr_model(bins(triangle, 40, 50, 8, seed), 8, 0.1, rise, 40, 200).has_value();
    const auto g = [&](double u) { return gaussian.esf(u); };
    round += fit_esfr_model(bins(g, 40, 50, 8, seed), 8, 0.1, rise_of(g, 40, 200), 40, 200).has_value();
  }
  EXPECT_LE(flat, 5);
  EXPECT_GE(round, 17);
}

}  // namespace
}  // namespace vorn
