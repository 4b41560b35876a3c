#pragma once
// The MTF map of an ISO 12233:2017 chart: the e-SFR of the four edges of
// each of its 15 slanted squares (60 edges), placed in the field of the
// lens, the way lens test reports show sharpness from the centre to the
// corners.
//
// Each edge is measured in a region centred on the edge point the chart
// location found: 60 % of the square's side along the edge, 20 % of it on
// either side across (clear of the square's corners, of its inner marks and
// of the neighbouring squares). Its place in the field is the region's
// centre: the radius from the picture centre as a share of half the
// picture's diagonal (0 centre, 1 corner) and the direction from the centre
// in degrees, counter-clockwise from the right. An edge running along the
// radius is sagittal, one running across it tangential (the nearer of the
// two; the angle between edge and radius is the measured one).
#include <string>
#include <vector>

#include "acquire/bitmap.h"
#include "measure/esfr.h"
#include "measure/station_tables.h"

namespace vorn {

class MessageList;
struct ImageHolders;

struct MtfMapEdge {
  int square = 0;  // 1..15
  int side = 0;    // 0 top, 1 bottom, 2 left, 3 right (the station's edge numbers)
  EsfrRegion region;
  double x = 0, y = 0;      // centre of the region, picture pixels
  double radius = 0;        // 0 at the picture centre, 1 at its corners
  double field_angle_deg = 0;
  bool sagittal = false;    // else tangential
  bool measured = false;    // else `error` says why
  EsfrResult result;
  std::string error;
};

struct MtfMap {
  int width = 0, height = 0;  // of the picture
  std::vector<MtfMapEdge> edges;  // square 1 top, bottom, left, right, square 2 ...
};

// Names of the sides: "top", "bottom", "left", "right".
const char* mtf_map_side_name(int side);

// Locates the chart in images.Image1 with locate_iso_chart (what 4_1 and
// 6_1 find, with 6_1's usual parameters 0.2, 0.2, 2, 1, 1, every square
// verified), filling the chart tables of `ms` from the verified geometry;
// the notes of another path that placed a mark go into `list`. This is the
// one place where the MTF map learns where the chart lies. A chart not
// located or not verified clears those tables, puts its line (naming the
// test and the mark) into `list` and throws CommandError with it.
void locate_chart_for_mtf_map(ImageHolders& images, MeasureState& ms, MessageList* list);

// The 60 edges and their regions from the square table and square edges of
// `ms` (entries 1..15), in a picture of width x height. An edge whose
// region does not fit into the picture carries an error.
std::vector<MtfMapEdge> mtf_map_edges(const MeasureState& ms, int width, int height);

// The e-SFR of every edge, on `threads` threads (0: one per core). An edge
// that cannot be measured keeps the reason in `error`.
MtfMap measure_mtf_map(const Bitmap& picture, const MeasureState& ms, int threads = 0);

// The table: CSV (a header row, then one row per edge) and JSON (the
// picture's size and name, and one object per edge). MTF50 in cycles per
// pixel and in line widths per picture height, MTF30 in cycles per pixel.
std::string mtf_map_csv(const MtfMap& map);
std::string mtf_map_json(const MtfMap& map, const std::string& picture_name);

// MTF50 over the field, radius 0 to 1 across, sagittal and tangential
// edges apart (points, and a line through the mean of each square's), with
// a title. Needs a QGuiApplication (the text).
Bitmap mtf_map_plot(const MtfMap& map, const std::string& title);

}  // namespace vorn
