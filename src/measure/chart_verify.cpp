/*
 * Verifies a located chart with a chart model and with edge measurements taken from the picture
 * itself. The model maps chart coordinates (units of D, y downwards) through a homography in
 * normalised picture coordinates and one radial term; model_from_four fits it exactly to the four
 * crosses and fit_chart_model refines it over weighted points. find_checker places registration
 * crosses by the strongest 2 x 2 checker response. edge_hit finds where a band-averaged luma
 * profile along an axis ray rises from the square's dark to the paper; edge_distances,
 * measure_square_edges, region_holds_edge, trim_region_to_picture and verify_square all build on
 * it.
 */
#include "measure/chart_verify.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vorn {

namespace {

// Pixels are three bytes in blue, green, red order with Rec. 601 luma weights; x and y are not
// checked, so callers keep them inside the bitmap.
float luma(const Bitmap& b, int x, int y) {
  const uint8_t* p = b.row(y) + 3 * size_t(x);
  return 0.299f * p[2] + 0.587f * p[1] + 0.114f * p[0];
}

// Solves the n x n system a x = b in place (partial pivoting); false when
// singular.
bool solve(std::vector<double>& a, std::vector<double>& b, int n) {
  // a is row-major n x n and is overwritten by the elimination; b receives the solution. A pivot
  // below 1e-15 in absolute value counts as singular.
  for (int c = 0; c < n; ++c) {
    int piv = c;
    for (int r = c + 1; r < n; ++r)
      if (std::abs(a[size_t(r * n + c)]) > std::abs(a[size_t(piv * n + c)])) piv = r;
    if (std::abs(a[size_t(piv * n + c)]) < 1e-15) return false;
    if (piv != c) {
      for (int k = 0; k < n; ++k) std::swap(a[size_t(c * n + k)], a[size_t(piv * n + k)]);
      std::swap(b[size_t(c)], b[size_t(piv)]);
    }
    for (int r = c + 1; r < n; ++r) {
      const double f = a[size_t(r * n + c)] / a[size_t(c * n + c)];
      if (f == 0) continue;
      for (int k = c; k < n; ++k) a[size_t(r * n + k)] -= f * a[size_t(c * n + k)];
      b[size_t(r)] -= f * b[size_t(c)];
    }
  }
  for (int r = n - 1; r >= 0; --r) {
    double s = b[size_t(r)];
    for (int k = r + 1; k < n; ++k) s -= a[size_t(r * n + k)] * b[size_t(k)];
    b[size_t(r)] = s / a[size_t(r * n + r)];
  }
  return true;
}

// The model in normalised picture coordinates ((x - cx) / R).
PointF map_normalised(const std::array<double, 9>& h, double k1, PointF c) {
  // Projective division first, then the radial factor 1 + k1 r^2 on the projected point, so k1 = 0
  // leaves a pure homography.
  const double w = h[6] * c.x + h[7] * c.y + h[8];
  const double u = (h[0] * c.x + h[1] * c.y + h[2]) / w, v = (h[3] * c.x + h[4] * c.y + h[5]) / w;
  const double k = 1 + k1 * (u * u + v * v);
  return {u * k, v * k};
}

}  // namespace

std::array<PointF, 4> chart_cross_coordinates() {
  // Chart units are D: P1.y - P4.y = 2 / 4.1, and times 2.05 gives 1, matching chart_frame. x is
  // scaled by 4.6 / 3.75 as in the cross windows; the order is P1 (left, lower) to P4 (left,
  // upper).
  const double yc = 1 / 4.1, xc = yc * 4.6 / 3.75;
  return {{{-xc, yc}, {xc, yc}, {xc, -yc}, {-xc, -yc}}};
}

// C1 lies 1 / 2.625 below the centre, the offset b of square 8 with ky = 1.
PointF chart_c1_coordinates() { return {0, 1 / 2.625}; }

// The square_layout table for the Position layout divided by D, with f = 1.1 e on squares 12 and
// 13; entry n - 1 is square n.
std::array<PointF, 15> chart_square_coordinates(double kx, double ky, double q) {
  const double a = kx / 2.625, b = ky / 2.625, c = kx / 2.126, d = ky / 2.947, e = kx / 2.625 / q, f = 1.1 * e;
  return {{{-c, -d},
           {0, -b},
           {c, -d},
           {-a, 0},
           {0, 0},
           {a, 0},
           {-c, d},
           {0, b},
           {c, d},
           {-c - e, -d},
           {c + e, -d},
           {-a - f, 0},
           {a + f, 0},
           {-c - e, d},
           {c + e, d}}};
}

PointF ChartModel::map(PointF chart) const {
  const PointF n = map_normalised(h, k1, chart);
  return {cx + R * n.x, cy + R * n.y};
}

// Pixels per chart unit at c: the square root of the Jacobian determinant, by central differences
// with a step of 1e-4 chart units. Near the centre this is about D in pixels.
double ChartModel::scale(PointF c) const {
  const double e = 1e-4;
  const PointF a = map({c.x - e, c.y}), b = map({c.x + e, c.y});
  const PointF p = map({c.x, c.y - e}), q = map({c.x, c.y + e});
  const double jxx = (b.x - a.x) / (2 * e), jyx = (b.y - a.y) / (2 * e);
  const double jxy = (q.x - p.x) / (2 * e), jyy = (q.y - p.y) / (2 * e);
  return std::sqrt(std::abs(jxx * jyy - jxy * jyx));
}

// Offset from the mapped centre of the midpoint between opposite mapped edges of a square of half
// side `half` (chart units), taken along the picture row and column through it. verify_square
// subtracts it so that perspective and distortion do not fail the centre test.
PointF ChartModel::edge_midpoint_offset(PointF chart, double half) const {
  const PointF c = map(chart);
  // Where the mapped line chart + a + t d meets the picture row (x == false)
  // or column through c: a few secant steps from t = -half, +half.
  auto meet = [&](PointF a, PointF d, bool column) {
    auto f = [&](double t) {
      const PointF p = map({a.x + t * d.x, a.y + t * d.y});
      return column ? p.x - c.x : p.y - c.y;
    };
    double t0 = -half, t1 = half, f0 = f(t0), f1 = f(t1);
    // The secant stops after 30 steps, on a residual below 1e-6, or when two values are equal (the
    // step would divide by zero).
    for (int i = 0; i < 30 && std::abs(f1) > 1e-6 && f1 != f0; ++i) {
      const double t2 = t1 - f1 * (t1 - t0) / (f1 - f0);
      t0 = t1, f0 = f1, t1 = t2, f1 = f(t1);
    }
    const PointF p = map({a.x + t1 * d.x, a.y + t1 * d.y});
    return column ? p.y : p.x;
  };
  const double left = meet({chart.x - half, chart.y}, {0, 1}, false);
  const double right = meet({chart.x + half, chart.y}, {0, 1}, false);
  const double top = meet({chart.x, chart.y - half}, {1, 0}, true);
  const double bottom = meet({chart.x, chart.y + half}, {1, 0}, true);
  return {(left + right) / 2 - c.x, (top + bottom) / 2 - c.y};
}

std::optional<ChartModel> model_from_four(const std::array<PointF, 4>& chart, const std::array<PointF, 4>& picture,
                                          int width, int height) {
  ChartModel m;
  // Normalising by the image centre and half-diagonal keeps the system well scaled; R is at least
  // 1 so an empty size cannot divide by zero.
  m.cx = width / 2.0, m.cy = height / 2.0;
  m.R = std::max(1.0, std::hypot(m.cx, m.cy));
  std::vector<double> a(64, 0.0), b(8, 0.0);
  for (int i = 0; i < 4; ++i) {
    const double X = chart[size_t(i)].x, Y = chart[size_t(i)].y;
    const double x = (picture[size_t(i)].x - m.cx) / m.R, y = (picture[size_t(i)].y - m.cy) / m.R;
    double* r0 = &a[size_t(16 * i)];
    double* r1 = r0 + 8;
    // Each correspondence gives two linear rows of x = (h0 X + h1 Y + h2) / (h6 X + h7 Y + 1), and
    // likewise y; with h8 fixed at 1 four points give eight equations.
    const double row0[8] = {X, Y, 1, 0, 0, 0, -x * X, -x * Y};
    const double row1[8] = {0, 0, 0, X, Y, 1, -y * X, -y * Y};
    std::copy(row0, row0 + 8, r0);
    std::copy(row1, row1 + 8, r1);
    b[size_t(2 * i)] = x, b[size_t(2 * i + 1)] = y;
  }
  // Three collinear points make the system singular, and then no model is returned.
  if (!solve(a, b, 8)) return std::nullopt;
  for (int k = 0; k < 8; ++k) m.h[size_t(k)] = b[size_t(k)];
  m.h[8] = 1;
  for (double v : m.h)
    if (!std::isfinite(v)) return std::nullopt;
  return m;
}

// Levenberg-Marquardt over h0..h7 (divided by start.h[8]) and, when radial, k1. The weights w
// scale each point's two residuals and must match chart in size; start supplies cx, cy and R.
// Without radial, p[8] stays 0 and is never varied.
ChartModel fit_chart_model(const ChartModel& start, const std::vector<PointF>& chart, const std::vector<PointF>& picture,
                           const std::vector<double>& w, bool radial) {
  const size_t n = chart.size();
  const int np = radial ? 9 : 8;
  std::array<double, 9> p{};
  for (int k = 0; k < 8; ++k) p[size_t(k)] = start.h[size_t(k)] / start.h[8];
  p[8] = radial ? start.k1 : 0;
  auto residuals = [&](const std::array<double, 9>& q, std::vector<double>& r) {
    const std::array<double, 9> h = {q[0], q[1], q[2], q[3], q[4], q[5], q[6], q[7], 1};
    r.resize(2 * n);
    double s = 0;
    for (size_t i = 0; i < n; ++i) {
      const PointF m = map_normalised(h, q[8], chart[i]);
      r[2 * i] = w[i] * (m.x - (picture[i].x - start.cx) / start.R);
      r[2 * i + 1] = w[i] * (m.y - (picture[i].y - start.cy) / start.R);
      s += r[2 * i] * r[2 * i] + r[2 * i + 1] * r[2 * i + 1];
    }
    return s;
  };
  std::vector<double> r, r2;
  double cost = residuals(p, r), lambda = 1e-3;
  for (int it = 0; it < 50 && std::isfinite(cost); ++it) {
    // Jacobian by central differences.
    std::vector<double> J(2 * n * size_t(np));
    for (int k = 0; k < np; ++k) {
      std::array<double, 9> a = p, b = p;
      // The difference step is relative to the parameter's size, with a floor of 1e-7.
      const double e = 1e-7 * std::max(1.0, std::abs(p[size_t(k)]));
      a[size_t(k)] -= e, b[size_t(k)] += e;
      std::vector<double> ra, rb;
      residuals(a, ra), residuals(b, rb);
      for (size_t i = 0; i < 2 * n; ++i) J[i * size_t(np) + size_t(k)] = (rb[i] - ra[i]) / (2 * e);
    }
    std::vector<double> JtJ(static_cast<size_t>(np * np)), Jtr(static_cast<size_t>(np));
    for (size_t i = 0; i < 2 * n; ++i)
      for (int a = 0; a < np; ++a) {
        // Jtr holds -J^T r, so the solved g is the step to add, not its negative.
        Jtr[size_t(a)] -= J[i * size_t(np) + size_t(a)] * r[i];
        for (int b = 0; b < np; ++b)
          JtJ[size_t(a * np + b)] += J[i * size_t(np) + size_t(a)] * J[i * size_t(np) + size_t(b)];
      }
    bool improved = false;
    // Up to eight damping tries per iteration: an accepted step divides lambda by 10 (down to
    // 1e-9), a rejected or singular one multiplies it by 10. When no try improves the cost, the
    // fit ends.
    for (int tries = 0; tries < 8 && !improved; ++tries) {
      std::vector<double> A = JtJ, g = Jtr;
      for (int a = 0; a < np; ++a) A[size_t(a * np + a)] *= 1 + lambda;
      if (!solve(A, g, np)) {
        lambda *= 10;
        continue;
      }
      std::array<double, 9> q = p;
      for (int a = 0; a < np; ++a) q[size_t(a)] += g[size_t(a)];
      const double c2 = residuals(q, r2);
      if (std::isfinite(c2) && c2 < cost) {
        const double gain = cost - c2;
        p = q, r = r2, cost = c2, lambda = std::max(1e-9, lambda / 10);
        improved = true;
        // A gain below 1e-16 ends the outer loop after this iteration.
        if (gain < 1e-16) it = 1000;
      } else {
        lambda *= 10;
      }
    }
    if (!improved) break;
  }
  ChartModel m = start;
  for (int k = 0; k < 8; ++k) m.h[size_t(k)] = p[size_t(k)];
  m.h[8] = 1;
  m.k1 = radial ? p[8] : 0;
  return m;
}

// ---- Registration crosses ----------------------------------------------------

CheckerFit find_checker(const Bitmap& pic, ChartPoint g, int quad, int reach) {
  // A window that is too small returns the guess with the fit's other fields untouched.
  CheckerFit fit;
  fit.centre = g;
  // The search window is clipped to the picture and widened by quad so each candidate's four boxes
  // fit in it.
  quad = std::max(quad, 2);
  const int x0 = std::max(0, g.x - reach - quad), x1 = std::min(pic.width(), g.x + reach + quad);
  const int y0 = std::max(0, g.y - reach - quad), y1 = std::min(pic.height(), g.y + reach + quad);
  const int w = x1 - x0, h = y1 - y0;
  if (w < 2 * quad || h < 2 * quad) return fit;
  // Integral image of the luma over the window.
  std::vector<double> I(size_t(w + 1) * size_t(h + 1), 0.0);
  auto at = [&](int x, int y) -> double& { return I[size_t(y) * size_t(w + 1) + size_t(x)]; };
  for (int y = 0; y < h; ++y) {
    double row = 0;
    for (int x = 0; x < w; ++x) {
      row += luma(pic, x0 + x, y0 + y);
      at(x + 1, y + 1) = at(x + 1, y) + row;
    }
  }
  // Sum over [xa, xb) x [ya, yb) in window coordinates.
  auto box = [&](int xa, int ya, int xb, int yb) { return at(xb, yb) - at(xa, yb) - at(xb, ya) + at(xa, ya); };
  double best = -1e300;
  ChartPoint bc = g;
  double q[4] = {0, 0, 0, 0};
  // Candidates run over +-reach around the guess, kept quad inside the window.
  for (int y = std::max(quad, g.y - reach - y0); y <= std::min(h - quad, g.y + reach - y0); ++y)
    for (int x = std::max(quad, g.x - reach - x0); x <= std::min(w - quad, g.x + reach - x0); ++x) {
      const double tl = box(x - quad, y - quad, x, y), tr = box(x, y - quad, x + quad, y);
      const double bl = box(x - quad, y, x, y + quad), br = box(x, y, x + quad, y + quad);
      // Light top-left and bottom-right minus dark top-right and bottom-left, so the polarity is
      // fixed.
      const double r = tl + br - tr - bl;
      // Ties: the one nearest the guess.
      if (r > best || (r == best && std::hypot(x + x0 - g.x, y + y0 - g.y) < std::hypot(bc.x - g.x, bc.y - g.y))) {
        best = r, bc = {x + x0, y + y0};
        q[0] = tl, q[1] = tr, q[2] = br, q[3] = bl;
      }
    }
  // No candidate was tried (the window held no full set of boxes).
  if (best == -1e300) return fit;
  const double a = double(quad) * quad;
  const double tl = q[0] / a, tr = q[1] / a, br = q[2] / a, bl = q[3] / a;
  fit.centre = bc;
  fit.light = (tl + br) / 2, fit.dark = (tr + bl) / 2;
  fit.contrast = fit.light + fit.dark > 0 ? (fit.light - fit.dark) / (fit.light + fit.dark) : 0;
  // Example: quadrant means tl 200, br 180, tr 40, bl 60 give light 190, dark 50 and contrast 140
  // / 240 = 0.58. The dimmer light quadrant exceeds the brighter dark one by 120, at least 0.25 x
  // 140 = 35, so it is a checker.
  fit.checker = fit.contrast >= 0.08 && std::min(tl, br) - std::max(tr, bl) >= 0.25 * (fit.light - fit.dark);
  return fit;
}

// ---- Square edges --------------------------------------------------------------

EdgeHit edge_hit(const Bitmap& pic, PointF from, int dx, int dy, double in0, double in1, double out0, double out1,
                 int band) {
  // Distances are pixels along the axis step (dx, dy) from `from`: [in0, in1] lies in the square's
  // dark and [out0, out1] on the paper. A hit without distance means no edge; cut says the ray ran
  // out of the picture first.
  EdgeHit hit;
  const int W = pic.width(), H = pic.height();
  const int r_lo = std::max(0, int(std::floor(in0))), r_hi = int(std::ceil(out1));
  // Fewer than about four samples give no profile worth measuring.
  if (r_hi <= r_lo + 3) return hit;
  // Profile: sample r averaged over the band across the ray; NaN outside.
  std::vector<double> prof(size_t(r_hi + 1), std::nan(""));
  const int px = -dy, py = dx;  // across the ray
  int last = -1;
  for (int r = r_lo; r <= r_hi; ++r) {
    double s = 0;
    int n = 0;
    for (int k = -band; k <= band; ++k) {
      const int x = int(std::lround(from.x + r * dx + k * px)), y = int(std::lround(from.y + r * dy + k * py));
      if (x < 0 || y < 0 || x >= W || y >= H) continue;
      s += luma(pic, x, y), ++n;
    }
    // Once at most `band` of the 2 band + 1 samples lie in the picture, the profile ends; samples
    // beyond `last` stay NaN.
    if (n * 2 <= 2 * band) break;  // more than half the band outside: the ray has left the picture
    prof[size_t(r)] = s / n;
    last = r;
  }
  hit.cut = last < r_hi;
  // The profile must reach at least two samples past the dark zone.
  if (last < int(std::ceil(in1)) + 2) return hit;
  // Paper zone inside the picture: as given, or moved inwards to end where
  // the picture ends (a square near the border), keeping clear of the dark.
  const double span = out1 - out0;
  // Example: in1 8, out0 13, out1 15.5, last 14 give o1 14 and o0 = min(13, 11.5) = 11.5, not
  // below 10.5, the point halfway from the dark; o1 - o0 = 2.5 is enough.
  double o1 = std::min(out1, double(last)), o0 = std::min(out0, o1 - span);
  o0 = std::max(o0, in1 + 0.5 * (out0 - in1));
  if (o1 - o0 < 2) return hit;
  // Mean of the darkest or lightest fifth (at least one sample), which resists a stray mark in the
  // zone; NaN when the zone holds no samples.
  auto extreme_mean = [&](double a, double b, bool low) {
    std::vector<double> v;
    for (int r = int(std::ceil(a)); r <= int(std::floor(b)); ++r)
      if (r >= 0 && r <= last) v.push_back(prof[size_t(r)]);
    if (v.empty()) return std::nan("");
    std::sort(v.begin(), v.end());
    const size_t k = std::max<size_t>(1, v.size() / 5);
    double s = 0;
    for (size_t i = 0; i < k; ++i) s += low ? v[i] : v[v.size() - 1 - i];
    return s / double(k);
  };
  const double dark = extreme_mean(in0, in1, true);
  const int start = int(std::ceil(in1));
  // Where the profile first rises to a level, from `start` outwards.
  auto rise = [&](double level) -> double {
    // The rise must happen before the paper zone begins; the crossing is linearly interpolated
    // between neighbouring samples.
    for (int r = start + 1; r <= int(std::floor(out0)) && r <= last; ++r)
      if (prof[size_t(r)] >= level) {
        const double a = prof[size_t(r - 1)], b = prof[size_t(r)];
        return r - 1 + (level - a) / (b - a);
      }
    return std::nan("");
  };
  // The edge at the paper's level over [a, b]; the paper must lie clear of
  // the edge's rise (twice its width beyond it), else the level seen there
  // is the rise itself (an edge at the picture's border).
  auto measure = [&](double a, double b, double clear) {
    EdgeHit h;
    h.cut = hit.cut;
    const double light = extreme_mean(a, b, false);
    // The edge needs light - dark of at least kMinEdgeContrast times the paper's level.
    if (!std::isfinite(dark) || !std::isfinite(light) || light - dark < kMinEdgeContrast * light) return h;
    const double mid = (dark + light) / 2;
    // A profile already bright at the end of the dark zone has no rise to locate.
    if (prof[size_t(start)] >= mid) return h;
    const double at = rise(mid);
    if (std::isnan(at)) return h;
    const double q1 = rise(dark + 0.25 * (light - dark)), q3 = rise(dark + 0.75 * (light - dark));
    // The 25 % to 75 % rise distance; 0 when either level is not reached.
    h.width = std::isnan(q1) || std::isnan(q3) ? 0 : std::max(0.0, q3 - q1);
    if (clear > 0 && a < at + clear * h.width + 2) return h;
    h.distance = at;
    return h;
  };
  // The paper zone as given lies clear of any edge the ray may find; one
  // moved in from the border must be checked, and where the rise reaches
  // into it, the paper is looked for just beyond the rise.
  const double clear = o0 < out0 - 0.5 ? 2 : 0;
  const bool cut = hit.cut;
  hit = measure(o0, o1, clear);
  // Fallback: locate the rise roughly without clearance, then take the paper from two widths plus
  // two pixels beyond it, with a clearance of 1.5 widths.
  if (!hit.distance && clear > 0) {
    const EdgeHit rough = measure(o0, o1, 0);
    const double a = rough.distance ? *rough.distance + 2 * rough.width + 2 : o1;
    if (o1 - a >= 2) hit = measure(a, o1, 1.5);
  }
  // measure replaced hit, so cut is restored from the profile.
  hit.cut = cut;
  return hit;
}

std::optional<double> edge_distance(const Bitmap& pic, PointF from, int dx, int dy, double in0, double in1,
                                    double out0, double out1, int band) {
  return edge_hit(pic, from, dx, dy, in0, in1, out0, out1, band).distance;
}

namespace {

// Zones of an edge ray in half sides: the square's dark, the paper.
constexpr double kInside0 = 0.55, kInside1 = 0.8, kPaper0 = 1.3, kPaper1 = 1.55;
// How far inside a region cut by the picture's border its edge must lie.
constexpr double kBorderMargin = 3;
constexpr int kDirs[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};  // top, bottom, left, right
const char* const kSideNames[4] = {"top", "bottom", "left", "right"};

// Edge distances along the four rays through c (NaN where not found).
std::array<double, 4> edge_distances(const Bitmap& pic, PointF c, double half, int band) {
  std::array<double, 4> d;
  for (int s = 0; s < 4; ++s) {
    const auto e = edge_distance(pic, c, kDirs[s][0], kDirs[s][1], kInside0 * half, kInside1 * half,
                                 kPaper0 * half, kPaper1 * half, band);
    d[size_t(s)] = e ? *e : std::nan("");
  }
  return d;
}

// The text is cut to 159 characters; arguments the format does not use are ignored.
std::string fmt(const char* f, double a, double b = 0, double c = 0) {
  char buf[160];
  std::snprintf(buf, sizeof buf, f, a, b, c);
  return buf;
}

}  // namespace

// The window of +-1.3 half is clipped to the picture and must keep at least r pixels each way.
std::optional<ChartPoint> dark_centroid(const Bitmap& pic, ChartPoint guess, double half) {
  const int r = int(std::ceil(1.3 * half));
  const int x0 = std::max(0, guess.x - r), x1 = std::min(pic.width() - 1, guess.x + r);
  const int y0 = std::max(0, guess.y - r), y1 = std::min(pic.height() - 1, guess.y + r);
  if (x1 - x0 < r || y1 - y0 < r) return std::nullopt;
  // Levels from a sparse sample, then the centroid of the dark pixels.
  const int step = std::max(1, int(half / 40));
  std::vector<float> v;
  for (int y = y0; y <= y1; y += step)
    for (int x = x0; x <= x1; x += step) v.push_back(luma(pic, x, y));
  std::sort(v.begin(), v.end());
  const float dark = v[v.size() / 10], light = v[v.size() * 9 / 10];
  if (light - dark < kMinEdgeContrast * light) return std::nullopt;
  const float mid = (dark + light) / 2;
  double sx = 0, sy = 0, n = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (luma(pic, x, y) < mid) sx += x, sy += y, ++n;
  // At least a quarter of the square's area (2 half)^2 must be dark; with half 40 that is 1600
  // pixels.
  if (n < half * half) return std::nullopt;
  return ChartPoint{int(std::lround(sx / n)), int(std::lround(sy / n))};
}

// An edge not found stays 0, as the other square-edge tables mark it; found ones are rounded to
// whole pixels.
SquareEdges measure_square_edges(const Bitmap& pic, ChartPoint c, double half, int band) {
  const std::array<double, 4> d = edge_distances(pic, {double(c.x), double(c.y)}, half, band);
  SquareEdges e;
  e.top = {c.x, std::isnan(d[0]) ? 0 : int(std::lround(c.y - d[0]))};
  e.bottom = {c.x, std::isnan(d[1]) ? 0 : int(std::lround(c.y + d[1]))};
  e.left = {std::isnan(d[2]) ? 0 : int(std::lround(c.x - d[2])), c.y};
  e.right = {std::isnan(d[3]) ? 0 : int(std::lround(c.x + d[3])), c.y};
  return e;
}

// The edge is sought from the region's middle, then its low end, then its high end. Each must lie
// within the region's depth with `need` pixels of room on both sides, or max(3, edge width) on a
// side at the picture's border.
bool region_holds_edge(const Bitmap& pic, ChartPoint centre, int s, const ChartRect& r, double half, int band,
                       std::string* why, int* cut_end) {
  if (cut_end) *cut_end = 0;
  const PointF c{double(centre.x), double(centre.y)};
  const bool vertical = s >= 2;  // left and right regions run along y
  const double lo = vertical ? std::min(r.y1, r.y2) : std::min(r.x1, r.x2);
  const double hi = vertical ? std::max(r.y1, r.y2) : std::max(r.x1, r.x2);
  const double in_lo = vertical ? std::min(r.x1, r.x2) : std::min(r.y1, r.y2);
  const double in_hi = vertical ? std::max(r.x1, r.x2) : std::max(r.y1, r.y2);
  // 20 % of the half depth, at least 2: a depth of 16 gives max(2, 1.6) = 2.
  const double need = std::max(2.0, 0.2 * (in_hi - in_lo) / 2);
  // A side cut by the picture's border keeps what the picture has.
  const double edge_hi = vertical ? pic.width() - 1 : pic.height() - 1;
  const double need_lo = need, need_hi = need;
  for (int end : {0, -1, 1}) {
    const double t = end < 0 ? lo : end > 0 ? hi : (lo + hi) / 2;
    const PointF from = vertical ? PointF{c.x, t} : PointF{t, c.y};
    const EdgeHit hit = edge_hit(pic, from, kDirs[s][0], kDirs[s][1], kInside0 * half, kInside1 * half,
                                 kPaper0 * half, kPaper1 * half, band);
    const double pos = !hit.distance ? std::nan("")
                                     : (vertical ? from.x + kDirs[s][0] * *hit.distance
                                                 : from.y + kDirs[s][1] * *hit.distance);
    // At the border the edge's own width decides how near it may lie.
    const double border = std::max(kBorderMargin, hit.width);
    // A NaN position makes both rooms NaN; the isnan test below catches it.
    const double lo_room = pos - in_lo - (in_lo <= 0 ? border : need_lo);
    const double hi_room = in_hi - pos - (in_hi >= edge_hi ? border : need_hi);
    if (std::isnan(pos) || lo_room < 0 || hi_room < 0) {
      // cut_end names the failing end (-1 low, 1 high) only when that ray ran out of the picture;
      // otherwise it stays 0.
      if (cut_end && hit.cut) *cut_end = end;
      if (why) {
        const double ex = vertical ? (std::isnan(pos) ? from.x : pos) : t;
        const double ey = vertical ? t : (std::isnan(pos) ? from.y : pos);
        *why = std::string("region ") + std::to_string(s) + " (" + kSideNames[s] + ") " +
               (std::isnan(pos) ? fmt(hit.cut ? "finds no edge at (%.0f, %.0f) before the picture's border"
                                              : "finds no edge at (%.0f, %.0f)",
                                      ex, ey)
                                : fmt("holds its edge at (%.0f, %.0f) only %.1f pixels inside", ex, ey,
                                      std::min(pos - in_lo, in_hi - pos)));
      }
      return false;
    }
  }
  return true;
}

bool trim_region_to_picture(const Bitmap& pic, ChartPoint centre, int side, ChartRect& region, double half,
                            int band) {
  const bool vertical = side >= 2;
  // a and b refer to the region's lower and upper coordinates along its length, so the region
  // itself is shortened.
  int32_t& a = vertical ? (region.y1 < region.y2 ? region.y1 : region.y2) : (region.x1 < region.x2 ? region.x1 : region.x2);
  int32_t& b = vertical ? (region.y1 < region.y2 ? region.y2 : region.y1) : (region.x1 < region.x2 ? region.x2 : region.x1);
  // Each round cuts a tenth of the original length from the end cut by the border, never below
  // half of it. The region stays shortened even when false is returned.
  const int step = std::max(1, (b - a) / 10), shortest = (b - a) / 2;
  for (int round = 0; round < 6; ++round) {
    int end = 0;
    if (region_holds_edge(pic, centre, side, region, half, band, nullptr, &end)) return true;
    // A failure not caused by the border cannot be fixed by shortening.
    if (end == 0) return false;
    (end < 0 ? a : b) += end < 0 ? step : -step;
    if (b - a < shortest) return false;
  }
  return region_holds_edge(pic, centre, side, region, half, band, nullptr, nullptr);
}

// The tests run in order (edge, centre, shape, region) and the first failure is returned; measured
// is filled in any case. offset is the expected edge midpoint offset and is subtracted from the
// measured centre.
SquareVerdict verify_square(const Bitmap& pic, ChartPoint centre, const std::array<ChartRect, 4>& regions, double half,
                            int band, PointF offset) {
  SquareVerdict v;
  const PointF c{double(centre.x), double(centre.y)};
  const std::array<double, 4> d = edge_distances(pic, c, half, band);
  v.measured = measure_square_edges(pic, centre, half, band);
  auto fail = [&](const char* test, const std::string& detail) {
    v.ok = false;
    v.test = test;
    v.detail = detail;
    return v;
  };
  for (int s = 0; s < 4; ++s)
    if (std::isnan(d[size_t(s)]))
      return fail("edge test", std::string("no ") + kSideNames[s] + " edge " +
                                   fmt("%.0f..%.0f pixels from (%.0f", kInside1 * half, kPaper0 * half, c.x) +
                                   fmt(", %.0f)", c.y));
  const double mx = c.x + (d[3] - d[2]) / 2 - offset.x, my = c.y + (d[1] - d[0]) / 2 - offset.y;
  if (std::hypot(mx - c.x, my - c.y) > kCentreTolerance)
    return fail("centre test", fmt("its edges are centred on (%.1f, %.1f), %.1f pixels away", mx, my,
                                   std::hypot(mx - c.x, my - c.y)));
  const double w = d[2] + d[3], h = d[0] + d[1];
  // Width and height may differ by at most 15 % of the larger: 80 by 90 differs by 10, within
  // 13.5.
  if (std::abs(w - h) > 0.15 * std::max(w, h))
    return fail("shape test", fmt("%.0f pixels wide and %.0f high", w, h));
  for (int side = 0; side < 4; ++side) {
    std::string why;
    if (!region_holds_edge(pic, centre, side, regions[size_t(side)], half, band, &why))
      return fail("region test", why);
  }
  return v;
}

}  // namespace vorn
