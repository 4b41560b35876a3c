// Spot centroids, centre offset and the sharpest-area search on generated
// pictures.
#include <gtest/gtest.h>

#include <cmath>

#include "acquire/bitmap.h"
#include "acquire/image_files.h"
#include "acquire/image_holders.h"
#include "base/errors.h"
#include "base/message_list.h"
#include "measure/edge_area.h"
#include "measure/spots.h"
#include "support/pictures.h"

namespace vorn {
namespace {

using test_support::filled;

void rect(Bitmap& b, int x0, int y0, int x1, int y1, Bgr c) {  // half-open
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) b.set_pixel(x, y, c);
}

TEST(ColorRangeCentroid, BoxBoundsRoundingAndNoMatch) {
  Bitmap b = filled(50, 40, {10, 10, 10});
  int64_t count = -1;
  EXPECT_EQ(ColorRangeCentroid(b, 200, 200, 200, 255, 255, 255, count), ChartPoint{});
  EXPECT_EQ(count, 0);

  b.set_pixel(0, 5, {255, 255, 255});
  b.set_pixel(1, 7, {255, 255, 255});
  EXPECT_EQ(ColorRangeCentroid(b, 255, 255, 255, 255, 255, 255, count), (ChartPoint{0, 6}));  // 0.5 -> 0
  EXPECT_EQ(count, 2);

  // Bounds are inclusive and per channel in B, G, R order.
  Bitmap c = filled(20, 20, {0, 0, 0});
  c.set_pixel(3, 4, {30, 60, 90});    // B 30, G 60, R 90
  c.set_pixel(9, 4, {30, 60, 91});    // R one above
  c.set_pixel(13, 4, {90, 60, 30});   // channels swapped
  EXPECT_EQ(ColorRangeCentroid(c, 30, 60, 90, 30, 60, 90, count), (ChartPoint{3, 4}));
  EXPECT_EQ(count, 1);
}

TEST(DarkSpotCentroid, FindsTheDarkDiscAndFailsOnAnEmptyClass) {
  Bitmap b = filled(120, 100, {200, 200, 200});
  rect(b, 40, 30, 60, 50, {20, 20, 20});  // centre 49.5, 39.5
  int64_t count = 0;
  ChartPoint p = DarkSpotCentroid(b, 0, 0, 120, 100, count);
  EXPECT_EQ(p, (ChartPoint{49, 39}));
  EXPECT_EQ(count, 400);
  // Only the rectangle counts, clipped to the picture.
  p = DarkSpotCentroid(b, 50, 40, 500, 500, count);
  EXPECT_EQ(p, (ChartPoint{54, 44}));

  Bitmap flat = filled(30, 30, {100, 100, 100});
  EXPECT_THROW(DarkSpotCentroid(flat, 0, 0, 30, 30, count), CommandError);
  EXPECT_THROW(DarkSpotCentroid(b, 200, 200, 300, 300, count), CommandError);  // no pixels at all
}

TEST(BrightSpotCentroid, ThresholdScalesWithKAndListsTheResult) {
  Bitmap b = filled(100, 100, {10, 10, 10});   // s = 30
  rect(b, 60, 20, 70, 30, {240, 240, 240});    // s = 720, centre 64.5, 24.5
  rect(b, 10, 70, 20, 80, {120, 120, 120});    // s = 360: above half the range
  MessageList text;
  ChartPoint p = BrightSpotCentroid(b, 0, 0, 100, 100, 70, &text);  // e = hi - lo = 690
  EXPECT_EQ(p, (ChartPoint{64, 24}));
  ASSERT_EQ(text.size(), 3u);
  EXPECT_EQ(text.lines()[0], "color_threashold: 690");
  EXPECT_EQ(text.lines()[1], "center_x: 64");
  EXPECT_EQ(text.lines()[2], "center_Y: 24");
  text.clear();
  p = BrightSpotCentroid(b, 0, 0, 100, 100, 35, &text);  // e = 345: both squares
  EXPECT_EQ(text.lines()[0], "color_threashold: 345");
  EXPECT_EQ(p, (ChartPoint{39, 49}));
  EXPECT_THROW(BrightSpotCentroid(b, 0, 0, 100, 100, 80, nullptr), CommandError);
}

TEST(EdgeCenterOffset, CentredAndShiftedDiscs) {
  struct Case {
    int w, h, cx, cy;
  } cases[] = {{200, 160, 100, 80}, {200, 160, 130, 70}, {161, 201, 70, 110}, {300, 120, 150, 60}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " disc at " << c.cx << "," << c.cy);
    Bitmap b = filled(c.w, c.h, {0, 0, 0});
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        if (std::hypot(x - c.cx, y - c.cy) < 35) b.set_pixel(x, y, {255, 255, 255});
    Bitmap work;
    CentreFound found;
    ChartPoint d = EdgeCenterOffset(b, work, 128, nullptr, &found);
    EXPECT_NEAR(d.x, c.cx - c.w / 2, 1);
    EXPECT_NEAR(d.y, c.cy - c.h / 2, 1);
    EXPECT_TRUE(found.x && found.y);
    EXPECT_EQ(work.width(), c.w);
  }
  // No pattern: no entries, offset minus the half size, and not found.
  Bitmap work;
  CentreFound found{true, true};
  EXPECT_EQ(EdgeCenterOffset(filled(40, 30, {9, 9, 9}), work, 128, nullptr, &found), (ChartPoint{-20, -15}));
  EXPECT_FALSE(found.x || found.y);
  // A white block in the upper half only: its rows have edges left and
  // right of the middle, but no column has one below the middle (columns
  // are recorded at the rows' transitions).
  Bitmap band = filled(40, 30, {0, 0, 0});
  for (int y = 0; y < 15; ++y)
    for (int x = 12; x < 30; ++x) band.set_pixel(x, y, {255, 255, 255});
  const ChartPoint d = EdgeCenterOffset(band, work, 128, nullptr, &found);
  EXPECT_TRUE(found.x);
  EXPECT_FALSE(found.y);
  EXPECT_EQ(d.x, (12 + 30) / 2 - 20);
  EXPECT_EQ(d.y, -15);
}

TEST(EdgeActivityMap, MarksTopLeftPixelOfSteppedCells) {
  Bitmap src = filled(20, 11, {100, 100, 100});
  rect(src, 9, 0, 20, 11, {200, 200, 200});  // vertical step between columns 8 and 9
  Bitmap region, map;
  int marked = 0, largest = 0;
  EdgeActivityMap(src, region, map, 20, 0, 0, 19, 10, marked, largest);
  // Region 20 x 11 (crop corners included); cells at even x: x = 8 sees 9.
  EXPECT_EQ(map.width(), 20);
  EXPECT_EQ(map.height(), 11);
  EXPECT_EQ(largest, 100);
  EXPECT_EQ(marked, 5);  // rows 0, 2, 4, 6, 8; row 10 has no partner
  EXPECT_EQ(map.pixel(8, 0), (Bgr{155, 155, 155}));
  EXPECT_EQ(map.pixel(8, 1), (Bgr{255, 255, 255}));
  EXPECT_EQ(map.pixel(8, 10), (Bgr{255, 255, 255}));
  EXPECT_EQ(map.pixel(19, 10), (Bgr{255, 255, 255}));  // last row and column white too
  EXPECT_EQ(region.pixel(0, 0).r, region.pixel(0, 0).g);  // grey
}

TEST(FindEdgeAreaCenter, FollowsTheTexturedPatchAndReportsSourceCoordinates) {
  // Flat region with a fine checkerboard patch; the result is the centre of
  // the block most covered by edge marks, offset by the region corner.
  Bitmap src = filled(400, 300, {128, 128, 128});
  for (int y = 130; y < 190; ++y)
    for (int x = 190; x < 250; ++x)
      if (((x / 1) + (y / 1)) % 2) src.set_pixel(x, y, {250, 250, 250});
  Bitmap region, map;
  MessageList list;
  int marked = 0, largest = 0;
  ChartPoint p = FindEdgeAreaCenter(src, region, map, 20, 100, 50, 400, 300, marked, largest, &list);
  EXPECT_GT(marked, 100);
  EXPECT_NEAR(p.x, 220, 25);
  EXPECT_NEAR(p.y, 160, 25);
  ASSERT_GE(list.size(), 4u);
  EXPECT_EQ(list.lines().front(), "org area:x0:100 y0: 50 x1:400 y1:300");
  char want[64];
  std::snprintf(want, sizeof want, "result: %3d %3d", p.x, p.y);
  EXPECT_EQ(list.last(), want);

  // Without edges the block drifts to the top-left of the map.
  Bitmap flat = filled(300, 300, {90, 90, 90});
  p = FindEdgeAreaCenter(flat, region, map, 20, 100, 50, 400, 350, marked, largest, nullptr);
  EXPECT_EQ(marked, 0);
  EXPECT_LT(p.x, 100 + 150);
  EXPECT_LT(p.y, 50 + 150);
}

TEST(SharpestAreaCenter, DrawsTheRedCrossOnARebuiltOverlay) {
  ImageHolders im;
  im.Image1.picture = filled(300, 200, {128, 128, 128});
  for (int y = 80; y < 120; ++y)
    for (int x = 130; x < 170; ++x)
      if ((x + y) % 2) im.Image1.picture.set_pixel(x, y, {250, 250, 250});
  im.Image1.changed();
  ChartPoint p = sharpest_area_center(im, 30, 20, 270, 180, nullptr);
  EXPECT_EQ(im.Image2.picture.width(), 300);  // overlay back at the working image's size
  EXPECT_EQ(im.Image2.picture.height(), 200);
  EXPECT_EQ(im.Image2.picture.pixel(p.x - 8, p.y - 8), (Bgr{0, 0, 255}));
  EXPECT_EQ(im.Image2.picture.pixel(p.x + 5, p.y - 5), (Bgr{0, 0, 255}));
  ImageHolders empty;
  EXPECT_THROW(sharpest_area_center(empty, 0, 0, 10, 10, nullptr), CommandError);
}

}  // namespace
}  // namespace vorn
