#include "measure/esfr.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>
#include <numbers>
#include <optional>

#include "base/errors.h"
#include "measure/esfr_model.h"
#include "measure/noise.h"
#include "measure/real_fft.h"

namespace vorn {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kOversampling = 4;
constexpr double kBin = 1.0 / kOversampling;  // bin width along the normal, pixels
constexpr int kMinSide = 8;                    // smallest region side, pixels
constexpr double kMaxCentroidHalfWidth = 32;   // centroid window, pixels
constexpr double kMinCentroidHalfWidth = 4;
constexpr int kCentroidPasses = 3;
constexpr int kMinHalfWidthBins = 2 * kOversampling;  // edge at least 2 pixels from the border
constexpr double kMaxCorrection = 10;
// The ESF should reach this far on both sides of the edge (pixels, and
// 10-90 % rises), else the region is narrow.
constexpr double kMinWindowHalfWidth = 4;
constexpr double kWindowRises = 3;
// Smoothing of the far ESF: the core left alone (pixels, and rises), the
// growth of the smoothing's half-width per pixel beyond it, its largest
// half-width (pixels).
constexpr double kMinCoreHalfWidth = 2;
constexpr double kCoreRises = 1.25;
constexpr double kSmoothingGrowth = 1.0;
constexpr double kMaxSmoothingHalfWidth = 16;
constexpr int kCurvePoints = 100;           // curve steps up to kEsfrMaxFrequency
constexpr int kMinFftLength = 1024;

[[noreturn]] void refuse(const std::string& why) { throw CommandError("e-SFR: " + why); }

// The region turned grey in the edge's frame: `lines` lines along the edge,
// `samples` samples across it, dark side first.
struct EdgeFrame {
  int lines = 0, samples = 0;
  std::vector<uint8_t> v;  // grey levels
  EsfrBrightSide side = EsfrBrightSide::Right;
  bool clipped = false;
  const uint8_t* line(int l) const { return v.data() + size_t(l) * size_t(samples); }
};

// ---- Counting the edges of a region ------------------------------------------

// A chain of strong extremes of the first difference, one sign, from line
// to line: one edge. Its points are fitted by a straight line so that a gap
// (lines where noise hid the edge) is bridged where the edge would lie.
struct Track {
  int sign = 0;
  std::vector<std::pair<int, double>> points;  // (line, position along it)
  double a = 0, b = 0, rms = 0;                 // position = a + b line, spread about it
  int last() const { return points.back().first; }
  void fit() {
    const double n = double(points.size());
    double sl = 0, sp = 0, sll = 0, slp = 0;
    for (const auto& [l, p] : points) sl += l, sp += p, sll += double(l) * l, slp += l * p;
    const double d = n * sll - sl * sl;
    b = d > 0 ? (n * slp - sl * sp) / d : 0;
    a = (sp - b * sl) / n;
    double ss = 0;
    for (const auto& [l, p] : points) ss += (p - a - b * l) * (p - a - b * l);
    rms = std::sqrt(ss / n);
  }
  // Whether an extreme on `line` at `pos` continues the edge.
  bool accepts(int line, double pos) const {
    const int gap = line - last();
    if (gap < 1) return false;
    if (points.size() >= 4) return gap <= 64 && std::abs(pos - (a + b * line)) <= 2.0 + 2 * rms + 0.02 * gap;
    return gap <= 3 && std::abs(pos - points.back().second) <= 1.5 * gap + 1;
  }
  // Typical distance of another track's points from this one's line.
  double distance(const Track& o) const {
    std::vector<double> d;
    for (const auto& [l, p] : o.points) d.push_back(std::abs(p - a - b * l));
    std::nth_element(d.begin(), d.begin() + long(d.size() / 2), d.end());
    return d[d.size() / 2];
  }
};

constexpr double kEdgeShare = 0.25;      // an edge's steepness against the strongest edge's
constexpr double kEdgeNoiseFactor = 5;   // ... and against the noise of the differences
constexpr double kEdgeMinSlope = 1.5;    // grey levels per pixel
constexpr int kTrackMinLines = 4;        // an edge crosses at least this many lines
constexpr int kTrackLinesShare = 20;     // ... and 1 / this of them
constexpr int kDifferenceUnit = 12;      // line differences in twelfths of a grey level
constexpr int kMaxDifference = 6 * 255;

// First differences (v[s + 1] - v[s - 1]) / 2 along the lines of one
// direction (rows when `rows`, else columns), each averaged with the lines
// beside it, laid out line by line; 0 at both ends of a line. Kept exactly
// in twelfths of a grey level (kDifferenceUnit per grey level per pixel).
std::vector<int16_t> line_differences(const std::vector<uint8_t>& grey, int w, int h, bool rows, int& L, int& S) {
  L = rows ? h : w, S = rows ? w : h;
  std::vector<int16_t> d(size_t(L) * size_t(S), 0);
  // Differences along the direction, then their sums over 3 neighbouring
  // lines (2 at the first and last line), scaled to twelfths: 6 sum / n.
  std::vector<int16_t> diff(size_t(w) * size_t(h), 0);
  auto g = [&](int y) { return grey.data() + size_t(y) * size_t(w); };
  if (rows) {
    for (int y = 0; y < h; ++y) {
      const uint8_t* a = g(y);
      int16_t* o = diff.data() + size_t(y) * size_t(w);
      for (int x = 1; x + 1 < w; ++x) o[x] = int16_t(a[x + 1] - a[x - 1]);
    }
    for (int y = 0; y < h; ++y) {
      const int y0 = std::max(0, y - 1), y1 = std::min(h - 1, y + 1), n = y1 - y0 + 1;
      const int16_t* a = diff.data() + size_t(y0) * size_t(w);
      const int16_t* b = n == 3 ? diff.data() + size_t(y0 + 1) * size_t(w) : a;
      const int16_t* c = diff.data() + size_t(y1) * size_t(w);
      int16_t* out = d.data() + size_t(y) * size_t(w);
      if (n == 3)
        for (int x = 0; x < w; ++x) out[x] = int16_t(2 * (a[x] + b[x] + c[x]));
      else if (n == 2)
        for (int x = 0; x < w; ++x) out[x] = int16_t(3 * (a[x] + c[x]));
      else
        for (int x = 0; x < w; ++x) out[x] = int16_t(6 * a[x]);
    }
  } else {
    for (int y = 1; y + 1 < h; ++y) {
      const uint8_t* up = g(y - 1);
      const uint8_t* down = g(y + 1);
      int16_t* o = diff.data() + size_t(y) * size_t(w);
      for (int x = 0; x < w; ++x) o[x] = int16_t(down[x] - up[x]);
    }
    for (int y = 1; y + 1 < h; ++y) {
      const int16_t* r = diff.data() + size_t(y) * size_t(w);
      for (int x = 0; x < w; ++x) {
        const int x0 = std::max(0, x - 1), x1 = std::min(w - 1, x + 1), n = x1 - x0 + 1;
        const int sum = r[x0] + r[x1] + (n == 3 ? r[x] : 0);
        d[size_t(x) * size_t(h) + size_t(y)] = int16_t(6 * sum / n);
      }
    }
  }
  return d;
}

// The edges found along the lines of one direction: tracks long enough.
// Extremes are placed to a fraction of a pixel (a parabola through the
// three differences), and tracks of one sign that run along the same line
// (a broad, noisy edge gives a second extreme now and then) are joined.
std::vector<Track> edge_tracks(const std::vector<int16_t>& d, int L, int S, double threshold) {
  std::vector<Track> tracks;
  for (int l = 0; l < L; ++l) {
    const int16_t* a = d.data() + size_t(l) * size_t(S);
    for (int s = 2; s + 2 < S; ++s) {
      const int m = std::abs(a[s]);
      if (m < threshold || m < std::abs(a[s - 1]) || m <= std::abs(a[s + 1])) continue;
      const double lo = std::abs(a[s - 1]), hi = std::abs(a[s + 1]), curve = lo - 2 * m + hi;
      const double pos = s + (curve < 0 ? 0.5 * (lo - hi) / curve : 0.0);
      const int sign = a[s] > 0 ? 1 : -1;
      Track* best = nullptr;
      for (Track& t : tracks)
        if (t.sign == sign && t.accepts(l, pos) &&
            (!best || std::abs(t.points.back().second - pos) < std::abs(best->points.back().second - pos)))
          best = &t;
      if (!best) {
        tracks.emplace_back();
        best = &tracks.back();
        best->sign = sign;
      }
      best->points.emplace_back(l, pos);
      if (best->points.size() >= 4) best->fit();
    }
  }
  for (Track& t : tracks) t.fit();
  std::sort(tracks.begin(), tracks.end(), [](const Track& x, const Track& y) { return x.points.size() > y.points.size(); });
  for (size_t i = 0; i < tracks.size(); ++i)
    for (size_t j = i + 1; j < tracks.size();) {
      if (tracks[j].sign == tracks[i].sign && tracks[i].points.size() >= 4 &&
          tracks[i].distance(tracks[j]) <= 2.0 + 2 * tracks[i].rms) {
        tracks[i].points.insert(tracks[i].points.end(), tracks[j].points.begin(), tracks[j].points.end());
        tracks.erase(tracks.begin() + long(j));
        tracks[i].fit();
        j = i + 1;
      } else {
        ++j;
      }
    }
  const int min_lines = std::max(kTrackMinLines, L / kTrackLinesShare);
  std::erase_if(tracks, [&](const Track& t) { return int(t.points.size()) < min_lines; });
  return tracks;
}

// How many edges the region holds: strong extremes of the first difference
// (at least a quarter as steep as the region's steepest edge and well above
// the noise), chained from line to line, along the rows and along the
// columns; an edge that both directions see (one near 45 degrees) counts
// once. A step, a bar (two edges) or the corner of a neighbouring square
// are told apart this way; smooth shading, a long blur tail and noise are
// not edges.
int count_edges(const std::vector<uint8_t>& grey, int w, int h) {
  int Lr = 0, Sr = 0, Lc = 0, Sc = 0;
  const std::vector<int16_t> dr = line_differences(grey, w, h, true, Lr, Sr);
  const std::vector<int16_t> dc = line_differences(grey, w, h, false, Lc, Sc);
  // Noise of the differences: robust spread of all of them (edges are few),
  // the median by a histogram of their sizes.
  std::vector<int> histogram(kMaxDifference + 1, 0);
  for (int16_t v : dr) ++histogram[size_t(std::abs(v))];
  for (int16_t v : dc) ++histogram[size_t(std::abs(v))];
  const size_t half = (dr.size() + dc.size()) / 2;
  size_t below = 0;
  int median = 0;
  while (median < kMaxDifference && below + size_t(histogram[size_t(median)]) <= half)
    below += size_t(histogram[size_t(median++)]);
  const double noise = 1.4826 * median;
  // Steepness of the strongest edge: the median over lines of each line's
  // steepest difference, in the direction where it is larger.
  auto typical_peak = [](const std::vector<int16_t>& d, int L, int S) {
    std::vector<int> peaks(static_cast<size_t>(L));
    for (int l = 0; l < L; ++l) {
      int m = 0;
      for (int s = 0; s < S; ++s) m = std::max(m, std::abs(int(d[size_t(l) * size_t(S) + size_t(s)])));
      peaks[size_t(l)] = m;
    }
    std::nth_element(peaks.begin(), peaks.begin() + long(peaks.size() / 2), peaks.end());
    return double(peaks[peaks.size() / 2]);
  };
  const double peak = std::max(typical_peak(dr, Lr, Sr), typical_peak(dc, Lc, Sc));
  const double threshold =
      std::max({kEdgeShare * peak, kEdgeNoiseFactor * noise, kEdgeMinSlope * kDifferenceUnit});
  const std::vector<Track> row_tracks = edge_tracks(dr, Lr, Sr, threshold);
  const std::vector<Track> column_tracks = edge_tracks(dc, Lc, Sc, threshold);
  // Pixels near the row tracks' points (x = pos, y = line); a column track
  // (x = line, y = pos) lying mostly on them is the same edge.
  std::vector<char> near(size_t(w) * size_t(h), 0);
  for (const Track& t : row_tracks)
    for (const auto& [y, px] : t.points) {
      const int x = int(std::lround(px));
      for (int j = std::max(0, y - 2); j <= std::min(h - 1, y + 2); ++j)
        for (int i = std::max(0, x - 2); i <= std::min(w - 1, x + 2); ++i) near[size_t(j) * size_t(w) + size_t(i)] = 1;
    }
  int edges = int(row_tracks.size());
  for (const Track& t : column_tracks) {
    size_t on = 0;
    for (const auto& [x, py] : t.points) on += near[size_t(std::lround(py)) * size_t(w) + size_t(x)];
    if (2 * on < t.points.size()) ++edges;
  }
  return edges;
}

EdgeFrame edge_frame(const Bitmap& picture, const EsfrRegion& r) {
  const int w = r.width, h = r.height;
  std::vector<uint8_t> grey(size_t(w) * size_t(h));
  bool clipped = false;
  for (int y = 0; y < h; ++y) {
    const uint8_t* p = picture.row(r.y + y) + 3 * size_t(r.x);
    uint8_t* g = grey.data() + size_t(y) * size_t(w);
    for (int x = 0; x < w; ++x, p += 3) {
      // A grey pixel's luma is its level (0.299 + 0.587 + 0.114 = 1).
      const int v = p[0] == p[1] && p[1] == p[2] ? p[0] : luma_round(p[2], p[1], p[0]);
      clipped |= v == 0 || v == 255;
      g[x] = uint8_t(v);
    }
  }
  const int edges = count_edges(grey, w, h);
  if (edges > 1)
    refuse("the region holds " + std::to_string(edges) +
           " edges (measure one edge per region: a step, a bar or a neighbouring square's corner in the "
           "region spoils its profile)");
  // Orientation from the outer tenths of the region: the pair of opposite
  // sides that differ most holds the edge between them.
  auto mean = [&](int x0, int x1, int y0, int y1) {
    double s = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) s += grey[size_t(y) * size_t(w) + size_t(x)];
    return s / (double(x1 - x0) * double(y1 - y0));
  };
  const int sw = std::max(1, w / 10), sh = std::max(1, h / 10);
  const double dh = mean(w - sw, w, 0, h) - mean(0, sw, 0, h);
  const double dv = mean(0, w, h - sh, h) - mean(0, w, 0, sh);
  if (std::max(std::abs(dh), std::abs(dv)) < 2)
    refuse("no edge in the region (its sides differ by less than 2 grey levels)");
  EdgeFrame f;
  f.clipped = clipped;
  const bool vertical = std::abs(dh) >= std::abs(dv);
  f.side = vertical ? (dh > 0 ? EsfrBrightSide::Right : EsfrBrightSide::Left)
                    : (dv > 0 ? EsfrBrightSide::Bottom : EsfrBrightSide::Top);
  f.lines = vertical ? h : w;
  f.samples = vertical ? w : h;
  f.v.resize(grey.size());
  for (int l = 0; l < f.lines; ++l) {
    uint8_t* out = f.v.data() + size_t(l) * size_t(f.samples);
    for (int s = 0; s < f.samples; ++s) {
      int x = 0, y = 0;
      switch (f.side) {
        case EsfrBrightSide::Right: x = s, y = l; break;
        case EsfrBrightSide::Left: x = w - 1 - s, y = l; break;
        case EsfrBrightSide::Bottom: x = l, y = s; break;
        case EsfrBrightSide::Top: x = l, y = h - 1 - s; break;
      }
      out[s] = grey[size_t(y) * size_t(w) + size_t(x)];
    }
  }
  return f;
}

// Edge position as a polynomial in t = line - centre line.
struct EdgeFit {
  double c[3] = {0, 0, 0};
  int order = 1;
  double at(double t) const { return c[0] + t * (c[1] + t * c[2]); }
  double slope(double t) const { return c[1] + 2 * c[2] * t; }
};

// Least squares of x on t over the lines marked ok; `c2_sigma` receives the
// standard error of the square term (order 2). False when too few lines.
bool least_squares(const std::vector<double>& t, const std::vector<double>& x,
                   const std::vector<char>& ok, int order, EdgeFit& fit, double* c2_sigma = nullptr) {
  const int n = order + 1;
  // Scaled abscissa u = t / scale keeps the normal equations well conditioned.
  double scale = 1;
  for (size_t i = 0; i < t.size(); ++i) scale = std::max(scale, std::abs(t[i]));
  double a[3][4] = {};
  int count = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    if (!ok[i]) continue;
    ++count;
    const double u = t[i] / scale;
    const double p[3] = {1, u, u * u};
    for (int r = 0; r < n; ++r) {
      for (int c = 0; c < n; ++c) a[r][c] += p[r] * p[c];
      a[r][3] += p[r] * x[i];
    }
  }
  if (count < n + 2) return false;
  // Inverse of the normal matrix (Gauss-Jordan) for the solution and the
  // variance of the square term.
  double m[3][6] = {};
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) m[r][c] = a[r][c];
    m[r][n + r] = 1;
  }
  for (int col = 0; col < n; ++col) {
    int piv = col;
    for (int r = col + 1; r < n; ++r)
      if (std::abs(m[r][col]) > std::abs(m[piv][col])) piv = r;
    if (std::abs(m[piv][col]) < 1e-12) return false;
    std::swap(m[piv], m[col]);
    const double d = m[col][col];
    for (int c = 0; c < 2 * n; ++c) m[col][c] /= d;
    for (int r = 0; r < n; ++r) {
      if (r == col) continue;
      const double k = m[r][col];
      for (int c = 0; c < 2 * n; ++c) m[r][c] -= k * m[col][c];
    }
  }
  double coef[3] = {0, 0, 0};
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) coef[r] += m[r][n + c] * a[c][3];
  fit = {};
  fit.order = order;
  for (int r = 0; r < n; ++r) fit.c[r] = coef[r] / std::pow(scale, r);
  if (c2_sigma && order == 2) {
    double ss = 0;
    for (size_t i = 0; i < t.size(); ++i)
      if (ok[i]) ss += (x[i] - fit.at(t[i])) * (x[i] - fit.at(t[i]));
    *c2_sigma = std::sqrt(ss / (count - n) * m[2][n + 2]) / (scale * scale);
  }
  return true;
}

// Fit with lines far off the fit dropped (twice): further than `floor`
// pixels and than four robust standard deviations of the residuals.
bool robust_fit(const std::vector<double>& t, const std::vector<double>& x, std::vector<char>& ok,
                int order, double floor, EdgeFit& fit) {
  if (!least_squares(t, x, ok, order, fit)) return false;
  for (int round = 0; round < 2; ++round) {
    std::vector<double> res;
    for (size_t i = 0; i < t.size(); ++i)
      if (ok[i]) res.push_back(std::abs(x[i] - fit.at(t[i])));
    std::nth_element(res.begin(), res.begin() + res.size() / 2, res.end());
    const double limit = std::max(floor, 4 * 1.4826 * res[res.size() / 2]);
    bool dropped = false;
    for (size_t i = 0; i < t.size(); ++i)
      if (ok[i] && std::abs(x[i] - fit.at(t[i])) > limit) ok[i] = 0, dropped = true;
    if (!dropped) break;
    if (!least_squares(t, x, ok, order, fit)) return false;
  }
  return true;
}

// Per-line edge positions and their fit (first or second order).
EdgeFit locate_edge(const EdgeFrame& f) {
  const int L = f.lines, S = f.samples;
  const double centre = (L - 1) / 2.0;
  std::vector<double> t(static_cast<size_t>(L)), x(static_cast<size_t>(L));
  std::vector<char> ok(size_t(L), 1);
  for (int l = 0; l < L; ++l) t[size_t(l)] = l - centre;
  // Rough: the steepest rise of each line, its differences smoothed [1 2 1].
  for (int l = 0; l < L; ++l) {
    const uint8_t* a = f.line(l);
    double best = 0;
    int at = -1;
    for (int s = 1; s + 2 < S; ++s) {
      const double e = (a[s] - a[s - 1]) + 2 * (a[s + 1] - a[s]) + (a[s + 2] - a[s + 1]);
      if (e > best) best = e, at = s;
    }
    ok[size_t(l)] = at >= 0;
    x[size_t(l)] = at + 0.5;
  }
  const int min_lines = std::max(4, L / 4);
  auto enough = [&] { return std::count(ok.begin(), ok.end(), 1) >= min_lines; };
  EdgeFit fit;
  if (!enough() || !robust_fit(t, x, ok, 1, 2.0, fit) || !enough())
    refuse("no straight edge found across the region");
  // Centroids of the first difference under a Hamming window centred on the
  // current fit; the window is symmetric about the fit, so an exact fit is a
  // fixed point and errors shrink with each pass.
  int at_border = 0;  // lines whose edge lies too near the border for a centroid
  auto centroids = [&](const EdgeFit& current) {
    at_border = 0;
    for (int l = 0; l < L; ++l) {
      const uint8_t* a = f.line(l);
      const double c = current.at(t[size_t(l)]);
      const double hw = std::min({kMaxCentroidHalfWidth, c - 0.5, S - 1.5 - c});
      ok[size_t(l)] = 0;
      if (hw < kMinCentroidHalfWidth) {
        ++at_border;
        continue;
      }
      const int s0 = std::max(0, int(std::ceil(c - hw - 0.5)));
      const int s1 = std::min(S - 2, int(std::floor(c + hw - 0.5)));
      // The window's cosine by rotation from sample to sample.
      const double step = kPi / hw, start = step * (s0 + 0.5 - c);
      const double cs = std::cos(step), sn = std::sin(step);
      double co = std::cos(start), si = std::sin(start);
      double sw = 0, sp = 0;
      for (int s = s0; s <= s1; ++s) {
        const double d = (0.54 + 0.46 * co) * (a[s + 1] - a[s]);
        sw += d, sp += d * (s + 0.5);
        const double next = co * cs - si * sn;
        si = si * cs + co * sn, co = next;
      }
      if (sw > 0) ok[size_t(l)] = 1, x[size_t(l)] = sp / sw;
    }
  };
  for (int pass = 0; pass < kCentroidPasses; ++pass) {
    centroids(fit);
    if (2 * at_border > L) refuse("the edge lies less than 4 pixels from the border of the region on most lines");
    if (!enough() || !robust_fit(t, x, ok, 1, 0.5, fit) || !enough())
      refuse("no straight edge found across the region");
  }
  // A curved edge: the square term is kept when its sag over the region is
  // above 0.05 pixel and well above its own uncertainty.
  EdgeFit curved;
  double c2_sigma = 0;
  if (least_squares(t, x, ok, 2, curved, &c2_sigma)) {
    const double h2 = centre * centre;
    const double sag = std::abs(curved.c[2]) * h2;
    if (sag > 0.05 && sag > 4 * c2_sigma * h2) fit = curved;
  }
  return fit;
}

// One quarter-pixel bin of the ESF: the samples' sum, and the moments of
// their offsets from the bin centre (in bins).
struct Bin {
  double sum = 0, off = 0, off2 = 0;
  int n = 0;
  void add(double v, double o) { sum += v, off += o, off2 += o * o, ++n; }
};

// The ESF at the bin centres. A bin's mean sits at its samples' mean offset
// and is blurred by their spread; both are taken out with the ESF's own
// slope and curvature (to second order), so the ESF does not depend on how
// the lines' phases happen to fall into the bins. Empty bins are
// interpolated from their neighbours and counted in `empty`.
std::vector<double> binned_esf(const std::vector<Bin>& bins, int& empty) {
  const int nb = int(bins.size());
  std::vector<double> mean(static_cast<size_t>(nb));
  empty = 0;
  for (int b = 0; b < nb; ++b)
    if (bins[size_t(b)].n > 0) mean[size_t(b)] = bins[size_t(b)].sum / bins[size_t(b)].n;
  for (int b = 0; b < nb; ++b) {
    if (bins[size_t(b)].n > 0) continue;
    ++empty;
    int p = b - 1, n = b + 1;
    while (p >= 0 && bins[size_t(p)].n == 0) --p;
    while (n < nb && bins[size_t(n)].n == 0) ++n;
    if (p < 0 && n >= nb) refuse("no pixel fell into the oversampled profile");
    if (p < 0) mean[size_t(b)] = mean[size_t(n)];
    else if (n >= nb) mean[size_t(b)] = mean[size_t(p)];
    else mean[size_t(b)] = mean[size_t(p)] + (mean[size_t(n)] - mean[size_t(p)]) * (b - p) / double(n - p);
  }
  std::vector<double> esf = mean;
  for (int b = 1; b + 1 < nb; ++b) {
    const Bin& bin = bins[size_t(b)];
    if (bin.n == 0) continue;
    const double d1 = 0.5 * (mean[size_t(b + 1)] - mean[size_t(b - 1)]);
    const double d2 = mean[size_t(b + 1)] - 2 * mean[size_t(b)] + mean[size_t(b - 1)];
    esf[size_t(b)] -= d1 * bin.off / bin.n + 0.5 * d2 * bin.off2 / bin.n;
  }
  return esf;
}

// Where each line's edge lies, the cosine of the edge's tilt there (the
// factor from distances along a line to distances along the normal), how
// far the edge travels across the lines, and the ESF's half-width in bins:
// the distance that at least half of the lines cover on both sides of the
// edge (a steep edge in a narrow region leaves no distance that every line
// covers; the bins' means do not need every line).
struct Projection {
  std::vector<double> edge, cosine;
  double travel = 0;
  int half = 0;
};

Projection projection(const EdgeFrame& f, const EdgeFit& fit) {
  const int L = f.lines, S = f.samples;
  const double centre = (L - 1) / 2.0;
  Projection p;
  p.edge.resize(size_t(L));
  p.cosine.resize(size_t(L));
  std::vector<double> before(static_cast<size_t>(L)), after(static_cast<size_t>(L));
  for (int l = 0; l < L; ++l) {
    const double t = l - centre, e = fit.at(t);
    const double c = 1 / std::sqrt(1 + fit.slope(t) * fit.slope(t));
    p.edge[size_t(l)] = e, p.cosine[size_t(l)] = c;
    before[size_t(l)] = e * c;
    after[size_t(l)] = (S - 1 - e) * c;
  }
  const auto [lowest, highest] = std::minmax_element(p.edge.begin(), p.edge.end());
  p.travel = *highest - *lowest;
  if (p.travel < kBin)
    refuse("the edge lies along the pixel grid (it moves by less than a quarter pixel over the "
           "region); tilt it by a few degrees");
  const auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  };
  const double reach = std::min(median(before), median(after));
  p.half = reach > 0 ? int(std::floor(reach / kBin)) : 0;
  if (p.half < kMinHalfWidthBins) refuse("the edge lies less than 2 pixels from the border of the region");
  return p;
}

// Every pixel into the quarter-pixel bin of its distance from the edge
// along the normal.
std::vector<Bin> project(const EdgeFrame& f, const Projection& p) {
  const int half = p.half;
  std::vector<Bin> bins(static_cast<size_t>(2 * half + 1));
  for (int l = 0; l < f.lines; ++l) {
    const uint8_t* a = f.line(l);
    const double e = p.edge[size_t(l)], k = p.cosine[size_t(l)] * kOversampling;
    for (int s = 0; s < f.samples; ++s) {
      const double u = (s - e) * k;
      const double b = std::nearbyint(u);
      if (b < -half || b > half) continue;
      bins[size_t(long(b) + half)].add(a[s], u - b);
    }
  }
  return bins;
}

// Far from the edge the ESF is smoothed: each bin beyond the core (within
// `core` pixels of the edge it is left alone) takes the value of a local
// straight-line fit under a triangular window whose half-width grows by
// kSmoothingGrowth pixel per pixel of distance beyond the core, up to
// kMaxSmoothingHalfWidth. The window never reaches back into the core, a
// straight line is kept exactly (also where the window is cut by the end of
// the ESF), and the ESF's two ends, whose difference is the LSF's sum, are
// averages of many bins. So a long, smooth tail of the line spread stays
// whole while the noise of the plateaus, which the LSF would carry to every
// frequency, is held down.
std::vector<double> smooth_far_esf(const std::vector<double>& esf, double core) {
  const int nb = int(esf.size()), c = nb / 2;
  const double core_bins = core * kOversampling;
  const double max_h = kMaxSmoothingHalfWidth * kOversampling;
  std::vector<double> out = esf;
  for (int b = 0; b < nb; ++b) {
    const double d = std::abs(b - c) - core_bins;
    if (d <= 0) continue;
    const double h = std::min(max_h, kSmoothingGrowth * d);
    const int H = int(h);
    if (H < 1) continue;
    double s0 = 0, s1 = 0, s2 = 0, t0 = 0, t1 = 0;
    for (int k = std::max(0, b - H); k <= std::min(nb - 1, b + H); ++k) {
      const double u = k - b, w = 1 - std::abs(u) / (h + 1), y = esf[size_t(k)];
      s0 += w, s1 += w * u, s2 += w * u * u, t0 += w * y, t1 += w * u * y;
    }
    const double det = s0 * s2 - s1 * s1;
    if (det > 0) out[size_t(b)] = (s2 * t0 - s1 * t1) / det;
  }
  return out;
}

// LSF by central difference of the (smoothed) ESF over all of it: no window
// cuts off a tail of the line spread that the region shows.
std::vector<double> esf_lsf(const std::vector<double>& esf) {
  const int half = int(esf.size() / 2), J = half - 1;
  std::vector<double> lsf(static_cast<size_t>(2 * J + 1));
  for (int j = -J; j <= J; ++j) lsf[size_t(j + J)] = 0.5 * (esf[size_t(half + j + 1)] - esf[size_t(half + j - 1)]);
  return lsf;
}

// Standard deviation of the noise from differences of neighbouring lines at
// pixels more than `guard` pixels from the edge on both; NaN without such
// pixels.
double line_noise(const EdgeFrame& f, const Projection& p, double guard) {
  double ss = 0;
  long n = 0;
  for (int l = 0; l + 1 < f.lines; ++l) {
    const uint8_t* a = f.line(l);
    const uint8_t* b = f.line(l + 1);
    for (int s = 0; s < f.samples; ++s) {
      if (std::abs((s - p.edge[size_t(l)]) * p.cosine[size_t(l)]) <= guard ||
          std::abs((s - p.edge[size_t(l + 1)]) * p.cosine[size_t(l + 1)]) <= guard)
        continue;
      const double d = double(b[s]) - a[s];
      ss += d * d;
      ++n;
    }
  }
  return n > 0 ? std::sqrt(ss / (2.0 * n)) : kNaN;
}

// Plateau levels (means of the outer thirds of the ESF) and the 10-90 %
// rise, searched outward from the edge at the ESF's centre bin.
void esf_levels(const std::vector<double>& esf, EsfrResult& r) {
  const int nb = int(esf.size()), half = nb / 2;
  const int outer = std::max(1, half / 3);
  auto mean = [&](int b0, int b1) {
    double s = 0;
    for (int b = b0; b <= b1; ++b) s += esf[size_t(b)];
    return s / (b1 - b0 + 1);
  };
  r.dark_level = mean(0, outer - 1);
  r.bright_level = mean(nb - outer, nb - 1);
  const double step = r.bright_level - r.dark_level;
  auto crossing_at = [&](double frac, int dir) {
    const double v = r.dark_level + frac * step;
    for (int b = half; b > 0 && b < nb - 1; b += dir) {
      const double e0 = esf[size_t(b)], e1 = esf[size_t(b + dir)];
      if ((e0 - v) * (e1 - v) <= 0 && e0 != e1) return (b + dir * (v - e0) / (e1 - e0) - half) * kBin;
    }
    return dir * half * kBin;
  };
  r.rise_10_90 = step > 0 ? crossing_at(0.9, 1) - crossing_at(0.1, -1) : kNaN;
}

double sinc(double x) { return x == 0 ? 1.0 : std::sin(kPi * x) / (kPi * x); }

// Gain that undoes the central difference's response sinc(2 f / 4), capped.
double difference_gain(double f) {
  const double response = sinc(2 * f * kBin);
  return response > 1 / kMaxCorrection ? 1 / response : kMaxCorrection;
}

// The LSF's transform: the curve at kCurvePoints + 1 frequencies from one
// FFT, and the MTF at any frequency by direct summation (for the crossings).
// LSF samples j = -J..J lie at j / 4 pixel along the normal.
class Spectrum {
 public:
  explicit Spectrum(std::vector<double> lsf) : lsf_(std::move(lsf)), J_(int(lsf_.size() / 2)) {
    for (double v : lsf_) dc_ += v;
  }
  bool usable() const { return dc_ > 0; }

  // MTF at f_k = k * kEsfrMaxFrequency / kCurvePoints, k = 0..kCurvePoints,
  // from one FFT of the LSF (centred on sample 0) zero-padded to a power of
  // two of at least kMinFftLength samples (bins 4 / n cycles per pixel
  // apart, at most 0.004), the spectrum between bins taken by cubic
  // convolution of its complex values: the padded spectrum is smooth, and
  // power-of-two plans are the quickest for FFTW to make.
  std::vector<double> curve() const {
    int n = kMinFftLength;
    while (n < int(lsf_.size())) n *= 2;
    std::vector<double> wrapped(size_t(n), 0.0);
    for (int j = -J_; j <= J_; ++j) wrapped[size_t((j + n) % n)] = lsf_[size_t(j + J_)];
    const auto bins = real_dft(wrapped, n);
    const int last = int(bins.size()) - 1;
    // Bins beyond both ends mirror by the spectrum's symmetry.
    auto bin = [&](int k) { return k < 0 ? std::conj(bins[size_t(-k)]) : k > last ? std::conj(bins[size_t(2 * last - k)]) : bins[size_t(k)]; };
    std::vector<double> out(size_t(kCurvePoints) + 1);
    for (int k = 0; k <= kCurvePoints; ++k) {
      const double f = kEsfrMaxFrequency * k / kCurvePoints;
      const double at = f * kBin * n;  // fractional bin
      const int i = int(std::floor(at));
      const double t = at - i;
      // Keys' cubic convolution (a = -1/2).
      const double w0 = ((-0.5 * t + 1) * t - 0.5) * t, w1 = (1.5 * t - 2.5) * t * t + 1;
      const double w2 = ((-1.5 * t + 2) * t + 0.5) * t, w3 = (0.5 * t - 0.5) * t * t;
      const std::complex<double> x = w0 * bin(i - 1) + w1 * bin(i) + w2 * bin(i + 1) + w3 * bin(i + 2);
      out[size_t(k)] = std::abs(x) / dc_ * difference_gain(f);
    }
    return out;
  }

  double mtf(double f) const { return std::abs(transform(f)) / dc_ * difference_gain(f); }

 private:
  std::complex<double> transform(double f) const {
    const double theta = 2 * kPi * f * kBin;
    const std::complex<double> step = std::polar(1.0, -theta);
    std::complex<double> e = std::polar(1.0, theta * J_), sum = 0;
    for (double v : lsf_) {
      sum += v * e;
      e *= step;
    }
    return sum;
  }
  std::vector<double> lsf_;
  int J_;
  double dc_ = 0;
};

// First frequency where the MTF falls to `level`: bracketed on the curve,
// then solved on the transform itself (`mtf_at`: the binned profile's or the
// model's) by regula falsi (Illinois).
template <class Transform>
double crossing(const Transform& mtf_at, const std::vector<double>& freq, const std::vector<double>& mtf,
                double level) {
  for (size_t k = 1; k < freq.size(); ++k) {
    if (!(mtf[k] <= level)) continue;
    double a = freq[k - 1], b = freq[k];
    double fa = mtf[k - 1] - level, fb = mtf[k] - level;
    int side = 0;
    for (int i = 0; i < 60 && b - a > 1e-10; ++i) {
      const double c = fa == fb ? 0.5 * (a + b) : (a * fb - b * fa) / (fb - fa);
      const double fc = mtf_at(c) - level;
      if (fc == 0) return c;
      if ((fc > 0) == (fa > 0)) {
        a = c, fa = fc;
        if (side == -1) fb /= 2;
        side = -1;
      } else {
        b = c, fb = fc;
        if (side == 1) fa /= 2;
        side = 1;
      }
    }
    return std::abs(fa) < std::abs(fb) ? a : b;
  }
  return kNaN;
}

// The two-component profile model fitted to the bins' means (not to the
// corrected ESF, whose correction from neighbouring bins adds to each
// bin's noise); empty when the region gives no noise figure or the model
// does not explain the profile.
std::optional<EsfrModel> profile_model(const std::vector<Bin>& bins, const EsfrResult& r, double tilt) {
  if (!std::isfinite(r.noise) || !std::isfinite(r.rise_10_90)) return std::nullopt;
  std::vector<EsfrModelSample> samples;
  samples.reserve(bins.size());
  const int half = int(bins.size() / 2);
  for (size_t b = 0; b < bins.size(); ++b) {
    const Bin& bin = bins[b];
    if (bin.n == 0) continue;
    const double o = bin.off / bin.n;
    samples.push_back({(int(b) - half + o) * kBin, kBin * kBin * std::max(0.0, bin.off2 / bin.n - o * o),
                       bin.sum / bin.n, bin.n});
  }
  return fit_esfr_model(samples, r.noise, tilt, r.rise_10_90, r.dark_level, r.bright_level);
}

}  // namespace

EsfrResult measure_esfr(const Bitmap& picture) {
  return measure_esfr(picture, {0, 0, picture.width(), picture.height()});
}

EsfrResult measure_esfr(const Bitmap& picture, const EsfrRegion& region) {
  if (region.x < 0 || region.y < 0 || region.width < 0 || region.height < 0 ||
      region.x > picture.width() - region.width || region.y > picture.height() - region.height)
    refuse("the region " + std::to_string(region.x) + "," + std::to_string(region.y) + "," +
           std::to_string(region.width) + "," + std::to_string(region.height) +
           " does not lie inside the " + std::to_string(picture.width()) + " x " +
           std::to_string(picture.height()) + " picture");
  if (region.width < kMinSide || region.height < kMinSide)
    refuse("the region must be at least 8 x 8 pixels");
  const EdgeFrame f = edge_frame(picture, region);
  const EdgeFit fit = locate_edge(f);
  const Projection p = projection(f, fit);

  EsfrResult r;
  r.bright_side = f.side;
  r.fit_order = fit.order;
  // The frame's slope is the edge's turn from its axis; the frame mirrors a
  // Left edge and turns a Top edge so that their turn on the screen keeps
  // its sense, and a Left or Bottom edge's reverses it.
  const double tilt = std::atan(fit.slope(0)) * 180 / kPi;
  r.angle_deg = (f.side == EsfrBrightSide::Right || f.side == EsfrBrightSide::Top) ? tilt : -tilt;

  int empty = 0;
  const std::vector<Bin> bins = project(f, p);
  const std::vector<double> esf = binned_esf(bins, empty);
  esf_levels(esf, r);
  const double rise = std::isfinite(r.rise_10_90) ? r.rise_10_90 : 0.0;
  const double reach = (int(esf.size()) / 2 - 1) * kBin;
  const bool cut = reach < std::max(kMinWindowHalfWidth, kWindowRises * rise);
  const Spectrum spectrum(esf_lsf(smooth_far_esf(esf, std::max(kMinCoreHalfWidth, kCoreRises * rise))));
  if (!spectrum.usable()) refuse("the edge's profile does not rise from its dark to its bright side");
  r.mtf = spectrum.curve();
  const auto top = std::max_element(r.mtf.begin(), r.mtf.end());
  if (!(*top <= kEsfrMaxMtf)) {
    char why[300];
    std::snprintf(why, sizeof why,
                  "the MTF rises to %.3g at %.2f cycles/pixel, above %.2f: not the response of one edge (two "
                  "edges in the region, or a sharpened picture)",
                  *top, kEsfrMaxFrequency * double(top - r.mtf.begin()) / kCurvePoints, kEsfrMaxMtf);
    refuse(why);
  }
  for (int k = 0; k <= kCurvePoints; ++k) r.frequency.push_back(kEsfrMaxFrequency * k / kCurvePoints);
  r.noise = line_noise(f, p, std::max(3.0, 2 * (std::isfinite(r.rise_10_90) ? r.rise_10_90 : 0.0)));
  if (const auto model = profile_model(bins, r, std::atan(fit.slope(0)))) {
    for (int k = 0; k <= kCurvePoints; ++k) r.mtf[size_t(k)] = model->mtf(r.frequency[size_t(k)]);
    const auto at = [&](double frequency) { return model->mtf(frequency); };
    r.mtf50 = crossing(at, r.frequency, r.mtf, 0.5);
    r.mtf30 = crossing(at, r.frequency, r.mtf, 0.3);
    r.modelled = true;
  } else {
    const auto at = [&](double frequency) { return spectrum.mtf(frequency); };
    r.mtf50 = crossing(at, r.frequency, r.mtf, 0.5);
    r.mtf30 = crossing(at, r.frequency, r.mtf, 0.3);
  }

  using namespace esfr_warning;
  const double angle = std::abs(r.angle_deg), step = r.bright_level - r.dark_level;
  if (angle < kEsfrSmallAngleDeg) r.warnings |= kSmallAngle;
  if (angle > kEsfrLargeAngleDeg) r.warnings |= kLargeAngle;
  if (step < kEsfrMinStep) r.warnings |= kLowContrast;
  if (f.clipped) r.warnings |= kClipped;
  if (p.travel < 1 || empty > 0) r.warnings |= kFewLines;
  if (r.noise > 0 && step / r.noise < kEsfrMinSnr) r.warnings |= kNoisy;
  if (cut) r.warnings |= kNarrowRegion;
  return r;
}

std::vector<std::string> esfr_warning_names(unsigned warnings) {
  using namespace esfr_warning;
  static const std::pair<unsigned, const char*> names[] = {
      {kSmallAngle, "angle<1deg"}, {kLargeAngle, "angle>20deg"}, {kLowContrast, "low-contrast"},
      {kClipped, "clipped"},       {kFewLines, "few-lines"},     {kNoisy, "noisy"},
      {kNarrowRegion, "narrow-region"}};
  std::vector<std::string> out;
  for (const auto& [bit, name] : names)
    if (warnings & bit) out.emplace_back(name);
  return out;
}

std::string esfr_warning_text(unsigned warnings) {
  std::string out;
  for (const std::string& name : esfr_warning_names(warnings)) out += (out.empty() ? "" : ",") + name;
  return out.empty() ? "none" : out;
}

double lw_per_ph(double cycles_per_pixel, int picture_height) {
  return 2 * cycles_per_pixel * picture_height;
}

}  // namespace vorn
