// The command registry's rows. One row per code: see command_registry.h for
// the fields and station/station.h for adding a command.
#include "station/command_registry.h"

#include <algorithm>

#include "base/errors.h"
#include "base/number_text.h"
#include "station/commands/camera.h"
#include "station/commands/chart.h"
#include "station/commands/color_space.h"
#include "station/commands/colour.h"
#include "station/commands/edge.h"
#include "station/commands/esfr.h"
#include "station/commands/grouping.h"
#include "station/commands/images.h"
#include "station/commands/python.h"
#include "station/commands/sfr.h"
#include "station/commands/shape_checks.h"
#include "station/commands/station_own.h"
#include "station/station.h"

namespace vorn {

std::string_view slot_type_text(SlotType t) {
  switch (t) {
    case SlotType::Integer: return "integer";
    case SlotType::Number: return "number";
    case SlotType::Text: return "text";
    case SlotType::FileIn: return "file to read";
    case SlotType::FileOut: return "file or folder to write";
    case SlotType::TestName: return "test folder name";
  }
  return "text";
}

SlotRead SlotRead::within(double low, double high) const {
  SlotRead r = *this;
  r.lo = low;
  r.hi = high;
  if (low <= -kOpen)
    r.range = "at most " + format_number(high);
  else if (high >= kOpen)
    r.range = "at least " + format_number(low);
  else
    r.range = format_number(low) + ".." + format_number(high);
  return r;
}

SlotRead SlotRead::values(std::string_view words) const {
  SlotRead r = *this;
  r.range = std::string(words);
  return r;
}

SlotRead SlotRead::or_else(std::string_view value) const {
  SlotRead r = *this;
  r.fallback = value;
  return r;
}

SlotRead SlotRead::if_empty(std::string_view value) const {
  SlotRead r = *this;
  r.when_empty = value;
  return r;
}

std::vector<std::string_view> need_texts(unsigned needs) {
  static constexpr std::pair<Need, std::string_view> kTexts[] = {
      {kNeedsPicture, "a picture in the working image (1, 1_1 or 1_JPG)"},
      {kNeedsCrop, "a crop of it in the crop image (3)"},
      {kNeedsTestFolder, "a test folder named (52, 60 or 61)"},
      {kNeedsEdgeCrop, "a crop holding a slanted edge (3)"},
      {kNeedsEdgeMeasured, "an edge measured into the SFR chart (14 or 14_3)"},
      {kNeedsIsoChart, "a picture of the ISO 12233:2017 chart in the working image"},
      {kNeedsCrosses, "the chart's four crosses located (4_1)"},
      {kNeedsChartPositions, "the chart's squares, regions, colour boxes and grey ring placed (6_1)"},
      {kNeeds24Chart, "the 24-patch chart located (7)"},
      {kNeedsMeasuredColours, "measured colours in the test's result file ([X_rate_Color], 15)"},
      {kNeedsWebcam, "the web camera running (2_1)"},
      {kNeedsCaptureCamera, "the capture camera open (2_5)"},
  };
  std::vector<std::string_view> out;
  for (const auto& [n, text] : kTexts)
    if (needs & n) out.push_back(text);
  return out;
}

bool CommandRow::built() const {
  return (command || step) && command != not_available && step != not_available;
}

void not_available(Station& st) {
  std::string line = st.current_code() + ": not available in this build";
  st.lists.ListBox1.add(line);
  throw CommandError(line);
}

namespace {

// ---- Row helpers ---------------------------------------------------------------

SlotRead I(int slot, std::string_view name, std::string_view example) {
  return {.slot = slot, .type = SlotType::Integer, .name = name, .example = example};
}
SlotRead N(int slot, std::string_view name, std::string_view example) {
  return {.slot = slot, .type = SlotType::Number, .name = name, .example = example};
}
SlotRead T(int slot, std::string_view name, std::string_view example) {
  return {.slot = slot, .type = SlotType::Text, .name = name, .example = example};
}
SlotRead FileIn(int slot, std::string_view name, std::string_view example) {
  return {.slot = slot, .type = SlotType::FileIn, .name = name, .example = example};
}
SlotRead FileOut(int slot, std::string_view name, std::string_view example) {
  return {.slot = slot, .type = SlotType::FileOut, .name = name, .example = example};
}
SlotRead Test(int slot, std::string_view name, std::string_view example) {
  return {.slot = slot, .type = SlotType::TestName, .name = name, .example = example};
}
// The cache entry whose number slot `by` holds.
SlotRead Named(int by, std::string_view name, std::string_view example) {
  return {.slot = 0, .type = SlotType::Text, .name = name, .example = example, .named_by = by};
}

SlotWrite W(int slot, std::string_view name) { return {.slot = slot, .name = name}; }
SlotWrite WNamed(int by, std::string_view name) {
  return {.slot = 0, .name = name, .cache_only = true, .named_by = by};
}
SlotWrite WBlock(int slot, std::string_view name) { return {.slot = slot, .name = name, .block_only = true}; }
SlotWrite WCache(int slot, std::string_view name) { return {.slot = slot, .name = name, .cache_only = true}; }

// Slots 2..12 := "0" (62, and the end of a section list).
std::vector<SlotWrite> cleared_slots() {
  std::vector<SlotWrite> w;
  for (int n = 2; n <= 12; ++n) w.push_back(WBlock(n, "\"0\" (cleared)"));
  return w;
}

// A rectangle x1, y1, x2, y2 into slots first..first + 3.
std::vector<SlotWrite> rect_writes(int first) {
  static constexpr std::string_view kCorner[4] = {"x1", "y1", "x2", "y2"};
  std::vector<SlotWrite> w;
  for (int i = 0; i < 4; ++i) w.push_back(W(first + i, kCorner[i]));
  return w;
}

template <class T>
std::vector<T> cat(std::vector<T> a, const std::vector<T>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The test's name, from the test folder name when one is set.
constexpr std::string_view kTestName = "Demo";

std::vector<CommandRow> make_rows() {
  const std::vector<SlotRead> two_labs = {
      N(6, "L* of colour 1", "50"), N(7, "a* of colour 1", "2"), N(8, "b* of colour 1", "-3"),
      N(9, "L* of colour 2", "51"), N(10, "a* of colour 2", "1"), N(11, "b* of colour 2", "-2")};
  const std::vector<SlotRead> marks = {
      T(5, "target", "1").values("1 working image, 2 overlay, 3 crop image; anything else draws nothing"),
      I(6, "x0", "10"),
      I(7, "y0", "10"),
      I(8, "x1", "50"),
      I(9, "y1", "40"),
      T(10, "mark colour, hexadecimal $BBGGRR", "FF").if_empty("red"),
      I(11, "mark pen width", "2").within(0, 1000).if_empty("2"),
  };
  const std::vector<SlotRead> shape_common = {
      I(5, "Percentage", "95"), I(6, "Grayscale", "20"), I(7, "Canny_max", "120"), I(8, "Canny_min", "20"),
      I(9, "R", "255"),         I(10, "G", "255"),       I(11, "B", "0"),
  };
  const std::vector<SlotRead> colour_box_rgb = {
      I(5, "lowest red", "200"),  I(6, "highest red", "255"),  I(7, "lowest green", "0"),
      I(8, "highest green", "255"), I(9, "lowest blue", "0"),    I(10, "highest blue", "255"),
  };

  return {
      // ---- The station's own ---------------------------------------------------
      {.code = "0",
       .command = cmd_nothing,
       .method = "nothing (liveness check)",
       .does = "nothing: the write-back of slots 2 and 3 answers; an executive's check that the station runs"},
      {.code = "999", .command = cmd_nothing, .method = "nothing", .does = "nothing: the write-back answers"},

      // ---- Pictures ------------------------------------------------------------------
      {.code = "1",
       .command = AP_Load_Image,
       .step = AP_Load_Image,
       .method = "AP_Load_Image",
       .does = "load the working image <name>.bmp from the home folder, else from Test_Result/<name>/, where "
               "<name> is the test folder name or, without one, slot 5",
       .flags = kLoad | kFolderToSlot5,
       .reads = {FileIn(5, "picture name without .bmp (when no test folder is named)", kTestName)},
       .statuses = {{2, "the picture does not exist (\"File Not exist.\", the working image keeps its picture) "
                        "or cannot be decoded"}}},
      {.code = "1_1",
       .command = cmd_clear_and_load_image,
       .method = "clear, then load the file in slot 5",
       .does = "clear the working image, then load the picture file named in slot 5",
       .flags = kLoad,
       .reads = {FileIn(5, "picture file", "Demo.bmp")},
       .statuses = {{2, "the file does not exist or cannot be decoded"}}},
      {.code = "1_JPG",
       .command = cmd_load_image_named,
       .method = "load the file in slot 5",
       .does = "load the picture file named in slot 5 into the working image",
       .flags = kLoad,
       .reads = {FileIn(5, "picture file", "Demo.bmp")},
       .statuses = {{2, "the file does not exist or cannot be decoded"}}},
      {.code = "1_SIZE",
       .command = cmd_report_picture_size,
       .method = "report a picture's size",
       .does = "width and height in pixels of the working image, its overlay or the crop image (0 and 0 "
               "when it holds no picture): an executive's check of what a load or crop left before it measures",
       .reads = {I(5, "picture", "1").within(1, 3).values("1 working image, 2 overlay, 3 crop image")},
       .writes = {W(6, "width in pixels"), W(7, "height in pixels")},
       .statuses = {{1, "slot 5 names no picture (ListBox1 says which text)"}}},

      // ---- Cameras ---------------------------------------------------------------------
      {.code = "2",
       .command = cmd_network_camera,
       .method = "network-camera live view",
       .does = "live view of the network camera: JPEG pictures fetched from its address beside the "
               "dispatcher go into the working image, one per tick; draw aiming targets or check the "
               "off-centering; locate the chart's crosses; save a snapshot when slot 7 (read from the block) "
               "is \"1\"",
       .flags = kContinuous,
       .reads = {T(5, "http:// or https:// address of one JPEG picture", "http://192.168.0.20/snapshot.jpg"),
                 T(6, "what to draw", "0").values("1 five aiming targets, 2 the off-centering check"),
                 T(7, "snapshot request (read from the block)", "0").values("1 asks for a snapshot"),
                 Test(8, "snapshot name when no test folder is named: Test_Result/<name>/<name>.bmp", "Snap")},
       .writes = {W(7, "\"0\" once a snapshot request is answered")},
       .statuses = {{1, "an address that is not http(s), a snapshot name the path rule refuses"},
                    {3, "a snapshot requested without a name in slot 8"},
                    {-1, "a tick without a new picture, or whose fetch failed, ends without write-back; the "
                         "next tick looks again"}}},
      {.code = "2_1",
       .command = AP_Open_Webcamera,
       .method = "AP_Open_Webcamera",
       .does = "open the web camera whose list text contains slot 5 (the last match), in the size containing "
               "slot 6 (both without blanks); its frames go into the working image",
       .reads = {T(5, "camera name, or part of it (letter case ignored)", "Lab"),
                 T(6, "size, or part of it (\"640*480\", \"yuy2\")", "yuy2")},
       .statuses = {{1, "no camera or size matches, the camera cannot be started"}}},
      {.code = "2_2",
       .command = AP_set_webcam_property,
       .method = "AP_set_webcam_property",
       .does = "apply the camera properties of the file's [Webcam Property] section to the web camera",
       .needs = kNeedsWebcam,
       .reads = {FileIn(5, "property file", "cam_property.inf")},
       .statuses = {{1, "no web camera runs; the section is missing or holds a value that is no integer "
                        "(nothing applied)"},
                    {2, "the property file does not exist"}}},
      {.code = "2_3",
       .command = cmd_webcam_frame,
       .method = "web-camera frame, peak-hold reset",
       .does = "the web camera's latest frame into the working image; the peak-hold image starts again from "
               "black when FullBlack.bmp exists",
       .needs = kNeedsWebcam,
       .statuses = {{1, "no web camera runs"}}},
      {.code = "2_3_1",
       .command = cmd_webcam_stop,
       .method = "stop the web camera's video",
       .does = "stop the web camera"},
      {.code = "2_3_2",
       .command = cmd_webcam_off_centering,
       .method = "web-camera frame and off-centering check",
       .does = "on every tick: the web camera's latest frame into the working image and the off-centering "
               "check (40, 60)",
       .flags = kContinuous,
       .needs = kNeedsWebcam,
       .statuses = {{1, "no web camera runs (again on every tick)"}}},
      {.code = "2_3_3",
       .command = cmd_keep_trigger,
       .method = "keep the trigger raised",
       .does = "nothing, on every tick: the web camera's own frames keep the working image live",
       .flags = kContinuous},
      {.code = "2_3_4",
       .command = cmd_peak_hold_on,
       .method = "peak hold on",
       .does = "peak hold on: the web camera's frames keep each channel's maximum"},
      {.code = "2_3_5", .command = cmd_peak_hold_off, .method = "peak hold off", .does = "peak hold off"},
      {.code = "2_4_JPG",
       .command = cmd_save_working_jpg,
       .method = "save the working image as JPEG",
       .does = "save the working image as JPEG (the encoder's default quality) under the name in slot 7",
       .reads = {FileOut(7, "JPEG file", "Test_Result/Demo/frame.jpg")},
       .statuses = {{1, "no name, or the file cannot be written"}}},
      {.code = "2_4",
       .command = cmd_webcam_save_bmp,
       .method = "web-camera frame saved as bitmap",
       .does = "save the web camera's latest frame as <slot 7>/<slot 8>.bmp (<slot 8>.bmp in the home folder "
               "when slot 7 is blank), then show it",
       .needs = kNeedsWebcam,
       .reads = {FileOut(7, "folder (blank: the home folder)", "Test_Result/Demo"),
                 FileOut(8, "file name without .bmp", "frame")},
       .statuses = {{1, "no web camera runs, no file name, the file cannot be written"}}},
      {.code = "2_5",
       .command = cmd_capture_open_close,
       .method = "open or close the capture camera",
       .does = "open the capture camera whose list text contains slot 5 in the format containing slot 6 (the "
               "last matches), or close it when one is open",
       .reads = {T(5, "camera name, or part of it (letter case ignored)", "Lab"),
                 T(6, "format, or part of it (letter case ignored)", "yuy2")},
       .statuses = {{1, "no camera or format matches"},
                    {-1, "a camera whose formats cannot be listed ends the tick without write-back"}}},
      {.code = "2_6",
       .command = cmd_capture_rectangle,
       .method = "capture frame with a rectangle",
       .does = "on every tick: the capture camera's frame into the working image with the rectangle (x1, y1)-"
               "(x2, y2) drawn in red",
       .flags = kContinuous,
       .needs = kNeedsCaptureCamera,
       .reads = {I(5, "x1", "10"), I(6, "y1", "10"), I(7, "x2", "50"), I(8, "y2", "50")},
       .statuses = {{1, "no capture camera is open (again on every tick)"}}},
      {.code = "2_7",
       .command = cmd_capture_focus,
       .method = "capture frame, focus rating, centre offset",
       .does = "on every tick: the capture camera's frame, the focus rating of a centred window into slot 5 "
               "and the offset of the pattern's centre into slots 6 and 7",
       .flags = kContinuous,
       .needs = kNeedsCaptureCamera,
       .reads = {I(8, "black-and-white threshold of the centre search", "128"),
                 N(9, "window as a fraction of the picture", "0.5")
                     .values("0.01..1; outside, 0.33333")
                     .or_else("0.33333")},
       .writes = {W(5, "focus rating"), W(6, "centre offset dx"), W(7, "centre offset dy")},
       .statuses = {{1, "no capture camera is open; the centre not found (slots 5..7 written all the same)"}}},
      {.code = "2_8",
       .command = cmd_capture_snapshot,
       .method = "capture frame saved under Test_Result",
       .does = "save the capture camera's frame as Test_Result/A/B.bmp: A = B = the test folder name when one is "
               "set, else A = slot 7 and B = slot 8; the folder is made when missing",
       .needs = kNeedsCaptureCamera,
       .reads = {Test(7, "folder under Test_Result (when no test folder is named)", "Lot1"),
                 Test(8, "file name without .bmp (when no test folder is named)", "unit1")},
       .statuses = {{1, "no capture camera is open, the folder cannot be made"}}},
      {.code = "2_9",
       .command = cmd_capture_stop,
       .method = "stop the capture camera",
       .does = "stop and release the capture camera",
       .needs = kNeedsCaptureCamera,
       .statuses = {{1, "no capture camera is open"}}},
      {.code = "2_10",
       .command = cmd_capture_center_offset,
       .method = "capture frame with the centre offset",
       .does = "on every tick: the capture camera's frame with the centre offset drawn on the overlay",
       .flags = kContinuous,
       .needs = kNeedsCaptureCamera,
       .statuses = {{1, "no capture camera is open (again on every tick)"}}},

      // ---- Crops ------------------------------------------------------------------------------
      {.code = "3",
       .command = AP_CropImage,
       .step = AP_CropImage,
       .method = "AP_CropImage",
       .does = "crop the rectangle (x0, y0)-(x1, y1) of the working image into the crop image",
       .needs = kNeedsPicture,
       .reads = {I(6, "x0", "10"), I(7, "y0", "10"), I(8, "x1", "100"), I(9, "y1", "80")},
       .statuses = {{1, "the rectangle holds no pixel of the picture (the crop stays)"}}},
      {.code = "3_1_JPG",
       .command = cmd_save_crop_jpg,
       .method = "save the crop image as JPEG",
       .does = "save the crop image as JPEG under the name in slot 7",
       .needs = kNeedsCrop,
       .reads = {FileOut(7, "JPEG file", "Test_Result/Demo/crop.jpg")},
       .statuses = {{1, "no name, or the file cannot be written"}}},
      {.code = "3_1_BMP",
       .command = cmd_save_crop_bmp,
       .method = "save the crop image as bitmap",
       .does = "save the crop image as a Windows bitmap under the name in slot 7",
       .needs = kNeedsCrop,
       .reads = {FileOut(7, "bitmap file", "Test_Result/Demo/crop.bmp")},
       .statuses = {{1, "no name, or the file cannot be written"}}},

      // ---- Chart location, SNR area, sharpest area ---------------------------------------------
      {.code = "4",
       .command = cmd_search_min_snr_area,
       .step = AP_search_min_SNR_area,
       .method = "AP_search_min_SNR_area",
       .does = "search the quietest area in the window (left, top)-(right, bottom) of the working image; its "
               "centre becomes cross n and goes into slots 10 and 11 (not as a step); ListBox1 is cleared "
               "afterwards",
       .needs = kNeedsPicture,
       .reads = {I(5, "cross number n", "1").within(1, 4), I(6, "left", "0"), I(7, "top", "0"),
                 I(8, "right", "120"), I(9, "bottom", "90")},
       .writes = {W(10, "centre x"), W(11, "centre y")}},
      {.code = "4_1",
       .command = cmd_find_cross_shape,
       .step = AP_find_cross_shape_in_ISO12233_2017,
       .method = "AP_find_cross_shape_in_ISO12233_2017",
       .does = "locate the four registration crosses of the ISO 12233:2017 chart into the cross table and "
               "[Cross_Shape_Center] of the result file; ListBox1 is cleared afterwards (not as a step) and then "
               "keeps the notes of any cross placed by its checker centre or by squares 5 and 8",
       .needs = kNeedsIsoChart | kNeedsTestFolder,
       .statuses = {{1, "the chart is not located (a line names the mark not found; the cross table is "
                        "cleared)"}}},
      {.code = "5",
       .command = AP_SFR_Center,
       .step = AP_SFR_Center,
       .method = "AP_SFR_Center",
       .does = "centre of the sharpest-edge area in the rectangle (x0, y0)-(x1, y1) of the working image",
       .needs = kNeedsPicture,
       .reads = {I(6, "x0", "0"), I(7, "y0", "0"), I(8, "x1", "120"), I(9, "y1", "90")},
       .writes = {W(10, "centre x"), W(11, "centre y")}},
      {.code = "6",
       .command = AP_find_Cross_shape_by_scan_pixel,
       .step = AP_find_Cross_shape_by_scan_pixel,
       .method = "AP_find_Cross_shape_by_scan_pixel",
       .does = "cross n := the centroid of the bright pixels of the area (x0, y0)-(x1, y1), with the threshold "
               "factor k",
       .needs = kNeedsPicture,
       .reads = {I(5, "cross number n", "1").within(1, 4), I(6, "x0", "0"), I(7, "y0", "0"),
                 I(8, "x1", "120"), I(9, "y1", "90"), N(10, "threshold factor k", "1")},
       .writes = {W(11, "cross x"), W(12, "cross y")}},
      {.code = "6_1",
       .command = cmd_cal_chart_position,
       .step = AP_Cal_Position_in_ISO12233_2017,
       .method = "AP_Cal_Position_in_ISO12233_2017",
       .does = "from the four crosses: the chart's squares, their edges and SFR regions, the colour boxes and "
               "the grey ring; the squares into [MTF_Square_Center] and the picture size into [Image_Size] of "
               "the result file. The dispatcher runs it only once all four crosses are located",
       .flags = kGuarded,
       .needs = kNeedsCrosses | kNeedsTestFolder,
       .reads = {N(8, "region length fraction p8", "0.2"), N(9, "region depth fraction p9", "0.15"),
                 N(10, "layout divisor q", "2"), N(11, "horizontal scale kx", "1"),
                 N(12, "vertical scale ky", "1")},
       .statuses = {{0, "also before the crosses are located: \"cal cross shape first.\", nothing computed"},
                    {1, "the squares the crosses place are not on the picture: \"ISO 12233 chart not verified: "
                        "...\" names them; no squares, regions or boxes are kept"}}},
      {.code = "6_2",
       .command = cmd_grey_ring_block,
       .step = AP_Load_Dyanmic_Range_Block_Position,
       .method = "AP_Load_Dyanmic_Range_Block_Position",
       .does = "dynamic-range block n of the grey ring into slots 6..9, cropped into the crop image, its luma "
               "SNR into slot 10. The dispatcher runs it only once the block is placed",
       .flags = kGuarded,
       .needs = kNeedsChartPositions,
       .reads = {I(5, "block number n", "1").within(1, 20)},
       .writes = cat(rect_writes(6), {W(10, "luma SNR of the block, dB")}),
       .statuses = {{0, "also before the block is placed: nothing written"}}},
      {.code = "6_3",
       .command = cmd_colour_box_position,
       .step = AP_Load_color_position_ISO12233_2017,
       .method = "AP_Load_color_position_ISO12233_2017",
       .does = "colour box n of the ISO 12233:2017 chart into slots 6..9. The dispatcher runs it only once the "
               "box is placed",
       .flags = kGuarded,
       .needs = kNeedsChartPositions,
       .reads = {I(5, "colour box number n", "1").within(1, 16)},
       .writes = rect_writes(6),
       .statuses = {{0, "also before the box is placed: nothing written"}}},
      {.code = "6_4",
       .command = cmd_edge_position,
       .step = AP_Load_Edge_Position,
       .method = "AP_Load_Edge_Position",
       .does = "SFR region e of square s into slots 6..9. The dispatcher runs it only once the region is placed",
       .flags = kGuarded,
       .needs = kNeedsChartPositions,
       .reads = {I(5, "edge number e", "3").within(0, 3), I(10, "square number s", "5").within(1, 15)},
       .writes = rect_writes(6),
       .statuses = {{0, "also before the region is placed: nothing written"}}},

      // ---- Colour --------------------------------------------------------------------------------
      {.code = "7",
       .command = AP_Cal_24_Colors,
       .step = AP_Cal_24_Colors,
       .method = "AP_Cal_24_Colors",
       .does = "locate the 24-patch colour chart in the area (x1, y1)-(x2, y2) of the working image: the patch "
               "table and the sample rectangles outlined on the overlay",
       .needs = kNeedsPicture,
       .reads = {I(5, "x1", "0"), I(6, "y1", "0"), I(7, "x2", "359"), I(8, "y2", "269")}},
      {.code = "7_1",
       .command = cmd_patch_position,
       .step = AP_Load_24_Colors_Position,
       .method = "AP_Load_24_Colors_Position",
       .does = "sample rectangle of patch n of the 24-patch chart into slots 6..9. The dispatcher runs it only "
               "once the chart is located",
       .flags = kGuarded,
       .needs = kNeeds24Chart,
       .reads = {I(5, "patch number n", "7").within(1, 24)},
       .writes = rect_writes(6),
       .statuses = {{0, "also before the chart is located: nothing written"}}},
      {.code = "8",
       .command = AP_RGBtoLab,
       .step = AP_RGBtoLab,
       .method = "AP_RGBtoLab",
       .does = "R, G, B to CIE L*a*b*",
       .reads = {N(9, "R", "200"), N(10, "G", "100"), N(11, "B", "50")},
       .writes = {W(6, "L*"), W(7, "a*"), W(8, "b*")}},
      {.code = "8_1",
       .command = cmd_rgb_to_hsv_hsl,
       .method = "RGB to HSV and HSL",
       .does = "R, G, B to HSV (hue in degrees) and HSL (hue as a fraction of a turn)",
       .reads = {N(6, "R", "200"), N(7, "G", "100"), N(8, "B", "50")},
       .writes = {W(9, "HSV hue, degrees"), W(10, "HSV saturation"), W(11, "HSV value"),
                  W(12, "HSL hue, fraction of a turn"), W(13, "HSL saturation"), W(14, "HSL lightness")}},
      {.code = "9",
       .command = AP_Cal_Avg_color,
       .step = AP_Cal_Avg_color,
       .method = "AP_Cal_Avg_color",
       .does = "average colour of the crop image",
       .needs = kNeedsCrop,
       .writes = {W(6, "L* of the mean colour"), W(7, "a*"), W(8, "b*"), W(9, "mean R"), W(10, "mean G"),
                  W(11, "mean B"), W(12, "mean luma Y")}},
      {.code = "10",
       .command = AP_SNR,
       .step = AP_SNR,
       .method = "AP_SNR",
       .does = "signal-to-noise ratio of the crop image, per channel and for the luma",
       .needs = kNeedsCrop,
       .writes = {W(5, "SNR R, dB"), W(6, "SNR G, dB"), W(7, "SNR B, dB"), W(8, "SNR Y, dB"), W(9, "mean R"),
                  W(10, "mean G"), W(11, "mean B"), W(12, "mean Y")},
       .statuses = {{0, "also for a crop too small to measure: a box says so, nothing written"}}},
      {.code = "11",
       .command = cmd_delta_c2000,
       .step = AP_Delta_C2000,
       .method = "AP_Delta_C2000",
       .does = "ΔC2000 between two L*a*b* colours; the dispatcher first says \"not enought value for "
               "calculate.\" when one of slots 6..11 never held a value",
       .reads = two_labs,
       .writes = {W(5, "ΔC2000")}},
      {.code = "12",
       .command = cmd_delta_e2000,
       .step = AP_Delta_E2000,
       .method = "AP_Delta_E2000",
       .does = "ΔE2000 between two L*a*b* colours (value check as 11)",
       .reads = two_labs,
       .writes = {W(5, "ΔE2000")}},
      {.code = "13",
       .command = cmd_delta_e1994,
       .step = AP_Delta_E1994,
       .method = "AP_Delta_E1994",
       .does = "ΔE94 between two L*a*b* colours, colour 1 the reference (value check as 11)",
       .reads = two_labs,
       .writes = {W(5, "ΔE94")}},

      // ---- Edges and SFR --------------------------------------------------------------------------
      {.code = "14",
       .command = AP_Cal_SFR,
       .step = AP_Cal_SFR,
       .method = "AP_Cal_SFR",
       .does = "10-90 % rise of the edge in the crop image (turned and cropped in place), plotted into the SFR "
               "chart",
       .needs = kNeedsEdgeCrop,
       .writes = {W(5, "rise in pixels; -1 when the crop cannot be measured")},
       .statuses = {{1, "the crop cannot be measured (slot 5 = -1)"}}},
      {.code = "14_1",
       .command = AP_Save_SFR_Chart,
       .step = AP_Save_SFR_Chart,
       .method = "AP_Save_SFR_Chart",
       .does = "picture of the SFR chart window as JPEG data into Test_Result/<loaded picture's name>/<slot "
               "5>.bmp",
       .needs = kNeedsEdgeMeasured,
       .reads = {Test(5, "file name without .bmp", "sfr_chart")},
       .statuses = {{1, "no name; the chart holds no data (nothing saved); the file cannot be written"}}},
      {.code = "14_3",
       .command = AP_Cal_eSFR,
       .step = AP_Cal_eSFR,
       .method = "AP_Cal_eSFR",
       .does = "ISO 12233 e-SFR of the edge in the crop image (left as it is); the MTF curve into the SFR chart",
       .needs = kNeedsEdgeCrop,
       .writes = {W(5, "MTF50, cycles per pixel"), W(6, "MTF30, cycles per pixel"),
                  W(7, "MTF50, line widths per picture height"), W(8, "edge angle, degrees"),
                  W(9, "warning code")},
       .statuses = {{1, "the edge cannot be measured (\"14_3: <reason>\"; slots unchanged)"}}},

      // ---- INF values ------------------------------------------------------------------------------
      {.code = "15",
       .command = AP_WriteInfFile,
       .step = AP_WriteInfFile,
       .method = "AP_WriteInfFile",
       .does = "write cache entry n into [section] key of the test's result file Test_Result/N/N.INF",
       .needs = kNeedsTestFolder,
       .reads = {T(14, "section", "Values"), T(15, "key", "Value"),
                 I(16, "cache entry n", "20").within(1, 64), Named(16, "the value written", "0.734")},
       .statuses = {{1, "no test folder is named; the file cannot be written"}}},
      {.code = "15_1",
       .command = AP_ReadInfFile_TestItem,
       .step = AP_ReadInfFile_TestItem,
       .method = "AP_ReadInfFile_TestItem",
       .does = "read [section] key of the test's result file into cache entry n (the cache only; a missing or "
               "empty value leaves it)",
       .needs = kNeedsTestFolder,
       .reads = {T(14, "section", "Values"), T(15, "key", "Value"), I(16, "cache entry n", "21").within(1, 64)},
       .writes = {WNamed(16, "the value read")}},
      {.code = "15_2",
       .command = AP_ReadInfFile_Standard_File,
       .step = AP_ReadInfFile_Standard_File,
       .method = "AP_ReadInfFile_Standard_File",
       .does = "read [section] key of the standard file <slot 13>.INF into cache entry n (the cache only)",
       .reads = {FileIn(13, "standard file without .INF", "Colour_limits"), T(14, "section", "X_rate"),
                 T(15, "key", "avg_Delta_E_ab"), I(16, "cache entry n", "22").within(1, 64)},
       .writes = {WNamed(16, "the value read")}},

      // ---- Spots, Python ---------------------------------------------------------------------------------
      {.code = "16",
       .command = cmd_color_range_centroid,
       .method = "ColorRangeCentroid",
       .does = "centroid of the pixels of the working image inside the colour box Bmin..Bmax, Gmin..Gmax, "
               "Rmin..Rmax ((0, 0) when none)",
       .needs = kNeedsPicture,
       .reads = {I(7, "Bmin", "0"), I(8, "Gmin", "0"), I(9, "Rmin", "0"), I(10, "Bmax", "255"),
                 I(11, "Gmax", "255"), I(12, "Rmax", "255")},
       .writes = {W(5, "x"), W(6, "y")}},
      {.code = "17",
       .command = PythonExe1Click,
       .step = PythonExe1Click,
       .method = "PythonExe1Click",
       .does = "load the picture as 1 does and run the script pane (the shape detection) on it",
       .flags = kRunsPython,
       .reads = {FileIn(5, "picture name without .bmp (when no test folder is named)", kTestName)},
       .statuses = {{1, "the script fails (the detector library and network files are not shipped)"},
                    {2, "the picture does not exist"}}},
      {.code = "18",
       .command = AP_Cal_Position_form_python,
       .step = AP_Cal_Position_form_python,
       .method = "nothing",
       .does = "nothing: the write-back answers"},

      // ---- Colour grouping, shape checks ---------------------------------------------------------------
      {.code = "20",
       .command = AP_Cal_Color_Group,
       .step = AP_Cal_Color_Group,
       .method = "AP_Cal_Color_Group",
       .does = "group the lit pixels inside the colour box into blobs, in reading order into [section] of the "
               "INF file; with slot 15 = 1 the marked picture is saved under slot 14's name with .jpg",
       .needs = kNeedsPicture,
       .reads = cat(colour_box_rgb,
                    {I(11, "reach divisor", "10"), T(12, "INF section", "LED"),
                     FileOut(13, "INF file", "Test_Result/Demo/group.inf"),
                     FileOut(14, "picture (saved as .jpg)", "Test_Result/Demo/group.bmp"),
                     I(15, "1 saves the picture", "1").or_else("0")})},
      {.code = "20_1",
       .command = AP_Cal_Color_Group_square_sort,
       .step = AP_Cal_Color_Group_square_sort,
       .method = "AP_Cal_Color_Group_square_sort",
       .does = "group the lit pixels into blobs ordered by squares, into [section] of the INF file, with crops, "
               "grey values and flaw tests by the option bits; slot 2 gets the elapsed time as \"%2.3f\"",
       .flags = kFixedElapsed,
       .needs = kNeedsPicture,
       .reads = cat(colour_box_rgb,
                    {I(11, "reach", "3"), T(12, "INF section", "LED"),
                     FileOut(13, "INF file (also the pictures' base name)", "Test_Result/Demo/sort.inf"),
                     I(15, "option bits", "0")
                         .values("1 _ori.jpg, 2 crops, 4 grey, 8 invert, 16 grey formula of slot 21, 32 flaw "
                                 "test, 64 marked picture, 128 flaws largest first")
                         .or_else("0"),
                     I(16, "key weight x", "3").or_else("3"),
                     I(17, "key weight y", "1").or_else("1"),
                     I(18, "minimum pixel count", "20").or_else("20"),
                     I(19, "crop margin x", "0").or_else("0"),
                     I(20, "crop margin y", "0").or_else("0"),
                     T(21, "grey formula tail (option 16)", ""),
                     I(22, "flaw minimum count", "20").or_else("slot 18's count; 0 means 20")})},
      {.code = "21",
       .command = cmd_circle_check,
       .method = "circle check script",
       .does = "circle check of <slot 15>.bmp by OpenCV in the embedded interpreter; results into the INF "
               "file, the result picture <slot 15>_circle_result.jpg deleted unless slot 17 is 1",
       .flags = kRunsPython,
       .reads = cat(shape_common,
                    {I(12, "Circle_Number", "10"), I(13, "Avg_Valid_area", "600"),
                     FileOut(14, "INF file", "Test_Result/Demo/circle.inf"),
                     FileOut(15, "picture and result prefix", "Test_Result/Demo/Demo"),
                     T(16, "item name", "Circle"),
                     I(17, "1 keeps the result picture", "1").or_else("1")}),
       .statuses = {{1, "the script fails"}}},
      {.code = "22",
       .command = cmd_rectangle_check,
       .method = "rectangle check script",
       .does = "rectangle check of the picture in slot 18 by OpenCV in the embedded interpreter; results into "
               "the INF file, <slot 15>_Rectangle_result.jpg deleted unless slot 17 is 1",
       .flags = kRunsPython,
       .reads = cat(shape_common,
                    {I(12, "Avg_Valid_area", "1000"), I(13, "Aspect_ratio_setting", "2"),
                     FileOut(14, "INF file", "Test_Result/Demo/rect.inf"),
                     FileOut(15, "result prefix", "Test_Result/Demo/rect"), T(16, "item name", "Rectangle"),
                     I(17, "1 keeps the result picture", "1").or_else("1"),
                     FileIn(18, "picture", "Test_Result/Demo/Demo.bmp")}),
       .statuses = {{1, "the script fails"}}},
      {.code = "22_1",
       .command = cmd_contour_similarity,
       .method = "contour-similarity script",
       .does = "run scripts/Contour_Similarity_inf.py with \"dut_path\" and \"dir_path_ref\" replaced by slots 5 "
               "and 6",
       .flags = kRunsPython,
       .reads = {FileIn(5, "dut_path", "d.png").values("letters, digits, blanks and . _ - / : + , only"),
                 FileIn(6, "dir_path_ref", "refs").values("letters, digits, blanks and . _ - / : + , only")},
       .statuses = {{1, "a slot text with other characters; the script fails"},
                    {2, "the script file does not exist (\"Python Code Not exist.\")"}}},
      {.code = "22_2",
       .command = cmd_image_comparison,
       .method = "image-comparison script",
       .does = "run scripts/multi_thread.py with \"dut_path\", \"ref_path\", \"compare_image_path\", "
               "\"ssim_test\" and \"show_result_image\" replaced by slots 5..9",
       .flags = kRunsPython,
       .reads = {FileIn(5, "dut_path", "d.png").values("letters, digits, blanks and . _ - / : + , only"),
                 FileIn(6, "ref_path", "r.png").values("letters, digits, blanks and . _ - / : + , only"),
                 FileOut(7, "compare_image_path", "c.png").values("letters, digits, blanks and . _ - / : + , only"),
                 T(8, "ssim_test", "0.95").values("letters, digits, blanks and . _ - / : + , only"),
                 T(9, "show_result_image", "1").values("letters, digits, blanks and . _ - / : + , only")},
       .statuses = {{1, "a slot text with other characters; the script fails"},
                    {2, "the script file does not exist (\"Python Code Not exist.\")"}}},
      {.code = "23",
       .command = cmd_roll_image,
       .method = "RollImage",
       .does = "roll every row of the working image to the right by the angle's share of its width",
       .needs = kNeedsPicture,
       .reads = {N(5, "angle, degrees", "1.5")}},

      // ---- Windows, timer, test folders ---------------------------------------------------------------
      {.code = "47",
       .command = cmd_topmost_on,
       .method = "main window always on top",
       .does = "main window always on top"},
      {.code = "48",
       .command = cmd_topmost_off,
       .method = "main window no longer on top",
       .does = "main window no longer on top"},
      {.code = "49",
       .command = AP_Set_ColorSpace_Position,
       .step = AP_Set_ColorSpace_Position,
       .method = "AP_Set_ColorSpace_Position",
       .does = "place the colour-space window (at once and after every plot)",
       .reads = {I(6, "top", "10"), I(7, "left", "20"), I(8, "width", "600"), I(9, "height", "400")}},
      {.code = "50",
       .command = AP_set_timer_interval,
       .step = AP_set_timer_interval,
       .method = "AP_set_timer_interval",
       .does = "the dispatcher's timer interval from the next tick",
       .reads = {I(5, "interval, ms", "100").within(1, 3600000)}},
      {.code = "51",
       .command = AP_Set_Form_Position,
       .step = AP_Set_Form_Position,
       .method = "AP_Set_Form_Position",
       .does = "main window position and size",
       .reads = {I(6, "top", "10"), I(7, "left", "20"), I(8, "width", "800"), I(9, "height", "600")}},
      {.code = "52",
       .command = cmd_create_test_folder,
       .step = AP_create_folde,
       .method = "AP_create_folde",
       .does = "test folder name := slot 5 without its blanks; make Test_Result/<name> (\"running\", then "
               "\"current folder:\" or \"error: current folder:\" in ListBox1)",
       .flags = kFolderToSlot5,
       .reads = {Test(5, "test name", kTestName)}},
      {.code = "52_1",
       .command = cmd_create_named_folder,
       .method = "create the folder named in slot 5",
       .does = "test folder name := slot 5 without its blanks; make the folder slot 5 names",
       .reads = {FileOut(5, "folder", "Test_Result/named")}},
      {.code = "53",
       .command = AP_Draw_Rectangle,
       .step = AP_Draw_Rectangle,
       .method = "AP_Draw_Rectangle",
       .does = "rectangle outline (x0, y0)-(x1, y1) in the mark colour and width",
       .needs = kNeedsPicture,
       .reads = marks},
      {.code = "54",
       .command = cmd_draw_cross_color,
       .step = AP_Draw_Cross_Color,
       .method = "AP_Draw_Cross_Color",
       .does = "cross (x0, y0)-(x1, y1) in the mark colour and width; the command (not the step) sets the "
               "working image's brush red first",
       .needs = kNeedsPicture,
       .reads = marks},
      {.code = "55",
       .command = AP_Draw_Delta_C_in_ColorSpace,
       .step = AP_Draw_Delta_C_in_ColorSpace,
       .method = "AP_Draw_Delta_C_in_ColorSpace",
       .does = "plot the measured colours of the current test's result file against the references; the "
               "window's picture into Test_Result/<slot 5>/<slot 5>_ColorSpace.jpg, then \"load finish.\"",
       .flags = kFolderToSlot5,
       .needs = kNeedsMeasuredColours,
       .reads = {Test(5, "picture's test name (and the result file's when no test folder is named)", kTestName),
                 I(6, "patch count", "24").within(-kOpen, 45).if_empty("36")},
       .statuses = {{1, "a blank slot 5; a result file without measured colours"},
                    {2, "the result file does not exist"}}},
      {.code = "56",
       .command = cmd_load_shift_positions,
       .method = "load the chart shift positions",
       .does = "move the 24-patch table, the colour boxes and the grey-ring blocks by the offsets of "
               "VORN_LUMSEE_shift_position.INF (999.99999 where one is missing)"},
      {.code = "57",
       .command = AP_Show_Test_Shape,
       .step = AP_Show_Test_Shape,
       .method = "AP_Show_Test_Shape",
       .does = "outline the grey-ring blocks and colour boxes on the working image and the SFR regions on the "
               "overlay"},
      {.code = "58",
       .command = cmd_draw_target_rectangles,
       .method = "draw ten centred target rectangles",
       .does = "ten centred target rectangles in red, mask mode",
       .needs = kNeedsPicture},
      {.code = "59",
       .command = cmd_clear_working_image,
       .method = "clear the working image",
       .does = "clear the working image"},
      {.code = "60",
       .command = cmd_result_picture,
       .step = AP_Result_Picture,
       .method = "AP_Result_Picture",
       .does = "test folder name := slot 5; the SFR regions marked with their results on the working image, "
               "saved as Test_Result/N/N_Final.jpg",
       .flags = kFolderToSlot5,
       .needs = kNeedsPicture,
       .reads = {Test(5, "test name", kTestName)},
       .statuses = {{1, "the picture cannot be written"}}},
      {.code = "61",
       .command = cmd_process_section_list,
       .method = "AP_ProcessSectionList",
       .does = "test folder name := slot 5; run every step of Test_Function_List.INF (each step's keys "
               "QRX_G_S_Mem1..16 into the cache, then its code's section-list operation); slots 2..12 := \"0\" "
               "at the end",
       .reads = {Test(5, "test name", kTestName), T(4, "each step's code, as the list leaves it", "")},
       .writes = cat(cleared_slots(),
                     [] {
                       std::vector<SlotWrite> w;
                       for (int n = 1; n <= 16; ++n) w.push_back(WCache(n, "the steps' values, from the list"));
                       return w;
                     }()),
       .statuses = {{1, "a step failed (the list stops, the slots stay)"},
                    {2, "the list file does not exist (nothing runs); a step's file is missing (the list "
                        "stops there)"},
                    {3, "a step had no file name (the list stops there)"}}},
      {.code = "62",
       .command = AP_Clean_Share_Mem,
       .step = AP_Clean_Share_Mem,
       .method = "AP_Clean_Share_Mem",
       .does = "slots 2..12 := \"0\"; the write-back then lowers slot 1",
       .writes = cleared_slots()},
      {.code = "63",
       .command = AP_Cal_DeltaECab,
       .step = AP_Cal_DeltaECab,
       .method = "AP_Cal_DeltaECab",
       .does = "ΔE*ab and the a*b* distance of every patch against the references into [avg_Delta_E_and_C] of "
               "the test's result file",
       .needs = kNeedsMeasuredColours,
       .reads = {Test(5, "test name (when no test folder is named)", kTestName),
                 I(6, "patch count", "24").within(-kOpen, 45).if_empty("36")},
       .statuses = {{1, "no test name; the file cannot be written"}}},
      {.code = "64",
       .command = cmd_fit_view,
       .step = cmd_fit_view,
       .method = "FitImage (fit the working image to the view)",
       .does = "fit the working image to the view"},
      {.code = "65",
       .command = cmd_check_off_centering,
       .method = "CheckOffCentering",
       .does = "off-centering check of the working image with the band lo..hi",
       .needs = kNeedsPicture,
       .reads = {I(5, "lower band limit lo", "0").within(0, 255), I(6, "upper band limit hi", "255").within(0, 255)}},

      // ---- Section-list steps only ---------------------------------------------------------------------
      {.code = "14_2",
       .step = AP_Cal_MTF,
       .method = "AP_Cal_MTF",
       .does = "the station's SFR of the edge in the crop image (Python scripts): MTF30 and MTF50 in line widths "
               "per picture height",
       .flags = kSequencerOnly | kRunsPython,
       .needs = kNeedsEdgeCrop,
       .writes = {W(5, "MTF30, LW/PH (0 when the SFR aborts)"), W(6, "MTF50, LW/PH (0 when the SFR aborts)")}},
      {.code = "19",
       .step = AP_Customize_MTF,
       .method = "AP_Customize_MTF",
       .does = "find the coloured square markers and place four SFR regions on each, like the chart's squares "
               "(read them with 6_4); squares into [MTF_Square_Center], picture size into [Image_Size]",
       .flags = kSequencerOnly,
       .needs = kNeedsPicture | kNeedsTestFolder,
       .reads = {I(5, "largest number of markers M", "3").within(0, kOpen), I(6, "lowest red (exclusive)", "109"),
                 I(7, "highest red (exclusive)", "163"), I(8, "lowest green", "17"), I(9, "highest green", "25"),
                 I(10, "lowest blue", "12"), I(11, "highest blue", "18"), N(12, "region length fraction p", "0.18"),
                 N(13, "region depth fraction r", "0.14")},
       .statuses = {{1, "more than 15 markers found (nothing stored; the list stops)"}}},
      {.code = "66",
       .step = AP_Save_original_image,
       .method = "AP_Save_original_image",
       .does = "copy the working image into Image_original",
       .flags = kSequencerOnly},
      {.code = "67",
       .step = AP_Load_original_image,
       .method = "AP_Load_original_image",
       .does = "copy Image_original back into the working image",
       .flags = kSequencerOnly},
      {.code = "68",
       .step = AP_mask_area,
       .method = "AP_mask_area",
       .does = "filled rectangle (x0, y0)-(x1, y1) on the working image, white pen, the current brush",
       .flags = kSequencerOnly,
       .needs = kNeedsPicture,
       .reads = {I(5, "x0", "630"), I(6, "y0", "470"), I(7, "x1", "1200"), I(8, "y1", "850")}},
  };
}

}  // namespace

std::span<const CommandRow> command_rows() {
  static const std::vector<CommandRow> rows = make_rows();
  return rows;
}

const CommandRow* find_row(std::string_view code) {
  const auto rows = command_rows();
  auto it = std::find_if(rows.begin(), rows.end(), [&](const CommandRow& r) { return r.code == code; });
  return it == rows.end() ? nullptr : &*it;
}

const CommandRow* find_command(std::string_view code) {
  const CommandRow* r = find_row(code);
  return r && r->command ? r : nullptr;
}

const CommandRow* find_step(std::string_view code) {
  const CommandRow* r = find_row(code);
  return r && r->step ? r : nullptr;
}

bool command_built(std::string_view code) {
  const CommandRow* r = find_row(code);
  return r && r->built();
}

}  // namespace vorn
