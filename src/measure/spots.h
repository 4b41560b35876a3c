#pragma once
// Small locating routines that reduce a picture, or a rectangle of it, to
// one point: the centroid of a colour box, of the dark part, of the bright
// part, and the offset of a black-and-white pattern from the picture centre.
#include <cstdint>

#include "acquire/bitmap.h"
#include "measure/station_tables.h"

namespace vorn {

class MessageList;

// Centroid of the pixels with Bmin <= B <= Bmax, Gmin <= G <= Gmax and
// Rmin <= R <= Rmax: (rnd(sum x / count), rnd(sum y / count)), halves to
// even; (0, 0) and count 0 when no pixel matches.
ChartPoint ColorRangeCentroid(const Bitmap& image, int bmin, int gmin, int rmin, int bmax, int gmax,
                              int rmax, int64_t& count);

// Centroid of the dark part of the half-open rectangle x0..x1-1, y0..y1-1
// (pixel sums s = R + G + B; 0, 1 and 765 count as clipped). The rectangle
// is clipped to the picture. Throws CommandError when a class it averages
// is empty (the rectangle has no pixel of that brightness).
ChartPoint DarkSpotCentroid(const Bitmap& image, int x0, int y0, int x1, int y1, int64_t& count);

// Centroid of the pixels brighter than e = rnd((hi - lo) / 70 * k) in the
// half-open rectangle (clipped to the picture); lists "color_threashold: e",
// "center_x: x", "center_Y: y". Throws CommandError when no pixel is
// brighter than e.
ChartPoint BrightSpotCentroid(const Bitmap& image, int x0, int y0, int x1, int y1, double k,
                              MessageList* text);

// Offset (dx, dy) of a black-and-white pattern's centre from the picture
// centre: `work` := the picture thresholded to black and white; per row the
// last transition left and right of the middle, per column the last one
// above and below, averaged over the rows (columns) that have both. With no
// such row the mean is taken as 0 and dx = -(W div 2) (likewise dy);
// `found`, when given, says whether dx and dy rest on any row (column).
struct CentreFound {
  bool x = false, y = false;
};
ChartPoint EdgeCenterOffset(const Bitmap& image, Bitmap& work, int threshold, MessageList* list,
                            CentreFound* found = nullptr);

}  // namespace vorn
