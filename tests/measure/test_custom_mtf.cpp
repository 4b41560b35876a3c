// The customised MTF: QuickSort and the marker search on generated pictures
// of dark squares with coloured markers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "acquire/image_holders.h"
#include "base/errors.h"
#include "base/message_list.h"
#include "measure/custom_mtf.h"
#include "support/pictures.h"

namespace vorn {
namespace {

TEST(QuickSort, SortsTheRangeInPlace) {
  const std::vector<std::vector<int>> cases = {
      {}, {5}, {2, 1}, {3, 3, 3}, {9, -4, 7, 0, 7, -4, 12, 1}, {1, 2, 3, 4, 5, 6}, {6, 5, 4, 3, 2, 1, 0}};
  for (const auto& c : cases) {
    std::vector<int> a = c, want = c;
    std::sort(want.begin(), want.end());
    QuickSort(a, 0, int(a.size()) - 1);
    EXPECT_EQ(a, want);
  }
  // Only iLo..iHi moves.
  std::vector<int> a = {9, 8, 7, 6, 5, 4};
  QuickSort(a, 1, 3);
  EXPECT_EQ(a, (std::vector<int>{9, 6, 7, 8, 5, 4}));
  // A range outside the array changes nothing.
  QuickSort(a, -1, 3);
  QuickSort(a, 2, 6);
  EXPECT_EQ(a, (std::vector<int>{9, 6, 7, 8, 5, 4}));
  // Long sorted runs (the depth stays small).
  std::vector<int> big(100000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = int(big.size() - i) % 977;
  QuickSort(big, 0, int(big.size()) - 1);
  EXPECT_TRUE(std::is_sorted(big.begin(), big.end()));
}

// Marker colour of the menu's bounds: red 110..162, green 18..24, blue 13..17.
constexpr Bgr kMarker{15, 21, 136};
constexpr Bgr kPaper{220, 220, 220};
constexpr Bgr kDark{40, 40, 40};

MarkerSearchParams menu_params(int max_markers = 3) {
  MarkerSearchParams p;
  p.max_markers = max_markers;
  p.r_lo = 109, p.r_hi = 163, p.g_lo = 17, p.g_hi = 25, p.b_lo = 12, p.b_hi = 18;
  p.p = 0.18, p.r = 0.14;
  return p;
}

void fill(Bitmap& b, int x0, int y0, int x1, int y1, Bgr c) {  // half-open
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) b.set_pixel(x, y, c);
}

// A 160 x 160 dark square centred on (x, y) with a 40 x 40 marker in it.
void square_with_marker(Bitmap& b, int x, int y) {
  fill(b, x - 80, y - 80, x + 80, y + 80, kDark);
  fill(b, x - 20, y - 20, x + 20, y + 20, kMarker);
}

TEST(MarkerSearch, FindsOrdersAndMeasuresTheSquares) {
  ImageHolders im;
  im.Image1.picture = test_support::filled(1920, 1080, kPaper);
  // Keys 2x + y: (1400, 250) 3050, (300, 800) 1400, (800, 300) 1900.
  square_with_marker(im.Image1.picture, 1400, 250);
  square_with_marker(im.Image1.picture, 300, 800);
  square_with_marker(im.Image1.picture, 800, 300);
  MeasureState ms;
  ms.edge_regions[5][0] = {7, 7, 7, 7};  // beyond the squares found: kept
  ms.squares[4] = {1, 2, 3};
  MessageList memo;
  const std::vector<ChartSquare> sq = customize_mtf(im, ms, menu_params(), &memo, false);
  ASSERT_EQ(sq.size(), 3u);
  // The centre of the members (the creating pixel left out), key order.
  const ChartPoint want[3] = {{300, 800}, {800, 300}, {1400, 250}};
  for (size_t j = 0; j < 3; ++j) {
    SCOPED_TRACE(j);
    EXPECT_NEAR(sq[j].x, want[j].x - 0.5, 1);
    EXPECT_NEAR(sq[j].y, want[j].y - 0.5, 1);
    EXPECT_EQ(ms.squares[j], sq[j]);
    // All dark pixels of the window count: the square, its marker.
    EXPECT_EQ(sq[j].d, 160 * 160);
  }
  EXPECT_EQ(ms.squares[4], (ChartSquare{1, 2, 3}));
  EXPECT_EQ(ms.edge_regions[5][0], (ChartRect{7, 7, 7, 7}));
  // One line per marker in cluster (scan) order: the top one first.
  ASSERT_EQ(memo.size(), 3u);
  EXPECT_EQ(memo.lines()[0], "0 total_count : 25600");
  EXPECT_EQ(memo.lines()[2], "2 total_count : 25600");
  // Edges: t = rnd(160 / 4) = 40, rays from 60 to 140 pixels: the first
  // paper pixel on each side. Regions go to entry j + 1.
  for (size_t j = 0; j < 3; ++j) {
    SCOPED_TRACE(j);
    const SquareEdges& e = ms.square_edges[j];
    EXPECT_EQ(e.top.y, want[j].y - 81);
    EXPECT_EQ(e.bottom.y, want[j].y + 80);
    EXPECT_EQ(e.left.x, want[j].x - 81);
    EXPECT_EQ(e.right.x, want[j].x + 80);
    const int w = e.right.x - e.left.x;  // 161
    const ChartRect& top = ms.edge_regions[j][0];
    EXPECT_EQ(top.x1, int(std::nearbyint(e.left.x + w * 0.18)));
    EXPECT_EQ(top.y1, int(std::nearbyint(e.top.y - w * 0.14)));
    EXPECT_EQ(top.y2, int(std::nearbyint(e.top.y + w * 0.14)));
    EXPECT_LT(top.y1, want[j].y - 80);
    EXPECT_GT(top.y2, want[j].y - 80);
  }
}

TEST(MarkerSearch, OnlyTheFirstClustersInScanOrder) {
  ImageHolders im;
  im.Image1.picture = test_support::filled(1920, 1080, kPaper);
  // Five markers, top to bottom; each far from the others.
  const ChartPoint at[5] = {{300, 100}, {1500, 300}, {300, 520}, {1500, 740}, {300, 960}};
  for (const ChartPoint& p : at) fill(im.Image1.picture, p.x - 20, p.y - 20, p.x + 20, p.y + 20, kMarker);
  // Dark surroundings so that every window has dark pixels.
  for (const ChartPoint& p : at) {
    fill(im.Image1.picture, p.x - 60, p.y - 60, p.x + 60, p.y - 20, kDark);
  }
  MeasureState ms;
  MessageList memo;
  const std::vector<ChartSquare> sq = customize_mtf(im, ms, menu_params(3), &memo, false);
  ASSERT_EQ(sq.size(), 3u);
  std::vector<int> ys;
  for (const ChartSquare& s : sq) ys.push_back(s.y);
  std::sort(ys.begin(), ys.end());
  EXPECT_NEAR(ys[0], 100, 1);
  EXPECT_NEAR(ys[1], 300, 1);
  EXPECT_NEAR(ys[2], 520, 1);
  // M = 0 still lets the first cluster be made.
  EXPECT_EQ(customize_mtf(im, ms, menu_params(0), &memo, false).size(), 1u);
}

TEST(MarkerSearch, ColourBoundsAndClusterReach) {
  ImageHolders im;
  MeasureState ms;
  MessageList memo;
  auto run = [&](Bitmap pic, int max_markers = 15) {
    im.Image1.picture = std::move(pic);
    return customize_mtf(im, ms, menu_params(max_markers), &memo, false);
  };
  // Bounds are exclusive: R equal to the lower bound is no marker pixel.
  Bitmap b = test_support::filled(1000, 300, kPaper);
  fill(b, 100, 100, 140, 140, {15, 21, 109});
  EXPECT_TRUE(run(b).empty());
  fill(b, 100, 100, 140, 140, {15, 21, 110});
  EXPECT_EQ(run(b).size(), 1u);

  // On a 1920-wide picture a pixel joins a cluster only below a Manhattan
  // distance of 192 from its reference point; a lone pixel makes a cluster
  // that is no marker.
  Bitmap w = test_support::filled(1920, 400, kPaper);
  fill(w, 10, 10, 1900, 40, kDark);
  w.set_pixel(100, 200, kMarker);
  w.set_pixel(291, 200, kMarker);  // 191 away: joins
  const std::vector<ChartSquare> one = run(w);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].x, 291);  // the member, not the creating pixel
  w.set_pixel(291, 200, kPaper);
  w.set_pixel(292, 200, kMarker);  // 192 away: a cluster of its own
  EXPECT_TRUE(run(w).empty());
}

TEST(MarkerSearch, DrawsWindowsAndRegions) {
  ImageHolders im;
  im.Image1.picture = test_support::filled(1000, 600, kPaper);
  square_with_marker(im.Image1.picture, 500, 300);
  MeasureState ms;
  MessageList memo;
  customize_mtf(im, ms, menu_params(), &memo, true);
  const Bitmap& o = im.Image2.picture;
  ASSERT_EQ(o.width(), 1000);
  // The search window (x -+ 200, y -+ 60) in blue, the regions in red.
  const int x0 = std::max(499 - 200, 0);
  EXPECT_EQ(o.pixel(x0, 300), (Bgr{255, 0, 0}));
  const ChartRect& r = ms.edge_regions[0][0];
  EXPECT_EQ(o.pixel((r.x1 + r.x2) / 2, std::min(r.y1, r.y2)), (Bgr{0, 0, 255}));
}

TEST(MarkerSearch, Refusals) {
  ImageHolders im;
  MeasureState ms;
  MessageList memo;
  EXPECT_THROW(customize_mtf(im, ms, menu_params(), &memo, false), CommandError);  // no picture
  im.Image1.picture = test_support::filled(300, 200, kPaper);
  EXPECT_THROW(customize_mtf(im, ms, menu_params(-1), &memo, false), CommandError);
  // No marker pixel: no square, nothing else; a marker count above the
  // tables is no refusal as long as no more markers are found.
  EXPECT_TRUE(customize_mtf(im, ms, menu_params(), &memo, false).empty());
  EXPECT_TRUE(customize_mtf(im, ms, menu_params(40), &memo, false).empty());
  // Sixteen markers found (4 x 4, farther apart than W div 10): more than the
  // tables hold, refused before anything is stored.
  im.Image1.picture = test_support::filled(1000, 700, kPaper);
  for (int i = 0; i < 16; ++i) fill(im.Image1.picture, 100 + 200 * (i % 4), 100 + 150 * (i / 4),
                                    102 + 200 * (i % 4), 101 + 150 * (i / 4), kMarker);
  ms.squares[0] = {7, 7, 7};
  EXPECT_THROW(customize_mtf(im, ms, menu_params(16), &memo, false), CommandError);
  EXPECT_EQ(ms.squares[0].x, 7);
  // A marker whose window has no dark class (nothing below two thirds of
  // the brightness range): the dark-spot centroid fails.
  im.Image1.picture = test_support::filled(300, 200, {100, 100, 100});
  im.Image1.picture.set_pixel(100, 100, kMarker);
  im.Image1.picture.set_pixel(101, 100, kMarker);
  EXPECT_THROW(customize_mtf(im, ms, menu_params(), &memo, false), CommandError);
}

}  // namespace
}  // namespace vorn
