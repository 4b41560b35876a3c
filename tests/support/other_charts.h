#pragma once
// Pictures that are not the ISO 12233:2017 chart the station locates: a
// stand-in for a chart of another layout (a pinwheel star in the middle,
// slanted squares on a ring, checker fiducials in the corners), optionally
// with checkers where this chart's crosses would be, and a picture of
// shapes on a lit background.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "acquire/bitmap.h"
#include "testcharts/iso_chart.h"

namespace vorn::test_support {

namespace other_charts_detail {

inline void put(Bitmap& b, int x, int y, double v) {
  if (!b.contains(x, y)) return;
  const uint8_t g = uint8_t(std::clamp(std::lround(v), 0L, 255L));
  b.set_pixel(x, y, {g, g, g});
}

// A 2 x 2 checker, dark top-right and bottom-left, quadrant side q, centred
// on the pixel boundary (cx, cy).
inline void checker(Bitmap& b, int cx, int cy, int q, double dark) {
  for (int y = cy - q; y < cy + q; ++y)
    for (int x = cx - q; x < cx + q; ++x)
      if ((x >= cx) != (y >= cy)) put(b, x, y, dark);
}

// A dark square of half side h turned by `deg`, 4 x 4 samples per pixel.
inline void slanted_square(Bitmap& b, double cx, double cy, double h, double deg, double dark, double paper) {
  const double t = deg * std::numbers::pi / 180, c = std::cos(t), s = std::sin(t);
  const int r = int(std::ceil(h * 1.5));
  for (int y = int(cy) - r; y <= int(cy) + r; ++y)
    for (int x = int(cx) - r; x <= int(cx) + r; ++x) {
      int in = 0;
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
          const double dx = x + (i + 0.5) / 4 - cx, dy = y + (j + 0.5) / 4 - cy;
          in += std::max(std::abs(dx * c - dy * s), std::abs(dx * s + dy * c)) < h;
        }
      if (in) put(b, x, y, paper + (dark - paper) * in / 16.0);
    }
}

}  // namespace other_charts_detail

// The pinwheel stand-in at w x h: a 24-sector star of radius 0.22 h in the
// middle, eight squares (half side 0.05 h, turned 10 degrees) on a circle
// of radius 0.36 h, checkers in the four corners; with `crosses`, also
// checkers exactly where this station's chart of that size has its crosses.
inline Bitmap pinwheel_chart(int w, int h, bool crosses) {
  using namespace other_charts_detail;
  constexpr double kPaper = 215, kDark = 40;
  Bitmap b(w, h);
  b.fill({uint8_t(kPaper), uint8_t(kPaper), uint8_t(kPaper)});
  const double cx = w / 2.0, cy = h / 2.0, R = 0.22 * h;
  for (int y = int(cy - R) - 1; y <= int(cy + R) + 1; ++y)
    for (int x = int(cx - R) - 1; x <= int(cx + R) + 1; ++x) {
      int dark = 0, in = 0;
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
          const double dx = x + (i + 0.5) / 4 - cx, dy = y + (j + 0.5) / 4 - cy;
          if (std::hypot(dx, dy) > R) continue;
          ++in;
          const double a = std::atan2(dy, dx) + std::numbers::pi;
          dark += int(a / (2 * std::numbers::pi / 24)) % 2 == 0;
        }
      if (in) put(b, x, y, kPaper + (kDark - kPaper) * dark / 16.0);
    }
  for (int k = 0; k < 8; ++k) {
    const double a = k * std::numbers::pi / 4 + std::numbers::pi / 8;
    slanted_square(b, cx + 0.36 * h * std::cos(a) * 1.3, cy + 0.36 * h * std::sin(a), 0.05 * h, 10, kDark, kPaper);
  }
  const int q = std::max(3, int(0.02 * h));
  for (int sx : {-1, 1})
    for (int sy : {-1, 1}) checker(b, int(cx + sx * 0.44 * w), int(cy + sy * 0.42 * h), q, kDark);
  if (crosses) {
    testcharts::IsoChartScene s;
    s.width = w, s.height = h;
    const testcharts::IsoChartTruth t = testcharts::iso_chart_truth(s);
    for (const testcharts::PointD& p : t.crosses) checker(b, int(p.x), int(p.y), int(t.cross_half), 25);
  }
  return b;
}

// Dark and light rectangles and discs on a background lit from the left.
inline Bitmap shapes_picture(int w, int h) {
  using namespace other_charts_detail;
  Bitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) put(b, x, y, 90 + 120.0 * (w - x) / w);
  uint32_t s = 12345;
  auto next = [&] { return (s = s * 1664525u + 1013904223u) >> 8; };
  for (int k = 0; k < 40; ++k) {
    const int x0 = int(next() % uint32_t(w)), y0 = int(next() % uint32_t(h));
    const int rw = 20 + int(next() % uint32_t(w / 6)), rh = 20 + int(next() % uint32_t(h / 6));
    const double v = (next() % 2) ? 30 + next() % 40 : 200 + next() % 50;
    const bool disc = next() % 2;
    for (int y = y0; y < y0 + rh; ++y)
      for (int x = x0; x < x0 + rw; ++x) {
        if (disc && std::hypot(x - x0 - rw / 2.0, y - y0 - rh / 2.0) > std::min(rw, rh) / 2.0) continue;
        put(b, x, y, v);
      }
  }
  return b;
}

}  // namespace vorn::test_support
