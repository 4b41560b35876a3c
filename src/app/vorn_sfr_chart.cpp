// vorn_sfr_chart: the chart mode of vorn_sfr (vorn_sfr --chart PICTURE runs
// it). Locates the ISO 12233:2017 chart in the picture as the station does,
// measures the e-SFR of the 60 square edges and writes the MTF map:
// PREFIX.csv, PREFIX.json (the table) and PREFIX.png (MTF50 over the field,
// sagittal and tangential), and the table on the standard output (text,
// --csv or --json). It links Qt (the chart location draws its marks), which
// the picture mode of vorn_sfr does not.
//
// Exit status: 0 all 60 edges measured, 1 the chart or some edge could not
// be, 64 usage error.
#include <QGuiApplication>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "acquire/image_files.h"
#include "acquire/image_holders.h"
#include "app/sfr_options.h"
#include "base/message_list.h"
#include "base/paths.h"
#include "measure/mtf_map.h"

namespace {

using namespace vorn;

bool write_file(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
  return bool(f.flush());
}

std::string text_table(const MtfMap& map) {
  std::string out;
  for (const MtfMapEdge& e : map.edges) {
    char head[160];
    std::snprintf(head, sizeof head, "square %2d %-6s radius %.3f at %7.2f deg, %-10s ", e.square,
                  mtf_map_side_name(e.side), e.radius, e.field_angle_deg, e.sagittal ? "sagittal" : "tangential");
    out += head;
    if (!e.measured) {
      out += "error: " + e.error + "\n";
      continue;
    }
    const EsfrResult& r = e.result;
    char body[200];
    std::snprintf(body, sizeof body, "MTF50 %.4f c/p (%.1f LW/PH), MTF30 %.4f c/p, angle %.2f deg, warnings ", r.mtf50,
                  lw_per_ph(r.mtf50, map.height), r.mtf30, r.angle_deg);
    out += body + esfr_warning_text(r.warnings) + "\n";
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = sfr_tool::parse(argc, argv);
  if (!options) return sfr_tool::kUsageError;
  if (options->help) {
    std::fputs(sfr_tool::usage_text(), stdout);
    return 0;
  }
  if (options->chart.empty()) {
    std::fprintf(stderr, "vorn_sfr_chart: it measures a chart: --chart PICTURE\n");
    return sfr_tool::kUsageError;
  }
  // Text is drawn into the plot without a screen.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);

  const std::string& picture = options->chart;
  ImageHolders images;
  MeasureState ms;
  MessageList list;
  try {
    load_picture_into(images.Image1, picture);
    locate_chart_for_mtf_map(images, ms, &list);
  } catch (const std::exception& e) {
    std::printf("%s: error: %s\n", picture.c_str(), e.what());
    return 1;
  }
  const MtfMap map = measure_mtf_map(images.Image1.picture, ms, options->jobs);

  std::string prefix = options->out;
  if (prefix.empty()) {
    const std::string ext = lower_extension(picture);
    prefix = picture.substr(0, ext.empty() ? picture.size() : picture.size() - ext.size() - 1) + "_mtf_map";
  }
  const std::string csv = mtf_map_csv(map), json = mtf_map_json(map, picture);
  const std::string name = picture.substr(picture.find_last_of('/') + 1);
  try {
    if (!write_file(prefix + ".csv", csv) || !write_file(prefix + ".json", json))
      throw std::runtime_error("cannot write " + prefix + ".csv / .json");
    SaveImageByExtension(prefix + ".png", mtf_map_plot(map, "MTF50 over the field: " + name));
  } catch (const std::exception& e) {
    std::printf("%s: error: %s\n", picture.c_str(), e.what());
    return 1;
  }
  switch (options->format) {
    case sfr_tool::Format::Csv: std::fputs(csv.c_str(), stdout); break;
    case sfr_tool::Format::Json: std::fputs(json.c_str(), stdout); break;
    case sfr_tool::Format::Text:
      std::fputs(text_table(map).c_str(), stdout);
      std::printf("written: %s.csv %s.json %s.png\n", prefix.c_str(), prefix.c_str(), prefix.c_str());
      break;
  }
  for (const MtfMapEdge& e : map.edges)
    if (!e.measured) return 1;
  return 0;
}
