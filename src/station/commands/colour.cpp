// Colour, noise, spot and sharpest-area commands.
#include "station/commands/colour.h"

#include <initializer_list>
#include <string>
#include <utility>

#include "base/errors.h"
#include "measure/colorimetry.h"
#include "measure/colour_chart.h"
#include "measure/crop_measures.h"
#include "measure/edge_area.h"
#include "measure/spots.h"
#include "station/commands/params.h"
#include "station/station.h"

namespace vorn {

namespace {

Lab lab_from_slots(const Station& st, int first) {
  return {float(st.param_float(first)), float(st.param_float(first + 1)), float(st.param_float(first + 2))};
}

void check_values(Station& st) {
  for (int n = 6; n <= 11; ++n)
    if (st.cache(n).empty()) {
      st.lists.ListBox1.add("not enought value for calculate.");
      return;
    }
}

ChartPoint run_search(Station& st) {
  const int n = st.param_int(5);
  const int left = st.param_int(6), top = st.param_int(7), right = st.param_int(8), bottom = st.param_int(9);
  const ChartPoint c = search_quietest_area(st.images, st.measure, n, left, top, right, bottom, &st.lists.ListBox1, &st.op());
  return c;
}

}  // namespace

void AP_search_min_SNR_area(Station& st) { run_search(st); }

void cmd_search_min_snr_area(Station& st) {
  const ChartPoint c = run_search(st);
  st.write_result(10, c.x);
  st.write_result(11, c.y);
  st.lists.ListBox1.clear();
}

void AP_SFR_Center(Station& st) {
  const int x0 = st.param_int(6), y0 = st.param_int(7), x1 = st.param_int(8), y1 = st.param_int(9);
  const ChartPoint c = sharpest_area_center(st.images, x0, y0, x1, y1, &st.lists.ListBox1);
  st.write_result(10, c.x);
  st.write_result(11, c.y);
}

void AP_Load_Dyanmic_Range_Block_Position(Station& st) {
  const int n = st.param_int(5);
  if (n < 1 || n > 20) throw CommandError("grey ring: block number " + std::to_string(n) + " is outside 1..20");
  write_rect(st, 6, st.measure.grey_ring[size_t(n - 1)]);
  grey_ring_block_snr(st.images, st.measure, n, &st.op());
  st.write_result(10, st.measure.snr.y);
}

void cmd_grey_ring_block(Station& st) {
  const int n = param_in_range(st, 5, 1, 20, "grey ring: block number");
  if (st.measure.grey_ring[size_t(n - 1)].x1 == 0) return;  // not placed yet
  AP_Load_Dyanmic_Range_Block_Position(st);
}

void AP_Cal_24_Colors(Station& st) {
  const int x1 = st.param_int(5), y1 = st.param_int(6), x2 = st.param_int(7), y2 = st.param_int(8);
  locate_24_colors(st.images, st.measure, x1, y1, x2, y2);
}

void AP_Load_24_Colors_Position(Station& st) { write_rect(st, 6, patch_rect(st.measure, st.param_int(5))); }

void cmd_patch_position(Station& st) {
  const int n = param_in_range(st, 5, 1, 24, "24-colour chart: patch number");
  if (st.measure.patches[size_t(n - 1)].x1 == 0) return;  // not located yet
  AP_Load_24_Colors_Position(st);
}

void AP_RGBtoLab(Station& st) {
  const double r = st.param_float(9), g = st.param_float(10), b = st.param_float(11);
  const Lab lab = RgbToLab(r, g, b);
  st.write_result(6, lab.L);
  st.write_result(7, lab.a);
  st.write_result(8, lab.b);
}

void cmd_rgb_to_hsv_hsl(Station& st) {
  const double r = st.param_float(6), g = st.param_float(7), b = st.param_float(8);
  const Hsv v = RgbToHsv(r, g, b);
  const Hsl l = RgbToHsl(r, g, b);
  st.write_result(9, v.h * 360);
  st.write_result(10, v.s);
  st.write_result(11, v.v);
  st.write_result(12, l.h);
  st.write_result(13, l.s);
  st.write_result(14, l.l);
}

void AP_Cal_Avg_color(Station& st) {
  const AverageColour a = crop_average_colour(st.images);
  st.write_result(9, a.r);
  st.write_result(10, a.g);
  st.write_result(11, a.b);
  st.write_result(12, a.y);
  st.write_result(6, a.lab.L);
  st.write_result(7, a.lab.a);
  st.write_result(8, a.lab.b);
}

void AP_SNR(Station& st) {
  if (!crop_snr(st.images, st.measure, &st.op())) return;
  const ChannelRecord& s = st.measure.snr;
  const ChannelRecord& m = st.measure.mean;
  st.write_result(5, s.r);
  st.write_result(6, s.g);
  st.write_result(7, s.b);
  st.write_result(8, s.y);
  st.write_result(9, m.r);
  st.write_result(10, m.g);
  st.write_result(11, m.b);
  st.write_result(12, m.y);
}

void AP_Delta_C2000(Station& st) { st.write_result(5, DeltaC2000(lab_from_slots(st, 6), lab_from_slots(st, 9))); }
void AP_Delta_E2000(Station& st) { st.write_result(5, DeltaE2000(lab_from_slots(st, 6), lab_from_slots(st, 9))); }
void AP_Delta_E1994(Station& st) { st.write_result(5, DeltaE1994(lab_from_slots(st, 6), lab_from_slots(st, 9))); }

void cmd_delta_c2000(Station& st) {
  check_values(st);
  AP_Delta_C2000(st);
}
void cmd_delta_e2000(Station& st) {
  check_values(st);
  AP_Delta_E2000(st);
}
void cmd_delta_e1994(Station& st) {
  check_values(st);
  AP_Delta_E1994(st);
}

void cmd_color_range_centroid(Station& st) {
  const int bmin = st.param_int(7), gmin = st.param_int(8), rmin = st.param_int(9);
  const int bmax = st.param_int(10), gmax = st.param_int(11), rmax = st.param_int(12);
  int64_t count = 0;
  const ChartPoint c = ColorRangeCentroid(st.images.Image1.picture, bmin, gmin, rmin, bmax, gmax, rmax, count);
  st.write_result(5, c.x);
  st.write_result(6, c.y);
}

void AP_Cal_DeltaECab(Station& st) {
  const std::string name = st.test_folder().empty() ? st.cache(5) : st.test_folder();
  if (name.empty()) refuse(st, "delta E evaluation: no test name (test folder name and slot 5 are empty)");
  const int count = st.cache(6).empty() ? 36 : st.param_int(6);
  if (count > MeasureState::kMaxMeasured)
    refuse(st, "delta E evaluation: patch count " + std::to_string(count) + " is above 45");
  evaluate_delta_e_cab(st.measure, st.result_file(name), count, &st.lists.ListBox1);
}

void menu_color24(Station& st) {
  locate_24_colors(st.images, st.measure, kColor24Area[0], kColor24Area[1], kColor24Area[2], kColor24Area[3]);
}

void menu_find_center_fish_eye(Station& st) {
  find_center_fish_eye(st.images, &st.lists.Memo_test);
}

void button_one_to_one(Station& st, int& centre_x, int& centre_y) {
  const ChartPoint c = one_to_one_search(st.images, &st.lists.ListBox1);
  centre_x = c.x, centre_y = c.y;
}

namespace {

std::vector<std::string> slot_lines(Station& st, std::initializer_list<std::pair<const char*, int>> items) {
  std::vector<std::string> out;
  for (const auto& [label, n] : items) out.push_back(label + st.block().read_slot(n) + " ");
  return out;
}

}  // namespace

std::vector<std::string> snr_calc_lines(Station& st) {
  return slot_lines(st, {{"SNR_R:", 5}, {"SNR_G:", 6}, {"SNR_B:", 7}, {"SNR_Y:", 8},
                         {"Avg_R:", 9}, {"Avg_G:", 10}, {"Avg_B:", 11}, {"Avg_Y:", 12}});
}

std::vector<std::string> snr_calc_lab_lines(Station& st) { return slot_lines(st, {{"L:", 6}, {"a:", 7}, {"b:", 8}}); }

std::vector<std::string> color_calc_lines(Station& st) {
  return slot_lines(st, {{"colro L:", 6}, {"colro a:", 7}, {"colro b:", 8},
                         {"colro R:", 9}, {"colro G:", 10}, {"colro B:", 11}});
}

}  // namespace vorn
