#include "present/result_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/number_text.h"
#include "testfiles/inf_file.h"

namespace vorn {

std::string sfr_label_text(double measured) {
  if (measured == -1) return "Miss";
  // Beyond 2^52 a double has no fraction left to round (and * 1000 could
  // overflow to infinity).
  const double v =
      std::abs(measured) < 4503599627370496.0 ? rnd(measured * 1000.0) / 1000.0 : measured;
  // Number text ("1E20", "INF"), with "." whatever the locale says.
  std::string t = format_number(v);
  const char sep = decimal_separator();
  if (sep != '.') std::replace(t.begin(), t.end(), sep, '.');
  return t;
}

namespace {
int clamp_int(double v) { return int(std::clamp(v, -1e9, 1e9)); }
}  // namespace

int sfr_label_font_size(int region_width, int picture_height) {
  const double by_region = rnd(double(region_width) / 6.0);
  const double by_picture = rnd(double(picture_height) / kLabelLinesPerPicture);
  return clamp_int(std::max({by_region, by_picture, double(kMinLabelFontSize)}));
}

std::vector<SfrLabel> draw_sfr_result(ImageHolder& image, const SfrRegionTable& regions,
                                      const std::string& result_file,
                                      const std::string& standard_file) {
  std::vector<SfrLabel> drawn;
  Canvas cv = image.canvas();
  cv.pen().mode = PenMode::Copy;
  cv.pen().width = 5;
  cv.brush().style = BrushStyle::Clear;
  const RegionRect& ref = regions[0][1];
  cv.font().size = sfr_label_font_size(ref.right - ref.left, image.picture.height());
  cv.font().bold = true;
  // A white rim around each label keeps it legible on any part of the
  // picture (red on the yellow rectangle, blue on a dark square).
  const int rim = std::max(1, cv.font().size / 12);
  try {
    for (int p = 1; p <= 15; ++p) {
      for (int s = 0; s < 4; ++s) {
        SfrLabel l;
        l.position = p;
        l.side = s;
        // Blue and lime are set for every side, also for one that is then
        // skipped: the canvas keeps them for later drawing (command 57).
        l.font_color = cv.font().color = clBlue;
        l.pen_color = cv.pen().color = clLime;
        const std::string key = std::to_string(p) + "_SFR_" + kSfrSideNames[s];
        l.measured = ini_read_float(result_file, "SFR1", key, -2);
        l.limit = ini_read_float(standard_file, "SFR1", key, -1);
        if (l.measured == -2) continue;
        if (l.measured > l.limit) l.font_color = clRed, l.pen_color = clYellow;
        l.text = sfr_label_text(l.measured);
        if (l.measured == -1) l.font_color = clPurple, l.pen_color = clPurple;
        const RegionRect& r = regions[size_t(p - 1)][size_t(s)];
        cv.font().color = l.font_color;
        cv.pen().color = l.pen_color;
        cv.rectangle(r.left, r.top, r.right, r.bottom);
        const double tw = cv.text_width(l.text);
        const double th = cv.text_height(l.text);
        l.x = clamp_int(std::min(r.left, r.right) +
                        std::abs(rnd((double(r.right) - r.left) / 2.0)) - rnd(1.2 * tw));
        l.y = clamp_int(std::min(r.top, r.bottom) +
                        std::abs(rnd((double(r.bottom) - r.top) / 2.0)) - rnd(1.2 * th));
        cv.font().color = clWhite;
        for (int dy = -rim; dy <= rim; dy += rim)
          for (int dx = -rim; dx <= rim; dx += rim)
            if (dx || dy) cv.text_out(l.x + dx, l.y + dy, l.text);
        cv.font().color = l.font_color;
        cv.text_out(l.x, l.y, l.text);
        drawn.push_back(std::move(l));
      }
    }
  } catch (const std::exception&) {
    // An unreadable INF file ends the drawing; the picture is still saved.
  }
  image.changed();
  return drawn;
}

}  // namespace vorn
