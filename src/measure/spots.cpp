/*
 * Locates chart features as pixel centroids, reading each pixel as three bytes. ColorRangeCentroid
 * averages the positions of pixels whose three bytes all lie within per-byte ranges. The dark and
 * bright spot routines work on a clipped span and compare each pixel's byte sum with levels
 * derived from the span's unclipped range. EdgeCenterOffset thresholds the picture into `work`
 * first, then measures how far the centre of its transitions lies from the picture middle. An
 * empty pixel class raises CommandError through empty_class before any division.
 */
#include "measure/spots.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/message_list.h"
#include "base/number_text.h"
#include "imaging/pixel_transforms.h"

namespace vorn {

namespace {

struct Span {
  int x0, y0, x1, y1;  // half-open, inside the picture
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// Each bound is clamped to 0..width or 0..height, so a partly outside request shrinks and a wholly
// outside one gives an empty span whose loops do nothing.
Span clip(const Bitmap& b, int x0, int y0, int x1, int y1) {
  return {std::clamp(x0, 0, b.width()), std::clamp(y0, 0, b.height()), std::clamp(x1, 0, b.width()),
          std::clamp(y1, 0, b.height())};
}

// Sum of the three bytes, 0 to 765; callers treat 765 and sums of 0 or 1 as clipped.
int sum_at(const Bitmap& b, int x, int y) {
  const uint8_t* p = b.row(y) + 3 * size_t(x);
  return p[0] + p[1] + p[2];
}

// Smallest s > 1 (from 9999) and largest s < 765 (from 0) of the span.
void unclipped_range(const Bitmap& b, const Span& r, int& lo, int& hi) {
  // On an empty span lo stays 9999 and hi 0.
  lo = 9999, hi = 0;
  for (int y = r.y0; y < r.y1; ++y)
    for (int x = r.x0; x < r.x1; ++x) {
      const int s = sum_at(b, x, y);
      if (s > 1) lo = std::min(lo, s);
      if (s < 765) hi = std::max(hi, s);
    }
}

[[noreturn]] void empty_class(const char* routine, const char* what) {
  throw CommandError(std::string(routine) + ": no pixel " + what + " (division by zero)");
}

}  // namespace

ChartPoint ColorRangeCentroid(const Bitmap& image, int bmin, int gmin, int rmin, int bmax, int gmax,
                              int rmax, int64_t& count) {
  int64_t sx = 0, sy = 0, n = 0;
  for (int y = 0; y < image.height(); ++y) {
    const uint8_t* p = image.row(y);
    for (int x = 0; x < image.width(); ++x, p += 3)
      if (p[0] >= bmin && p[0] <= bmax && p[1] >= gmin && p[1] <= gmax && p[2] >= rmin && p[2] <= rmax) {
        sx += x, sy += y, ++n;
      }
  }
  count = n;
  // No match leaves count at 0 and returns a default point.
  if (n == 0) return {};
  return {int(rnd(double(sx) / double(n))), int(rnd(double(sy) / double(n)))};
}

ChartPoint DarkSpotCentroid(const Bitmap& image, int x0, int y0, int x1, int y1, int64_t& count) {
  const Span r = clip(image, x0, y0, x1, y1);
  int lo, hi;
  unclipped_range(image, r, lo, hi);
  // h is a difference of levels, not a level between lo and hi.
  const int h = int(rnd((hi - lo) / 1.5));
  int64_t bsum = 0, bn = 0, dsum = 0, dn = 0;
  for (int y = r.y0; y < r.y1; ++y)
    for (int x = r.x0; x < r.x1; ++x) {
      const int s = sum_at(image, x, y);
      if (s > h && s < 765) bsum += s, ++bn;
      if (s > 1 && s < h) dsum += s, ++dn;
    }
  if (bn == 0) empty_class("DarkSpotCentroid", "in the bright class");
  if (dn == 0) empty_class("DarkSpotCentroid", "in the dark class");
  const int64_t B = bsum / bn, D = dsum / dn;
  // Midway between the class means: B 700 and D 60 give 380, and only pixels below it count toward
  // the spot.
  const int64_t limit = D + (B - D) / 2;
  int64_t sx = 0, sy = 0, n = 0;
  for (int y = r.y0; y < r.y1; ++y)
    for (int x = r.x0; x < r.x1; ++x) {
      const int s = sum_at(image, x, y);
      if (s > 1 && s < limit) sx += x, sy += y, ++n;
    }
  count = n;
  if (n == 0) empty_class("DarkSpotCentroid", "below the dark limit");
  // Integer division truncates the mean, unlike the rounding in ColorRangeCentroid.
  return {int(sx / n), int(sy / n)};
}

ChartPoint BrightSpotCentroid(const Bitmap& image, int x0, int y0, int x1, int y1, double k,
                              MessageList* text) {
  const Span r = clip(image, x0, y0, x1, y1);
  int lo, hi;
  unclipped_range(image, r, lo, hi);
  // For example, lo 50, hi 750 and k 1 give e = rnd(10) = 10.
  const double e = rnd((hi - lo) / 70.0 * k);
  if (text) text->add("color_threashold: " + format_number(e));
  int64_t sx = 0, sy = 0, n = 0;
  for (int y = r.y0; y < r.y1; ++y)
    for (int x = r.x0; x < r.x1; ++x)
      if (sum_at(image, x, y) > e) sx += x, sy += y, ++n;
  if (n == 0) empty_class("BrightSpotCentroid", "above the threshold");
  const ChartPoint c{int(sx / n), int(sy / n)};
  if (text) {
    text->add("center_x: " + std::to_string(c.x));
    text->add("center_Y: " + std::to_string(c.y));
  }
  return c;
}

ChartPoint EdgeCenterOffset(const Bitmap& image, Bitmap& work, int threshold, MessageList* list,
                            CentreFound* found) {
  ThresholdToBlackWhite(image, work, threshold, list);
  const int W = work.width(), H = work.height();
  const size_t n = size_t(std::max(W, H));
  // Per row: last transition left / right of the middle; per column: last
  // row above / below the middle. 0 means none.
  std::vector<int> left(n, 0), right(n, 0), up(n, 0), down(n, 0);
  for (int y = 0; y < H; ++y)
    for (int x = 1; x < W; ++x) {
      // Only byte-sum jumps above 60 between horizontal neighbours count. The same jump is stored
      // per row by its column and per column by its row, and a later one in scan order overwrites
      // an earlier one. Column 0 and the exact middle never record, which keeps 0 free to mean
      // none.
      if (std::abs(sum_at(work, x, y) - sum_at(work, x - 1, y)) <= 60) continue;
      if (x < W / 2) left[size_t(y)] = x;
      if (x > W / 2) right[size_t(y)] = x;
      if (y < H / 2) up[size_t(x)] = y;
      if (y > H / 2) down[size_t(x)] = y;
    }
  int64_t sx = 0, nx = 0, sy = 0, ny = 0;
  for (size_t i = 0; i < n; ++i) {
    if (left[i] != 0 && right[i] != 0) sx += (left[i] + right[i]) / 2, ++nx;
    if (up[i] != 0 && down[i] != 0) sy += (up[i] + down[i]) / 2, ++ny;
  }
  if (found) *found = {nx > 0, ny > 0};
  // A row with left 100 and right 300 contributes 200; with W 400 the x offset is 0. With no pair
  // the sum stays 0, so the offset becomes -W/2, and `found` reports that case.
  return {int(sx / std::max<int64_t>(nx, 1)) - W / 2, int(sy / std::max<int64_t>(ny, 1)) - H / 2};
}

}  // namespace vorn
