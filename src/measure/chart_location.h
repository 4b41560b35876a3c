#pragma once
// Location of the ISO 12233:2017 chart: the centre marks and registration
// crosses, the layout of the 15 slanted squares derived from the crosses,
// the square edges found in a black-and-white copy of the picture, the SFR
// edge regions on them, the colour boxes and the grey ring.
//
// Coordinates are working-image pixels (x to the right, y downwards); rnd
// rounds halves to even, div truncates toward zero.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "acquire/bitmap.h"
#include "measure/station_tables.h"

namespace vorn {

class MessageList;
class Operator;
struct ImageHolder;
struct ImageHolders;

// ---- Layout arithmetic ------------------------------------------------------

// Chart size D = rnd((P1.y - P4.y) * 2.05), square unit u = rnd(D / 9.8) and
// the chart centre cx = P1.x + (P2.x - P1.x) div 2, cy = P4.y + (P1.y - P4.y)
// div 2, from the crosses P1..P4 (entries 0..3).
struct ChartFrame {
  int D = 0, u = 0, cx = 0, cy = 0;
};
ChartFrame chart_frame(const std::array<ChartPoint, 4>& crosses);

// Which square table: the position calculation (6_1, distortion runs), the
// quick layout (squares 12 and 13 offset by e instead of f = 1.1 e), or the
// ideal positions (squares 10, 11, 14, 15 level with squares 2 and 8).
enum class SquareLayout { Position, Quick, Ideal };

// The 15 square centres (entry n - 1 = square n) with a = rnd(D / 2.625 kx),
// b = rnd(D / 2.625 ky), c = rnd(D / 2.126 kx), d = rnd(D / 2.947 ky),
// e = rnd(D / 2.625 kx / q), f = rnd(D / 2.625 kx / q * 1.1).
std::array<ChartPoint, 15> square_layout(const ChartFrame& frame, double kx, double ky, double q,
                                         SquareLayout layout = SquareLayout::Position);

// Chart unit from the centre marks: rnd((C1.y - C0.y) * 0.175).
int chart_unit(ChartPoint c0, ChartPoint c1);

// The 16 colour boxes around the crosses for the unit v: w = rnd(v / 4),
// A = rnd(1.2 v), offsets X(t) = rnd(t sx), Y(t) = rnd(t sy).
std::array<ChartRect, 16> colour_box_table(const std::array<ChartPoint, 4>& crosses, int v, double sx,
                                           double sy);

// The 20 grey-ring blocks of half size rnd(D / 67.5) around `centre`
// (refined square 5). Point 1 lies at (rnd(rnd(D / 28.5) * k1x),
// rnd(D * 0.215 * k1y)) from the centre, the others on the circle through it
// at -9 - 18 (i - 2) degrees, 2 % or 5 % farther out on and near the
// diagonals, each offset scaled by kx, ky.
std::array<ChartRect, 20> grey_ring_table(ChartPoint centre, int D, double k1x, double k1y, double kx,
                                          double ky);

// The four SFR regions (0 top, 1 bottom, 2 left, 3 right) on the edges of a
// square, each coordinate |rnd(...)|: with L, R, T, B the left x, right x,
// top y and bottom y, w = R - L, region 0 = (L + w len, T - w depth) -
// (R - w len, T + w depth), and likewise.
std::array<ChartRect, 4> edge_regions(const SquareEdges& e, double len, double depth);

// ---- Square edges -------------------------------------------------------------

// Searches the black-and-white picture `bw` for the first white pixel
// (R + G + B = 765) on the four rays from the square centre c: upwards from
// row rnd(y - 1.5 t) to row y - rnd(3.5 t), downwards from rnd(y + 1.5 t) to
// min(y + rnd(3.5 t), bottom_limit - 2), leftwards and rightwards likewise
// along row y. A ray stops at the picture's border; what it does not find
// stays 0 (top.x = bottom.x = x and left.y = right.y = y in any case).
// `visit`, when set, is called for every pixel a ray reads. The distortion
// run ends the upward ray at row rnd(y - 3.5 t) instead (TopEnd::Rounded):
// one row nearer the centre when t and y are odd.
enum class TopEnd { CentreLessReach, Rounded };
SquareEdges scan_square_edges(const Bitmap& bw, ChartPoint c, int t, int bottom_limit,
                              const std::function<void(int x, int y)>& visit = {},
                              TopEnd top_end = TopEnd::CentreLessReach);

// Mirrors a missing or the farther of two opposite edges onto the nearer
// one, top before bottom and left before right: top.y = y - |bottom.y - y|
// when the top is 0 or farther than the bottom; then bottom.y = y +
// |y - top.y| when the bottom is 0 or farther than the top; likewise x.
void make_symmetric(SquareEdges& e, ChartPoint c);

// Fills only edges that are 0, in the order top, bottom, left, right, from
// the opposite one; an edge that was found stays however far it lies.
void fill_missing_edges(SquareEdges& e, ChartPoint c);

// Lower limit of the downward edge scans: the height of the working image's
// view when a window shows it (its control height), else the picture's.
int edge_scan_bottom_limit(const ImageHolder& image1);

// ---- Cross search -----------------------------------------------------------

// Outcome of the cross search: the centre marks C0 and C1, the chart unit
// m and the crosses P1..P4, with the luma SNR of each cross's best block
// and the checker contrast found there. `failure` is empty when the chart
// was located, else the operator's line naming the test that failed and
// the mark it concerns. `notes` say which other path placed a mark when
// the block searches' answer did not pass the checks (one line each).
struct CrossSearch {
  ChartPoint c0, c1;
  int m = 0;
  std::array<ChartPoint, 4> crosses{};
  std::array<double, 4> cross_snr{};
  std::array<double, 4> cross_contrast{};
  std::string failure;
  std::vector<std::string> notes;
  bool located() const { return failure.empty(); }
};

// The cross search on the working image: s = rnd(H / 40); Image3 := the
// inverted horizontal-edge image of Image1; centre mark C0 in the s-sized
// window around the middle of Image3, C1 around 85 % of its height; the
// overlay is rebuilt; m = chart_unit(C0, C1); the four crosses are searched
// on Image1 in windows of +-0.3 m around C0 +- (4.6 m, 3.75 m). Every
// search lists its lines into `list`; the last found block is left in
// Image_crop. Tables are not touched.
//
// The answer is then checked: each cross's block holds a 2 x 2 checker
// (checker test); the crosses form the chart's rectangle as a camera may
// turn, stretch and tilt it (rectangle test); C0 and C1 lie where the
// crosses put the marks of squares 5 and 8 (centre-mark tests). When a
// check fails, the marks are taken once more from the squares themselves -
// C0 from square 5's dark pixels (within half a chart unit of C0), C1 from
// square 8 found along the column through it (within the C1 search's
// reach) - and the crosses are searched with that unit; that answer is
// kept only if it passes every check (a note says so). A
// cross whose checker centre lies more than 2 pixels from the block
// search's answer is placed at the checker centre (a note). The result
// fails when m < 4 or the checks fail. CommandError for an empty working
// image.
CrossSearch search_iso_crosses(ImageHolders& images, MessageList* list, Operator* op = nullptr);

// The checks of search_iso_crosses on a search's marks and crosses alone:
// the failure line, or "" when they pass.
std::string check_cross_search(const Bitmap& picture, const CrossSearch& found);

// Keeps a located chart: the cross table, m, dx, dy, e = rnd(dy / 3 * 4)
// and the edge image's revision. A chart not located clears the cross
// table instead (nothing is left that later steps could take for a chart).
void keep_cross_search(const CrossSearch& found, const ImageHolders& images, MeasureState& ms);

// Command 4_1 without its file: search, keep, mark colour red; the notes
// of the search go into `list`. Throws CommandError with
// found.failure (also added to `failure_list`) when the chart was not
// located.
CrossSearch find_iso_crosses(ImageHolders& images, MeasureState& ms, MessageList* list,
                             MessageList* failure_list, Operator* op = nullptr);

// The cross search for display (menu "CalCross", the camera's live view):
// mark colour red and pen width 4; the search, listing into `memo`; each
// found mark (C0, C1 with the half size of their window, the crosses with
// rnd(0.3 m)) crossed on the overlay; the ratio line "dx / rnd(dy * 4 / 3)"
// with two decimals into `memo`. A chart not located is said in
// `failure_list` and clears the cross table; the notes of a located one go
// there too. Returns the search.
CrossSearch cross_search_for_display(ImageHolders& images, MeasureState& ms, MessageList* memo,
                                     MessageList* failure_list);

// ---- Position calculation ----------------------------------------------------

// Parameters of the position calculation (slots 8..12 of 6_1).
struct PositionParams {
  double p8 = 0.2;  // region length fraction
  double p9 = 0.2;  // region depth fraction
  double q = 2;     // divisor of the outer squares' offset
  double kx = 1, ky = 1;
};

// Makes sure Image3 holds the edge image of the cross search (rebuilding it
// from the working image when something else has been put there since).
void ensure_edge_image(ImageHolders& images, MeasureState& ms);

// D and u from the cross table (kept in ms.chart), the squares by the
// layout, each refined by the block search on Image3 (the edge image,
// ensured first) in the window of +-rnd(0.2 u) around it, listing into
// `list`; the refined centres go into the square table (entries 1..15).
std::array<ChartPoint, 15> refined_squares(ImageHolders& images, MeasureState& ms, double kx, double ky,
                                           double q, SquareLayout layout, MessageList* list);

// The squares of a position calculation (entry n - 1 = square n): centres,
// edges and regions (0 top, 1 bottom, 2 left, 3 right).
struct PlacedSquares {
  std::array<ChartPoint, 15> centre{};
  std::array<SquareEdges, 15> edges{};
  std::array<std::array<ChartRect, 4>, 15> regions{};
};

// The verification of 6_1 (see cal_iso_position) on squares placed from the
// crosses in `ms` with the layout factors of `p`: the picture, its edge
// image for the re-searches (made from the picture when one needs it and
// none is given) and a scratch bitmap. Re-placed squares are changed in
// `squares`, each with a note. Returns the failure line, "" when every
// square passed or was re-placed.
std::string verify_chart_squares(const Bitmap& picture, const Bitmap* edge_image, Bitmap& work,
                                 const MeasureState& ms, const PositionParams& p, PlacedSquares& squares,
                                 std::vector<std::string>& notes);

// Command 6_1 without its file: frame and squares from the crosses, refined
// on the edge image; Image1's pen red, solid, mask mode; the grey ring;
// colour boxes with v = rnd((S5.y - S2.y) * 0.175), which becomes m;
// Image3 := the working image in black and white at its mean red; square
// edges with t = rnd(H / 30), made symmetric; edge regions, each corner
// clipped to the picture (a region reaching past the border is cut there,
// not folded back onto the other side of its edge).
//
// Then every square is verified (see chart_verify.h): its four edges
// found along its row and column at the local levels, its centre between
// them, its regions holding their edges, its size that of its neighbours,
// its centre where a model of the chart (homography of the crosses and one
// radial term, fitted to the crosses and the squares that passed) puts it.
// A square that fails is searched again from the model's prediction (from
// the prediction itself, then from the block search on the edge image
// around it), moved onto the dark square and placed by the middle of its
// edges; a region whose edge leaves the picture is shortened to where the
// edge is seen. A note naming the square goes into `list` and into the
// returned notes. Where every square of the block searches passes,
// every position is theirs. Fills the square, edge, region, colour-box and
// grey-ring tables and D, u, m.
//
// A square that is not found either way: its line (naming the squares and
// the tests they failed) goes into `list`, the square, edge, region,
// colour-box and grey-ring tables are cleared, and CommandError carries the
// line. CommandError also for an empty working image, and (with its line
// in `list`) for a layout factor q, kx or ky that is not positive or a
// region fraction that is not a number.
std::vector<std::string> cal_iso_position(ImageHolders& images, MeasureState& ms, const PositionParams& p,
                                          MessageList* list);

// The located and verified chart as plain tables.
struct ChartGeometry {
  std::array<ChartPoint, 4> crosses{};             // P1..P4
  std::array<ChartPoint, 15> squares{};            // squares 1..15
  std::array<SquareEdges, 15> square_edges{};
  std::array<std::array<ChartRect, 4>, 15> edge_regions{};  // 0 top, 1 bottom, 2 left, 3 right
  std::array<ChartRect, 16> colour_boxes{};
  std::array<ChartRect, 20> grey_ring{};
  ChartMeasures chart;
};

struct LocatedChart {
  bool located = false;
  std::string failure;              // the test that failed and its mark, when not located
  std::vector<std::string> notes;   // which other path placed a mark, if any did
  ChartGeometry geometry;
};

// The cross search and the position calculation with their checks, as one
// pure function of a picture (no station, no files): what 4_1 and 6_1 find.
LocatedChart locate_iso_chart(Bitmap picture, const PositionParams& p = {});

// Menu "CalISO12233_2017_Position": the scan-free layout drawn on the
// overlay (see the .cpp). Adds "cal cross shape first." to `listbox` and
// returns false when a cross is missing.
bool quick_layout(ImageHolders& images, MeasureState& ms, MessageList* listbox);

// True when all four crosses have a non-zero x; otherwise adds "cal cross
// shape first." to `listbox`.
bool crosses_located(const MeasureState& ms, MessageList* listbox);

}  // namespace vorn
