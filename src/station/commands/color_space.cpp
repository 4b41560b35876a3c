// Colour-space plot commands 49 and 55.
#include "station/commands/color_space.h"

#include <filesystem>
#include <system_error>

#include "acquire/image_files.h"
#include "base/errors.h"
#include "base/number_text.h"
#include "measure/colour_chart.h"
#include "station/commands/reported.h"
#include "station/station.h"

namespace vorn {

void AP_Set_ColorSpace_Position(Station& st) {
  const int top = st.param_int(6), left = st.param_int(7), width = st.param_int(8), height = st.param_int(9);
  st.color_space.placement = {top, left, width, height};
  st.color_space.touch();
  if (st.color_space_view) st.color_space_view->place();
}

void AP_Draw_Delta_C_in_ColorSpace(Station& st) {
  reported(st, "55", [&] {
    const std::string picture_name = st.cache(5);
    // The picture goes to Test_Result/<slot 5>/: without a name it would land
    // in Test_Result itself as "_ColorSpace.jpg".
    if (trim_view(picture_name).empty()) throw CommandError("slot 5 names no test folder for the picture");
    if (!st.color_space_view) throw CommandError("this station has no colour-space window");
    const std::string name = st.test_folder().empty() ? picture_name : st.test_folder();
    // Both names stay inside Test_Result (the path rule), checked first.
    const std::string file = st.result_file(name);
    const std::string picture = st.test_file(picture_name, picture_name + "_ColorSpace.jpg");
    const int count = st.cache(6).empty() ? 36 : st.param_int(6);
    // The colours come from the current test's file, the picture goes under
    // slot 5's name: the operator is told which file was read, and a file
    // without measured colours plots nothing (every patch would sit at
    // a* = b* = 0 under a name that looks measured).
    st.ListBox1.add("55: colours from " + file);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
      st.ListBox1.add("55: " + file + " does not exist; nothing plotted");
      st.set_status(kStatusNoFile);
      return;
    }
    if (read_measured_colours(st.measure, file, count, &st.ListBox1) == 0)
      throw CommandError("no measured colours (X_rate_Color R1..B" + std::to_string(count) + ") in " + file +
                         "; nothing plotted");
    st.color_space.plot(color_space_patches(st.measure, count), count == 36 ? 12 : 16);
    const Bitmap shot = st.color_space_view->show_and_capture();
    st.color_space.finish();
    st.color_space_view->after_plot();
    save_jpeg(picture, shot, kDefaultJpegQuality);
    st.ListBox1.add("load finish.");
  });
}

}  // namespace vorn
