#include "station/commands/edge.h"

#include "acquire/image_files.h"
#include "base/errors.h"
#include "base/number_text.h"
#include "imaging/edge_rise.h"
#include "station/station.h"

namespace vorn {

namespace {

EdgeRise analyse_crop(Station& st, bool* measured = nullptr) {
  EdgeRise rise;
  const bool ok = AnalyseEdgeRise(st.images.Image_crop, &st.plots.sfr_chart.Chart1, &st.lists.ListBox1, 1, rise);
  if (measured) *measured = ok;
  return rise;
}

}  // namespace

void AP_Cal_SFR(Station& st) {
  bool measured = false;
  st.write_result(5, analyse_crop(st, &measured).distance);
  // A refused crop still writes -1 into slot 5 (the list said why); the
  // status tells the executive it is no rise. A section list goes on.
  if (!measured) st.set_status(kStatusFailed);
}

void menu_sfr_crop_area(Station& st) {
  st.lists.Memo_test.add("test time : " + format_number(analyse_crop(st).seconds));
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
  SfrChartView* window = st.view().sfr_chart_view();
  if (!window) throw CommandError("14_1: this station has no SFR chart window");
  // A chart without a single point is no result: nothing is saved.
  bool empty = true;
  for (int s = 0; s < st.plots.sfr_chart.Chart1.series_count(); ++s)
    empty = empty && st.plots.sfr_chart.Chart1.points(s).empty();
  if (empty) {
    st.lists.ListBox1.add("14_1: the SFR chart holds no data (command 14 or 14_3 first); nothing saved");
    st.set_status(kStatusFailed);
    return;
  }
  save_jpeg(file, window->chart_picture(), kDefaultJpegQuality);
}

}  // namespace vorn
