#include "measure/noise.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "base/operator.h"

namespace vorn {

namespace {

// The three weighted channels as the double products 0.299 R, 0.587 G and
// 0.114 B (a table entry is the very product the formula forms).
struct LumaTables {
  double r[256], g[256], b[256];
  LumaTables() {
    for (int v = 0; v < 256; ++v) r[v] = 0.299 * v, g[v] = 0.587 * v, b[v] = 0.114 * v;
  }
};
const LumaTables kLuma;

// Both integer forms of the luma at once, from the double value: truncated,
// and rounded to nearest with exact halves to even. d - t is exact.
inline void luma_pair(int r, int g, int b, int& rounded, int& truncated) {
  const double d = kLuma.r[r] + kLuma.g[g] + kLuma.b[b];
  const int t = int(d);
  const double f = d - t;
  truncated = t;
  rounded = t + int(f > 0.5) + (int(f == 0.5) & t & 1);  // no branches: f is noise
}

// First pass: integer totals of R, G, B and the rounded luma (the value sums
// are functions of these alone, see accumulated_from_start_sum), and the
// truncated luma of every pixel for the second pass, so the luma is formed
// once per pixel.
struct ValueTotals {
  std::array<uint64_t, 4> t{};
  int64_t n = 0;
};

ValueTotals first_pass(const Bitmap& image, std::vector<uint8_t>& luma_trunc) {
  const int w = image.width(), h = image.height();
  luma_trunc.resize(size_t(w) * size_t(h));
  uint8_t* out = luma_trunc.data();
  uint64_t tr = 0, tg = 0, tb = 0, ty = 0;
  for (int y = 0; y < h; ++y) {
    const uint8_t* p = image.row(y);
    // Row totals fit 32 bits (at most 30000 * 255).
    uint32_t rr = 0, rg = 0, rb = 0, ry = 0;
    for (int x = 0; x < w; ++x, p += 3) {
      int yr, yt;
      luma_pair(p[2], p[1], p[0], yr, yt);
      rb += p[0], rg += p[1], rr += p[2], ry += uint32_t(yr);
      *out++ = uint8_t(yt);
    }
    tr += rr, tg += rg, tb += rb, ty += ry;
  }
  ValueTotals v;
  v.t = {tr, tg, tb, ty};
  v.n = int64_t(w) * h;
  return v;
}

// The double that a pixel-by-pixel accumulator starting at 0.00001 holds
// after adding 8-bit values of integer total t (t < 2^53). The integer part
// is exact; the 0.00001 is rounded again to the coarser grid of every power
// of two the sum passes on its way up. Above 256 no single value can skip a
// binade, and below it the result does not depend on which binades are
// skipped, so walking through all of them gives the pixel-order result for
// any order. Adding the total at once instead would round 0.00001 only
// once, and on a flat channel, where that remainder is all the deviation
// there is, the SNR would come out different in the seventh digit.
double accumulated_from_start_sum(uint64_t t) {
  double acc = 0.00001;
  uint64_t done = 0;
  for (uint64_t p = 1; p <= t; p *= 2) {
    acc += double(p - done);
    done = p;
  }
  return acc + double(t - done);
}

// Second pass: adds dev[c][value] over all pixels in row order, four
// running sums (R, G, B, truncated luma), exactly as a pixel-by-pixel loop.
std::array<double, 4> deviation_sums(const Bitmap& image, const std::vector<uint8_t>& luma_trunc,
                                     const double (&dev)[4][256]) {
  double dr = 0, dg = 0, db = 0, dy = 0;
  const int w = image.width(), h = image.height();
  const uint8_t* yt = luma_trunc.data();
  for (int y = 0; y < h; ++y) {
    const uint8_t* p = image.row(y);
    for (int x = 0; x < w; ++x, p += 3, ++yt) {
      dr += dev[0][p[2]];
      dg += dev[1][p[1]];
      db += dev[2][p[0]];
      dy += dev[3][*yt];
    }
  }
  return {dr, dg, db, dy};
}

struct SnrSums {
  int64_t n = 0;                 // pixels
  std::array<double, 4> sum{};   // value sums
  std::array<double, 4> mean{};
  std::array<double, 4> dev{};   // sums of spread(mean - value) over all pixels
};

// Both passes of an SNR routine; `spread` turns mean - value into the
// deviation measure that the second pass adds up.
template <class Spread>
SnrSums snr_sums(const Bitmap& image, Spread spread) {
  std::vector<uint8_t> luma_trunc;
  const ValueTotals totals = first_pass(image, luma_trunc);
  SnrSums r;
  r.n = totals.n;
  double table[4][256];
  for (int c = 0; c < 4; ++c) {
    r.sum[c] = accumulated_from_start_sum(totals.t[c]);
    r.mean[c] = r.sum[c] / double(r.n);
    for (int v = 0; v < 256; ++v) table[c][v] = spread(r.mean[c] - v);
  }
  r.dev = deviation_sums(image, luma_trunc, table);
  return r;
}

void too_small(Operator* op) {
  if (op) op->message_box(BoxKind::Error, kTooSmallForSnr);
}

double cap255(double snr) { return snr > 255 ? 255 : snr; }

}  // namespace

int luma_round(int r, int g, int b) {
  int yr, yt;
  luma_pair(r, g, b, yr, yt);
  return yr;
}

int luma_trunc(int r, int g, int b) {
  int yr, yt;
  luma_pair(r, g, b, yr, yt);
  return yt;
}

bool SnrByMeanDeviation(const Bitmap& image, ChannelRecord& snr, ChannelRecord& mean, Operator* op) {
  if (std::min(image.width(), image.height()) <= 1) {
    too_small(op);
    return false;
  }
  const SnrSums p = snr_sums(image, [](double d) { return std::fabs(d); });
  const std::array<double, 4>& m = p.mean;
  std::array<double, 4> out{};
  for (int c = 0; c < 4; ++c) {
    const double dev = std::max(p.dev[c], 1e-308);
    const double s = std::max(p.sum[c], 1e-302);
    out[c] = cap255(std::fabs(20.0 * std::log10(s / dev)));
  }
  mean = {m[0], m[1], m[2], m[3]};
  snr = {out[0], out[1], out[2], out[3]};
  return true;
}

bool SnrByStdDeviation(const Bitmap& image, ChannelRecord& snr, ChannelRecord& mean, Operator* op) {
  if (int64_t(image.width()) * image.height() <= 3) {
    too_small(op);
    return false;
  }
  const SnrSums p = snr_sums(image, [](double d) { return d * d; });
  const std::array<double, 4>& m = p.mean;
  std::array<double, 4> out{};
  for (int c = 0; c < 4; ++c) {
    const double sigma = std::sqrt(p.dev[c] / double(p.n));
    out[c] = sigma == 0 ? 255.0 : cap255(20.0 * std::log10(m[c] / sigma));
  }
  mean = {m[0], m[1], m[2], m[3]};
  snr = {out[0], out[1], out[2], out[3]};
  return true;
}

}  // namespace vorn
