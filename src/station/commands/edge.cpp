#include "station/commands/edge.h"

#include "acquire/image_files.h"
#include "base/errors.h"
#include "base/number_text.h"
#include "imaging/edge_rise.h"
#include "station/station.h"

namespace vorn {

namespace {

EdgeRise analyse_crop(Station& st) {
  EdgeRise rise;
  try {
    AnalyseEdgeRise(st.images.Image_crop, &st.sfr_chart.Chart1, &st.ListBox1, 1, rise);
  } catch (...) {
    st.view().images_changed();
    throw;
  }
  st.view().images_changed();
  return rise;
}

}  // namespace

void AP_Cal_SFR(Station& st) { st.write_result(5, analyse_crop(st).distance); }

void menu_sfr_crop_area(Station& st) {
  st.Memo_test.add("test time : " + format_number(analyse_crop(st).seconds));
}

std::string sfr_chart_file(const Station& st, const std::string& name) {
  const std::string& label = st.images.Label_filename_without_path;
  const size_t cut = label.find_last_of("/\\");
  const std::string folder = cut == std::string::npos ? label : label.substr(cut + 1);
  return st.test_file(folder, name + ".bmp");
}

void AP_Save_SFR_Chart(Station& st) {
  const std::string& name = st.cache(5);
  if (trim(name).empty()) throw CommandError("14_1: slot 5 holds no file name");
  const std::string file = sfr_chart_file(st, name);
  if (!st.render_sfr_chart) throw CommandError("14_1: this station has no SFR chart window");
  save_jpeg(file, st.render_sfr_chart(), kDefaultJpegQuality);
}

}  // namespace vorn
