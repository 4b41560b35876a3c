#pragma once
// Generated pictures of the 24-patch chart for tests and benchmarks: a
// bright surround, the dark chart card (the frame) and the patches where the
// chart geometry expects them.
#include <algorithm>
#include <array>
#include <cstdint>

#include "acquire/bitmap.h"
#include "base/number_text.h"
#include "measure/station_tables.h"
#include "support/pictures.h"

namespace vorn::test_support {

// Published nominal sRGB values of the 24 patches (R, G, B).
inline constexpr int kPatchRgb[24][3] = {
    {115, 82, 68},   {194, 150, 130}, {98, 122, 157},  {87, 108, 67},   {133, 128, 177}, {103, 189, 170},
    {214, 126, 44},  {80, 91, 166},   {193, 90, 99},   {94, 60, 108},   {157, 188, 64},  {224, 163, 46},
    {56, 61, 150},   {70, 148, 73},   {175, 54, 60},   {231, 199, 31},  {187, 86, 149},  {8, 133, 161},
    {243, 243, 242}, {200, 200, 200}, {160, 160, 160}, {122, 122, 121}, {85, 85, 85},    {52, 52, 52},
};

// Patch n (0..23, row by row) on a card with frame `f`, inclusive corners:
// gaps of 2.1 % of the card's width and 2.9 % of its height, patches 14.6 %
// wide and 19.8 % high, margins gx + gy. The sixth column and the fourth row
// run a little past the card, so each patch stops `rim` pixels inside the
// card's right and bottom edge.
inline std::array<ChartRect, 24> chart_patch_areas(ChartRect f, int rim) {
  const int W = f.x2 - f.x1, H = f.y2 - f.y1;
  const int gx = int(rnd(0.021 * W)), gy = int(rnd(0.029 * H));
  const int pw = int(rnd(0.146 * W)), ph = int(rnd(0.198 * H));
  std::array<ChartRect, 24> out{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 6; ++c) {
      const int x0 = f.x1 + gx + gy + c * (pw + gx), y0 = f.y1 + gx + gy + r * (ph + gy);
      out[size_t(6 * r + c)] = {x0, y0, std::min(x0 + pw - 1, f.x2 - rim),
                                std::min(y0 + ph - 1, f.y2 - rim)};
    }
  return out;
}

// A w x h picture: surround {205, 210, 215}, card {22, 24, 26} (B, G, R)
// inside frame `f`, patch n painted colour(n) over chart_patch_areas(f, rim).
template <class Colour>
Bitmap chart_picture(int w, int h, ChartRect f, int rim, Colour colour) {
  Bitmap pic = filled(w, h, {205, 210, 215});
  for (int y = f.y1; y <= f.y2; ++y)
    for (int x = f.x1; x <= f.x2; ++x) pic.set_pixel(x, y, {22, 24, 26});
  const std::array<ChartRect, 24> areas = chart_patch_areas(f, rim);
  for (int n = 0; n < 24; ++n) {
    const ChartRect& a = areas[size_t(n)];
    const Bgr col = colour(n);
    for (int y = a.y1; y <= a.y2; ++y)
      for (int x = a.x1; x <= a.x2; ++x) pic.set_pixel(x, y, col);
  }
  return pic;
}

// The patches in their nominal colours.
inline Bgr nominal_patch_colour(int n) {
  return {uint8_t(kPatchRgb[n][2]), uint8_t(kPatchRgb[n][1]), uint8_t(kPatchRgb[n][0])};
}

}  // namespace vorn::test_support
