#pragma once
// Where inside a region the strongest fine edges are: an edge-activity map
// on a 2 x 2 grid, and the centre of the map block most covered by edge
// marks (the lowest-SNR block of a third of the region's size).
#include "acquire/bitmap.h"
#include "measure/station_tables.h"

namespace vorn {

class MessageList;
struct ImageHolders;

// Crops (x0, y0)-(x1, y1) of `source` into `region` (as CropToImage) and
// turns it grey; `map` becomes a white picture of the region's size in which
// the top-left pixel of every 2 x 2 cell whose step m = max(|g - g_down|,
// |g - g_right|) exceeds `threshold` is set to grey 255 - m. Grey value g =
// (30 R + 59 G + 11 B) div 100. Odd last rows and columns are never examined.
void EdgeActivityMap(const Bitmap& source, Bitmap& region, Bitmap& map, int threshold, int x0, int y0,
                     int x1, int y1, int& marked, int& largest_step);

// EdgeActivityMap, then SearchMinSnrArea on the map for the block from
// (W div 3, H div 3) to (2 (W div 3), 2 (H div 3)); returns the block centre
// plus (x0, y0), i.e. in source coordinates. Lists "org area:...",
// "Small area center: ..." and "result: ...". `region` ends holding the
// chosen map block.
ChartPoint FindEdgeAreaCenter(const Bitmap& source, Bitmap& region, Bitmap& map, int threshold, int x0,
                              int y0, int x1, int y1, int& marked, int& largest_step, MessageList* list);

// Command 5 on the station's pictures: FindEdgeAreaCenter with Image1 as
// source, Image_crop as region and the overlay Image2 as map (threshold 20),
// then the overlay is rebuilt at the working image's size and a red cross
// (+-8 pixels) marks the result. CommandError when the working image is
// empty.
ChartPoint sharpest_area_center(ImageHolders& images, int x0, int y0, int x1, int y1, MessageList* list);

inline constexpr int kSharpestAreaThreshold = 20;

}  // namespace vorn
