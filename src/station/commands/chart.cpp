// ISO 12233:2017 chart commands and menus.
#include "station/commands/chart.h"

#include <string>
#include <vector>

#include "base/errors.h"
#include "measure/chart_location.h"
#include "measure/custom_mtf.h"
#include "measure/distortion.h"
#include "measure/spots.h"
#include "station/commands/params.h"
#include "station/station.h"
#include "testfiles/inf_file.h"

namespace vorn {

namespace {

// Section "MTF_Square_Center": Square_X_<n>, Square_Y_<n> for the squares
// first.., numbered from `number`; then the working image's size.
void write_squares(Station& st, size_t first, size_t count, int number) {
  const std::string file = st.result_file();
  for (size_t i = 0; i < count; ++i) {
    const ChartSquare& s = st.measure.squares[first + i];
    const std::string n = std::to_string(number + int(i));
    ini_write_float(file, "MTF_Square_Center", "Square_X_" + n, s.x);
    ini_write_float(file, "MTF_Square_Center", "Square_Y_" + n, s.y);
  }
  ini_write_float(file, "Image_Size", "Width", st.images.Image1.picture.width());
  ini_write_float(file, "Image_Size", "Height", st.images.Image1.picture.height());
}

void customize(Station& st, bool draw) {
  MarkerSearchParams p;
  p.max_markers = st.param_int(5);
  p.r_lo = st.param_int(6), p.r_hi = st.param_int(7);
  p.g_lo = st.param_int(8), p.g_hi = st.param_int(9);
  p.b_lo = st.param_int(10), p.b_hi = st.param_int(11);
  p.p = st.param_float(12), p.r = st.param_float(13);
  size_t found = 0;
  try {
    found = customize_mtf(st.images, st.measure, p, &st.lists.Memo_test, draw).size();
  } catch (const CommandError& e) {
    st.lists.ListBox1.add(e.what());
    throw;
  }
  write_squares(st, 0, found, 0);
}

}  // namespace

namespace {

// 4_1: the crosses into the table and the result file; returns the lines
// that say which other path placed a mark, if any did.
std::vector<std::string> find_crosses(Station& st) {
  const CrossSearch found =
      find_iso_crosses(st.images, st.measure, &st.lists.ListBox1, &st.lists.ListBox1, &st.op());
  const std::string file = st.result_file();
  for (size_t i = 0; i < 4; ++i) {
    const std::string n = std::to_string(i + 1);
    ini_write_float(file, "Cross_Shape_Center", "Cross_X_" + n, st.measure.crosses[i].x);
    ini_write_float(file, "Cross_Shape_Center", "Cross_Y_" + n, st.measure.crosses[i].y);
  }
  return found.notes;
}

}  // namespace

void AP_find_cross_shape_in_ISO12233_2017(Station& st) { find_crosses(st); }

void cmd_find_cross_shape(Station& st) {
  const std::vector<std::string> notes = find_crosses(st);
  st.lists.ListBox1.clear();
  // Which other path placed a mark stays said after the search's lines go.
  for (const std::string& n : notes) st.lists.ListBox1.add(n);
}

void AP_find_Cross_shape_by_scan_pixel(Station& st) {
  const int n = param_in_range(st, 5, 1, 4, "cross search by pixel scan: cross number");
  const int x0 = st.param_int(6), y0 = st.param_int(7), x1 = st.param_int(8), y1 = st.param_int(9);
  const double k = st.param_float(10);
  const ChartPoint c = BrightSpotCentroid(st.images.Image1.picture, x0, y0, x1, y1, k, &st.lists.Memo_test);
  st.measure.crosses[size_t(n - 1)] = c;
  st.write_result(11, c.x);
  st.write_result(12, c.y);
}

void AP_Cal_Position_in_ISO12233_2017(Station& st) {
  PositionParams p;
  p.p8 = st.param_float(8), p.p9 = st.param_float(9), p.q = st.param_float(10);
  p.kx = st.param_float(11), p.ky = st.param_float(12);
  cal_iso_position(st.images, st.measure, p, &st.lists.ListBox1);
  write_squares(st, 1, 15, 1);
}

void AP_Load_color_position_ISO12233_2017(Station& st) {
  const int n = param_in_range(st, 5, 1, 16, "ISO 12233 chart: colour box number");
  write_rect(st, 6, st.measure.colour_boxes[size_t(n - 1)]);
}

void AP_Load_Edge_Position(Station& st) {
  const int s = param_in_range(st, 10, 1, 15, "ISO 12233 chart: square number");
  const int e = param_in_range(st, 5, 0, 3, "ISO 12233 chart: edge number");
  write_rect(st, 6, st.measure.edge_regions[size_t(s - 1)][size_t(e)]);
}

void AP_Customize_MTF(Station& st) { customize(st, false); }

void AP_Customize_MTF_Test(Station& st) {
  const char* const kSlots[9] = {"3", "109", "163", "17", "25", "12", "18", "0.18", "0.14"};
  for (int i = 0; i < 9; ++i) st.set_cache(5 + i, kSlots[i]);
  customize(st, true);
}

// ---- The dispatcher's guards ---------------------------------------------------

void cmd_cal_chart_position(Station& st) {
  if (!crosses_located(st.measure, &st.lists.ListBox1)) return;
  AP_Cal_Position_in_ISO12233_2017(st);
}

void cmd_colour_box_position(Station& st) {
  const int n = param_in_range(st, 5, 1, 16, "ISO 12233 chart: colour box number");
  if (st.measure.colour_boxes[size_t(n - 1)].x1 == 0) return;  // not placed yet
  AP_Load_color_position_ISO12233_2017(st);
}

void cmd_edge_position(Station& st) {
  const int s = param_in_range(st, 10, 1, 15, "ISO 12233 chart: square number");
  const int e = param_in_range(st, 5, 0, 3, "ISO 12233 chart: edge number");
  if (st.measure.edge_regions[size_t(s - 1)][size_t(e)].x1 == 0) return;  // not placed yet
  AP_Load_Edge_Position(st);
}

// ---- Menus ------------------------------------------------------------------

void calCrossClick(Station& st) {
  cross_search_for_display(st.images, st.measure, &st.lists.Memo_test, &st.lists.ListBox1);
}

void CalISO12233_2017_Position1Click(Station& st) {
  quick_layout(st.images, st.measure, &st.lists.ListBox1);
}

void ISO122332017Enhanced1Click(Station& st) {
  distortion_entry(st.images, st.measure, kEnhancedWeight, &st.lists.ListBox1, &st.lists.Memo_test);
}

void ISO122332017Extend1Click(Station& st) {
  distortion_entry(st.images, st.measure, kExtendWeight, &st.lists.ListBox1, &st.lists.Memo_test);
}

void Ideal_Position1Click(Station& st) {
  ideal_positions(st.images, st.measure, kIdealEnhancedWeight, &st.lists.ListBox1);
}

void IdealPositionextend1Click(Station& st) {
  ideal_positions(st.images, st.measure, kIdealExtendWeight, &st.lists.ListBox1);
}

}  // namespace vorn
