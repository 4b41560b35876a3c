/*
 * Turns vorn_sfr's command line into an Options value, or prints why it is a usage error on stderr
 * and gives nothing. parse reads the arguments once and only collects flags and raw option text.
 * It checks how they combine afterwards: --json against --csv, --corners needing --roi, --chart
 * against pictures and --roi, and --out needing --chart. The --roi text is split by four_integers
 * only once the whole line has been read, so --corners may come before or after --roi. usage_text
 * is what --help prints, and kUsageError is the status a caller returns when parse gives nothing.
 */
#pragma once
// Command line of vorn_sfr, shared with its chart helper vorn_sfr_chart
// (which vorn_sfr runs for --chart, so that measuring plain pictures never
// loads Qt).
#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/number_text.h"
#include "measure/esfr.h"

namespace vorn::sfr_tool {

// The usage-error exit status that the help text lists beside 0 (every picture measured) and 1
// (some failed).
inline constexpr int kUsageError = 64;

// The output form: Json for --json, Csv for --csv, Text when neither is given.
enum class Format { Text, Json, Csv };

struct Options {
  std::vector<std::string> paths;
  // Set only when --roi was given. With --corners it already holds the two corners turned into a
  // corner and a size.
  std::optional<EsfrRegion> roi;
  Format format = Format::Text;
  // parse stores only 1 to 1024 here, so 0 can only mean --jobs was not given.
  int jobs = 0;  // 0: all cores
  bool help = false;
  // When non-empty, parse has already made sure that paths is empty and roi is unset.
  std::string chart;  // --chart PICTURE
  std::string out;    // --out PREFIX (chart)
};

inline const char* usage_text() {
  return "usage: vorn_sfr [OPTIONS] PICTURE...\n"
         "       vorn_sfr --chart PICTURE [--out PREFIX] [--json | --csv]\n"
         "\n"
         "Measures the slanted edge in each picture by the ISO 12233 edge method\n"
         "(e-SFR): MTF50 and MTF30, the edge's angle and the edge-quality warnings,\n"
         "one line per picture, in the order given. A folder's pictures are\n"
         "measured on all cores.\n"
         "\n"
         "  PICTURE            a picture file (BMP, PNG, JPEG, GIF, TIFF) or a folder\n"
         "                     (its pictures in name order; not its sub-folders)\n"
         "  --roi X,Y,W,H      the region holding the edge, in pixels: its top-left\n"
         "                     corner X,Y, its width W and height H (default: the\n"
         "                     whole picture); the same region in every picture\n"
         "  --corners          read --roi as two corners X0,Y0,X1,Y1 in pixels, as the\n"
         "                     station's crops and chart regions give them: columns\n"
         "                     X0 to X1-1 and rows Y0 to Y1-1, either corner first\n"
         "  --json             one JSON object per picture and line, adding the levels,\n"
         "                     the 10-90 % rise, the noise and the MTF curve\n"
         "  --csv              a CSV table: a header row, then one row per picture\n"
         "  --jobs N           measure on N threads (default: one per core)\n"
         "  --chart PICTURE    the MTF map of an ISO 12233:2017 chart: the chart is\n"
         "                     located as the station locates it, the e-SFR of the\n"
         "                     60 edges of its 15 squares is measured, and a table\n"
         "                     (PREFIX.csv, PREFIX.json) and a plot of MTF50 over the\n"
         "                     field, sagittal and tangential (PREFIX.png), are\n"
         "                     written; the table also goes to the standard output\n"
         "  --out PREFIX       with --chart: where the files go (default: the picture's\n"
         "                     name without its extension, followed by _mtf_map)\n"
         "  --help             this text\n"
         "\n"
         "Units: MTF50 and MTF30 in cycles per pixel along the edge normal; MTF50 also\n"
         "in line widths per picture height (LW/PH = 2 x MTF50 x the picture's height\n"
         "in pixels); the angle in degrees from the nearest picture axis,\n"
         "counter-clockwise on the screen positive; levels and noise in grey levels\n"
         "(0-255, luma); the rise in pixels along the edge normal.\n"
         "Warnings (they never change the numbers): angle<1deg, angle>20deg,\n"
         "low-contrast (sides less than 20 grey levels apart), clipped (grey 0 or 255\n"
         "in the region), few-lines (the edge moves less than a pixel over the\n"
         "region), noisy (step / noise below 20), narrow-region (the profile reaches\n"
         "less than 3 rises beside the edge).\n"
         "A region holding more than one edge is refused (\"the region holds N\n"
         "edges\"), and so is an MTF rising above 1.05.\n"
         "\n"
         "Exit status: 0 every picture measured, 1 some could not be, 64 usage error.\n";
}

// Four integers separated by commas, or nothing.
inline std::optional<std::array<int, 4>> four_integers(const std::string& text) {
  // Fields are cut at the first three commas, and the fourth runs to the end of the text. Any
  // extra comma therefore lands in the fourth field, and parse_int decides about it. For example,
  // "10,20,30,40" gives {10, 20, 30, 40}.
  std::array<int, 4> v{};
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    const size_t end = i < 3 ? text.find(',', start) : text.size();
    // Fewer than three commas means fewer than four fields, so the text is refused.
    if (end == std::string::npos) return std::nullopt;
    const auto n = parse_int(std::string_view(text).substr(start, end - start));
    if (!n) return std::nullopt;
    v[size_t(i)] = *n;
    // Steps past the comma. After the fourth field, start is no longer read.
    start = end + 1;
  }
  return v;
}

// Parses the command line; on a usage error prints why on stderr and
// returns nothing.
inline std::optional<Options> parse(int argc, char** argv) {
  Options o;
  std::string roi;
  bool corners = false, json = false, csv = false;
  // Prints the reason together with the pointer to --help and yields nullopt, so each check can
  // return it directly as a failed parse.
  auto error = [](const std::string& why) {
    std::fprintf(stderr, "vorn_sfr: %s\n(vorn_sfr --help tells the options)\n", why.c_str());
    return std::nullopt;
  };
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i], value;
    // Only arguments that start with "--" are split at their first '=' ("--roi=1,2,3,4"). A short
    // option or a picture path keeps any '=' it holds.
    const size_t eq = a.rfind("--", 0) == 0 ? a.find('=') : std::string::npos;
    if (eq != std::string::npos) value = a.substr(eq + 1), a = a.substr(0, eq);
    // Gives the option's value: the part after '=' if there was one, else the next argument, which
    // it consumes by advancing i. It returns false when the line ends first.
    auto take = [&](const char* what) -> bool {
      if (eq != std::string::npos) return true;
      if (i + 1 >= argc) return false;
      value = argv[++i];
      return true;
    };
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--json") {
      json = true;
    } else if (a == "--csv") {
      csv = true;
    } else if (a == "--corners") {
      corners = true;
    } else if (a == "--roi") {
      if (!take("X,Y,W,H")) return error("--roi needs X,Y,W,H (or X0,Y0,X1,Y1 with --corners)");
      roi = value;
    } else if (a == "--jobs") {
      // A missing value, a non-number and a number outside 1 to 1024 all give the same error.
      const auto n = take("N") ? parse_int(value) : std::nullopt;
      if (!n || *n < 1 || *n > 1024) return error("--jobs wants a number of threads from 1 to 1024");
      o.jobs = *n;
    } else if (a == "--chart") {
      if (!take("PICTURE")) return error("--chart needs a picture of an ISO 12233:2017 chart");
      o.chart = value;
    } else if (a == "--out") {
      if (!take("PREFIX")) return error("--out needs a file name prefix");
      o.out = value;
    } else if (a.size() > 1 && a[0] == '-') {
      return error("unknown option \"" + std::string(argv[i]) + "\"");
    } else {
      o.paths.push_back(a);
    }
  }
  // --help wins over every later check, so even "--help --json --csv" prints the help.
  if (o.help) return o;
  if (json && csv) return error("--json and --csv exclude each other");
  o.format = json ? Format::Json : csv ? Format::Csv : Format::Text;
  // The --roi text is kept raw until here, so this check sees the final state of both options.
  if (corners && roi.empty()) return error("--corners reads the corners given to --roi; there is no --roi");
  if (!roi.empty()) {
    const auto v = four_integers(roi);
    if (!v)
      return error(corners ? "--roi with --corners wants two corners X0,Y0,X1,Y1 (four integers), not \"" + roi + "\""
                           : "--roi wants a corner and a size X,Y,W,H (four integers), not \"" + roi +
                                 "\" (two corners X0,Y0,X1,Y1: add --corners)");
    const auto [a, b, c, d] = *v;
    // Two corners in either order become the top-left corner and an absolute size. For example,
    // 100,50,20,10 gives x 20, y 10, width 80 and height 40, covering columns 20 to 99.
    if (corners)
      o.roi = EsfrRegion{std::min(a, c), std::min(b, d), std::abs(c - a), std::abs(d - b)};
    else
      o.roi = EsfrRegion{a, b, c, d};
  }
  // --chart finds its own regions in one picture, so it refuses picture paths and --roi. Without
  // --chart, at least one picture is required and --out is refused.
  if (!o.chart.empty()) {
    if (!o.paths.empty()) return error("--chart measures one chart picture; other pictures were given too");
    if (o.roi) return error("--chart finds the chart's regions itself; --roi does not go with it");
  } else {
    if (!o.out.empty()) return error("--out goes with --chart");
    if (o.paths.empty()) return error("no picture given");
  }
  return o;
}

}  // namespace vorn::sfr_tool
