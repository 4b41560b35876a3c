#pragma once
// Checks of a located ISO 12233:2017 chart against the picture, and the
// geometric model the checks and the re-searches rest on.
//
// Chart coordinates: units of the chart size D = 2.05 x the crosses'
// height, origin at the chart centre (square 5), x to the right, y
// downwards. The crosses lie at (-+Xc, +-Yc) with Yc = 1 / 4.1 and
// Xc = Yc * 4.6 / 3.75; the squares where the position calculation's
// layout puts them for D = 1.
//
// Picture values are luma 0.299 R + 0.587 G + 0.114 B; every level is taken
// locally (the square's own dark and the paper next to it), so that
// vignetting and lighting gradients do not move what is found.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "acquire/bitmap.h"
#include "measure/station_tables.h"

namespace vorn {

struct PointF {
  double x = 0, y = 0;
};

// Chart coordinates of the crosses P1..P4 and of square 8's centre (the
// centre mark C1 of the cross search).
std::array<PointF, 4> chart_cross_coordinates();
PointF chart_c1_coordinates();
// Chart coordinates of the 15 squares for the layout factors of 6_1.
std::array<PointF, 15> chart_square_coordinates(double kx, double ky, double q);

// Picture position = centre + u (1 + k1 |u|^2 / R^2) with u = H (chart) -
// centre: a homography and one radial term about the picture centre, R
// the half diagonal.
struct ChartModel {
  std::array<double, 9> h{1, 0, 0, 0, 1, 0, 0, 0, 1};
  double k1 = 0;
  double cx = 0, cy = 0, R = 1;
  PointF map(PointF chart) const;
  // Picture pixels per chart unit around a chart point (square root of the
  // local area scale).
  double scale(PointF chart) const;
  // How far the middle of a square's edges, found along the picture row and
  // column through its centre, lies from the centre itself, for a square of
  // half side `half` (chart units) around `chart`: the radial term and a
  // tilt make one side larger than the other.
  PointF edge_midpoint_offset(PointF chart, double half) const;
};

// The homography through four point pairs (k1 = 0); nullopt when the
// points are degenerate.
std::optional<ChartModel> model_from_four(const std::array<PointF, 4>& chart, const std::array<PointF, 4>& picture,
                                          int width, int height);

// Least-squares refinement of `start` on the pairs (weights w), with the
// radial term when `radial` (it needs at least five pairs).
ChartModel fit_chart_model(const ChartModel& start, const std::vector<PointF>& chart,
                           const std::vector<PointF>& picture, const std::vector<double>& w, bool radial);

// ---- Registration crosses ----------------------------------------------------

// A 2 x 2 checker (light top-left and bottom-right, dark top-right and
// bottom-left quadrants) found by the largest checker response
// (TL + BR - TR - BL over quadrant blocks of side `quad`) within +-reach of
// `guess`. `centre` is where the quadrants meet (pixel boundaries, as the
// block search reports a block's centre). `checker` tells whether the four
// quadrants there are light, dark, light, dark: both light ones lighter than
// both dark ones by a quarter of the difference of their means, which is at
// least 8 % of their sum.
struct CheckerFit {
  ChartPoint centre;
  double light = 0, dark = 0;  // mean levels of the light and the dark pair
  double contrast = 0;         // (light - dark) / (light + dark)
  bool checker = false;
};
CheckerFit find_checker(const Bitmap& picture, ChartPoint guess, int quad, int reach);

// ---- Square edges --------------------------------------------------------------

// A dark square's edge on a ray from `from` in direction (dx, dy) (one of
// the four axis directions): the distance at which the luma, averaged over
// 2 band + 1 lines across the ray, first rises to midway between the dark
// level (lowest fifth of the samples in [in0, in1]) and the paper's level
// (highest fifth in [out0, out1]), searched from in1 outwards up to out0.
// Where the picture ends before out1 the paper zone moves inwards to end
// there; it must then lie beyond the edge's rise by twice the rise's width
// (quarter to three quarters), or the edge is not found. Not found either
// when the ray leaves the picture before in1, the two levels differ by less
// than kMinEdgeContrast of the paper's level, or nothing rises that far.
inline constexpr double kMinEdgeContrast = 0.12;
struct EdgeHit {
  std::optional<double> distance;
  double width = 0;  // from a quarter to three quarters of the rise, pixels
  bool cut = false;  // the ray left the picture before the end of the paper zone
};
EdgeHit edge_hit(const Bitmap& picture, PointF from, int dx, int dy, double in0, double in1, double out0,
                 double out1, int band);
std::optional<double> edge_distance(const Bitmap& picture, PointF from, int dx, int dy, double in0, double in1,
                                    double out0, double out1, int band);

// Centroid of the pixels darker than midway between the darkest and the
// lightest tenth within +-1.3 half of `guess`: a square's centre when the
// guess lies within about a third of its half side (its mark is point
// symmetric). nullopt near the border or without contrast.
std::optional<ChartPoint> dark_centroid(const Bitmap& picture, ChartPoint guess, double half);

// Edges of the square around `centre` along its row and column (top,
// bottom, left, right), for a half side near `half`: dark between 0.55 and
// 0.8 half, paper between 1.3 and 1.55 half. Each point is 0 where no edge
// was found (as the edge scan leaves a missing edge).
SquareEdges measure_square_edges(const Bitmap& picture, ChartPoint centre, double half, int band);

// ---- Verification of a square -----------------------------------------------------

struct SquareVerdict {
  bool ok = true;
  std::string test;    // the first check that failed: "edge test", "centre test", ...
  std::string detail;  // what it found
  SquareEdges measured;  // the edges found along the rays through the centre
};

// Checks one square of the located chart: its four edges are found along
// the rays through `centre` (edge test); the centre lies within
// kCentreTolerance of their midpoints less `offset` (the chart model's
// edge_midpoint_offset) (centre test); the square's width and
// height agree within 15 % (shape test); each of the four regions (0 top,
// 1 bottom, 2 left, 3 right) holds its edge, measured at its two ends and
// in its middle, at least max(2, 0.2 x half its depth) inside (region test;
// a region cut by the picture's border need hold its edge only 3 pixels, or
// the edge's width from a quarter to three quarters of its rise, inside).
// `half` is the half side expected there.
inline constexpr double kCentreTolerance = 3.5;

// The region test for region `side` (0 top, 1 bottom, 2 left, 3 right) of
// the square at `centre`; `why` gets what failed. `cut_end` is -1 or 1
// when the failing end is its lower or upper one (in x for top and bottom,
// in y for left and right) and its edge there runs into the picture's
// border, else 0.
bool region_holds_edge(const Bitmap& picture, ChartPoint centre, int side, const ChartRect& region, double half,
                       int band, std::string* why = nullptr, int* cut_end = nullptr);

// Shortens the region from an end whose edge runs into the picture's border,
// a tenth of its length at a time, until it holds its edge (true) or half
// its length is gone or an end fails otherwise (false).
bool trim_region_to_picture(const Bitmap& picture, ChartPoint centre, int side, ChartRect& region, double half,
                            int band);
SquareVerdict verify_square(const Bitmap& picture, ChartPoint centre, const std::array<ChartRect, 4>& regions,
                            double half, int band, PointF offset = {});

}  // namespace vorn
