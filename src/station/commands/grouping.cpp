// Colour grouping commands 20 and 20_1.
#include "station/commands/grouping.h"

#include "base/errors.h"
#include "base/paths.h"
#include "measure/color_group.h"
#include "station/commands/reported.h"
#include "station/station.h"

namespace vorn {

namespace {

ColorBox color_box(const Station& st, int mask) {
  ColorBox b;
  b.r_min = st.param_int(5) & mask, b.r_max = st.param_int(6) & mask;
  b.g_min = st.param_int(7) & mask, b.g_max = st.param_int(8) & mask;
  b.b_min = st.param_int(9) & mask, b.b_max = st.param_int(10) & mask;
  return b;
}

// A file the command writes, named by slot n (the path rule).
std::string named_file(const Station& st, int n, const char* what) {
  if (trim_view(st.cache(n)).empty())
    throw CommandError("slot " + std::to_string(n) + " names no " + what);
  return st.output_path(st.cache(n));
}

}  // namespace

void AP_Cal_Color_Group(Station& st) {
  reported(st, "20", [&] {
    const ColorBox box = color_box(st, ~0);
    const int q = st.param_int(11);
    const std::string inf = named_file(st, 13, "INF file");
    // The picture is saved under the slot-14 name with ".jpg" for its extension.
    std::string picture;
    if (param_int_or(st, 15, 0) == 1) {
      if (trim_view(st.cache(14)).empty()) throw CommandError("slot 14 names no picture");
      picture = st.output_path(change_file_ext(st.cache(14), ".jpg"));
    }
    cal_color_group(st.images, box, q, inf, st.cache(12), picture);
  });
}

void AP_Cal_Color_Group_square_sort(Station& st) {
  reported(st, "20_1", [&] {
    SquareSortParams p;
    p.box = color_box(st, 0xFF);
    p.reach = st.param_int(11);
    p.section = st.cache(12);
    p.inf_path = named_file(st, 13, "INF file");
    p.options = param_int_or(st, 15, 0);
    p.wx = param_int_or(st, 16, 3);
    p.wy = param_int_or(st, 17, 1);
    p.min_count = param_int_or(st, 18, 20);
    p.mx = param_int_or(st, 19, 0);
    p.my = param_int_or(st, 20, 0);
    p.formula_tail = st.cache(21);
    const int flaw = param_int_or(st, 22, p.min_count);
    p.flaw_min_count = flaw == 0 ? 20 : flaw;
    cal_color_group_square_sort(
        st.images, p, [&st](const std::string& s) { return st.exec(s); }, &st.lists.ListBox1);
  });
}

}  // namespace vorn
