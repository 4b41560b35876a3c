#include "station/commands/images.h"

#include <filesystem>
#include <system_error>

#include "acquire/image_files.h"
#include "base/errors.h"
#include "base/number_text.h"
#include "base/paths.h"
#include "imaging/pixel_transforms.h"
#include "present/drawing.h"
#include "present/result_picture.h"
#include "station/commands/params.h"
#include "station/station.h"

namespace vorn {

namespace {

namespace fs = std::filesystem;

bool is_file(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// Something by that name: a FIFO, a device or a folder is then refused by
// the loader (naming what it is) instead of being reported missing.
bool exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

std::string without_extension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  return path.substr(0, dot);
}

void show_name(Station& st, const std::string& name) {
  st.images.Label_Filename = name;
  st.images.Label_filename_without_path = without_extension(name);
}

// A load that found no file: status 2, and the label names the file that is
// missing instead of looking like a picture that was loaded (the working
// image keeps the previous picture).
void report_missing(Station& st, const std::string& name) {
  show_name(st, name);
  st.images.Label_Filename = "File Not exist: " + name;
  st.set_status(kStatusNoFile);
  st.lists.ListBox1.add("File Not exist.");
}

// The overlay follows the working image; a failure here must not fail a load.
void prepare_overlay_quietly(Station& st) {
  try {
    PrepareOverlay(st.images.Image1, st.images.Image2);
  } catch (const std::exception& e) {
    st.lists.Memo_test.add(std::string("overlay: ") + e.what());
  }
}

void load_named(Station& st, bool clear_first) {
  ImageHolder& img = st.images.Image1;
  if (clear_first) {
    img.picture.clear();
    img.changed();
  }
  img.set_auto_size(true);
  // A blank name names no file: missing, as before any name was checked.
  const std::string& name = st.cache(5);
  const std::string path = trim_view(name).empty() ? st.home() : st.input_path(name);
  if (is_file(path) || (path != st.home() && exists(path))) {
    try {
      load_picture_into(img, path);
    } catch (...) {
      prepare_overlay_quietly(st);  // the overlay follows whatever the holder kept
      throw;
    }
    show_name(st, path);
  } else {
    report_missing(st, path);
  }
  ++st.images.picture_loads;
  PrepareOverlay(img, st.images.Image2);
  st.view().fit_view();
}

ImageHolder* draw_target(Station& st) {
  const std::string t = trim(st.cache(5));
  if (t == "1") return &st.images.Image1;
  if (t == "2") return &st.images.Image2;
  if (t == "3") return &st.images.Image_crop;
  return nullptr;
}

struct Corners {
  int x0, y0, x1, y1;
};

// Mark width (slot 11), mark colour (slot 10), corners (slots 6..9), in
// this order, each failing on text that is not a number.
Corners read_marks(Station& st) {
  st.images.mark_pen_width = parse_mark_pen_width(st.cache(11));
  st.images.mark_color = parse_mark_color(st.cache(10));
  return {st.param_int(6), st.param_int(7), st.param_int(8), st.param_int(9)};
}

bool filled(const ChartRect& r) { return !(r == ChartRect{}); }


}  // namespace

std::string load_test_picture(Station& st) {
  ImageHolder& img = st.images.Image1;
  const std::string folder = st.test_folder().empty() ? st.cache(5) : st.test_folder();
  const std::string file = folder + ".bmp";
  // <name>.bmp in the home folder, else Test_Result/<name>/<name>.bmp; a name
  // the path rule refuses in the home folder (hidden) may still be a test
  // folder's, which the second check decides.
  std::string name;
  try {
    name = st.input_path(file);
  } catch (const PathRefused&) {
  }
  if (name.empty() || !is_file(name)) {
    name = st.test_file(folder, file, PathUse::Read);
    show_name(st, name);
  }
  img.set_auto_size(true);
  auto finish = [&] {
    img.set_auto_size(false);
    ++st.images.picture_loads;
    prepare_overlay_quietly(st);
  };
  try {
    if (is_file(name)) {
      load_picture_into(img, name);
      show_name(st, name);
    } else {
      report_missing(st, name);
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
  return name;
}

void AP_Load_Image(Station& st) { load_test_picture(st); }

void cmd_clear_and_load_image(Station& st) { load_named(st, true); }
void cmd_load_image_named(Station& st) { load_named(st, false); }

void AP_CropImage(Station& st) {
  const int x0 = st.param_int(6), y0 = st.param_int(7), x1 = st.param_int(8),
            y1 = st.param_int(9);
  // A rectangle that holds no pixel of the picture would make an all-black
  // crop that later steps measure as if it were the edge: refused, and the
  // crop image keeps what it held.
  const Bitmap& pic = st.images.Image1.picture;
  if (!crop_reads_picture(pic.width(), pic.height(), x0, y0, x1, y1)) {
    const std::string why = "3: the rectangle (" + std::to_string(x0) + ", " + std::to_string(y0) + ") - (" +
                            std::to_string(x1) + ", " + std::to_string(y1) + ") lies outside the " +
                            std::to_string(pic.width()) + " x " + std::to_string(pic.height()) + " picture";
    st.lists.ListBox1.add(why);
    throw CommandError(why);
  }
  CropToImage(st.images.Image1, st.images.Image_crop, x0, y0, x1, y1);
  st.images.Image_crop.show_one_to_one();
}

void cmd_save_crop_jpg(Station& st) {
  save_jpeg(st.output_path(slot_file_name(st, 7)), st.images.Image_crop.picture,
            kDefaultJpegQuality);
}

void cmd_save_crop_bmp(Station& st) {
  save_bmp(st.output_path(slot_file_name(st, 7)), st.images.Image_crop.picture);
}

void cmd_roll_image(Station& st) {
  RollImage(st.images.Image1.picture, st.param_float(5), &st.lists.ListBox1);
  st.images.Image1.changed();
}

void AP_Draw_Rectangle(Station& st) {
  const Corners c = read_marks(st);
  if (ImageHolder* t = draw_target(st)) {
    DrawRectangleOutline(*t, c.x0, c.y0, c.x1, c.y1, st.images.mark_color,
                         st.images.mark_pen_width);
  }
}

void AP_Draw_Cross_Color(Station& st) {
  const Corners c = read_marks(st);
  if (ImageHolder* t = draw_target(st)) {
    DrawCross(*t, c.x0, c.y0, c.x1, c.y1, st.images.mark_color, st.images.mark_pen_width);
  }
}

void cmd_draw_cross_color(Station& st) {
  st.images.Image1.canvas_state.brush.color = clRed;  // stays red for later fills
  AP_Draw_Cross_Color(st);
}

void AP_Show_Test_Shape(Station& st) {
  // Outlines with the current pens. The brush is not used: a solid brush
  // would paint over the very regions the shapes mark on the working image.
  // All-zero entries are table rows no chart step has filled yet; drawing
  // them would only leave a pen dot in the top-left corner.
  auto outlines = [](ImageHolder& h, auto&& draw) {
    const BrushStyle keep = h.canvas_state.brush.style;
    h.canvas_state.brush.style = BrushStyle::Clear;
    Canvas cv = h.canvas();
    draw(cv);
    h.canvas_state.brush.style = keep;
    h.changed();
  };
  const MeasureState& m = st.measure;
  outlines(st.images.Image1, [&](Canvas& cv) {
    for (const ChartRect& r : m.grey_ring)
      if (filled(r)) cv.rectangle(r.x1, r.y1, r.x2, r.y2);
    for (const ChartRect& r : m.colour_boxes)
      if (filled(r)) cv.rectangle(r.x1, r.y1, r.x2, r.y2);
  });
  outlines(st.images.Image2, [&](Canvas& cv) {
    for (const auto& pos : m.edge_regions)
      for (const ChartRect& r : pos)
        if (filled(r)) cv.rectangle(r.x1, r.y1, r.x2, r.y2);
  });
}

void cmd_draw_target_rectangles(Station& st) {
  ImageHolder& img = st.images.Image1;
  Canvas cv = img.canvas();
  cv.pen().mode = PenMode::Mask;
  cv.pen().style = PenStyle::Solid;
  cv.pen().color = clRed;
  cv.pen().width = 10;
  const int w = img.picture.width(), h = img.picture.height();
  const int cx = w / 2, cy = h / 2, dx = w / 20, dy = h / 20;
  for (int g = 1; g <= 10; ++g) cv.rectangle(cx - g * dx, cy - g * dy, cx + g * dx, cy + g * dy);
  img.changed();
  PrepareOverlay(img, st.images.Image2);
}

void cmd_clear_working_image(Station& st) {
  st.images.Image1.picture.clear();
  st.images.Image1.changed();
  PrepareOverlay(st.images.Image1, st.images.Image2);
}

void cmd_report_picture_size(Station& st) {
  static constexpr const char* kNames[] = {"working image", "overlay", "crop image"};
  const int which = st.param_int(5);
  if (which < 1 || which > 3) {
    const std::string why = st.current_code() + ": slot 5 '" + st.cache(5) +
                            "' names no picture (1 working image, 2 overlay, 3 crop image)";
    st.lists.ListBox1.add(why);
    throw CommandError(why);
  }
  ImageHolder* const holders[] = {&st.images.Image1, &st.images.Image2, &st.images.Image_crop};
  const Bitmap& b = holders[which - 1]->picture;
  st.write_result(6, b.width());
  st.write_result(7, b.height());
  st.lists.Memo_test.add(st.current_code() + ": " + kNames[which - 1] + " " + std::to_string(b.width()) +
                         " x " + std::to_string(b.height()));
}

void cmd_result_picture(Station& st) {
  st.test_folder_path(st.cache(5));  // a refused name leaves the test folder as it was
  st.set_test_folder(st.cache(5));
  AP_Result_Picture(st);
}

void AP_Result_Picture(Station& st) {
  st.lists.ListBox1.clear();
  st.images.mark_pen_width = 5;
  const std::string n = st.test_folder().empty() ? st.cache(5) : st.test_folder();
  const std::string result_file = st.result_file(n);
  const std::string picture = st.test_file(n, n + "_Final.jpg");
  SfrRegionTable regions{};
  for (size_t p = 0; p < regions.size(); ++p)
    for (size_t s = 0; s < 4; ++s) {
      const ChartRect& r = st.measure.edge_regions[p][s];
      regions[p][s] = {r.x1, r.y1, r.x2, r.y2};
    }
  try {
    draw_sfr_result(st.images.Image1, regions, result_file, st.home_path("SFR_standard.INF"));
  } catch (const std::exception& e) {
    st.lists.Memo_test.add(std::string("result picture: ") + e.what());
  }
  st.view().fit_view();
  save_jpeg(picture, st.images.Image1.picture, kDefaultJpegQuality);
}

void AP_Save_original_image(Station& st) {
  CopyPicture(st.images.Image1, st.images.Image_original);
}

void AP_Load_original_image(Station& st) {
  CopyPicture(st.images.Image_original, st.images.Image1);
}

void AP_mask_area(Station& st) {
  const int x0 = st.param_int(5), y0 = st.param_int(6), x1 = st.param_int(7),
            y1 = st.param_int(8);
  ImageHolder& img = st.images.Image1;
  Canvas cv = img.canvas();
  cv.brush().style = BrushStyle::Solid;
  cv.pen().width = 2;
  cv.pen().color = clWhite;
  cv.rectangle(x0, y0, x1, y1);
  img.changed();
}

void prepare_working_images(Station& st) {
  ImageHolders& im = st.images;
  im.Image1.set_auto_size(false);
  im.Image2.set_auto_size(false);
  im.Image2.canvas_state.pen.color = clRed;
  PrepareOverlay(im.Image1, im.Image2);
  st.view().images_changed();
}

bool drop_image_files(Station& st, const std::vector<std::string>& files) {
  if (files.size() >= 2) {
    st.op().message_box(BoxKind::Warning, "Only one test scrip drop allowed!");
    return false;
  }
  if (files.empty()) return false;
  ImageHolder& img = st.images.Image1;
  const std::string& name = files.front();
  img.set_auto_size(true);
  try {
    load_picture_into(img, name);
  } catch (const std::exception& e) {
    img.set_auto_size(false);
    st.lists.Memo_test.add(e.what());
    st.op().message_box(BoxKind::Error, "Unsupported image file!");
    return false;
  }
  st.images.Label_Filename = name;
  st.images.Label_filename_without_path = without_extension(fs::path(name).filename().string());
  img.set_auto_size(false);
  ++st.images.picture_loads;
  prepare_overlay_quietly(st);
  return true;
}

std::string crop_image_save_path(const Station& st) {
  return st.home_path("windows4992_CAM4.BMP");
}

void menu_save_crop_image(Station& st) {
  save_bmp(crop_image_save_path(st), st.images.Image_crop.picture);
}

void menu_draw_rectangle(Station& st) {
  ImageHolder& img = st.images.Image1;
  Canvas cv = img.canvas();
  cv.pen().color = clRed;
  cv.pen().width = 2;
  cv.pen().mode = PenMode::Copy;
  cv.brush().style = BrushStyle::Clear;
  cv.rectangle(100, 100, 300, 300);
  img.changed();
}

void menu_mask_image(Station& st) {
  st.set_cache(5, "630");
  st.set_cache(6, "470");
  st.set_cache(7, "1200");
  st.set_cache(8, "850");
  AP_mask_area(st);
}

void menu_gamma_image(Station& st, double gamma) {
  GammaImage(st.images.Image1.picture, gamma, &st.lists.ListBox1);
  st.images.Image1.changed();
}

void menu_white_black(Station& st) {
  Bitmap& b = st.images.Image1.picture;
  if (b.empty()) throw CommandError("WhiteBlack: the working image is empty");
  const int m = mean_red(b);
  st.lists.Memo_test.add(std::to_string(m));
  ThresholdToBlackWhite(b, b, int(rnd(0.7 * double(m))), &st.lists.ListBox1);
  st.images.Image1.changed();
}

void menu_find_edge_one_mask(Station& st) {
  Bitmap& b = st.images.Image1.picture;
  HorizontalEdgeImage(b, b, &st.lists.ListBox1);
  st.images.Image1.changed();
}

void menu_find_edge_two_masks(Station& st) {
  ApplyMaskArray(st.images.Image1.picture, st.images.Image_crop.picture,
                 {kHorizontalEdgeMask, kVerticalEdgeMask}, &st.lists.ListBox1);
  st.images.Image_crop.changed();
}

void menu_fine_edge_point_mask(Station& st) {
  ApplyMaskArray(st.images.Image1.picture, st.images.Image_crop.picture, {kPointMask},
                 &st.lists.ListBox1);
  st.images.Image_crop.changed();
}

void menu_rolling_image(Station& st, const std::string& field5) {
  const auto angle = parse_number(field5);
  if (!angle) throw ConversionError("'" + field5 + "' is not a number");
  st.set_cache(5, field5);
  RollImage(st.images.Image1.picture, *angle, &st.lists.ListBox1);
  st.images.Image1.changed();
}

}  // namespace vorn
