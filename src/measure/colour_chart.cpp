#include "measure/colour_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "acquire/image_files.h"
#include "acquire/image_holders.h"
#include "base/errors.h"
#include "base/message_list.h"
#include "base/number_text.h"
#include "measure/colorimetry.h"
#include "present/drawing.h"
#include "testfiles/inf_file.h"

namespace vorn {

namespace {

int rnd_int(double x) { return int(rnd(x)); }

int pixel_sum(const Bitmap& b, int x, int y) {
  const Bgr p = b.pixel(x, y);
  return p.r + p.g + p.b;
}

// One walk inwards: positions first, first+dir, ... up to and including
// last; `strip(pos)` is the strip sum there. Returns the border position.
template <class Strip>
int walk_to_border(int first, int last, int dir, Strip strip) {
  long long best = 9999999;
  bool have_best = false;
  int found = first;
  for (int pos = first;; pos += dir) {
    const long long s = strip(pos);
    if (s < best) {
      found = pos;
      if (have_best && 1.5 * double(s) < double(best)) break;
      best = s;
      have_best = true;
    }
    if (pos == last) break;
  }
  return found;
}

}  // namespace

edge_24color FindChartBorders(const Bitmap& image) {
  edge_24color e;
  const int W = image.width(), H = image.height();
  if (W == 0 || H == 0) return e;
  auto clampx = [&](double v) { return std::clamp(rnd_int(v), 0, W - 1); };
  auto clampy = [&](double v) { return std::clamp(rnd_int(v), 0, H - 1); };
  const int cx0 = clampx(2.0 * W / 5), cx1 = clampx(3.0 * W / 5);
  const int cy0 = clampy(2.0 * H / 5), cy1 = clampy(3.0 * H / 5);
  auto row_strip = [&](int y) {
    long long s = 0;
    for (int x = cx0; x <= cx1; ++x) s += pixel_sum(image, x, y);
    return s;
  };
  auto col_strip = [&](int x) {
    long long s = 0;
    for (int y = cy0; y <= cy1; ++y) s += pixel_sum(image, x, y);
    return s;
  };
  e.min_y = walk_to_border(0, std::max(0, clampy(H / 5.0)), +1, row_strip);
  e.max_y = walk_to_border(H - 1, std::min(H - 1, clampy(4.0 * H / 5)), -1, row_strip);
  e.min_x = walk_to_border(0, std::max(0, clampx(W / 5.0)), +1, col_strip);
  e.max_x = walk_to_border(W - 1, std::min(W - 1, clampx(4.0 * W / 5)), -1, col_strip);
  return e;
}

std::array<ChartRect, 24> patch_rectangles(const edge_24color& border, int x0, int y0) {
  const int W = border.max_x - border.min_x, H = border.max_y - border.min_y;
  const int gx = rnd_int(0.021 * W), gy = rnd_int(0.029 * H);
  const int pw = rnd_int(0.146 * W), ph = rnd_int(0.198 * H);
  std::array<ChartRect, 24> out{};
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 6; ++c) {
      // Both offsets start with gx + gy, as the chart's margins were measured.
      const int ox = border.min_x + gx + gy + (c - 1) * (pw + gx);
      const int oy = border.min_y + gx + gy + (r - 1) * (ph + gy);
      ChartRect& p = out[size_t(6 * (r - 1) + c - 1)];
      p.x1 = x0 + ox + rnd_int(0.2 * pw);
      p.x2 = x0 + ox + rnd_int(0.5 * pw);
      p.y1 = y0 + oy + rnd_int(0.4 * ph);
      p.y2 = y0 + oy + rnd_int(0.2 * ph) + rnd_int(0.5 * ph);
    }
  return out;
}

void locate_24_colors(ImageHolders& images, MeasureState& ms, int x1, int y1, int x2, int y2) {
  const Bitmap& pic = images.Image1.picture;
  if (pic.empty()) throw CommandError("24-colour chart: the working image is empty");
  const int xa = std::min(x1, x2), xb = std::max(x1, x2);
  const int ya = std::min(y1, y2), yb = std::max(y1, y2);
  // The crop reads columns xa..xb-1 and rows ya..yb-1.
  if (xa < 0 || ya < 0 || xb > pic.width() || yb > pic.height() || xa == xb || ya == yb) {
    char msg[160];
    std::snprintf(msg, sizeof msg, "24-colour chart: area (%d, %d)-(%d, %d) is not inside the %d x %d picture",
                  x1, y1, x2, y2, pic.width(), pic.height());
    throw CommandError(msg);
  }
  CropToImage(images.Image1, images.Image3, xa, ya, xb, yb);
  if (images.Image2.picture.width() != pic.width() || images.Image2.picture.height() != pic.height())
    PrepareOverlay(images.Image1, images.Image2);
  const edge_24color border = FindChartBorders(images.Image3.picture);
  ms.patches = patch_rectangles(border, xa, ya);
  for (const ChartRect& p : ms.patches)
    DrawRectangleOutline(images.Image2, p.x1, p.y1, p.x2, p.y2, images.mark_color, images.mark_pen_width);
  images.Image2.changed();
}

const ChartRect& patch_rect(const MeasureState& ms, int n) {
  if (n < 1 || n > 24)
    throw CommandError("24-colour chart: patch number " + std::to_string(n) + " is outside 1..24");
  return ms.patches[size_t(n - 1)];
}

namespace {

template <size_t N>
void read_table(std::array<ReferenceColour, N>& table, const std::string& file, const char* section,
                const char* letters) {
  for (size_t i = 0; i < N; ++i)
    for (int k = 0; k < 3; ++k)
      table[i].c[k] = ini_read_float(file, section, std::string(1, letters[k]) + std::to_string(i + 1),
                                     kMissingReference);
}

}  // namespace

void load_reference_tables(MeasureState& ms, const std::string& home) {
  const std::string xrate = home + "/X-rate_standard.INF";
  const std::string iso = home + "/ISO12233_2017_standard.INF";
  read_table(ms.xrate_lab, xrate, "X_rate_Color_Lab_Standard", "Lab");
  read_table(ms.xrate_rgb, xrate, "X_rate_Color_RGB_Standard", "RGB");
  read_table(ms.iso_lab, iso, "ISO12233_2017_Lab_Standard", "Lab");
  read_table(ms.iso_rgb, iso, "ISO12233_2017_RGB_Standard", "RGB");
}

int read_measured_colours(MeasureState& ms, const std::string& result_file, int count, MessageList* list) {
  if (count > MeasureState::kMaxMeasured)
    throw CommandError("colour chart: patch count " + std::to_string(count) + " is above " +
                       std::to_string(MeasureState::kMaxMeasured));
  int found = 0;
  for (int i = 1; i <= count; ++i) {
    const std::string n = std::to_string(i);
    ReferenceColour& rgb = ms.measured_rgb[size_t(i - 1)];
    const char* const keys[3] = {"R", "G", "B"};
    for (int c = 0; c < 3; ++c) {
      const std::string t = ini_read_string(result_file, "X_rate_Color", keys[c] + n, "");
      const std::optional<double> v = t.empty() ? std::nullopt : parse_number(t);
      found += v.has_value();
      rgb.c[c] = v.value_or(0);
    }
    const Lab lab = RgbToLab(rgb.c[0], rgb.c[1], rgb.c[2]);
    ms.measured_lab[size_t(i - 1)] = {{lab.L, lab.a, lab.b}};
    if (list) {
      char line[128];
      std::snprintf(line, sizeof line, "a %3.2f b %3.2f", double(lab.a), double(lab.b));
      list->add(line);
    }
  }
  return found;
}

namespace {

ColorValue colour_value(const ReferenceColour& rgb) {
  const auto ch = [](double v) { return ColorValue(std::clamp(rnd(v), 0.0, 255.0)); };
  return ch(rgb.c[0]) | (ch(rgb.c[1]) << 8) | (ch(rgb.c[2]) << 16);
}

}  // namespace

std::vector<PlotPatch> color_space_patches(const MeasureState& ms, int count) {
  const bool iso = count == 36;
  const int n = iso ? 36 : 24;
  std::vector<PlotPatch> out;
  for (int i = 0; i < n; ++i) {
    const ReferenceColour& lab = ms.measured_lab[size_t(i)];
    if (iso && (lab.c[0] == 0 || lab.c[2] == 0)) continue;
    const ReferenceColour& ref_lab = iso ? ms.iso_lab[size_t(i)] : ms.xrate_lab[size_t(i)];
    const ReferenceColour& ref_rgb = iso ? ms.iso_rgb[size_t(i)] : ms.xrate_rgb[size_t(i)];
    out.push_back({i + 1, ref_lab.c[1], ref_lab.c[2], colour_value(ref_rgb), lab.c[1], lab.c[2],
                   colour_value(ms.measured_rgb[size_t(i)])});
  }
  return out;
}

DeltaEabSummary evaluate_delta_e_cab(MeasureState& ms, const std::string& result_file, int patch_count,
                                     MessageList* list) {
  read_measured_colours(ms, result_file, patch_count, list);
  const int p = patch_count;
  DeltaEabSummary out;
  out.compared = p == 36 ? 16 : p == 24 ? 24 : 0;
  const ReferenceColour* ref = p == 36 ? ms.iso_lab.data() : ms.xrate_lab.data();

  const int m = out.compared;
  std::vector<double> de(static_cast<size_t>(m)), dc(static_cast<size_t>(m));
  for (int i = 0; i < m; ++i) {
    const double* meas = ms.measured_lab[size_t(i)].c;
    const double* r = ref[i].c;
    const double dl = meas[0] - r[0], da = meas[1] - r[1], db = meas[2] - r[2];
    de[size_t(i)] = std::sqrt(dl * dl + da * da + db * db);
    dc[size_t(i)] = std::sqrt(da * da + db * db);
  }
  const char* section = "avg_Delta_E_and_C";
  for (int i = 0; i < m; ++i) ini_write_float(result_file, section, "Delta_E" + std::to_string(i + 1), de[size_t(i)]);
  for (int i = 0; i < m; ++i) ini_write_float(result_file, section, "Delta_C" + std::to_string(i + 1), dc[size_t(i)]);
  for (int i = 0; i < m; ++i) out.avg_delta_e += de[size_t(i)], out.avg_delta_c += dc[size_t(i)];
  if (m > 0) out.avg_delta_e /= m, out.avg_delta_c /= m;
  ini_write_float(result_file, section, "avg_Delta_E_ab", out.avg_delta_e);
  ini_write_float(result_file, section, "avg_Delta_C_ab", out.avg_delta_c);
  return out;
}

}  // namespace vorn
