#include "measure/esfr_model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace vorn {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kMinSigma = 0.05, kMaxSigma = 64;  // pixels
constexpr int kMaxIterations = 80;
// A second component is kept when it lowers the chi-square by more than
// this (two more parameters; about p = 0.001 for pure noise).
constexpr double kSecondComponentGain = 14;
// The residuals must match the noise: reduced chi-square at most
// 1 + kChi2Sigmas * sqrt(2 / n) over n samples.
constexpr double kChi2Sigmas = 3;
// The noise is never taken below the spread of 8-bit rounding.
constexpr double kMinNoise = 0.3;
// Near the edge: within this many rises (at least kMinCoreHalfWidth pixels).
constexpr double kCoreRises = 3, kMinCoreHalfWidth = 4;
// The core's shape score (chi-square, one degree of freedom) above which
// the model is refused: p = 0.014 under the model, where refusing costs
// only the measured curve's larger noise.
constexpr double kShapeScore = 6;
// Residuals are tested in groups this wide (pixels).
constexpr double kGroupWidth = 1.0;
// Pooling of far bins for the fit: bins within kKeepRises rises (at least
// kMinKeep pixels) of the edge are fitted one by one.
constexpr double kMinKeep = 2, kKeepRises = 1.5, kPoolGrowth = 0.25, kMaxPoolWidth = 16;

double Phi(double t) { return 0.5 * std::erfc(-t / std::numbers::sqrt2); }
double phi(double t) { return std::exp(-0.5 * t * t) / std::sqrt(2 * kPi); }
double sinc(double x) { return x == 0 ? 1.0 : std::sin(kPi * x) / (kPi * x); }

// A Gaussian step of width sigma through the aperture (two boxes, widths
// c >= s along the normal): its value at x, its slope, and its derivative
// by sigma (sigma times the second derivative by x: the heat equation).
struct Step {
  double v = 0, dx = 0, ds = 0;
};

Step step(double x, double sigma, double c, double s) {
  const double h1 = c / 2, h2 = s / 2, far = 9 * sigma + h1 + h2;
  if (x > far) return {1, 0, 0};
  if (x < -far) return {0, 0, 0};
  const double is = 1 / sigma;
  auto g1 = [](double t) { return t * Phi(t) + phi(t); };
  if (s < 1e-3) {  // one box
    const double t1 = (x + h1) * is, t0 = (x - h1) * is;
    return {sigma * (g1(t1) - g1(t0)) / c, (Phi(t1) - Phi(t0)) / c, (phi(t1) - phi(t0)) / c};
  }
  const double t[4] = {(x + h1 + h2) * is, (x + h1 - h2) * is, (x - h1 + h2) * is, (x - h1 - h2) * is};
  const double sign[4] = {1, -1, -1, 1};
  double v = 0, dx = 0, d2 = 0;
  for (int k = 0; k < 4; ++k) {
    const double P = Phi(t[k]), p = phi(t[k]);
    v += sign[k] * 0.5 * ((t[k] * t[k] + 1) * P + t[k] * p);
    dx += sign[k] * (t[k] * P + p);
    d2 += sign[k] * P;
  }
  const double cs = c * s;
  return {sigma * sigma * v / cs, sigma * dx / cs, sigma * d2 / cs};
}

// Parameters: dark, amp1, shift, sigma1 [, amp2, sigma2].
using Params = std::array<double, 6>;

struct Fit {
  const std::vector<EsfrModelSample>& samples;
  double c, s;
  int n;         // 4 or 6 parameters
  double done;   // a step that lowers the sum of squares by less than this ends the fit

  // A bin's mean: the step at the samples' mean distance, plus half its
  // curvature times their spread.
  static double at(const Step& a, double sigma, double spread) { return a.v + 0.5 * spread * a.ds / sigma; }
  // The model at sample `q` and its slopes by the parameters into `j` (the
  // spread's small share is left out of the slopes).
  double row(const Params& p, const EsfrModelSample& q, double j[6]) const {
    const Step a = step(q.u - p[2], p[3], c, s);
    j[0] = 1, j[1] = at(a, p[3], q.spread), j[2] = -p[1] * a.dx, j[3] = p[1] * a.ds, j[4] = j[5] = 0;
    double m = p[0] + p[1] * j[1];
    if (n == 6) {
      const Step b = step(q.u - p[2], p[5], c, s);
      j[2] -= p[4] * b.dx, j[4] = at(b, p[5], q.spread), j[5] = p[4] * b.ds;
      m += p[4] * j[4];
    }
    return m;
  }
  // One pass over the samples: the weighted sum of squares at `p` and the
  // normal equations of the step from there.
  struct Normal {
    double cost = 0, JTJ[6][6] = {}, JTr[6] = {};
  };
  Normal evaluate(const Params& p) const {
    Normal e;
    for (const auto& q : samples) {
      double j[6];
      const double m = row(p, q, j);
      const double r = q.value - m, w = q.count;
      e.cost += w * r * r;
      for (int i = 0; i < n; ++i) {
        e.JTr[i] += w * j[i] * r;
        for (int k = 0; k <= i; ++k) e.JTJ[i][k] += w * j[i] * j[k];
      }
    }
    for (int i = 0; i < n; ++i)
      for (int k = i + 1; k < n; ++k) e.JTJ[i][k] = e.JTJ[k][i];
    return e;
  }
  // Levenberg-Marquardt from `p`; returns the weighted sum of squares.
  double run(Params& p) const {
    Normal current = evaluate(p);
    double lambda = 1e-3;
    for (int it = 0; it < kMaxIterations; ++it) {
      bool improved = false;
      for (int tries = 0; tries < 12 && !improved; ++tries) {
        double A[6][7];
        for (int i = 0; i < n; ++i) {
          for (int k = 0; k < n; ++k)
            A[i][k] = current.JTJ[i][k] + (i == k ? lambda * std::max(current.JTJ[i][i], 1e-12) : 0);
          A[i][n] = current.JTr[i];
        }
        if (!solve(A)) {
          lambda *= 10;
          continue;
        }
        Params q = p;
        for (int i = 0; i < n; ++i) q[size_t(i)] += A[i][n];
        q[3] = std::clamp(q[3], kMinSigma, kMaxSigma);
        if (n == 6) q[5] = std::clamp(q[5], kMinSigma, kMaxSigma);
        Normal next = evaluate(q);
        if (next.cost < current.cost) {
          const double gain = current.cost - next.cost;
          p = q, improved = true, lambda = std::max(lambda / 5, 1e-12);
          current = next;
          if (gain < done) return current.cost;
        } else {
          lambda *= 8;
        }
      }
      if (!improved) break;
    }
    return current.cost;
  }
  // Score test of the core's shape: the residuals' projection on a change of
  // the core's kurtosis (a Gram-Charlier term, -phi(z) He3(z) in the ESF,
  // the aperture taken as a Gaussian of the same variance), less what the
  // fitted parameters can take up, in units of its noise, squared. A line
  // spread flatter than a Gaussian (a defocus disc, a triangle) or more
  // peaked shows here long before the chi-square sees it; under the model
  // the score is chi-square with one degree of freedom.
  double shape_score(const Params& p, double var) const {
    const double se = std::sqrt(p[3] * p[3] + (c * c + s * s) / 12);
    double JTJ[6][7] = {}, JTv[6] = {}, vv = 0, rv = 0;
    for (const auto& q : samples) {
      double j[6];
      const double m = row(p, q, j);
      const double z = (q.u - p[2]) / se, v = -p[1] * phi(z) * (z * z * z - 3 * z);
      const double r = q.value - m, w = q.count;
      vv += w * v * v, rv += w * r * v;
      for (int i = 0; i < n; ++i) {
        JTv[i] += w * j[i] * v;
        for (int k = 0; k < n; ++k) JTJ[i][k] += w * j[i] * j[k];
      }
    }
    for (int i = 0; i < n; ++i) JTJ[i][n] = JTv[i];
    if (!solve(JTJ)) return 0;
    double taken = 0;
    for (int i = 0; i < n; ++i) taken += JTv[i] * JTJ[i][n];
    const double free = vv - taken;
    return free > 1e-12 * vv ? rv * rv / (var * free) : 0;
  }
  // Gauss-Jordan with partial pivoting on the n x (n + 1) system; the
  // solution lands in the last column.
  bool solve(double A[6][7]) const {
    for (int col = 0; col < n; ++col) {
      int piv = col;
      for (int r = col + 1; r < n; ++r)
        if (std::abs(A[r][col]) > std::abs(A[piv][col])) piv = r;
      if (!(std::abs(A[piv][col]) > 1e-300)) return false;
      if (piv != col)
        for (int k = 0; k <= n; ++k) std::swap(A[piv][k], A[col][k]);
      for (int r = 0; r < n; ++r) {
        if (r == col) continue;
        const double f = A[r][col] / A[col][col];
        for (int k = col; k <= n; ++k) A[r][k] -= f * A[col][k];
      }
    }
    for (int r = 0; r < n; ++r) A[r][n] /= A[r][r];
    return true;
  }
};

// Far from the edge the profile is smooth: bins there are pooled into
// groups that widen with the distance beyond `keep` pixels (by
// kPoolGrowth per pixel, up to kMaxPoolWidth), each group one sample with
// its bins' mean distance, spread and value. The fit then costs little more
// on a wide region than on a narrow one.
std::vector<EsfrModelSample> pooled(const std::vector<EsfrModelSample>& in, double keep) {
  std::vector<EsfrModelSample> out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size();) {
    const double beyond = std::abs(in[i].u) - keep;
    if (beyond <= 0) {
      out.push_back(in[i++]);
      continue;
    }
    const double width = std::min(kMaxPoolWidth, kPoolGrowth * beyond);
    double n = 0, su = 0, suu = 0, sv = 0, ss = 0;
    size_t j = i;
    do {
      const EsfrModelSample& q = in[j];
      n += q.count, su += q.count * q.u, suu += q.count * q.u * q.u, sv += q.count * q.value, ss += q.count * q.spread;
      ++j;
    } while (j < in.size() && in[j].u - in[i].u < width && std::abs(in[j].u) > keep);
    const double mean = su / n;
    out.push_back({mean, std::max(0.0, ss / n + suu / n - mean * mean), sv / n, int(n)});
    i = j;
  }
  return out;
}

}  // namespace

double EsfrModel::esf(double u) const {
  double m = dark + amp1 * step(u - shift, sigma1, aperture_cos, aperture_sin).v;
  if (components == 2) m += amp2 * step(u - shift, sigma2, aperture_cos, aperture_sin).v;
  return m;
}

double EsfrModel::mtf(double f) const {
  const double g = 2 * kPi * kPi * f * f;
  double blur = amp1 * std::exp(-g * sigma1 * sigma1);
  if (components == 2) blur += amp2 * std::exp(-g * sigma2 * sigma2);
  return blur / (amp1 + (components == 2 ? amp2 : 0.0)) * std::abs(sinc(f * aperture_cos) * sinc(f * aperture_sin));
}

std::optional<EsfrModel> fit_esfr_model(const std::vector<EsfrModelSample>& bins, double noise,
                                        double tilt_rad, double rise, double dark, double bright) {
  if (!(noise >= 0) || !std::isfinite(rise) || !(bright > dark) || bins.size() < 16) return std::nullopt;
  const double core = std::max(kMinCoreHalfWidth, kCoreRises * rise);
  const std::vector<EsfrModelSample> samples = pooled(bins, std::max(kMinKeep, kKeepRises * rise));
  const double var = std::pow(std::max(noise, kMinNoise), 2);
  const double done = 1e-2 * var;  // a hundredth of the chi-square
  const double c = std::max(std::abs(std::cos(tilt_rad)), std::abs(std::sin(tilt_rad)));
  const double s = std::min(std::abs(std::cos(tilt_rad)), std::abs(std::sin(tilt_rad)));
  // Start: the step and a Gaussian whose rise, with the aperture's, is the
  // measured one (10-90 % of a Gaussian is 2.563 sigma).
  const double g = rise / 2.5631;
  const double sigma0 = std::clamp(std::sqrt(std::max(0.0, g * g - (c * c + s * s) / 12)), 0.2, kMaxSigma);

  Fit one{samples, c, s, 4, done};
  Params p1 = {dark, bright - dark, 0, sigma0, 0, 0};
  const double cost1 = one.run(p1);

  // The second component starts as a wider share of 8 % of the step;
  // the fit moves it as far out as the profile asks.
  Fit two{samples, c, s, 6, done};
  Params best2 = {p1[0], 0.92 * p1[1], p1[2], 0.9 * p1[3], 0.08 * p1[1], 5 * p1[3] + 1};
  double cost2 = two.run(best2);
  if (!(best2[1] > 0 && best2[4] > 0)) cost2 = cost1;
  EsfrModel m;
  m.aperture_cos = c, m.aperture_sin = s;
  if ((cost1 - cost2) / var > kSecondComponentGain && std::abs(best2[5] / best2[3] - 1) > 0.1) {
    m.components = 2;
    m.dark = best2[0], m.amp1 = best2[1], m.shift = best2[2], m.sigma1 = best2[3], m.amp2 = best2[4],
    m.sigma2 = best2[5];
  } else {
    m.dark = p1[0], m.amp1 = p1[1], m.shift = p1[2], m.sigma1 = p1[3];
  }
  if (!(m.amp1 > 0)) return std::nullopt;
  // Judge the residuals near the edge and everywhere, summed over groups of
  // kGroupWidth pixels: a misfit of the shape is smooth over such a group
  // while the noise averages down, so the test finds a smaller misfit than
  // one on single bins would.
  const Fit& chosen = m.components == 2 ? two : one;
  const Params& p = m.components == 2 ? best2 : p1;
  struct Groups {
    double chi = 0, sum = 0, weight = 0, start = 0;
    int n = 0;
    void add(double u, double r, int count) {
      if (weight > 0 && u - start >= kGroupWidth) close();
      if (weight == 0) start = u;
      sum += count * r, weight += count;
    }
    void close() {
      if (weight > 0) chi += sum * sum / weight, ++n;
      sum = weight = 0;
    }
  } near, all;
  for (const auto& q : samples) {
    double slopes[6];
    const double r = q.value - chosen.row(p, q, slopes);
    all.add(q.u, r, q.count);
    if (std::abs(q.u - m.shift) <= core) near.add(q.u, r, q.count);
  }
  near.close(), all.close();
  const int params = m.components == 2 ? 6 : 4;
  if (near.n < 4 || all.n <= 2 * params) return std::nullopt;
  m.shape_score = chosen.shape_score(p, var);
  if (m.shape_score > kShapeScore) return std::nullopt;
  m.chi2_core = near.chi / var / near.n;
  m.chi2_all = all.chi / var / (all.n - params);
  if (m.chi2_core > 1 + kChi2Sigmas * std::sqrt(2.0 / near.n) ||
      m.chi2_all > 1 + kChi2Sigmas * std::sqrt(2.0 / (all.n - params)))
    return std::nullopt;
  return m;
}

}  // namespace vorn
