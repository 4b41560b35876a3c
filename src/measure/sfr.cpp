#include "measure/sfr.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "acquire/canvas.h"
#include "base/errors.h"
#include "base/message_list.h"
#include "base/number_text.h"
#include "imaging/edge_rise.h"
#include "imaging/pixel_transforms.h"

namespace vorn {

// ---- Module state: host actions of the named variables -----------------------

namespace {

double number_of(std::string_view text) {
  if (auto v = parse_number(text)) return *v;
  throw ConversionError("'" + std::string(text) + "' is not a number");
}

}  // namespace

void SfrState::Weight_par(int list, std::string_view text) {
  const double v = number_of(text);
  int& n = weight_count.at(size_t(list));
  if (n >= kCoefficients)
    throw CommandError("coefficient list " + std::to_string(list + 1) + " already holds " +
                       std::to_string(kCoefficients) + " values");
  weights[size_t(list)][size_t(n++)] = v;
}

namespace {

// The curve point the counter designates (every tenth point).
MtfPoint& counted_point(SfrState& s) {
  const int at = 10 * s.curve_counter;
  if (at >= SfrState::kCurvePoints)
    throw CommandError("MTF point " + std::to_string(at) + " lies beyond the curve's " +
                       std::to_string(SfrState::kCurvePoints) + " points");
  return s.curve[size_t(at)];
}

}  // namespace

void SfrState::MTF_x(std::string_view text) {
  const double v = number_of(text);
  counted_point(*this).frequency = v;
}

void SfrState::MTF_y(std::string_view text) {
  const double v = number_of(text);
  counted_point(*this).modulation = v;
  ++curve_counter;
}

void SfrState::idx_p(std::string_view text) {
  if (auto v = parse_int(text)) {
    segment_flag = *v;
    return;
  }
  throw ConversionError("'" + std::string(text) + "' is not an integer");
}

// ---- Routines ------------------------------------------------------------------

double XAtLevel(double x1, double y1, double x2, double y2, double v) {
  if (y1 == y2) return -1e300;
  return x1 + (v - y1) / (y2 - y1) * (x2 - x1);
}

double IntPow(double x, int n) {
  double r = 1;
  for (int i = 0; i < n; ++i) r *= x;
  return r;
}

void SortByKey(std::vector<std::pair<double, double>>& a) {
  // Hoare partition around the middle key. The two parts are disjoint, so
  // sorting the smaller one first by recursion and the larger one in the loop
  // gives the same order as two recursive calls, with a bounded stack.
  auto sort = [&a](auto& self, long lo0, long hi0) -> void {
    while (lo0 < hi0) {
      long lo = lo0, hi = hi0;
      const double mid = a[size_t((lo + hi) / 2)].first;
      do {
        while (a[size_t(lo)].first < mid) ++lo;
        while (a[size_t(hi)].first > mid) --hi;
        if (lo <= hi) std::swap(a[size_t(lo++)], a[size_t(hi--)]);
      } while (lo <= hi);
      if (hi - lo0 < hi0 - lo) {
        if (hi > lo0) self(self, lo0, hi);
        lo0 = lo;
      } else {
        if (lo < hi0) self(self, lo, hi0);
        hi0 = hi;
      }
    }
  };
  if (a.size() > 1) sort(sort, 0, long(a.size()) - 1);
}

void CropCorners(const Bitmap& source, int x1, int y1, int x2, int y2, Bitmap& target) {
  const int x0 = std::max(std::min(x1, x2), 0), xe = std::min(std::max(x1, x2), source.width() - 1);
  const int y0 = std::max(std::min(y1, y2), 0), ye = std::min(std::max(y1, y2), source.height() - 1);
  if (xe < x0 || ye < y0) {
    target = Bitmap();
    return;
  }
  Bitmap out(xe - x0 + 1, ye - y0 + 1);
  for (int y = y0; y <= ye; ++y)
    std::copy_n(source.row(y) + 3 * size_t(x0), 3 * size_t(out.width()), out.row(y - y0));
  target = std::move(out);
}

namespace {

// The crossing of `level` between two scanned points; a point exactly at the
// level is the answer itself (two equal points have no line through them).
double crossing(const MtfPoint& upper, const MtfPoint& lower, double level) {
  if (lower.modulation == level) return lower.frequency;
  if (upper.modulation == level) return upper.frequency;
  return XAtLevel(upper.frequency, upper.modulation, lower.frequency, lower.modulation, level);
}

}  // namespace

double MtfCrossing(const std::array<MtfPoint, SfrState::kCurvePoints>& curve, double level,
                   double upper, double lower) {
  double result = -1;
  MtfPoint up{0, 2}, down{0, 2};
  int accepted = -1;
  for (int k = 0; k < SfrState::kCurvePoints; ++k) {
    const MtfPoint& p = curve[size_t(k)];
    const double m = p.modulation;
    if (level <= m && m < upper && std::abs(m - level) < std::abs(up.modulation - level)) up = p;
    if (lower < m && m <= level && std::abs(m - level) < std::abs(down.modulation - level) &&
        (accepted < 0 || k <= accepted + 1)) {
      down = p;
      accepted = k;
      result = crossing(up, down, level);
    }
  }
  return result < 0 ? 0 : result;
}

// ---- Generated scripts -------------------------------------------------------------

namespace {

// Builds the literal text and the bound text of one script side by side.
class ScriptBuilder {
 public:
  void code(std::string_view text) {
    s_.text += text;
    s_.bound_text += text;
  }
  // One line "<list>.append(<number>)" per point (its first or second half).
  void data(const std::string& list, const std::vector<std::pair<double, double>>& points,
            bool second) {
    std::vector<double> values;
    values.reserve(points.size());
    s_.text.reserve(s_.text.size() + points.size() * (list.size() + 28));
    for (const auto& p : points) {
      const double x = second ? p.second : p.first;
      if (!std::isfinite(x)) bindable_ = false;
      const std::string num = format_number_point(x);
      double shown = 0;
      std::from_chars(num.data(), num.data() + num.size(), shown);
      values.push_back(shown);
      s_.text += list;
      s_.text += ".append(";
      s_.text += num;
      s_.text += ")\r\n";
    }
    const std::string name = "_sfr_" + list;
    if (!points.empty()) {
      s_.bound_text += list + ".extend(" + name + ")\r\n";
      for (size_t i = 1; i < points.size(); ++i) s_.bound_text += "\r\n";
    }
    s_.lists.emplace_back(name, std::move(values));
  }
  // The sample block both scripts share: the positions into `date` and x,
  // the values into `date2` and y.
  void samples(const std::vector<std::pair<double, double>>& points) {
    code("date =[]\r\n");
    data("date", points, false);
    code("x = np.array(date);\r\n"
         "date2 =[]\r\n");
    data("date2", points, true);
    code("y   = np.array(date2);\r\n");
  }
  SfrScript take() {
    // "INF" or "NAN" in the literal text fails as a name; only the literal
    // text shows that.
    if (!bindable_) {
      s_.bound_text.clear();
      s_.lists.clear();
    }
    return std::move(s_);
  }

 private:
  SfrScript s_;
  bool bindable_ = true;
};

}  // namespace

SfrScript PolynomialFitScript(const std::vector<std::pair<double, double>>& esf) {
  ScriptBuilder b;
  b.code("import numpy as np\r\n"
         "from sklearn.model_selection import train_test_split\r\n");
  b.samples(esf);
  b.code("pos1 = np.where((x<=-1))\r\n"
         "pos2 = np.where( (x>-2) & (x<2))\r\n"
         "pos3 = np.where( (x>=1))\r\n"
         "x1 = x[pos1]\r\n"
         "y1 = y[pos1]\r\n"
         "x2 = x[pos2]\r\n"
         "y2 = y[pos2]\r\n"
         "x3 = x[pos3]\r\n"
         "y3 = y[pos3]\r\n"
         "if len(x1)==0 or len(x2)==0 or len(x3)==0 : \r\n"
         "  idx_p.Value = 1\r\n"
         "else : \r\n"
         "  #分成3段\r\n"
         "  idx_p.Value = 0\r\n"
         "  #將數據劃分為訓練集和驗證集\r\n"
         "  train_x1, valid_x1, train_y1, valid_y1 = train_test_split(x1, y1, test_size=0.33, random_state = 1)\r\n"
         "  train_x2, valid_x2, train_y2, valid_y2 = train_test_split(x2, y2, test_size=0.33, random_state = 1)\r\n"
         "  train_x3, valid_x3, train_y3, valid_y3 = train_test_split(x3, y3, test_size=0.33, random_state = 1)\r\n"
         "  weights1 = np.polyfit(train_x1, train_y1, deg = 11)\r\n"
         "  weights2 = np.polyfit(train_x2, train_y2, deg = 11)\r\n"
         "  weights3 = np.polyfit(train_x3, train_y3, deg = 11)\r\n"
         "  for i in range(0,12): \r\n"
         "    Weight_par1.Value =  weights1[i] \r\n"
         "    Weight_par2.Value =  weights2[i] \r\n"
         "    Weight_par3.Value =  weights3[i] ");
  return b.take();
}

SfrScript TransformScript(const std::vector<std::pair<double, double>>& lsf, int point_count) {
  ScriptBuilder b;
  b.code("import numpy as np\r\n");
  b.samples(lsf);
  b.code("from scipy.fftpack import fft,ifft\r\n"
         "yy=fft(y)      #快速傅立葉變換\r\n"
         "yf=abs(fft(y))    # 取絕對值\r\n"
         "yf1=abs(fft(y))/len(x)   #歸一化處理\r\n"
         "yf2 = yf1[range(int(len(x)/2))] #由於對稱性，只取一半區間\r\n"
         "xf = np.arange(len(y))  # 頻率\r\n"
         "xf2 = xf[range(int(len(x)/2))] #取一半區間\r\n"
         "for i in range(0," +
         std::to_string(point_count) +
         "+1):\r\n"
         "  MTF_x.Value = xf2[i]\r\n"
         "  MTF_y.Value = yf2[i]/yf2[0]");
  return b.take();
}

// ---- SFR_Test ------------------------------------------------------------------------

namespace {

int grey_at(const Bitmap& b, int x, int y) { return GreyOfColor(color_of(b.pixel(x, y))); }

// smaller / larger of two largest differences reaches 0.3 (two zeros do not).
bool balanced(int64_t a, int64_t b) {
  const int64_t hi = std::max(a, b);
  return hi > 0 && double(std::min(a, b)) / double(hi) >= 0.3;
}

// Round to 5 decimals (the junction and fitted-ESF positions).
double round5(double x) { return rnd(x * 1e5) / 1e5; }

// The edge line row = F + a * column.
struct EdgeLine {
  double a = 0, F = 0;
  int column(double row) const { return int(rnd((row - F) / a)); }
};

struct EdgeColumns {
  int xt, xb, xm;  // top row, bottom row, middle row
};

EdgeColumns edge_columns(const EdgeLine& e, int H) {
  return {e.column(0), e.column(H - 1), e.column(H / 2)};
}

using Poly = std::array<double, SfrState::kCoefficients>;

double poly(const Poly& c, double x) {
  double s = 0;
  for (int i = 0; i < SfrState::kCoefficients; ++i) s += c[size_t(i)] * IntPow(x, 11 - i);
  return s;
}

// Junction of two segment fits: among x = sign * (2.00 ... 1.51) the one
// with the smallest |q(x) - p(x)| (the first on ties); 0 when no difference
// is below 1000.
double junction(const Poly& p, const Poly& q, double sign) {
  double best = 1000, at = 0;
  for (int j = 0; j < 50; ++j) {
    const double x = round5(sign * (2 - j / 100.0));
    const double d = std::abs(poly(q, x) - poly(p, x));
    if (d < best) {
      best = d;
      at = x;
    }
  }
  return at;
}

// x of the sample among i = from..to closest to `level` within each band
// (ties to the later; index 0 when a band is empty), then the crossing.
double level_x(const std::vector<double>& x, const std::vector<double>& n, int from, int to,
               double level, double band_lo, double band_hi) {
  int below = 0, above = 0;
  double best_below = HUGE_VAL, best_above = HUGE_VAL;
  for (int i = from; i <= to; ++i) {
    const double v = n[size_t(i)], d = std::abs(v - level);
    if (band_lo <= v && v <= level && d <= best_below) best_below = d, below = i;
    if (level <= v && v <= band_hi && d <= best_above) best_above = d, above = i;
  }
  return crossing({x[size_t(above)], n[size_t(above)]}, {x[size_t(below)], n[size_t(below)]}, level);
}

class Abort {
 public:
  explicit Abort(std::string why) : why_(std::move(why)) {}
  const std::string& why() const { return why_; }

 private:
  std::string why_;
};

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Steps 1 to 8: the centred ESF samples (distance, grey value), sorted.
std::vector<std::pair<double, double>> edge_spread(Bitmap& source) {
  // 1. Work copy.
  Bitmap work;
  CropCorners(source, 0, 0, source.width(), source.height(), work);
  if (std::min(work.width(), work.height()) < 10) throw Abort("picture smaller than 10 pixels");

  // 2. Orientation: bright side to the right, edge from the top row to the
  // bottom row. Every test uses the borders as first scanned.
  {
    const int W = work.width(), H = work.height();
    const BorderSurvey bottom = SurveyBorder(work, true, H - 1), top = SurveyBorder(work, true, 0);
    const BorderSurvey right = SurveyBorder(work, false, W - 1), left = SurveyBorder(work, false, 0);
    if (bottom.step == 0 && top.step == 0 && right.step == 0 && left.step == 0)
      throw Abort("no edge on any border");
    const int64_t M = std::max({bottom.mean, top.mean, right.mean, left.mean});
    const bool rows_ok = balanced(top.step, bottom.step);
    const bool columns_ok = balanced(left.step, right.step);
    if (M == left.mean) {
      MirrorHorizontal(work);  // MirrorBitmap
      MirrorHorizontal(source);
      if (!rows_ok) throw Abort("edge does not cross the top and bottom rows alike");
    }
    if (M == right.mean && !rows_ok) throw Abort("edge does not cross the top and bottom rows alike");
    if (M == bottom.mean) {
      RotateCounterClockwise(work);  // RotateBitmapLeft
      RotateCounterClockwise(source);
      if (!columns_ok) throw Abort("edge does not cross the left and right columns alike");
    }
    if (M == top.mean) {
      RotateClockwise(work);  // RotateBitmapRight
      RotateClockwise(source);
      if (!columns_ok) throw Abort("edge does not cross the left and right columns alike");
    }
  }

  int W = work.width();
  const int H = work.height();
  std::vector<int> grey(size_t(W) * size_t(H));
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) grey[size_t(y) * size_t(W) + size_t(x)] = grey_at(work, x, y);

  // 3. Edge centroid of every row.
  std::vector<double> c(static_cast<size_t>(H));
  for (int y = 0; y < H; ++y) {
    const int* g = &grey[size_t(y) * size_t(W)];
    int hmax = 0;
    for (int x = 1; x < W; ++x) hmax = std::max(hmax, std::abs(g[x] - g[x - 1]));
    double sum = 0, moment = 0;
    for (int x = 1; x < W; ++x) {
      const int d = std::abs(g[x] - g[x - 1]);
      if (d > hmax / 2.0) sum += d, moment += double(x) * d;
    }
    if (sum == 0) throw Abort("row " + std::to_string(y) + " has no edge");
    c[size_t(y)] = moment / sum;
  }

  // 4. Edge line: the row index regressed on the centroid. A denominator
  // that is zero within rounding (all centroids equal) is zero.
  EdgeLine e;
  {
    double sc = 0, scc = 0, scy = 0, sy = 0;
    for (int y = 0; y < H; ++y) {
      const double cy = c[size_t(y)];
      sc += cy, scc += cy * cy, scy += cy * y, sy += y;
    }
    const double D = H * scc - sc * sc;
    e.a = std::abs(D) <= 1e-9 * H * scc ? 99999 : (H * scy - sc * sy) / D;
    if (!(std::abs(e.a) >= 2 && std::abs(e.a) <= 180))
      throw Abort("edge slope " + format_number(e.a) + " rows per column outside 2 ... 180");
    e.F = H / 2.0 - e.a * (sc / H);
  }

  // 5. Edge position.
  EdgeColumns p = edge_columns(e, H);
  if (std::min(p.xt, p.xb) < 5 || W - std::max(p.xt, p.xb) - 1 < 5)
    throw Abort("edge closer than 5 pixels to a side");

  // 6. First crop, symmetric about the edge.
  const int K = std::min(p.xm, W - p.xm);
  CropCorners(work, p.xm - K, 0, p.xm + K, H, work);
  e.F += e.a * (p.xm - K);
  W = work.width();
  p = edge_columns(e, H);

  // 7. The strip of 40 (41) columns about the edge.
  int SW = 0;
  std::vector<double> strip;
  if (p.xm >= 20) {
    CropCorners(work, p.xm - 20, 0, p.xm + 20, H, work);
    e.F += e.a * (p.xm - 20);
    SW = work.width();
    strip.resize(size_t(SW) * size_t(H));
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < SW; ++x) strip[size_t(y) * size_t(SW) + size_t(x)] = grey_at(work, x, y);
  } else {
    const int lo = std::min(p.xt, p.xb), hi = std::max(p.xt, p.xb);
    const int nl = lo - 1, nr = W - hi - 2;  // columns 0..lo-2 and hi+2..W-1
    if (nl <= 0 || nr <= 0) throw Abort("no flat side beside the edge to extend the strip");
    double sl = 0, sr = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        if (x <= lo - 2) sl += grey_at(work, x, y);
        if (x >= hi + 2) sr += grey_at(work, x, y);
      }
    const double left = sl / (double(H) * nl), right = sr / (double(H) * nr);
    SW = 40;
    strip.assign(size_t(SW) * size_t(H), right);
    const int shift = 21 - p.xm;  // image column k -> strip column k + shift
    for (int y = 0; y < H; ++y) {
      double* row = &strip[size_t(y) * size_t(SW)];
      for (int x = 0; x < shift && x < SW; ++x) row[x] = left;
      // Columns that would fall beyond the strip's end are dropped.
      for (int k = 0; k < W && k + shift < SW; ++k)
        if (k + shift >= 0) row[k + shift] = grey_at(work, k, y);
    }
    e.F -= e.a * (20 - p.xm);
  }

  // 8. ESF samples by distance from the edge line along the row.
  std::vector<std::pair<double, double>> esf;
  esf.reserve(strip.size());
  double low = 100, high = -100;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < SW; ++x) {
      const double v = strip[size_t(y) * size_t(SW) + size_t(x)];
      esf.emplace_back(x - (y - e.F) / e.a + 0.5, v);
      low = std::min(low, v);
      high = std::max(high, v);
    }
  SortByKey(esf);
  // Centre at the mid crossing: the distances of the samples closest to the
  // mid level O from above (O <= v < 1.1 O) and from below (0.9 O < v <= O),
  // the first of equally close ones.
  const double O = (low + high) / 2;
  const size_t N = esf.size();
  double x_low = esf[(N - 1) / 2].first, x_high = esf[N / 2].first;
  double best_high = 100, best_low = 100;
  for (const auto& [d, v] : esf) {
    const double dev = std::abs(v - O);
    if (O <= v && v < 1.1 * O && dev < best_high) x_high = d, best_high = dev;
    if (0.9 * O < v && v <= O && dev < best_low) x_low = d, best_low = dev;
  }
  const double centre = (x_low + x_high) / 2;
  for (auto& s : esf) s.first -= centre;
  return esf;
}

}  // namespace

bool SFR_Test(int picture_height, Bitmap& Image_source, MessageList& messages, std::string& Memo2,
              double& MTF30_value, double& MTF50_value, SfrState& state, SfrScriptRunner& runner) {
  const auto t0 = std::chrono::steady_clock::now();
  state.duration_s = 0;
  state.abort_reason.clear();
  try {
    const std::vector<std::pair<double, double>> esf = edge_spread(Image_source);

    // 9. Polynomial fit of the three overlapping segments (script 1).
    messages.clear();
    Memo2.clear();
    state.weight_count = {};
    {
      const SfrScript script = PolynomialFitScript(esf);
      Memo2 = script.text;
      runner.run(script);
    }
    if (state.segment_flag == 1) throw Abort("an ESF segment is empty");
    for (int k = 0; k < 3; ++k)
      if (state.weight_count[size_t(k)] != SfrState::kCoefficients)
        throw Abort("script 1 delivered " + std::to_string(state.weight_count[size_t(k)]) +
                    " coefficients for segment " + std::to_string(k + 1));
    const Poly& p1 = state.weights[0];
    const Poly& p2 = state.weights[1];
    const Poly& p3 = state.weights[2];

    // 10. Segment junctions.
    const double x1 = junction(p1, p2, -1), x2 = junction(p2, p3, 1);

    // 11. Fitted ESF at steps of 0.01 pixel.
    const int first = int(std::trunc(esf.front().first)), last = int(std::trunc(esf.back().first));
    if (last - first < 1) throw Abort("ESF shorter than one pixel");
    const size_t M = size_t(100) * size_t(last - first) + 1;
    std::vector<double> fx, fv;
    fx.reserve(M);
    fv.reserve(M);
    for (int p = first; p < last; ++p)
      for (int k = 0; k < 100; ++k) {
        const double x = round5(p + k / 100.0);
        fx.push_back(x);
        fv.push_back(x <= x1 ? poly(p1, x) : x < x2 ? poly(p2, x) : poly(p3, x));
      }
    fx.push_back(last);
    fv.push_back(poly(p3, last));

    // 12. LSF with a Hamming window.
    std::vector<std::pair<double, double>> lsf;
    const double span = double(M - 2);
    for (size_t i = 0; i + 1 < M; ++i) {
      const double d = (fv[i + 1] - fv[i]) / (fx[i + 1] - fx[i]);
      const double w = 0.54 - 0.46 * std::cos(2 * std::numbers::pi * double(i) / span);
      if (fx[i] >= -10 && fx[i] <= 10) lsf.emplace_back(fx[i], w * d);
    }

    // 13. Normalised ESF and contrast check.
    const int q = int((M - 1) / 4);
    double low = 0, high = 0;
    for (int i = 0; i <= q; ++i) low += fv[size_t(i)];
    low /= q + 1;
    for (size_t i = size_t(3 * q); i < M; ++i) high += fv[i];
    high /= double(M - size_t(3 * q));
    if (high == low) throw Abort("fitted ESF without contrast");
    std::vector<double> n(M);
    for (size_t i = 0; i < M; ++i) n[i] = (fv[i] - low) / (high - low);
    double n_low = 0, n_high = 0;
    for (int i = 0; i <= q; ++i) n_low += n[size_t(i)];
    for (size_t i = size_t(3 * q); i < M; ++i) n_high += n[i];
    if (!(std::abs(n_low / (q + 1) - n_high / double(M - size_t(3 * q))) >= 0.5))
      throw Abort("contrast of the normalised ESF below 0.5");

    // 14. 10 % - 90 % rise.
    const double x10 = level_x(fx, n, q, 3 * q, 0.1, 0.0, 0.2);
    const double x90 = level_x(fx, n, q, 3 * q, 0.9, 0.8, 1.0);
    state.rise = x90 - x10;
    const double per_rise = picture_height / state.rise;
    state.height_over_rise = std::isfinite(per_rise) && std::abs(per_rise) < 2e9 ? int(rnd(per_rise)) : 0;

    // 15. Transform (script 2).
    Memo2.clear();
    messages.clear();
    state.point_count = 22;
    state.curve_counter = 0;
    {
      const SfrScript script = TransformScript(lsf, state.point_count);
      Memo2 = script.text;
      runner.run(script);
    }

    // 16. Curve: nine points between each pair the script returned, then
    // bin index to cycles per pixel.
    auto& curve = state.curve;
    for (int i = 0; i < 22; ++i) {
      const MtfPoint a = curve[size_t(10 * i)], b = curve[size_t(10 * (i + 1))];
      for (int j = 1; j <= 9; ++j) {
        const double t = j / 10.0;
        curve[size_t(10 * i + j)] = {a.frequency + t * (b.frequency - a.frequency),
                                     a.modulation + t * (b.modulation - a.modulation)};
      }
    }
    for (MtfPoint& pt : curve) pt.frequency /= 21.6;

    // 17. MTF50 and MTF30.
    state.mtf50 = MtfCrossing(curve, 0.5, 0.6, 0.4);
    state.mtf30 = MtfCrossing(curve, 0.3, 0.4, 0.2);

    // 18. Results in LW/PH.
    state.mtf50_lwph = state.mtf50 * 2 * picture_height;
    state.mtf30_lwph = state.mtf30 * 2 * picture_height;
    MTF30_value = state.mtf30_lwph;
    MTF50_value = state.mtf50_lwph;
    messages.clear();
    state.duration_s = seconds_since(t0);
    return true;
  } catch (const Abort& a) {
    state.abort_reason = a.why();
    state.duration_s = seconds_since(t0);
    return false;
  }
}

}  // namespace vorn
