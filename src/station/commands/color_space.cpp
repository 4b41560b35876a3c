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
  st.plots.color_space.placement = {top, left, width, height};
  st.plots.color_space.touch();
  if (ColorSpaceView* window = st.view().color_space_view()) window->place();
}

void AP_Draw_Delta_C_in_ColorSpace(Station& st) {
  reported(st, "55", [&] {
    const std::string picture_name = st.cache(5);
    // The picture goes to Test_Result/<slot 5>/: without a name it would land
    // in Test_Result itself as "_ColorSpace.jpg".
    if (trim_view(picture_name).empty()) throw CommandError("slot 5 names no test folder for the picture");
    ColorSpaceView* window = st.view().color_space_view();
    if (!window) throw CommandError("this station has no colour-space window");
    const std::string name = st.test_folder().empty() ? picture_name : st.test_folder();
    // Both names stay inside Test_Result (the path rule), checked first.
    const std::string file = st.result_file(name);
    const std::string picture = st.test_file(picture_name, picture_name + "_ColorSpace.jpg");
    const int count = st.cache(6).empty() ? 36 : st.param_int(6);
    // The colours come from the current test's file, the picture goes under
    // slot 5's name: the operator is told which file was read, and a file
    // without measured colours plots nothing (every patch would sit at
    // a* = b* = 0 under a name that looks measured).
    st.lists.ListBox1.add("55: colours from " + file);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
      st.lists.ListBox1.add("55: " + file + " does not exist; nothing plotted");
      st.set_status(kStatusNoFile);
      return;
    }
    if (read_measured_colours(st.measure, file, count, &st.lists.ListBox1) == 0)
      throw CommandError("no measured colours (X_rate_Color R1..B" + std::to_string(count) + ") in " + file +
                         "; nothing plotted");
    st.plots.color_space.plot(color_space_patches(st.measure, count), count == 36 ? 12 : 16);
    const Bitmap shot = window->show_and_capture();
    st.plots.color_space.finish();
    window->after_plot();
    save_jpeg(picture, shot, kDefaultJpegQuality);
    st.lists.ListBox1.add("load finish.");
  });
}

}  // namespace vorn
