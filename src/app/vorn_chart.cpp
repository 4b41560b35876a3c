// vorn_chart: renders a synthetic ISO 12233:2017-style chart whose crosses,
// squares and patches sit where the station's chart location expects them,
// optionally as a camera module would deliver it (distortion, rotation,
// keystone, vignetting, a lighting gradient, defocus, Bayer mosaic, noise,
// sRGB, JPEG), and prints where the features lie in the picture.
//
// Exit status: 0 written, 1 the picture could not be written, 64 usage error.
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include "acquire/image_files.h"
#include "base/number_text.h"
#include "testcharts/camera_model.h"
#include "testcharts/iso_chart.h"

namespace {

using namespace vorn;
using namespace vorn::testcharts;

// The exit status for bad options, as the help text gives it.
constexpr int kUsageError = 64;

const char kHelp[] =
    "usage: vorn_chart OUT.bmp [options]\n"
    "Renders a synthetic ISO 12233:2017-style chart; the format follows OUT's\n"
    "extension (bmp, jpg, png, gif, tif).\n"
    "\n"
    "Chart:\n"
    "  --size WxH          picture size in pixels (default 1920x1080)\n"
    "  --scale K           chart size relative to the full-size chart of this height (default 1)\n"
    "  --shift X,Y         chart centre's offset from the picture centre, pixels, or percent\n"
    "                      of the width and height (\"3%,-2%\")\n"
    "  --q Q               weight of the outer squares' offset (default 2)\n"
    "  --blur S            Gaussian blur of the printed chart, standard deviation in pixels\n"
    "\n"
    "Camera module (each off by default; any of them renders the chart through the model):\n"
    "  --k1 K              radial distortion r_d = r_u (1 + K r_u^2), r over the half diagonal;\n"
    "                      negative: barrel, positive: pincushion\n"
    "  --rotate DEG        turn about the optical axis, degrees, counter-clockwise on the screen\n"
    "  --yaw DEG           keystone: chart plane turned about its vertical axis, degrees\n"
    "  --pitch DEG         keystone: chart plane turned about its horizontal axis, degrees\n"
    "  --fov DEG           diagonal field of view that the keystone is seen with (default 75)\n"
    "  --vignetting PCT    light in the picture's corners, percent of the centre's (100 = none)\n"
    "  --gradient PCT      lighting gradient: percent by which the light falls across the picture\n"
    "  --gradient-angle DEG  direction the light falls in: 0 towards the right, 90 downwards\n"
    "  --defocus R         defocus disc radius, pixels at 1080 lines (scaled with the height)\n"
    "  --bayer             RGGB Bayer mosaic with bilinear demosaic\n"
    "  --srgb              sRGB encoding (else the picture stays linear)\n"
    "  --jpeg Q            JPEG compression at quality Q (1..100); with OUT.jpg the file itself\n"
    "  --module            a typical module: k1 -0.03, rotate 0.5, yaw 1, pitch -0.5,\n"
    "                      vignetting 60, defocus 1, Bayer, sRGB, JPEG 85, noise 2 (options\n"
    "                      after it change single settings)\n"
    "\n"
    "Both:\n"
    "  --noise N           Gaussian noise, standard deviation in DN (8-bit scale) per sensor\n"
    "                      sample (with the camera model: before demosaic and encoding)\n"
    "  --seed N            noise seed (default 1)\n"
    "\n"
    "Truth:\n"
    "  --truth             print where the features lie in the picture (pixels; pixel (i, j)\n"
    "                      covers [i, i+1) x [j, j+1)):\n"
    "                        cross P<n> X Y / square <n> X Y / corners <n> 4 x (X Y), top-left,\n"
    "                        top-right, bottom-right, bottom-left / side <n> top|bottom|left|right\n"
    "                        17 x (X Y) from corner to corner / colour <n>, grey <n>: X1 Y1 X2 Y2,\n"
    "                        or 4 x (X Y) corners through the camera model\n"
    "  --truth-file FILE   write the same lines into FILE\n"
    "  -h, --help          this text\n"
    "\n"
    "Exit status: 0 written, 1 the picture could not be written, 64 usage error.\n";

// Prints the reason with a pointer to --help and returns the usage-error status, so main can
// return its result directly.
int usage_error(const std::string& what) {
  std::fprintf(stderr, "vorn_chart: %s\n(vorn_chart --help lists the options)\n", what.c_str());
  return kUsageError;
}

std::optional<double> number(const std::string& text) { return parse_number(text); }

// One shift component: pixels, or percent of `extent`.
std::optional<double> shift_part(std::string text, int extent) {
  if (!text.empty() && text.back() == '%') {
    text.pop_back();
    auto v = number(text);
    if (!v) return std::nullopt;
    return *v / 100 * extent;
  }
  return number(text);
}

// Gives the text after the last dot, lower-cased. It gives nothing when there is no dot or when
// the last dot lies in a folder name: "out.d/chart" gives an empty text, while "Chart.JPG" gives
// "jpg".
std::string lower_ext(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string e = path.substr(dot + 1);
  for (char& c : e) c = char(std::tolower((unsigned char)c));
  return e;
}

// Writes one truth line: head, the feature's number n, then count points as X Y pairs with two
// decimals.
void print_points(std::FILE* f, const char* head, size_t n, const PointD* p, size_t count) {
  std::fprintf(f, "%s %zu", head, n);
  for (size_t i = 0; i < count; ++i) std::fprintf(f, " %.2f %.2f", p[i].x, p[i].y);
  std::fprintf(f, "\n");
}

// Writes the truth lines in a fixed order: unit and chart_unit (always from the flat chart), the
// centre, 4 crosses, 15 squares, their corners, 60 sides, 16 colour patches and 20 grey patches.
// With cam, positions come from the camera model's truth; without it, they come from the flat
// chart.
void print_truth(std::FILE* f, const IsoChartTruth& t, const CameraTruth* cam) {
  std::fprintf(f, "unit %.3f chart_unit %.3f\n", t.unit, t.chart_unit);
  const PointD centre = cam ? cam->centre : t.centre;
  std::fprintf(f, "centre %.2f %.2f\n", centre.x, centre.y);
  for (size_t i = 0; i < 4; ++i) {
    const PointD p = cam ? cam->crosses[i] : t.crosses[i];
    std::fprintf(f, "cross P%zu %.2f %.2f\n", i + 1, p.x, p.y);
  }
  for (size_t i = 0; i < 15; ++i) {
    const PointD p = cam ? cam->squares[i] : t.squares[i];
    std::fprintf(f, "square %zu %.2f %.2f\n", i + 1, p.x, p.y);
  }
  for (size_t i = 0; i < 15; ++i) {
    const auto& c = cam ? cam->square_corners[i] : t.square_corners[i];
    print_points(f, "corners", i + 1, c.data(), 4);
  }
  const char* const sides[4] = {"top", "bottom", "left", "right"};
  for (size_t i = 0; i < 15; ++i)
    for (size_t s = 0; s < 4; ++s) {
      SideLine line;
      if (cam) {
        line = cam->square_sides[i][s];
      } else {
        const auto& c = t.square_corners[i];
        // Corners run top-left, top-right, bottom-right, bottom-left. These pairs therefore give
        // top 0→1, bottom 3→2, left 0→3 and right 1→2, and each side runs left to right or top to
        // bottom, in the order of sides.
        const std::pair<size_t, size_t> ends[4] = {{0, 1}, {3, 2}, {0, 3}, {1, 2}};
        const PointD a = c[ends[s].first], b = c[ends[s].second];
        // Without the camera, a side is the straight segment from a to b sampled evenly. With the
        // 17 points the help text gives, q steps by 1/16 from 0 to 1.
        for (int k = 0; k < kSidePoints; ++k) {
          const double q = double(k) / (kSidePoints - 1);
          line[size_t(k)] = {a.x + q * (b.x - a.x), a.y + q * (b.y - a.y)};
        }
      }
      std::fprintf(f, "side %zu %s", i + 1, sides[s]);
      for (const PointD& p : line) std::fprintf(f, " %.2f %.2f", p.x, p.y);
      std::fprintf(f, "\n");
    }
  // On the flat chart a patch is printed as its rectangle X1 Y1 X2 Y2 with one decimal. Through
  // the camera model it is printed as four corner points instead, as the help text describes.
  for (size_t i = 0; i < 16; ++i) {
    if (cam) {
      print_points(f, "colour", i + 1, cam->colour_patches[i].data(), 4);
    } else {
      const RectD& r = t.colour_patches[i];
      std::fprintf(f, "colour %zu %.1f %.1f %.1f %.1f\n", i + 1, r.x1, r.y1, r.x2, r.y2);
    }
  }
  for (size_t i = 0; i < 20; ++i) {
    if (cam) {
      print_points(f, "grey", i + 1, cam->grey_patches[i].data(), 4);
    } else {
      const RectD& r = t.grey_patches[i];
      std::fprintf(f, "grey %zu %.1f %.1f %.1f %.1f\n", i + 1, r.x1, r.y1, r.x2, r.y2);
    }
  }
}

}  // namespace

// Reads the options into the chart scene and the camera settings. It renders the chart, through
// the camera model when any camera option was given, and saves it in the format of the output's
// extension. Only after that does it print or write the truth.
int main(int argc, char** argv) {
  IsoChartScene scene;
  CameraSettings cam;
  // Set by every option that changes the model's picture. --fov and --gradient-angle alone leave
  // it unset, because they only shape the keystone and the gradient.
  bool camera = false;
  double noise = 0;
  uint32_t seed = 1;
  std::string out, shift, truth_file;
  bool truth = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Consumes the next argument as this option's value, or gives nothing when the line ends.
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    // A number option: the value must parse and satisfy `ok`.
    auto num = [&](double& target, auto ok) {
      auto v = value();
      auto n = v ? number(*v) : std::nullopt;
      if (!n || !ok(*n)) return false;
      target = *n;
      return true;
    };
    auto any = [](double) { return true; };
    auto nonneg = [](double v) { return v >= 0; };
    bool ok = true;
    if (a == "--size") {
      auto v = value();
      int w = 0, h = 0;
      char tail = 0;
      // The trailing %c catches anything after WxH. "1920x1080" scans 2 items and passes, while
      // "1920x1080p" scans 3 and fails.
      ok = v && std::sscanf(v->c_str(), "%dx%d%c", &w, &h, &tail) == 2;
      scene.width = w, scene.height = h;
    } else if (a == "--blur") {
      ok = num(scene.blur, nonneg);
    } else if (a == "--noise") {
      ok = num(noise, [](double v) { return v >= 0 && v <= 100; });
    } else if (a == "--scale") {
      ok = num(scene.scale, [](double v) { return v > 0; });
    } else if (a == "--q") {
      ok = num(scene.q, [](double v) { return v > 0; });
    } else if (a == "--seed") {
      auto v = value();
      auto n = v ? parse_int(*v) : std::nullopt;
      // Only non-negative integers are accepted before the cast to uint32_t.
      ok = n && *n >= 0;
      if (ok) seed = uint32_t(*n);
    } else if (a == "--shift") {
      auto v = value();
      ok = bool(v);
      // Kept as text and split only after all options are read, because a percentage needs the
      // final --size, whichever order the options came in.
      if (ok) shift = *v;
    } else if (a == "--k1") {
      // The comma operator sets camera even when the value is refused, but main then returns a
      // usage error anyway.
      ok = num(cam.k1, [](double v) { return std::abs(v) <= 0.5; }), camera = true;
    } else if (a == "--rotate") {
      ok = num(cam.rotation_deg, [](double v) { return std::abs(v) <= 45; }), camera = true;
    } else if (a == "--yaw") {
      ok = num(cam.yaw_deg, [](double v) { return std::abs(v) <= 30; }), camera = true;
    } else if (a == "--pitch") {
      ok = num(cam.pitch_deg, [](double v) { return std::abs(v) <= 30; }), camera = true;
    } else if (a == "--fov") {
      ok = num(cam.fov_deg, [](double v) { return v >= 10 && v <= 150; });
    } else if (a == "--vignetting") {
      double pct = 100;
      ok = num(pct, [](double v) { return v > 0 && v <= 100; }), camera = true;
      // Turns the percentage into a fraction: 60 gives 0.6 of the centre's light in the corners,
      // and 100 leaves the corners as bright as the centre.
      cam.vignetting = pct / 100;
    } else if (a == "--gradient") {
      double pct = 0;
      ok = num(pct, [](double v) { return v >= 0 && v < 100; }), camera = true;
      // The range stops below 100, so the light can fall by at most just under the whole across
      // the picture.
      cam.gradient = pct / 100;
    } else if (a == "--gradient-angle") {
      ok = num(cam.gradient_angle_deg, any);
    } else if (a == "--defocus") {
      ok = num(cam.defocus, [](double v) { return v >= 0 && v <= 50; }), camera = true;
    } else if (a == "--bayer") {
      cam.bayer = camera = true;
    } else if (a == "--srgb") {
      cam.srgb = camera = true;
    } else if (a == "--jpeg") {
      double q = 0;
      // Only whole numbers from 1 to 100 pass, so 85 is taken and 85.5 refused.
      ok = num(q, [](double v) { return v >= 1 && v <= 100 && v == int(v); }), camera = true;
      cam.jpeg_quality = int(q);
    } else if (a == "--module") {
      // Replaces every camera setting with typical_module's, keeping only the --fov given so far,
      // and takes over its noise. Options before --module are therefore lost, and options after it
      // change single settings.
      const double fov = cam.fov_deg;
      cam = typical_module();
      cam.fov_deg = fov;
      noise = cam.noise;
      camera = true;
    } else if (a == "--truth") {
      truth = true;
    } else if (a == "--truth-file") {
      auto v = value();
      ok = v && !v->empty();
      if (ok) truth_file = *v;
    } else if (a == "-h" || a == "--help") {
      std::fputs(kHelp, stdout);
      return 0;
    } else if (!a.empty() && a[0] != '-' && out.empty()) {
      out = a;
    } else if (!a.empty() && a[0] == '-') {
      return usage_error("unknown option \"" + a + "\"");
    } else {
      return usage_error("a second output file \"" + a + "\"");
    }
    // Every value check above ends here, naming the option whose value failed.
    if (!ok) return usage_error("bad or missing value at \"" + a + "\"");
  }
  if (out.empty()) return usage_error("no output file given");
  if (!shift.empty()) {
    const size_t comma = shift.find(',');
    // A comma is required, and both parts must parse. For example, "3%,-2%" on 1920x1080 gives
    // 57.6 and -21.6 pixels.
    auto x = comma == std::string::npos ? std::nullopt : shift_part(shift.substr(0, comma), scene.width);
    auto y = comma == std::string::npos ? std::nullopt : shift_part(shift.substr(comma + 1), scene.height);
    if (!x || !y) return usage_error("--shift wants X,Y, not \"" + shift + "\"");
    scene.shift_x = *x, scene.shift_y = *y;
  }
  IsoChartTruth chart_truth;
  CameraTruth camera_truth_;
  try {
    // The flat chart's truth is computed first, because camera_shot takes it to map the features
    // through the model.
    chart_truth = iso_chart_truth(scene);
    if (!camera) {
      // Without the camera model, the chart rendering adds the noise itself. With the model,
      // camera_shot adds it, so it lands before demosaic and encoding.
      scene.noise = noise, scene.seed = seed;
      SaveImageByExtension(out, iso_chart(scene));
    } else {
      cam.noise = noise, cam.seed = seed;
      const Bitmap chart = iso_chart(scene);
      // Written as JPEG anyway: the camera's JPEG is the file (one encoding).
      const bool jpeg_file = lower_ext(out) == "jpg" && cam.jpeg_quality > 0;
      const int quality = cam.jpeg_quality;
      // The model's own JPEG step is switched off, and the quality saved above is used when the
      // file is written.
      if (jpeg_file) cam.jpeg_quality = 0;
      CameraShot shot = camera_shot(chart, chart_truth, cam);
      camera_truth_ = shot.truth;
      if (jpeg_file)
        SaveImageByExtension(out, shot.picture, quality);
      else
        SaveImageByExtension(out, shot.picture);
    }
  } catch (const std::invalid_argument& e) {
    // An invalid_argument raised while rendering counts as a usage error (64). Any other exception
    // means the picture could not be made or written (1).
    return usage_error(e.what());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vorn_chart: %s\n", e.what());
    return 1;
  }
  // The truth is printed only after the picture was written, so a failed write prints none.
  const CameraTruth* ct = camera ? &camera_truth_ : nullptr;
  if (truth) print_truth(stdout, chart_truth, ct);
  if (!truth_file.empty()) {
    std::FILE* f = std::fopen(truth_file.c_str(), "w");
    if (!f) {
      std::fprintf(stderr, "vorn_chart: %s cannot be written (%s)\n", truth_file.c_str(), std::strerror(errno));
      return 1;
    }
    print_truth(f, chart_truth, ct);
    // fclose is checked because buffered writes can fail only when they are flushed.
    if (std::fclose(f) != 0) {
      std::fprintf(stderr, "vorn_chart: %s: write failed\n", truth_file.c_str());
      return 1;
    }
  }
  return 0;
}
