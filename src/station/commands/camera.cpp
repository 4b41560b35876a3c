#include "station/commands/camera.h"

#include <malloc.h>

#include <array>
#include <cmath>
#include <optional>
#include <filesystem>
#include <system_error>

#include "acquire/camera/camera_rig.h"
#include "acquire/camera/http_fetch.h"
#include "acquire/image_files.h"
#include "base/errors.h"
#include "base/number_text.h"
#include "imaging/off_centering.h"
#include "measure/chart_location.h"
#include "measure/focus.h"
#include "measure/spots.h"
#include "station/commands/params.h"
#include "station/station.h"

namespace vorn {

namespace {

namespace fs = std::filesystem;

// "If the main window is narrower than Image1, fit the view."
void fit_if_narrower(Station& st) {
  if (st.view().geometry().width < st.images.Image1.control_width) st.view().fit_view();
}

// A live command that fails the same way on every tick tells the operator
// once, not ten times a second.
void say_once(Station& st, const std::string& line) {
  if (st.lists.ListBox1.empty() || st.lists.ListBox1.last() != line) st.lists.ListBox1.add(line);
}
[[noreturn]] void refuse_once(Station& st, const std::string& why) {
  say_once(st, why);
  throw CommandError(why);
}

// Camera failures (no camera, camera gone) as the operator reads them.
template <class F>
auto camera_step(Station& st, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const CameraError& e) {
    refuse_once(st, st.current_code() + ": " + e.what());
  }
}

int device_entry(Station& st, int slot) {
  CameraRig& cams = st.cameras();
  const int i = last_containing(cams.device_texts(), st.cache(slot));
  if (i < 0) {
    const std::string why = st.current_code() + ": no camera matches '" + st.cache(slot) + "'" +
                            (cams.ListBox_cams.empty() ? " (no camera is connected)" : "");
    refuse(st, why);
  }
  return i;
}

std::vector<std::string> texts_of(const std::vector<FormatEntry>& list) {
  std::vector<std::string> t;
  for (const FormatEntry& e : list) t.push_back(e.text);
  return t;
}

int format_entry(Station& st, const std::vector<FormatEntry>& list, const std::string& needle) {
  const int j = last_containing(texts_of(list), needle);
  if (j < 0) refuse(st, st.current_code() + ": no format matches '" + needle + "'");
  return j;
}

Bitmap webcam_frame(Station& st) {
  Bitmap frame;
  camera_step(st, [&] { st.cameras().webcam_frame(frame); });
  return frame;
}

void webcam_into_working_image(Station& st) {
  camera_step(st, [&] { st.cameras().webcam_into(st.images.Image1); });
}

void grab_capture(Station& st) {
  camera_step(st, [&] { st.cameras().grab_capture(st.images.Image1); });
}

// Overwrites all 256 bytes of slot 7 with "0" and NULs (the snapshot
// request is answered).
void lower_slot7(Station& st) {
  static const std::string zero = std::string("0") + std::string(254, '\0');
  st.block().write_slot(7, zero);
}

// Five aiming targets of the network camera's live view.
void draw_targets(Station& st) {
  ImageHolder& img = st.images.Image1;
  Canvas cv = img.canvas();
  cv.pen() = Pen{clRed, 5, PenStyle::Solid, PenMode::Mask};
  st.images.mark_color = clRed;
  st.images.mark_pen_width = 4;
  const int w = img.picture.width(), h = img.picture.height();
  const int cx = w / 2, cy = h / 2;
  for (int g = 1; g <= 5; ++g) {
    const int b = 2 * g * (h / 20);
    const int a = g == 1 ? 2 * (h / 20) : 2 * g * (w / 20);
    cv.rectangle(cx - a, cy - b, cx + a, cy + b);
  }
  img.changed();
}

// "X: dx Y: dy" in 25-point bold at the overlay's fixed place.
void write_offset_text(Station& st, ChartPoint d) {
  ImageHolder& ov = st.images.Image2;
  Canvas cv = ov.canvas();
  cv.brush().style = BrushStyle::Solid;
  cv.font().size = 25;
  cv.font().bold = true;
  cv.text_out(int(rnd(ov.control_width / 2.9)), int(rnd(ov.control_height / 1.45)),
              "X: " + std::to_string(d.x) + " Y: " + std::to_string(d.y));
  ov.changed();
}

// Step 8 of the live view: the snapshot handshake. `clean` is the frame as
// it came when Image1 has targets or the grey off-centering picture drawn on
// it (null when it has none: Image1 is the frame itself).
void snapshot_of_network_frame(Station& st, Bitmap* clean, bool drawn) {
  const std::string request = st.block().read_slot(7);
  st.set_cache(7, request);
  if (request != "1") return;
  // Asked while this frame was being drawn on, and no clean copy was kept:
  // the next frame serves the request.
  if (drawn && !clean) return;
  if (!st.cache(8).empty()) {
    const std::string x = st.test_folder().empty() ? st.cache(8) : st.test_folder();
    std::string path;
    try {
      path = st.test_file(x, x + ".bmp");  // the path rule: inside Test_Result
    } catch (const CommandError& e) {
      st.lists.ListBox1.add(std::string("2: ") + e.what());
      st.set_status(kStatusFailed);
      lower_slot7(st);
      return;
    }
    // The file, and the working image until the next frame, hold the frame
    // without the targets.
    if (clean) {
      show_frame(st.images.Image1, std::move(*clean));
      st.images.Image1.changed();
    }
    save_bmp(path, st.images.Image1.picture);
  } else {
    st.lists.ListBox1.add("2: snapshot requested without a file name (slot 8)");
    st.set_status(kStatusNoFileName);
  }
  lower_slot7(st);
}

}  // namespace

void install_cameras(Station& st, std::unique_ptr<CameraBackend> backend) {
  CameraRig& cams = st.cameras();
  cams.set_backend(std::move(backend));
  st.lists.Memo_test.add("cameras: " + cams.backend_description() + ", " +
                   std::to_string(cams.ListBox_cams.size()) + " found");
  st.set_camera_list_refresh([&st] {
    if (st.cameras().refresh()) st.view().images_changed();
    // The last tick left no live view of the network camera running (the
    // executive stopped it or asked for another command): its fetch goes,
    // and so does the scratch picture its cross search left (a full-size
    // edge picture), before the freed memory is handed back.
    if ((st.cache(1) != "1" || st.cache(4) != "2") && st.cameras().network().stop()) {
      st.images.Image3.picture.clear();
      st.images.Image3.changed();
      ::malloc_trim(0);
    }
  });
}

// ---- Network camera -------------------------------------------------------------

void cmd_network_camera(Station& st) {
  fit_if_narrower(st);
  const std::string& url = st.cache(5);
  if (!is_http_url(url))
    refuse_once(st, "2: '" + redacted_url(url) +
                        "' is not an http:// or https:// address of a network camera");
  // The fetch runs beside the dispatcher; a tick without a new picture ends
  // without write-back, as a failed fetch does, and the next one looks again.
  std::optional<NetworkFeed::Result> got = st.cameras().network().take(url);
  if (!got) throw AbandonTick("");
  if (!got->error.empty()) {
    say_once(st, "2: " + got->error);
    throw AbandonTick(got->error);
  }
  ImageHolders& im = st.images;
  try {
    const bool drawn = st.cache(6) == "1" || st.cache(6) == "2";
    // Only a snapshot of a frame that gets drawn on needs a second copy.
    std::optional<Bitmap> clean;
    if (drawn && st.block().read_slot(7) == "1") clean = got->frame;
    show_frame(im.Image1, std::move(got->frame));
    if (st.cache(6) == "1") draw_targets(st);
    // The overlay is prepared before the crosses are marked on it, so the
    // marks stay visible.
    PrepareOverlay(im.Image1, im.Image2);
    // A frame without the chart (a hand in front, the camera moving) keeps
    // the crosses of the last frame that showed it, so a following 6_1 still
    // has them.
    const std::array<ChartPoint, 4> crosses = st.measure.crosses;
    if (!cross_search_for_display(im, st.measure, nullptr, nullptr).located()) st.measure.crosses = crosses;
    if (st.cache(6) == "2")
      CheckOffCentering(im.Image1, im.Image_crop, im.Image2, &st.lists.ListBox1, 40, 60);
    snapshot_of_network_frame(st, clean ? &*clean : nullptr, drawn);
  } catch (const CommandError& e) {
    say_once(st, std::string("2: ") + e.what());
    throw AbandonTick(e.what());
  }
}

// ---- Web camera -------------------------------------------------------------------

void AP_Open_Webcamera(Station& st) {
  CameraRig& cams = st.cameras();
  const int i = device_entry(st, 5);
  std::vector<FormatEntry> sizes = camera_step(st, [&] { return cams.webcam_sizes(i); });
  // The size list pads its numbers (" 640* 480(YUY2)"); slot 6 and the list
  // are both compared without blanks, so "640*480" finds that entry.
  std::string size = st.cache(6);
  std::erase(size, ' ');
  std::vector<std::string> unpadded = texts_of(sizes);
  for (std::string& t : unpadded) std::erase(t, ' ');
  const int j = last_containing(unpadded, size);
  if (j < 0) refuse(st, st.current_code() + ": no format matches '" + st.cache(6) + "'");
  cams.cams_index = i;
  cams.ListBox_camsinfo = sizes;
  cams.ComboBox_CamsInfo = std::move(sizes);
  cams.camsinfo_index = cams.kit_size_index = j;
  camera_step(st, [&] { cams.start_webcam(i, j); });
  cams.properties.read_properties(cams.webcam());
}

void AP_set_webcam_property(Station& st) {
  CameraRig& cams = st.cameras();
  CameraStream* cam = cams.webcam();
  if (!cam) refuse(st, "2_2: the web camera does not run (command 2_1)");
  if (!cam->failure().empty()) refuse(st, "2_2: " + cam->failure());
  const std::string& name = st.cache(5);
  const std::string path = trim_view(name).empty() ? st.home() : st.input_path(name);
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    st.lists.ListBox1.add("2_2: property file " + path + " does not exist");
    st.set_status(kStatusNoFile);
    return;
  }
  camera_step(st, [&] { cams.properties.apply_property_file(cam, path, &st.lists.Memo_test); });
}

void cmd_webcam_frame(Station& st) {
  ImageHolders& im = st.images;
  webcam_into_working_image(st);
  PrepareOverlay(im.Image1, im.Image2);
  st.view().fit_view();
  const std::string black = st.home_path("FullBlack.bmp");
  std::error_code ec;
  if (fs::is_regular_file(black, ec)) {
    load_picture_into(im.Image_compare, black);
    im.Image_compare.picture.resize(im.Image1.picture.width(), im.Image1.picture.height());
    im.Image_compare.changed();
  }
}

void cmd_webcam_stop(Station& st) { st.cameras().stop_webcam(); }

void cmd_webcam_off_centering(Station& st) {
  ImageHolders& im = st.images;
  webcam_into_working_image(st);
  fit_if_narrower(st);
  PrepareOverlay(im.Image1, im.Image2);
  CheckOffCentering(im.Image1, im.Image_crop, im.Image2, &st.lists.ListBox1, 40, 60);
}

void cmd_peak_hold_on(Station& st) { st.cameras().peak_hold = true; }
void cmd_peak_hold_off(Station& st) { st.cameras().peak_hold = false; }

void cmd_save_working_jpg(Station& st) {
  save_jpeg(st.output_path(slot_file_name(st, 7)), st.images.Image1.picture,
            kDefaultJpegQuality);
}

void cmd_webcam_save_bmp(Station& st) {
  // <slot 7>/<slot 8>.bmp, or <slot 8>.bmp in the home folder when slot 7
  // names no folder.
  const std::string file = slot_file_name(st, 8) + ".bmp";
  const std::string name =
      st.output_path(trim_view(st.cache(7)).empty() ? file : st.cache(7) + "/" + file);
  const Bitmap frame = webcam_frame(st);
  save_bmp(name, frame);
  show_frame(st.images.Image1, frame);
}

// ---- Capture camera -------------------------------------------------------------------

void cmd_capture_open_close(Station& st) {
  CameraRig& cams = st.cameras();
  const int i = device_entry(st, 5);
  cams.cams_index = i;
  try {
    cams.list_formats(i);
  } catch (const CameraError& e) {
    say_once(st, std::string("2_5: ") + e.what());
    throw AbandonTick(e.what());
  }
  const int j = format_entry(st, cams.ListBox_camsinfo, st.cache(6));
  cams.camsinfo_index = j;
  if (cams.capture_open()) {
    const std::string gone = cams.capture()->failure();
    cams.close_capture();
    if (gone.empty()) return;
    // The open camera had been unplugged: closing it is no answer to a
    // request for a camera, so the selected one is opened in its place.
    st.lists.ListBox1.add("2_5: " + gone + "; released, opening the selected camera");
  }
  camera_step(st, [&] { cams.open_capture(i, j); });
}

void cmd_capture_rectangle(Station& st) {
  const int x1 = st.param_int(5), y1 = st.param_int(6), x2 = st.param_int(7),
            y2 = st.param_int(8);
  grab_capture(st);
  st.view().fit_view();
  fit_if_narrower(st);
  ImageHolder& img = st.images.Image1;
  Canvas cv = img.canvas();
  cv.pen() = Pen{clRed, 3, PenStyle::Solid, PenMode::Mask};
  cv.rectangle(x1, y1, x2, y2);
  img.changed();
  remapping_image2(st.images);
}

void cmd_capture_focus(Station& st) {
  // The threshold is checked before anything is measured or written.
  const int threshold = st.param_int(8);
  const std::optional<double> slot9 = parse_number(st.cache(9));
  float rate = slot9 && std::isfinite(*slot9) ? float(*slot9) : 0.33333f;
  // The bounds are the decimal numbers 0.01 and 1: the single-precision rate
  // is compared with them in double precision, so "0.01" (0.0099999998 as a
  // float) lies below 0.01 and is replaced.
  if (double(rate) < 0.01 || double(rate) > 1.0) rate = 0.33333f;
  grab_capture(st);
  st.view().fit_view();
  int max_position = 0;
  const FocusResult f = focus_detect_rate(st.images, max_position, 1, 1, rate);
  int64_t sum = 0;
  for (int64_t c : f.counts) sum += c;
  st.write_result(5, double(sum / int64_t(f.counts.size())));
  CentreFound found;
  const ChartPoint d = EdgeCenterOffset(st.images.Image1.picture, st.images.Image3.picture, threshold,
                                        &st.lists.ListBox1, &found);
  st.images.Image3.changed();
  {
    Canvas cv = st.images.Image2.canvas();
    cv.pen().color = clRed;
  }
  write_offset_text(st, d);
  st.write_result(6, d.x);
  st.write_result(7, d.y);
  // Without a row (column) holding both edges the offset is only -W/2
  // (-H/2), which reads like a measured one: the executive gets status 1.
  if (!found.x || !found.y) {
    say_once(st, std::string("2_7: centre not found (no ") +
                     (!found.x ? (!found.y ? "row and no column" : "row") : "column") +
                     " with an edge on both sides of the middle at threshold " + std::to_string(threshold) +
                     ")");
    st.set_status(kStatusFailed);
  }
}

void cmd_capture_snapshot(Station& st) {
  const bool named = !st.test_folder().empty();
  const std::string a = named ? st.test_folder() : st.cache(7);
  const std::string b = named ? st.test_folder() : slot_file_name(st, 8);
  // Folder and file stay inside Test_Result (the path rule), checked before
  // anything is taken or made.
  const std::string folder = st.test_folder_path(a);
  const std::string file = st.test_file(a, b + ".bmp");
  grab_capture(st);
  std::error_code ec;
  if (!fs::is_directory(folder, ec) && !fs::create_directory(folder, ec))
    refuse(st, "2_8: folder " + folder + " cannot be created" +
                   (ec ? ": " + ec.message() : std::string()));
  const Bitmap copy = st.images.Image1.picture;
  save_bmp(file, copy);
  st.images.Image1.control_width = copy.width();
  st.images.Image1.control_height = copy.height();
  st.images.Image1.changed();
}

void cmd_capture_stop(Station& st) {
  if (!st.cameras().capture_open()) refuse(st, "2_9: no capture camera is open");
  st.cameras().close_capture();
}

void cmd_capture_center_offset(Station& st) {
  grab_capture(st);
  st.view().fit_view();
  remapping_image2(st.images);
  const ChartPoint d =
      EdgeCenterOffset(st.images.Image1.picture, st.images.Image3.picture, 30, &st.lists.ListBox1);
  st.images.Image3.changed();
  ImageHolder& ov = st.images.Image2;
  {
    Canvas cv = ov.canvas();
    const int cx = ov.picture.width() / 2, cy = ov.picture.height() / 2;
    cv.brush().style = BrushStyle::Solid;
    cv.move_to(cx - 100, cy);
    cv.line_to(cx + 100, cy);
    cv.move_to(cx, cy - 100);
    cv.line_to(cx, cy + 100);
    cv.ellipse(cx + d.x - 5, cy - d.y - 5, cx + d.x + 5, cy - d.y + 5);
  }
  write_offset_text(st, d);
}

// ---- Off-centering ----------------------------------------------------------------------

void cmd_check_off_centering(Station& st) {
  const int lo = param_in_range(st, 5, 0, 255, "65: lower band limit");
  const int hi = param_in_range(st, 6, 0, 255, "65: upper band limit");
  ImageHolders& im = st.images;
  CheckOffCentering(im.Image1, im.Image_crop, im.Image2, &st.lists.ListBox1, lo, hi);
}

// ---- Menus --------------------------------------------------------------------------------

void menu_show_to_img1(Station& st) {
  st.cameras().grab_capture(st.images.Image1);
}

void menu_show_usb_cam(Station& st) {
  CameraRig& cams = st.cameras();
  if (cams.capture_open()) {
    cams.close_capture();
    return;
  }
  cams.cams_index = 1;
  cams.list_formats(1);
  cams.camsinfo_index = 2;
  cams.open_capture(1, 2);
}

namespace {
void webcam_frame_into_view(Station& st, bool fit_when_wider) {
  st.cameras().webcam_into(st.images.Image1);
  if (fit_when_wider) fit_if_narrower(st);
  PrepareOverlay(st.images.Image1, st.images.Image2);
}
}  // namespace

void menu_focus_detect(Station& st) {
  webcam_frame_into_view(st, true);
  int max_position = 0;
  focus_detect(st.images, max_position, 5, 5);
}

void menu_blemish(Station& st) {
  ImageHolders& im = st.images;
  CheckOffCentering(im.Image1, im.Image_crop, im.Image2, &st.lists.ListBox1, 40, 60);
}

void menu_load_paint_box(Station& st) { webcam_frame_into_view(st, false); }

}  // namespace vorn
