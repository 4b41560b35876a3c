#include "testcharts/slanted_edge.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>

#include "imaging/pixel_transforms.h"

namespace vorn::testcharts {

namespace {

constexpr double kPi = std::numbers::pi;

double Phi(double t) { return 0.5 * std::erfc(-t / std::numbers::sqrt2); }
double phi(double t) { return std::exp(-0.5 * t * t) / std::sqrt(2 * kPi); }

// First and second antiderivatives of Phi (or of the unit step when sharp).
struct Antiderivatives {
  bool sharp;
  double g1(double t) const { return sharp ? std::max(t, 0.0) : t * Phi(t) + phi(t); }
  double g2(double t) const {
    if (sharp) return t > 0 ? 0.5 * t * t : 0.0;
    return 0.5 * ((t * t + 1) * Phi(t) + t * phi(t));
  }
  double g0(double t) const { return sharp ? (t > 0 ? 1.0 : (t < 0 ? 0.0 : 0.5)) : Phi(t); }
};

// Mean of Phi(alpha u + beta v + gamma) over the unit square u, v in [0, 1].
double square_mean(double alpha, double beta, double gamma, const Antiderivatives& F) {
  const double lo = gamma + std::min(alpha, 0.0) + std::min(beta, 0.0);
  const double hi = gamma + std::max(alpha, 0.0) + std::max(beta, 0.0);
  const double far = F.sharp ? 0.0 : 9.0;
  if (lo > far) return 1.0;
  if (hi < -far) return 0.0;
  constexpr double kSmall = 1e-4;
  // One coefficient nearly zero: average over the other axis only, at the
  // mid value of the small one (error of order coefficient squared).
  if (std::abs(beta) < kSmall) std::swap(alpha, beta);
  if (std::abs(alpha) < kSmall) {
    gamma += alpha / 2;
    if (std::abs(beta) < kSmall) return F.g0(gamma + beta / 2);
    return (F.g1(beta + gamma) - F.g1(gamma)) / beta;
  }
  return (F.g2(alpha + beta + gamma) - F.g2(alpha + gamma) - F.g2(beta + gamma) + F.g2(gamma)) /
         (alpha * beta);
}

double sinc(double x) { return x == 0 ? 1.0 : std::sin(kPi * x) / (kPi * x); }

}  // namespace

double edge_profile(double d, double sigma, double angle_deg) {
  if (!(sigma >= 0)) throw std::invalid_argument("edge_profile: sigma must be >= 0");
  const double a = angle_deg * kPi / 180;
  const Antiderivatives F{sigma == 0};
  const double s = sigma == 0 ? 1.0 : sigma;
  const double alpha = std::cos(a) / s, beta = -std::sin(a) / s;
  return square_mean(alpha, beta, d / s - alpha / 2 - beta / 2, F);
}

double edge_profile(double d, const EdgeScene& scene) {
  const double core = edge_profile(d, scene.sigma, scene.angle_deg);
  if (!(scene.tail_weight > 0)) return core;
  return (1 - scene.tail_weight) * core + scene.tail_weight * edge_profile(d, scene.tail_sigma, scene.angle_deg);
}

Bitmap slanted_edge(const EdgeScene& scene) {
  if (scene.width <= 0 || scene.height <= 0) throw std::invalid_argument("slanted_edge: empty picture");
  if (!(scene.tail_weight >= 0 && scene.tail_weight <= 1))
    throw std::invalid_argument("slanted_edge: the tail's share must lie in 0..1");
  const bool across = scene.bright == BrightSide::Top || scene.bright == BrightSide::Bottom;
  // The picture is drawn with the bright side on the right, then turned.
  const int W = across ? scene.height : scene.width;
  const int H = across ? scene.width : scene.height;
  const double a = scene.angle_deg * kPi / 180;
  const double ca = std::cos(a), sa = std::sin(a);
  const double cx = W / 2.0, cy = H / 2.0;
  std::mt19937 gen(scene.seed);
  std::normal_distribution<double> noise(0.0, scene.noise > 0 ? scene.noise : 1.0);
  std::uniform_real_distribution<double> dither(-0.5, 0.5);
  Bitmap out(W, H);
  for (int y = 0; y < H; ++y) {
    uint8_t* row = out.row(y);
    for (int x = 0; x < W; ++x) {
      // Distance of the pixel centre from the edge along the normal.
      const double d = (x + 0.5 - cx) * ca - (y + 0.5 - cy) * sa - scene.offset;
      double v = scene.dark_level + (scene.bright_level - scene.dark_level) * edge_profile(d, scene);
      if (scene.noise > 0) v += noise(gen);
      if (scene.dither) v += dither(gen);
      const auto g = uint8_t(std::clamp(std::nearbyint(v), 0.0, 255.0));
      row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = g;
    }
  }
  switch (scene.bright) {
    case BrightSide::Right: break;
    case BrightSide::Left: MirrorHorizontal(out); break;
    case BrightSide::Top: RotateCounterClockwise(out); break;
    case BrightSide::Bottom: RotateClockwise(out); break;
  }
  return out;
}

double edge_mtf(double f, double sigma, double angle_deg) {
  const double a = angle_deg * kPi / 180;
  return std::exp(-2 * kPi * kPi * sigma * sigma * f * f) *
         std::abs(sinc(f * std::cos(a)) * sinc(f * std::sin(a)));
}

double edge_mtf(double f, const EdgeScene& scene) {
  const double w = scene.tail_weight > 0 ? scene.tail_weight : 0.0;
  auto gauss = [&](double s) { return std::exp(-2 * kPi * kPi * s * s * f * f); };
  const double g = gauss(scene.sigma), t = w > 0 ? gauss(scene.tail_sigma) : 0.0;
  const double a = scene.angle_deg * kPi / 180;
  return ((1 - w) * g + w * t) * std::abs(sinc(f * std::cos(a)) * sinc(f * std::sin(a)));
}

namespace {

// The MTF falls monotonically up to the first zero of sinc(f cos a): a
// product of positive falling factors.
template <class Mtf>
double crossing(double level, double angle_deg, Mtf mtf) {
  double lo = 0, hi = 1 / std::cos(std::abs(angle_deg) * kPi / 180);
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    (mtf(mid) > level ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

}  // namespace

double edge_mtf_crossing(double level, double sigma, double angle_deg) {
  return crossing(level, angle_deg, [&](double f) { return edge_mtf(f, sigma, angle_deg); });
}

double edge_mtf_crossing(double level, const EdgeScene& scene) {
  return crossing(level, scene.angle_deg, [&](double f) { return edge_mtf(f, scene); });
}

double edge_rise_10_90(double sigma, double angle_deg) {
  auto at = [&](double level) {
    double lo = -50 - 10 * sigma, hi = 50 + 10 * sigma;
    for (int i = 0; i < 200; ++i) {
      const double mid = 0.5 * (lo + hi);
      (edge_profile(mid, sigma, angle_deg) < level ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
  };
  return at(0.9) - at(0.1);
}

}  // namespace vorn::testcharts
