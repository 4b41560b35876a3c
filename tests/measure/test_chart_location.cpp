// Location of the ISO 12233:2017 chart: the layout arithmetic, the edge
// scans, and the whole chain on rendered charts with known positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "acquire/image_holders.h"
#include "base/errors.h"
#include "base/message_list.h"
#include "measure/chart_location.h"
#include "support/chart_pictures.h"
#include "support/other_charts.h"
#include "support/pictures.h"
#include "testcharts/iso_chart.h"

namespace vorn {
namespace {

using testcharts::IsoChartScene;
using testcharts::IsoChartTruth;
using testcharts::PointD;
using testcharts::RectD;

// Crosses P1 (400, 900), P2 (1400, 900), P3 (1400, 300), P4 (400, 300).
const std::array<ChartPoint, 4> kCrosses = {{{400, 900}, {1400, 900}, {1400, 300}, {400, 300}}};

// ---- Layout arithmetic ------------------------------------------------------

TEST(ChartArithmetic, ChartUnitFromTheCentreMarks) {
  EXPECT_EQ(chart_unit({960, 540}, {960, 918}), 66);  // rnd(66.15)
  EXPECT_EQ(chart_unit({0, 100}, {0, 100}), 0);
  EXPECT_EQ(chart_unit({0, 0}, {0, 10}), 2);  // 1.75
}

TEST(ChartArithmetic, FrameFromTheCrosses) {
  const ChartFrame f = chart_frame(kCrosses);
  EXPECT_EQ(f.D, 1230);
  EXPECT_EQ(f.u, 126);
  EXPECT_EQ(f.cx, 900);
  EXPECT_EQ(f.cy, 600);
  // Odd distances: div truncates.
  const ChartFrame g = chart_frame({{{401, 901}, {1400, 901}, {1400, 300}, {401, 300}}});
  EXPECT_EQ(g.cx, 401 + 999 / 2);
  EXPECT_EQ(g.cy, 300 + 601 / 2);
}

struct LayoutCase {
  const char* name;
  double kx, q;
  SquareLayout layout;
  std::array<ChartPoint, 15> squares;
};

class SquareLayoutTable : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(SquareLayoutTable, SquaresOfTheLayout) {
  const LayoutCase& c = GetParam();
  EXPECT_EQ(square_layout(chart_frame(kCrosses), c.kx, 1, c.q, c.layout), c.squares);
}

// a = 469, b = 469, c = 579, d = 417 for D = 1230 at kx = 1; the outer
// offset e (g) and f follow q.
INSTANTIATE_TEST_SUITE_P(
    ChartArithmetic, SquareLayoutTable,
    ::testing::Values(
        // Enhanced at ratio 1: g = 276, f = 303; square 10 at (45, 183), 12 at (128, 600).
        LayoutCase{"Enhanced",
                   1,
                   1.7,
                   SquareLayout::Position,
                   {{{321, 183}, {900, 131}, {1479, 183}, {431, 600}, {900, 600}, {1369, 600}, {321, 1017},
                     {900, 1069}, {1479, 1017}, {45, 183}, {1755, 183}, {128, 600}, {1672, 600}, {45, 1017},
                     {1755, 1017}}}},
        // Ratio 1.25: c = 723, g = 345, a = 586, f = 379: square 10 at x = -168.
        LayoutCase{"EnhancedRatio125",
                   1.25,
                   1.7,
                   SquareLayout::Position,
                   {{{177, 183}, {900, 131}, {1623, 183}, {314, 600}, {900, 600}, {1486, 600}, {177, 1017},
                     {900, 1069}, {1623, 1017}, {-168, 183}, {1968, 183}, {-65, 600}, {1865, 600}, {-168, 1017},
                     {1968, 1017}}}},
        // Quick layout (q = 2): e = 234 for squares 12 and 13 as for the others.
        LayoutCase{"Quick",
                   1,
                   2,
                   SquareLayout::Quick,
                   {{{321, 183}, {900, 131}, {1479, 183}, {431, 600}, {900, 600}, {1369, 600}, {321, 1017},
                     {900, 1069}, {1479, 1017}, {87, 183}, {1713, 183}, {197, 600}, {1603, 600}, {87, 1017},
                     {1713, 1017}}}},
        // Ideal "enhaceded" (q = 1.53): square 10 at (15, 131), 14 at (15, 1069).
        LayoutCase{"IdealEnhanced",
                   1,
                   1.53,
                   SquareLayout::Ideal,
                   {{{321, 183}, {900, 131}, {1479, 183}, {431, 600}, {900, 600}, {1369, 600}, {321, 1017},
                     {900, 1069}, {1479, 1017}, {15, 131}, {1785, 131}, {94, 600}, {1706, 600}, {15, 1069},
                     {1785, 1069}}}},
        // Ideal "extend" (q = 1.3 * 0.9): square 10 at (-79, 131).
        LayoutCase{"IdealExtend",
                   1,
                   1.3 * 0.9,
                   SquareLayout::Ideal,
                   {{{321, 183}, {900, 131}, {1479, 183}, {431, 600}, {900, 600}, {1369, 600}, {321, 1017},
                     {900, 1069}, {1479, 1017}, {-79, 131}, {1879, 131}, {-10, 600}, {1810, 600}, {-79, 1069},
                     {1879, 1069}}}}),
    [](const ::testing::TestParamInfo<LayoutCase>& i) { return std::string(i.param.name); });

TEST(ChartArithmetic, GreyRingAroundTheCentreSquare) {
  const ChartPoint c{900, 600};
  const std::array<ChartRect, 20> ring = grey_ring_table(c, 1230, 1, 1, 1, 1);
  // h = 18; point 1 at (+43, +264).
  EXPECT_EQ(ring[0], (ChartRect{925, 846, 961, 882}));
  auto dist = [&](const ChartRect& r) { return std::hypot((r.x1 + r.x2) / 2.0 - c.x, (r.y1 + r.y2) / 2.0 - c.y); };
  const double R = std::hypot(43, 264);  // 267.5
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i + 1);
    const double f = ((i + 1) % 5 == 3 || (i + 1) % 5 == 0) ? 1.02 : ((i + 1) % 5 == 4 ? 1.05 : 1.0);
    EXPECT_NEAR(dist(ring[size_t(i)]), R * f, 0.75);
    EXPECT_EQ(ring[size_t(i)].x2 - ring[size_t(i)].x1, 36);
  }
  // Block 2 just left of straight below, block 6 left (-81 degrees), block
  // 11 above, block 16 right: clockwise on the screen.
  EXPECT_LT(ring[1].x1, c.x - 18);
  EXPECT_GT(ring[1].y1, c.y + 200);
  EXPECT_LT(ring[5].x2, c.x - 200);
  EXPECT_LT(ring[10].y2, c.y - 200);
  EXPECT_GT(ring[15].x1, c.x + 200);
  // Scales stretch the offsets, not the blocks.
  const std::array<ChartRect, 20> wide = grey_ring_table(c, 1230, 2, 1, 2, 1);
  EXPECT_EQ(wide[0], (ChartRect{968, 846, 1004, 882}));  // 900 + 86
  EXPECT_EQ(wide[10].x2 - wide[10].x1, 36);
}

TEST(ChartArithmetic, ColourBoxesAroundTheCrosses) {
  // v = 70: w = 18 (17.5 rounds to even), A = 84.
  const std::array<ChartRect, 16> b = colour_box_table(kCrosses, 70, 1, 1);
  EXPECT_EQ(b[0], (ChartRect{466, 848, 502, 812}));    // P1 + (A -+ w, -(v -+ w))
  EXPECT_EQ(b[2], (ChartRect{536, 882, 572, 918}));    // P1 + (A + v -+ w, -+w)
  EXPECT_EQ(b[3], (ChartRect{1228, 882, 1264, 918}));  // P2 - (A + v +- w)
  EXPECT_EQ(b[6], (ChartRect{1334, 352, 1298, 388}));  // P3 - (A -+ w), + (v -+ w)
  EXPECT_EQ(b[9], (ChartRect{536, 282, 572, 318}));    // P4 + (A + v -+ w)
  EXPECT_EQ(b[15], (ChartRect{466, 248, 502, 212}));   // P4 + (A -+ w), -(v -+ w)
  // Scales apply to the offsets from the cross.
  const std::array<ChartRect, 16> s = colour_box_table(kCrosses, 70, 0.5, 2);
  EXPECT_EQ(s[0], (ChartRect{433, 796, 451, 724}));
}

TEST(ChartArithmetic, EdgeRegionsOnTheEdges) {
  SquareEdges e;
  e.top = {500, 400}, e.bottom = {500, 600}, e.left = {400, 500}, e.right = {600, 500};
  const std::array<ChartRect, 4> r = edge_regions(e, 0.2, 0.15);  // w = 200
  EXPECT_EQ(r[0], (ChartRect{440, 370, 560, 430}));
  EXPECT_EQ(r[1], (ChartRect{440, 570, 560, 630}));
  EXPECT_EQ(r[2], (ChartRect{370, 440, 430, 560}));
  EXPECT_EQ(r[3], (ChartRect{570, 440, 630, 560}));
  // Coordinates are absolute values; halves round to even.
  e.top = {5, 5}, e.left = {2, 50}, e.right = {7, 50};  // w = 5
  const std::array<ChartRect, 4> n = edge_regions(e, 0.1, 2);
  EXPECT_EQ(n[0], (ChartRect{2, 5, 6, 15}));  // 2.5 -> 2, 5 - 10 -> |-5|, 6.5 -> 6
}

// ---- Square edges -------------------------------------------------------------

// A black picture with a white frame around the square (x0, y0)-(x1, y1)
// (inclusive), one pixel wide.
Bitmap framed_square(int w, int h, int x0, int y0, int x1, int y1) {
  Bitmap b = test_support::filled(w, h, {0, 0, 0});
  for (int x = x0; x <= x1; ++x) b.set_pixel(x, y0, {255, 255, 255}), b.set_pixel(x, y1, {255, 255, 255});
  for (int y = y0; y <= y1; ++y) b.set_pixel(x0, y, {255, 255, 255}), b.set_pixel(x1, y, {255, 255, 255});
  return b;
}

TEST(SquareEdges, ScanFindsTheFirstWhitePixelOnEachRay) {
  // t = 20: rays from 30 to 70 pixels out.
  const Bitmap b = framed_square(400, 400, 150, 140, 260, 250);
  const SquareEdges e = scan_square_edges(b, {200, 200}, 20, 400);
  EXPECT_EQ(e.top, (ChartPoint{200, 140}));
  EXPECT_EQ(e.bottom, (ChartPoint{200, 250}));
  EXPECT_EQ(e.left, (ChartPoint{150, 200}));
  EXPECT_EQ(e.right, (ChartPoint{260, 200}));
  // An edge nearer than 1.5 t or farther than 3.5 t is not seen (0).
  const SquareEdges f = scan_square_edges(framed_square(400, 400, 175, 120, 300, 290), {200, 200}, 20, 400);
  EXPECT_EQ(f.left.x, 0);    // 25 < 30
  EXPECT_EQ(f.top.y, 0);     // 80 > 70
  EXPECT_EQ(f.right.x, 0);   // 100 > 70
  EXPECT_EQ(f.bottom.y, 0);  // 90 > 70
  EXPECT_EQ(f.top.x, 200);
  EXPECT_EQ(f.left.y, 200);
}

TEST(SquareEdges, RaysStopAtThePictureAndTheBottomLimit) {
  // Square centre 10 pixels from every border of a small picture: no ray
  // may read outside it, and none finds anything.
  const Bitmap b = test_support::filled(20, 20, {0, 0, 0});
  int visits = 0;
  const SquareEdges e = scan_square_edges(b, {10, 10}, 4, 1000, [&](int x, int y) {
    EXPECT_TRUE(b.contains(x, y)) << x << "," << y;
    ++visits;
  });
  EXPECT_GT(visits, 0);
  EXPECT_EQ(e.top.y + e.bottom.y + e.left.x + e.right.x, 0);
  // Centre outside the picture: nothing is read.
  scan_square_edges(b, {-5, 40}, 2, 1000, [&](int x, int y) { ADD_FAILURE() << x << "," << y; });
  // The downward ray ends at the bottom limit - 2.
  Bitmap w = framed_square(100, 100, 10, 10, 90, 80);
  EXPECT_EQ(scan_square_edges(w, {50, 50}, 10, 100).bottom.y, 80);
  EXPECT_EQ(scan_square_edges(w, {50, 50}, 10, 81).bottom.y, 0);
  EXPECT_EQ(scan_square_edges(w, {50, 50}, 10, 82).bottom.y, 80);
}

// The upward ray ends at row y - rnd(3.5 t) (chart position, step 19) or
// at row rnd(y - 3.5 t) (distortion run). Halves round to even, so for odd
// t and y the two ends differ by a row, one way or the other.
TEST(SquareEdges, TopRayEndOfEachRule) {
  const struct {
    int y, t, white_row, centre_less_reach, rounded;
  } table[] = {
      {101, 1, 97, 97, 0},   // 101 - rnd(3.5) = 97; rnd(97.5) = 98
      {101, 1, 98, 98, 98},
      {100, 1, 96, 96, 96},  // even y: both end at 96
      {101, 3, 90, 0, 90},   // 101 - rnd(10.5) = 91; rnd(90.5) = 90
      {101, 3, 91, 91, 91},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(testing::Message() << "y " << c.y << " t " << c.t << " white row " << c.white_row);
    Bitmap b = test_support::filled(20, 200, {0, 0, 0});
    b.set_pixel(10, c.white_row, {255, 255, 255});
    EXPECT_EQ(scan_square_edges(b, {10, c.y}, c.t, 200).top.y, c.centre_less_reach);
    EXPECT_EQ(scan_square_edges(b, {10, c.y}, c.t, 200, {}, TopEnd::Rounded).top.y, c.rounded);
  }
}

TEST(SquareEdges, SymmetryRules) {
  const ChartPoint c{100, 100};
  struct Case {
    const char* name;
    SquareEdges in, sym, fill;
  };
  auto E = [](int top, int bottom, int left, int right) {
    SquareEdges e;
    e.top = {100, top}, e.bottom = {100, bottom}, e.left = {left, 100}, e.right = {right, 100};
    return e;
  };
  const Case cases[] = {
      // Top 2.0 t above, bottom 3.0 t below (t = 10): the bottom moves to 2.0 t.
      {"BottomFarther", E(80, 130, 80, 120), E(80, 120, 80, 120), E(80, 130, 80, 120)},
      {"TopFarther", E(60, 120, 70, 120), E(80, 120, 80, 120), E(60, 120, 70, 120)},
      {"TopMissing", E(0, 125, 80, 0), E(75, 125, 80, 120), E(75, 125, 80, 120)},
      {"BothMissing", E(0, 0, 0, 0), E(0, 200, 0, 200), E(0, 200, 0, 200)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SquareEdges s = k.in, f = k.in;
    make_symmetric(s, c);
    fill_missing_edges(f, c);
    EXPECT_EQ(s, k.sym);
    EXPECT_EQ(f, k.fill);
  }
}

TEST(SquareEdges, BottomLimitIsTheViewWhenThereIsOne) {
  ImageHolder h;
  h.picture = Bitmap(50, 300);
  EXPECT_EQ(edge_scan_bottom_limit(h), 300);
  h.control_height = 120;
  EXPECT_EQ(edge_scan_bottom_limit(h), 120);
}

// ---- Rendered charts ------------------------------------------------------------

struct ChartCase {
  const char* name;
  IsoChartScene scene;
};

IsoChartScene scene(int w, int h, double blur = 1.5, double noise = 2, double sx = 0, double sy = 0,
                  double scale = 1, double q = 2, uint32_t seed = 1) {
  IsoChartScene s;
  s.width = w, s.height = h, s.blur = blur, s.noise = noise;
  s.shift_x = sx * w, s.shift_y = sy * h;
  s.scale = scale, s.q = q, s.seed = seed;
  return s;
}

// y of the line through a and b at x (or x at y when `across`).
double line_at(PointD a, PointD b, double v, bool across) {
  if (across) return a.x + (b.x - a.x) * (v - a.y) / (b.y - a.y);
  return a.y + (b.y - a.y) * (v - a.x) / (b.x - a.x);
}

// The region lies across the edge a-b (a straight side of the square) along
// its whole length: at both ends the edge passes between its two long sides,
// and both ends lie within the side's extent.
void expect_straddles(const ChartRect& r, PointD a, PointD b, bool across) {
  const double lo = across ? std::min(r.y1, r.y2) : std::min(r.x1, r.x2);
  const double hi = across ? std::max(r.y1, r.y2) : std::max(r.x1, r.x2);
  const double in_lo = across ? std::min(r.x1, r.x2) : std::min(r.y1, r.y2);
  const double in_hi = across ? std::max(r.x1, r.x2) : std::max(r.y1, r.y2);
  const double side_lo = across ? std::min(a.y, b.y) : std::min(a.x, b.x);
  const double side_hi = across ? std::max(a.y, b.y) : std::max(a.x, b.x);
  EXPECT_GE(lo, side_lo);
  EXPECT_LE(hi, side_hi);
  for (double v : {lo, hi}) {
    const double edge = line_at(a, b, v, across);
    EXPECT_GT(edge, in_lo + 1) << "at " << v;
    EXPECT_LT(edge, in_hi - 1) << "at " << v;
  }
}

void expect_inside(const ChartRect& box, const RectD& patch) {
  EXPECT_GE(std::min(box.x1, box.x2), patch.x1);
  EXPECT_LE(std::max(box.x1, box.x2), patch.x2);
  EXPECT_GE(std::min(box.y1, box.y2), patch.y1);
  EXPECT_LE(std::max(box.y1, box.y2), patch.y2);
}

class RenderedChart : public ::testing::TestWithParam<ChartCase> {};

// 4_1 and 6_1 on the rendered chart: crosses within 2 pixels, refined squares
// within 5, every edge region across its square's edge along its whole
// length, every colour box and grey-ring block inside its patch.
TEST_P(RenderedChart, LocatedWhereDrawn) {
  const IsoChartScene& s = GetParam().scene;
  const IsoChartTruth t = testcharts::iso_chart_truth(s);
  ImageHolders im;
  im.Image1.picture = testcharts::iso_chart(s);
  MeasureState ms;
  MessageList list, fail;
  const CrossSearch found = find_iso_crosses(im, ms, &list, &fail);
  ASSERT_TRUE(found.located()) << found.failure;
  EXPECT_TRUE(fail.empty()) << (fail.empty() ? "" : fail.last());
  EXPECT_EQ(im.mark_color, clRed);
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE("cross P" + std::to_string(i + 1));
    EXPECT_NEAR(ms.crosses[i].x, t.crosses[i].x, 2);
    EXPECT_NEAR(ms.crosses[i].y, t.crosses[i].y, 2);
    EXPECT_GE(found.cross_contrast[i], 0.08);
  }
  EXPECT_EQ(ms.chart.dx, std::abs(ms.crosses[1].x - ms.crosses[0].x));
  EXPECT_EQ(ms.chart.e, int(std::nearbyint(ms.chart.dy * 4 / 3.0)));

  PositionParams p;
  p.q = s.q, p.p8 = 0.2, p.p9 = 0.15;
  cal_iso_position(im, ms, p, &list);
  for (size_t i = 0; i < 15; ++i) {
    SCOPED_TRACE("square " + std::to_string(i + 1));
    EXPECT_NEAR(ms.squares[i + 1].x, t.squares[i].x, 5);
    EXPECT_NEAR(ms.squares[i + 1].y, t.squares[i].y, 5);
    const auto& c = t.square_corners[i];  // top-left, top-right, bottom-right, bottom-left
    const auto& r = ms.edge_regions[i];
    expect_straddles(r[0], c[0], c[1], false);
    expect_straddles(r[1], c[3], c[2], false);
    // A left region that would reach past the picture's left border is
    // folded back by the absolute-value rule of the region corners; it
    // cannot be measured there in any case.
    const double depth = p.p9 * 2 * t.square_half_side + 2;
    if (std::min(c[0].x, c[3].x) > depth)
      expect_straddles(r[2], c[0], c[3], true);
    else
      EXPECT_GE(std::min(r[2].x1, r[2].x2), 0);
    expect_straddles(r[3], c[1], c[2], true);
  }
  for (size_t i = 0; i < 16; ++i) {
    SCOPED_TRACE("colour box " + std::to_string(i + 1));
    expect_inside(ms.colour_boxes[i], t.colour_patches[i]);
  }
  for (size_t i = 0; i < 20; ++i) {
    SCOPED_TRACE("grey block " + std::to_string(i + 1));
    expect_inside(ms.grey_ring[i], t.grey_patches[i]);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, RenderedChart,
    ::testing::Values(ChartCase{"Sharp720", scene(1280, 720, 0, 0)}, ChartCase{"Blurred720", scene(1280, 720)},
                      ChartCase{"Left720", scene(1280, 720, 1.5, 2, -0.03, 0.02, 1, 2, 7)},
                      ChartCase{"Up720", scene(1280, 720, 1.5, 2, 0.03, -0.02, 1, 2, 8)},
                      ChartCase{"Small720", scene(1280, 720, 1.5, 2, 0, 0, 0.97)},
                      ChartCase{"Sharp1080", scene(1920, 1080, 0, 0)}, ChartCase{"Blurred1080", scene(1920, 1080)},
                      ChartCase{"Right1080", scene(1920, 1080, 1.5, 2, 0.03, 0.02, 1, 2, 3)},
                      ChartCase{"LeftUp1080", scene(1920, 1080, 1.5, 2, -0.03, -0.02, 1, 2, 4)},
                      ChartCase{"Large1080", scene(1920, 1080, 1.5, 2, 0, 0, 1.03, 2, 5)},
                      ChartCase{"Small1080", scene(1920, 1080, 1.5, 2, 0, 0, 0.97, 2, 6)},
                      ChartCase{"Blurred4000", scene(4000, 3000)},
                      ChartCase{"LeftDown4000", scene(4000, 3000, 1.5, 2, -0.03, 0.02, 1, 2, 2)},
                      ChartCase{"RightDown4000", scene(4000, 3000, 1.5, 2, 0.03, 0.02, 1, 2, 9)},
                      ChartCase{"Large4000", scene(4000, 3000, 1.5, 2, 0, 0, 1.03, 2, 10)},
                      ChartCase{"Small4000", scene(4000, 3000, 1.5, 2, 0, 0, 0.97, 2, 11)}),
    [](const ::testing::TestParamInfo<ChartCase>& i) { return std::string(i.param.name); });

// A chart whose marks lie beyond the first search round's reach is not
// located: the crosses the search ends on are named, the cross table stays
// empty, and no position off the chart is kept.
TEST(RenderedChartFailure, ShiftedTooFarIsRefusedNamingTheMarks) {
  for (double sx : {-0.045, 0.045}) {
    SCOPED_TRACE(sx);
    ImageHolders im;
    im.Image1.picture = testcharts::iso_chart(scene(1920, 1080, 1.5, 2, sx));
    MeasureState ms;
    ms.crosses = kCrosses;  // an earlier chart
    MessageList list, fail;
    EXPECT_THROW(find_iso_crosses(im, ms, &list, &fail), CommandError);
    ASSERT_EQ(fail.size(), 1u);
    EXPECT_EQ(fail.last().rfind("ISO 12233 chart not located: cross P", 0), 0u) << fail.last();
    EXPECT_NE(fail.last().find(sx < 0 ? "P1 (lower left)" : "P2 (lower right)"), std::string::npos) << fail.last();
    EXPECT_EQ(ms.crosses, (std::array<ChartPoint, 4>{}));
    EXPECT_FALSE(crosses_located(ms, &list));
  }
}

// Charts at the edge of what the searches reach: each is either located
// where it was drawn or refused with a line naming the test and the mark -
// never kept at a wrong place. On a 4:3 picture a chart moved up by 2 %
// puts square 8's lower edge, not its mark, within the first round of the
// C1 search; the crosses searched with that unit fail their checks, and
// square 8 found along the column through C0 gives the unit that locates
// the chart; so it does for a 16:9 chart moved left by 4 %, whose C1 the
// block search takes on square 8's lower right corner. Moved right by
// 4.5 % on a 4:3 picture, the same way finds the crosses, but squares 11
// and 15 reach past the picture's border: 6_1 refuses them.
TEST(RenderedChartFailure, LocatedOrRefusedNeverWrong) {
  struct Hard {
    IsoChartScene scene;
    const char* refusal;  // start of the refusal, or nullptr: located
  };
  const Hard hard[] = {
      {scene(1280, 720, 1.5, 2, 0.045), "ISO 12233 chart not located: cross P"},
      {scene(1920, 1080, 1.5, 2, -0.04), nullptr},
      {scene(1920, 1080, 1.5, 2, 0.05, -0.03), "ISO 12233 chart not located: "},
      {scene(4000, 3000, 1.5, 2, 0.03, -0.02), nullptr},
      {scene(4000, 3000, 1.5, 2, -0.03, -0.02), nullptr},
      {scene(4000, 3000, 1.5, 2, 0.045), "ISO 12233 chart not verified: square 11 (edge test"}};
  for (const Hard& h : hard) {
    const IsoChartScene& s = h.scene;
    SCOPED_TRACE(std::to_string(s.width) + " shifted " + std::to_string(s.shift_x) + ", " +
                 std::to_string(s.shift_y));
    const IsoChartTruth t = testcharts::iso_chart_truth(s);
    const LocatedChart found = locate_iso_chart(testcharts::iso_chart(s), {});
    if (h.refusal) {
      EXPECT_FALSE(found.located);
      EXPECT_EQ(found.failure.rfind(h.refusal, 0), 0u) << found.failure;
      EXPECT_EQ(found.geometry.crosses, (std::array<ChartPoint, 4>{}));
      continue;
    }
    ASSERT_TRUE(found.located) << found.failure;
    ASSERT_FALSE(found.notes.empty());
    EXPECT_EQ(found.notes[0].rfind("ISO 12233 chart located with centre marks C0", 0), 0u) << found.notes[0];
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_NEAR(found.geometry.crosses[i].x, t.crosses[i].x, 2);
      EXPECT_NEAR(found.geometry.crosses[i].y, t.crosses[i].y, 2);
    }
    for (size_t i = 0; i < 15; ++i) {
      EXPECT_NEAR(found.geometry.squares[i].x, t.squares[i].x, 5);
      EXPECT_NEAR(found.geometry.squares[i].y, t.squares[i].y, 5);
    }
  }
  // 4_1 refusing: one line, and no crosses kept.
  ImageHolders im;
  im.Image1.picture = testcharts::iso_chart(hard[0].scene);
  MeasureState ms;
  ms.crosses = kCrosses;
  MessageList list, fail;
  EXPECT_THROW(find_iso_crosses(im, ms, &list, &fail), CommandError);
  ASSERT_EQ(fail.size(), 1u);
  EXPECT_EQ(ms.crosses, (std::array<ChartPoint, 4>{}));
}

TEST(RenderedChartFailure, PlainPaperHasNoChart) {
  ImageHolders im;
  im.Image1.picture = test_support::filled(640, 480, {200, 200, 200});
  MeasureState ms;
  MessageList list, fail;
  EXPECT_THROW(find_iso_crosses(im, ms, &list, &fail), CommandError);
  EXPECT_NE(fail.last().find("not found"), std::string::npos) << fail.last();
  // An empty working image is refused before anything else.
  ImageHolders none;
  EXPECT_THROW(find_iso_crosses(none, ms, &list, &fail), CommandError);
}

// Pictures that are not this chart, charts of another layout and charts
// beyond the searches' reach are refused, each with a line that names the
// test that failed and the mark it concerns.
TEST(RenderedChartFailure, NotThisChartIsRefused) {
  struct Case {
    const char* name;
    Bitmap picture;
  };
  Bitmap noise(1280, 720);
  uint32_t seed = 7;
  for (int y = 0; y < noise.height(); ++y)
    for (int x = 0; x < noise.width(); ++x) {
      seed = seed * 1664525u + 1013904223u;
      const uint8_t v = uint8_t(seed >> 24);
      noise.set_pixel(x, y, {v, v, v});
    }
  IsoChartScene small = scene(1920, 1080, 1, 1, 0, 0, 0.6);
  IsoChartScene large = scene(1920, 1080, 1, 1, 0, 0, 1.35);
  Case cases[] = {
      {"Pinwheel1080", test_support::pinwheel_chart(1920, 1080, false)},
      {"PinwheelWithCrosses1080", test_support::pinwheel_chart(1920, 1080, true)},
      {"PinwheelWithCrosses3000", test_support::pinwheel_chart(4000, 3000, true)},
      {"Shapes", test_support::shapes_picture(1920, 1080)},
      {"Noise", std::move(noise)},
      {"ColourChart", test_support::chart_picture(1280, 720, {200, 150, 1080, 600}, 3, test_support::nominal_patch_colour)},
      {"ChartTooSmall", testcharts::iso_chart(small)},
      {"ChartTooLarge", testcharts::iso_chart(large)},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LocatedChart found = locate_iso_chart(std::move(c.picture), {});
    EXPECT_FALSE(found.located);
    // "ISO 12233 chart not located: <test or mark> ..." or "... not verified: square n (<test> ...".
    EXPECT_EQ(found.failure.rfind("ISO 12233 chart not ", 0), 0u) << found.failure;
    const bool names_test = found.failure.find(" test") != std::string::npos;
    const bool names_mark = found.failure.find("cross P") != std::string::npos ||
                            found.failure.find("centre mark C") != std::string::npos ||
                            found.failure.find("square ") != std::string::npos;
    EXPECT_TRUE(names_test && names_mark) << found.failure;
  }
}

// The cross search lists its searches as the station always did.
TEST(CrossSearch, ListsEverySearch) {
  ImageHolders im;
  im.Image1.picture = testcharts::iso_chart(scene(1920, 1080, 0, 0));
  MessageList list;
  const CrossSearch found = search_iso_crosses(im, &list);
  ASSERT_TRUE(found.located()) << found.failure;
  const std::vector<std::string>& l = list.lines();
  ASSERT_GE(l.size(), 18u);
  // C0: window (rnd(960 - 13), rnd(540 - 13)) - (973, 553), s = 27.
  EXPECT_EQ(l[0], "org.X 947 org y 527");
  EXPECT_EQ(l[1], "p0 x 973 p0 y 553");
  EXPECT_EQ(l[2], "x:947 y:527 w: 26 h: 26");
  EXPECT_EQ(l[3], "center x 960 center y 540");
  EXPECT_EQ(l[4], "org.X 947 org y 905");  // 0.85 * 1080 - 13
  EXPECT_EQ(l[7], "center x 960 center y 918");
  EXPECT_EQ(found.m, 66);
  // P1 window: (rnd(960 - 303.6 - 19.8), rnd(540 + 247.5 - 19.8)) - ...
  EXPECT_EQ(l[8], "x:637 y:768 w: 39 h: 39");
  EXPECT_EQ(l[9].rfind("left ", 0), 0u);
  EXPECT_EQ(l[10].rfind("center x ", 0), 0u);
  // The edge image is Image3, the overlay was rebuilt at the picture's size.
  EXPECT_EQ(im.Image3.picture.width(), 1920);
  EXPECT_EQ(im.Image2.picture.height(), 1080);
}

TEST(CrossSearch, DisplayMarksTheCrossesAndListsTheRatio) {
  ImageHolders im;
  im.Image1.picture = testcharts::iso_chart(scene(1920, 1080, 0, 0));
  MeasureState ms;
  MessageList memo, fail;
  const CrossSearch found = cross_search_for_display(im, ms, &memo, &fail);
  ASSERT_TRUE(found.located());
  EXPECT_EQ(im.mark_color, clRed);
  EXPECT_EQ(im.mark_pen_width, 4);
  // dx / rnd(dy * 4 / 3) with two decimals.
  char ratio[16];
  std::snprintf(ratio, sizeof ratio, "%.2f", double(ms.chart.dx) / ms.chart.e);
  EXPECT_EQ(memo.last(), ratio);
  EXPECT_EQ(memo.last(), "0.92");
  // Crosses drawn on the overlay at each found centre.
  for (const ChartPoint& p : ms.crosses) EXPECT_EQ(im.Image2.picture.pixel(p.x - 3, p.y - 3), (Bgr{0, 0, 255}));
  EXPECT_EQ(im.Image2.picture.pixel(found.c0.x + 5, found.c0.y + 5), (Bgr{0, 0, 255}));
}

// ---- Position calculation ----------------------------------------------------

class ChartPosition : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    picture_ = new Bitmap(testcharts::iso_chart(scene(1920, 1080)));
  }
  static void TearDownTestSuite() { delete picture_; }
  void SetUp() override {
    im.Image1.picture = *picture_;
    MessageList list, fail;
    find_iso_crosses(im, ms, &list, &fail);
  }
  static inline Bitmap* picture_ = nullptr;
  ImageHolders im;
  MeasureState ms;
  MessageList list;
};

TEST_F(ChartPosition, FillsTheTablesAndSetsTheMaskPen) {
  cal_iso_position(im, ms, {}, &list);
  EXPECT_EQ(im.Image1.canvas_state.pen.mode, PenMode::Mask);
  EXPECT_EQ(im.Image1.canvas_state.pen.color, clRed);
  const ChartFrame f = chart_frame(ms.crosses);
  EXPECT_EQ(ms.chart.D, f.D);
  EXPECT_EQ(ms.chart.u, f.u);
  // The chart unit becomes the colour-box unit v.
  EXPECT_EQ(ms.chart.m, int(std::nearbyint((ms.squares[5].y - ms.squares[2].y) * 0.175)));
  // Image3 holds the black-and-white picture now.
  const Bgr p = im.Image3.picture.pixel(10, 10);
  EXPECT_EQ(p, (Bgr{255, 255, 255}));
  // Squares refined in order 1..15, each listed by the block search.
  EXPECT_EQ(list.size(), 15u);
  EXPECT_EQ(list.lines()[0].rfind("x:", 0), 0u);
}

// Repeating the calculation (other region fractions, say) gives the same
// squares: the refinement always runs on the edge image, which is rebuilt
// when the black-and-white picture of the first run has replaced it.
TEST_F(ChartPosition, RepeatedCalculationGivesTheSameSquares) {
  cal_iso_position(im, ms, {}, &list);
  const auto first = ms.squares;
  const auto regions = ms.edge_regions;
  PositionParams narrow;
  narrow.p9 = 0.1;
  cal_iso_position(im, ms, narrow, &list);
  EXPECT_EQ(ms.squares, first);
  EXPECT_NE(ms.edge_regions, regions);
}

TEST_F(ChartPosition, QuickLayoutDrawsOnTheOverlay) {
  ASSERT_TRUE(quick_layout(im, ms, &list));
  EXPECT_EQ(im.mark_pen_width, 4);
  // Squares 12 and 13 start e (not 1.1 e) beyond 4 and 6, and the
  // refinement pulls them onto the chart's squares all the same.
  const auto quick = ms.squares;
  cal_iso_position(im, ms, {}, &list);
  for (size_t n = 1; n <= 15; ++n) {
    EXPECT_NEAR(quick[n].x, ms.squares[n].x, 2) << n;
    EXPECT_NEAR(quick[n].y, ms.squares[n].y, 2) << n;
  }
  // Regions of +-rnd(n / 1.5) along each edge, n = the new chart unit.
  MeasureState q = ms;
  quick_layout(im, q, &list);
  const int n = q.chart.m, h = int(std::nearbyint(n / 1.5));
  EXPECT_EQ(q.edge_regions[4][0].x2 - q.edge_regions[4][0].x1, 2 * h);
  EXPECT_EQ(q.chart.D, 15 * ms.chart.m);
  // Drawn: a red square-corner cross at square 5.
  const ChartPoint s5{q.squares[5].x, q.squares[5].y};
  EXPECT_EQ(im.Image2.picture.pixel(s5.x + 10, s5.y + 10), (Bgr{0, 0, 255}));
}

TEST(ChartPositionFailure, QuickLayoutWantsTheCrosses) {
  ImageHolders im;
  MeasureState ms;
  MessageList list;
  EXPECT_FALSE(quick_layout(im, ms, &list));
  EXPECT_EQ(list.last(), "cal cross shape first.");
}

}  // namespace
}  // namespace vorn
