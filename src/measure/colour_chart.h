#pragma once
// The 24-patch colour chart: its frame in a picture, the sample rectangle
// of each patch, the reference tables of both colour charts and the colour
// error evaluation against them.
#include <string>
#include <vector>

#include "acquire/bitmap.h"
#include "measure/station_tables.h"
#include "present/color_space.h"

namespace vorn {

class MessageList;
struct ImageHolder;
struct ImageHolders;

// Chart border record: pixel coordinates in the picture searched.
struct edge_24color {
  int min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  friend bool operator==(const edge_24color&, const edge_24color&) = default;
};

// Walks inwards from each side along the middle fifth of the picture (strip
// sums of R + G + B) and stops at the first strip darker than two thirds of
// the darkest seen before it; without such a drop, the darkest strip of the
// outer fifth. An empty picture gives all zeros.
edge_24color FindChartBorders(const Bitmap& image);

// Sample rectangles (20..50 % of each patch's width, 40..70 % of its height)
// of the 24 patches for a border found in a chart area whose top-left corner
// is (x0, y0) in the working image. Patch n is entry n - 1.
std::array<ChartRect, 24> patch_rectangles(const edge_24color& border, int x0, int y0);

// Command 7 / menu "Color24": crops the chart area (x1, y1)-(x2, y2) of the
// working image into Image3, finds its border, fills the patch table and
// outlines each sample rectangle on the overlay Image2 with the mark colour
// and pen width. The rectangles are relative to the smaller corner of the
// area. Throws CommandError (table unchanged) when the working image is
// empty or the area reaches outside it.
void locate_24_colors(ImageHolders& images, MeasureState& ms, int x1, int y1, int x2, int y2);

// Fixed chart area of the menu "Color24".
inline constexpr int kColor24Area[4] = {736, 276, 1128, 531};

// Patch n (1..24) of the table; CommandError outside 1..24.
const ChartRect& patch_rect(const MeasureState& ms, int n);

// Reads the four reference tables from "X-rate_standard.INF" and
// "ISO12233_2017_standard.INF" in `home` (keys L1.., a1.., b1.., R1..,
// G1.., B1..); missing files or keys give kMissingReference.
void load_reference_tables(MeasureState& ms, const std::string& home);

// Reads R<i>, G<i>, B<i> (i = 1..count, missing = 0) from section
// "X_rate_Color" of `result_file` into the measured tables, converts them
// with RgbToLab and lists "a %3.2f b %3.2f" per patch. Returns how many of
// the 3 x count values the file held as numbers. Throws CommandError for a
// count above 45 (nothing read).
int read_measured_colours(MeasureState& ms, const std::string& result_file, int count,
                           MessageList* list);

// The patches of the colour-space plot after `count` patches were read:
// with 36 the 36 ISO 12233:2017 references, skipping a patch whose measured
// L* or b* is exactly 0; otherwise the 24 references of the 24-patch chart.
// Colours rounded into 0..255.
std::vector<PlotPatch> color_space_patches(const MeasureState& ms, int count);

// Result of one colour-error evaluation.
struct DeltaEabSummary {
  int compared = 0;  // m: 16 for 36 patches, 24 for 24, else 0
  double avg_delta_e = 0, avg_delta_c = 0;
};

// Command 63: reads R<i>, G<i>, B<i> (i = 1..patch_count, missing = 0) from
// section "X_rate_Color" of `result_file`, converts them with RgbToLab,
// lists "a %3.2f b %3.2f" per patch and writes Delta_E<i>, Delta_C<i>
// (i = 1..m) and avg_Delta_E_ab, avg_Delta_C_ab into section
// "avg_Delta_E_and_C" of the same file. 36 patches compare the first 16
// against the ISO 12233:2017 Lab table, 24 patches all 24 against the
// 24-patch table, other counts nothing (both averages 0). Throws
// CommandError for a count above 45 (nothing read or written) and when the
// file cannot be written.
DeltaEabSummary evaluate_delta_e_cab(MeasureState& ms, const std::string& result_file, int patch_count,
                                     MessageList* list);

}  // namespace vorn
