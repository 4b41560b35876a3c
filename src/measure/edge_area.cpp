#include "measure/edge_area.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "acquire/image_files.h"
#include "acquire/image_holders.h"
#include "base/errors.h"
#include "base/message_list.h"
#include "imaging/pixel_transforms.h"
#include "measure/noise.h"
#include "present/drawing.h"

namespace vorn {

namespace {

int grey100(const uint8_t* p) { return (30 * p[2] + 59 * p[1] + 11 * p[0]) / 100; }

void add_line(MessageList* list, const char* fmt, int a, int b, int c = 0, int d = 0) {
  if (!list) return;
  char line[128];
  std::snprintf(line, sizeof line, fmt, a, b, c, d);
  list->add(line);
}

}  // namespace

void EdgeActivityMap(const Bitmap& source, Bitmap& region, Bitmap& map, int threshold, int x0, int y0,
                     int x1, int y1, int& marked, int& largest_step) {
  crop_stretch(source, region, x0, y0, x1, y1);
  int brightest, darkest;
  int64_t elapsed;
  GreyInPlace(region, brightest, darkest, elapsed);
  const int W = region.width(), H = region.height();
  // The whole map starts white (a never-painted last row or column would
  // otherwise read as dark edge marks in the block search).
  map.resize(W, H);
  map.fill({255, 255, 255});
  marked = 0, largest_step = 0;
  for (int y = 0; y + 1 < H; y += 2) {
    const uint8_t* row = region.row(y);
    const uint8_t* below = region.row(y + 1);
    for (int x = 0; x + 1 < W; x += 2) {
      const int g = grey100(row + 3 * x);
      const int right = grey100(row + 3 * (x + 1));
      const int down = grey100(below + 3 * x);
      const int m = std::max(std::abs(g - down), std::abs(g - right));
      largest_step = std::max(largest_step, m);
      if (m > threshold) {
        const uint8_t v = uint8_t(255 - m);
        map.set_pixel(x, y, {v, v, v});
        ++marked;
      }
    }
  }
}

ChartPoint FindEdgeAreaCenter(const Bitmap& source, Bitmap& region, Bitmap& map, int threshold, int x0,
                              int y0, int x1, int y1, int& marked, int& largest_step, MessageList* list) {
  add_line(list, "org area:x0:%3d y0:%3d x1:%3d y1:%3d", x0, y0, x1, y1);
  EdgeActivityMap(source, region, map, threshold, x0, y0, x1, y1, marked, largest_step);
  const int W = map.width(), H = map.height();
  int bx = W / 3, by = H / 3;
  ChartPoint c;
  SearchMinSnrArea(map, region, bx, by, 2 * (W / 3), 2 * (H / 3), c, list);
  add_line(list, "Small area center: %3d %3d", c.x, c.y);
  // Relative to the corners as given (not to the smaller one).
  const ChartPoint result{x0 + c.x, y0 + c.y};
  add_line(list, "result: %3d %3d", result.x, result.y);
  return result;
}

ChartPoint sharpest_area_center(ImageHolders& images, int x0, int y0, int x1, int y1, MessageList* list) {
  if (images.Image1.picture.empty()) throw CommandError("sharpest area: the working image is empty");
  int marked = 0, largest = 0;
  ImageHolder& map = images.Image2;
  const ChartPoint c = FindEdgeAreaCenter(images.Image1.picture, images.Image_crop.picture, map.picture,
                                          kSharpestAreaThreshold, x0, y0, x1, y1, marked, largest, list);
  images.Image_crop.changed();
  PrepareOverlay(images.Image1, images.Image2);
  DrawRedCross(images.Image2, c.x - 8, c.y - 8, c.x + 8, c.y + 8);
  images.Image2.changed();
  return c;
}

}  // namespace vorn
