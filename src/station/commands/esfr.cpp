#include "station/commands/esfr.h"

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <string>

#include <fstream>

#include "acquire/image_files.h"
#include "base/errors.h"
#include "measure/esfr.h"
#include "measure/mtf_map.h"
#include "station/station.h"

namespace vorn {

namespace {

// Says why the edge was refused, drops the previous edge's curve (it would
// pass for this one's) and fails the command.
[[noreturn]] void refuse(Station& st, const std::string& why) {
  st.plots.sfr_chart.Chart1.clear_series(kSfrEsfrMtf);
  const std::string line = st.current_code() + ": " + why;
  st.lists.ListBox1.add(line);
  throw CommandError(line);
}

// A frequency where the MTF falls to `level`, or 0 when it does not fall so
// far below 1 cycle per pixel (with a line saying so).
double or_zero(Station& st, double cycles_per_pixel, const char* level) {
  if (std::isfinite(cycles_per_pixel)) return cycles_per_pixel;
  st.lists.ListBox1.add(st.current_code() + ": the MTF does not fall to " + level +
                  " below 1 cycle/pixel; written as 0");
  return 0;
}

}  // namespace

void AP_Cal_eSFR(Station& st) {
  const Bitmap& crop = st.images.Image_crop.picture;
  if (crop.empty()) refuse(st, "the crop image is empty (crop the edge first, command 3)");
  EsfrResult r;
  try {
    r = measure_esfr(crop);
  } catch (const CommandError& e) {
    refuse(st, e.what());
  }
  st.plots.sfr_chart.plot_curve(kSfrEsfrMtf, r.frequency, r.mtf);

  const double mtf50 = or_zero(st, r.mtf50, "0.5");
  const double mtf30 = or_zero(st, r.mtf30, "0.3");
  const double lw_ph = lw_per_ph(mtf50, st.images.Image1.picture.height());
  char line[200];
  std::snprintf(line, sizeof line,
                "e-SFR MTF50=%.4f c/p (%.1f LW/PH) MTF30=%.4f c/p angle=%.2f warnings=%u (%s)", mtf50,
                lw_ph, mtf30, r.angle_deg, r.warnings, esfr_warning_text(r.warnings).c_str());
  st.lists.ListBox1.add(line);

  st.write_result(5, mtf50);
  st.write_result(6, mtf30);
  st.write_result(7, lw_ph);
  st.write_result(8, r.angle_deg);
  st.write_result(9, double(r.warnings));
}

Bitmap menu_mtf_map(Station& st) {
  const SquareEdges& centre = st.measure.square_edges[5];
  if (st.measure.squares[5].x == 0 || centre.right.x <= centre.left.x)
    throw CommandError("locate the chart first (4_1, then 6_1)");
  const Bitmap& picture = st.images.Image1.picture;
  const MtfMap map = measure_mtf_map(picture, st.measure);
  const std::string name = st.images.Label_filename_without_path;
  const Bitmap plot = mtf_map_plot(map, "MTF50 over the field" + (name.empty() ? "" : ": " + name));

  int measured = 0;
  double centre_sum = 0, outer_sum = 0, outer_radius = 0;
  int centre_n = 0, outer_n = 0;
  for (const MtfMapEdge& e : map.edges) outer_radius = std::max(outer_radius, e.radius);
  for (const MtfMapEdge& e : map.edges) {
    if (!e.measured || !std::isfinite(e.result.mtf50)) continue;
    ++measured;
    if (e.square == 5) centre_sum += e.result.mtf50, ++centre_n;
    if (e.radius > 0.85 * outer_radius) outer_sum += e.result.mtf50, ++outer_n;
  }
  char line[200];
  std::snprintf(line, sizeof line, "MTF map: %d of %zu edges measured, MTF50 %.4f c/p at the centre, %.4f c/p at the outermost squares",
                measured, map.edges.size(), centre_n ? centre_sum / centre_n : 0.0, outer_n ? outer_sum / outer_n : 0.0);
  st.lists.ListBox1.add(line);
  if (!st.test_folder().empty()) {
    const std::string png = st.test_file(st.test_folder(), "MTF_map.png");
    SaveImageByExtension(png, plot);
    std::ofstream(st.test_file(st.test_folder(), "MTF_map.csv"), std::ios::binary) << mtf_map_csv(map);
    std::ofstream(st.test_file(st.test_folder(), "MTF_map.json"), std::ios::binary)
        << mtf_map_json(map, st.images.Label_Filename);
    st.lists.ListBox1.add("MTF map: " + png + " (and .csv, .json)");
  }
  return plot;
}

}  // namespace vorn
