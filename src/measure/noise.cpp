#include "measure/noise.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/operator.h"

namespace vorn {

namespace {

double luma_double(int r, int g, int b) { return 0.299 * r + 0.587 * g + 0.114 * b; }

// Value histograms of one picture: R, G, B, rounded luma, truncated luma.
// Every statistic below is a function of the values only, so one pass over
// the pixels suffices; the deviation sums are formed per value.
struct Histograms {
  std::array<std::array<uint32_t, 256>, 5> h{};
  int64_t n = 0;
};

void fill_histograms(const Bitmap& image, Histograms& hs) {
  // Two interleaved sets so that runs of equal pixels do not serialise on
  // one counter.
  std::array<std::array<uint32_t, 256>, 5> a{}, b{};
  const int w = image.width(), h = image.height();
  for (int y = 0; y < h; ++y) {
    const uint8_t* p = image.row(y);
    int x = 0;
    for (; x + 1 < w; x += 2, p += 6) {
      ++a[2][p[0]], ++a[1][p[1]], ++a[0][p[2]];
      ++b[2][p[3]], ++b[1][p[4]], ++b[0][p[5]];
      ++a[3][luma_round(p[2], p[1], p[0])], ++a[4][luma_trunc(p[2], p[1], p[0])];
      ++b[3][luma_round(p[5], p[4], p[3])], ++b[4][luma_trunc(p[5], p[4], p[3])];
    }
    if (x < w) {
      ++a[2][p[0]], ++a[1][p[1]], ++a[0][p[2]];
      ++a[3][luma_round(p[2], p[1], p[0])], ++a[4][luma_trunc(p[2], p[1], p[0])];
    }
  }
  for (int c = 0; c < 5; ++c)
    for (int v = 0; v < 256; ++v) hs.h[c][v] = a[c][v] + b[c][v];
  hs.n = int64_t(w) * h;
}

// Sums of the values starting at 0.00001; channel 3 is the rounded luma.
std::array<double, 4> value_sums(const Histograms& hs) {
  std::array<double, 4> s{};
  for (int c = 0; c < 4; ++c) {
    uint64_t t = 0;
    for (int v = 0; v < 256; ++v) t += uint64_t(hs.h[c][v]) * v;
    s[c] = 0.00001 + double(t);
  }
  return s;
}

// Histogram whose values the deviations are taken of: R, G, B and the
// truncated luma.
const std::array<uint32_t, 256>& deviation_hist(const Histograms& hs, int c) {
  return hs.h[c == 3 ? 4 : c];
}

void too_small(Operator* op) {
  if (op) op->message_box(BoxKind::Error, kTooSmallForSnr);
}

double cap255(double snr) { return snr > 255 ? 255 : snr; }

}  // namespace

int luma_round(int r, int g, int b) {
  // The exact luma is t / 1000. Away from an exact half the rounding of the
  // double value cannot differ from the exact one (the double is off by
  // far less than 0.001), so only exact halves need the double value.
  const int t = 299 * r + 587 * g + 114 * b;
  const int q = t / 1000, rem = t % 1000;
  if (rem < 500) return q;
  if (rem > 500) return q + 1;
  return int(std::nearbyint(luma_double(r, g, b)));
}

int luma_trunc(int r, int g, int b) {
  const int t = 299 * r + 587 * g + 114 * b;
  if (t % 1000 != 0) return t / 1000;
  return int(luma_double(r, g, b));
}

bool SnrByMeanDeviation(const Bitmap& image, ChannelRecord& snr, ChannelRecord& mean, Operator* op) {
  if (std::min(image.width(), image.height()) <= 1) {
    too_small(op);
    return false;
  }
  Histograms hs;
  fill_histograms(image, hs);
  const std::array<double, 4> sum = value_sums(hs);
  std::array<double, 4> m{}, out{};
  for (int c = 0; c < 4; ++c) {
    m[c] = sum[c] / double(hs.n);
    const auto& hist = deviation_hist(hs, c);
    double dev = 0;
    for (int v = 0; v < 256; ++v)
      if (hist[v]) dev += double(hist[v]) * std::fabs(m[c] - v);
    dev = std::max(dev, 1e-308);
    const double s = std::max(sum[c], 1e-302);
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
  Histograms hs;
  fill_histograms(image, hs);
  const std::array<double, 4> sum = value_sums(hs);
  std::array<double, 4> m{}, out{};
  for (int c = 0; c < 4; ++c) {
    m[c] = sum[c] / double(hs.n);
    const auto& hist = deviation_hist(hs, c);
    double var = 0;
    for (int v = 0; v < 256; ++v)
      if (hist[v]) {
        const double d = m[c] - v;
        var += double(hist[v]) * (d * d);
      }
    const double sigma = std::sqrt(var / double(hs.n));
    out[c] = sigma == 0 ? 255.0 : cap255(20.0 * std::log10(m[c] / sigma));
  }
  mean = {m[0], m[1], m[2], m[3]};
  snr = {out[0], out[1], out[2], out[3]};
  return true;
}

}  // namespace vorn
