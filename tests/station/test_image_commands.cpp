// Picture commands in process: messages, labels, canvas state that persists
// between commands, the backup copy, and the window's drop and menu calls.
#include <gtest/gtest.h>

#include "acquire/bitmap_print.h"

#include "acquire/image_files.h"
#include "base/errors.h"
#include "imaging/pixel_transforms.h"
#include "station/commands/images.h"
#include "station_fixture.h"

namespace vorn::test {
namespace {

// Each pixel records where it came from: the first channel is x, the second y, the third 100 + x +
// y. The third channel peaks at 100 + 29 + 19 = 148 on a 30 by 20 picture, so it fits a byte, and
// a crop or copy can be checked pixel by pixel against a fresh call.
Bitmap numbered(int w, int h) {
  Bitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b.set_pixel(x, y, Bgr{uint8_t(x), uint8_t(y), uint8_t(100 + x + y)});
  return b;
}

class ImageCommands : public StationTest {
 protected:
  void SetUp() override {
    StationTest::SetUp();
    // Every test starts with a 30 by 20 numbered picture saved as pic.bmp in the station's home
    // folder.
    SaveImageByExtension((home / "pic.bmp").string(), numbered(30, 20));
  }
  ImageHolders& im() { return st->images; }
};

TEST_F(ImageCommands, LoadByNameSetsLabelsAndOverlay) {
  const uint64_t loads = im().picture_loads;
  // The name in slot 5 has no extension; the expected labels show that home/pic.bmp is the file
  // read.
  run("1", {{5, "pic"}});
  EXPECT_GT(im().picture_loads, loads);
  EXPECT_EQ(slot(3), "0");
  EXPECT_EQ(im().Image1.picture, numbered(30, 20));
  EXPECT_EQ(im().Label_Filename, (home / "pic.bmp").string());
  EXPECT_EQ(im().Label_filename_without_path, (home / "pic").string());
  EXPECT_FALSE(im().Image1.auto_size);
  EXPECT_EQ(im().Image2.picture.width(), 30);
  EXPECT_TRUE(im().Image2.transparent);

  // A missing picture is status 2 as for 1_1 and 1_JPG; the label names the
  // missing file, not as if it had been loaded.
  run("1", {{5, "nothing_here"}});
  // Slot 3 carries the status. A bare name that is not found is reported under
  // Test_Result/<name>/<name>.bmp, while the 1_JPG name below, which has its extension, is
  // reported directly under home.
  EXPECT_EQ(slot(3), "2");
  EXPECT_EQ(st->lists.ListBox1.last(), "File Not exist.");
  EXPECT_EQ(im().Image1.picture, numbered(30, 20)) << "the picture stays";
  EXPECT_EQ(im().Label_Filename,
            "File Not exist: " +
                (home / "Test_Result" / "nothing_here" / "nothing_here.bmp").string());

  run("1_JPG", {{5, "nothing_here.jpg"}});
  EXPECT_EQ(slot(3), "2");
  EXPECT_EQ(st->lists.ListBox1.last(), "File Not exist.");
  EXPECT_EQ(im().Label_Filename, "File Not exist: " + (home / "nothing_here.jpg").string());
  // Unlike command 1, 1_1 empties the working image before it tries the file, so a failed 1_1
  // leaves no picture behind.
  run("1_1", {{5, "nothing_here.jpg"}});
  EXPECT_EQ(slot(3), "2");
  EXPECT_TRUE(im().Image1.picture.empty()) << "1_1 clears first";
}

TEST_F(ImageCommands, CropShowsOneToOneAndRollWritesTheShift) {
  run("1", {{5, "pic"}});
  // The crop corners count on both sides: slots 6 to 9 hold 2, 3, 12 and 8, which gives 12 - 2 + 1
  // = 11 columns and 8 - 3 + 1 = 6 rows (see the 11 by 6 in the size test).
  run("3", {{6, "2"}, {7, "3"}, {8, "12"}, {9, "8"}});
  EXPECT_EQ(slot(3), "0");
  EXPECT_EQ(im().Image_crop.picture.width(), 11);
  EXPECT_EQ(im().Image_crop.control_width, 11);
  EXPECT_TRUE(im().Image_crop.auto_size);
  EXPECT_FALSE(im().Image_crop.stretch);

  // Together with the 90-degree roll in MenuOperations, a half rounds to its even neighbour: 22.5
  // gives 22 and 7.5 gives 8.
  run("23", {{5, "-90"}});
  EXPECT_EQ(slot(3), "0");
  EXPECT_EQ(st->lists.ListBox1.last(), "shift dot:22");  // round(30 / 360 * 270) = 22.5 -> 22
  run("23", {{5, "7e3"}});
  EXPECT_EQ(slot(3), "1");
}

TEST_F(ImageCommands, PictureSizeReportsWhatALoadOrCropLeft) {
  run("1_SIZE", {{5, "1"}, {6, "x"}, {7, "x"}});
  EXPECT_EQ(slot(3), "0");
  EXPECT_EQ(slot(6) + " " + slot(7), "0 0") << "no picture yet";

  run("1", {{5, "pic"}});
  run("3", {{6, "2"}, {7, "3"}, {8, "12"}, {9, "8"}});
  // After the load, holders 1 and 2 both carry the 30 by 20 picture; holder 3 carries the 11 by 6
  // crop made just above.
  const struct {
    const char* which;
    const char* size;
  } holders[] = {{"1", "30 20"}, {"2", "30 20"}, {"3", "11 6"}};
  for (const auto& h : holders) {
    SCOPED_TRACE(h.which);
    run("1_SIZE", {{5, h.which}, {6, "x"}, {7, "x"}});
    EXPECT_EQ(slot(3), "0");
    EXPECT_EQ(slot(6) + " " + slot(7), h.size);
    EXPECT_EQ(st->cache(6) + " " + st->cache(7), h.size) << "results reach the cache too";
  }

  // Anything but 1..3 names no picture: status 1, the operator reads why,
  // the result slots keep what they held.
  for (const char* bad : {"abc", "2.5", "0", "4", "-1"}) {
    SCOPED_TRACE(bad);
    // The x and y placed in slots 6 and 7 must survive a refusal.
    run("1_SIZE", {{5, bad}, {6, "x"}, {7, "y"}});
    EXPECT_EQ(slot(3), "1");
    EXPECT_EQ(slot(6) + slot(7), "xy");
  }
  EXPECT_EQ(st->lists.ListBox1.last(),
            "1_SIZE: slot 5 '-1' names no picture (1 working image, 2 overlay, 3 crop image)");
}

TEST_F(ImageCommands, CrossCommandMakesTheBrushRedTheStepDoesNot) {
  run("1", {{5, "pic"}});
  EXPECT_EQ(im().Image1.canvas_state.brush.color, clWhite);
  // Slot 5 is written to the cache only and AP_Draw_Cross_Color is called directly, not through
  // run, so the brush must stay white.
  st->set_cache(5, "4");  // the sequencer's step, drawing nowhere
  for (int n : {6, 7, 8, 9}) st->set_cache(n, "1");
  AP_Draw_Cross_Color(*st);
  EXPECT_EQ(im().Image1.canvas_state.brush.color, clWhite);
  // Command 54 reads the mark colour in slot 10 as hex text and the pen width in slot 11. 00FF00
  // lands as Bgr{0, 255, 0}. Drawing the cross leaves the brush red afterwards.
  run("54", {{5, "1"}, {6, "0"}, {7, "0"}, {8, "10"}, {9, "10"}, {10, "00FF00"}, {11, "1"}});
  EXPECT_EQ(slot(3), "0");
  EXPECT_EQ(im().Image1.canvas_state.brush.color, clRed);
  EXPECT_EQ(im().mark_color, clLime);
  EXPECT_EQ(im().mark_pen_width, 1);
  EXPECT_EQ(im().Image1.picture.pixel(3, 3), (Bgr{0, 255, 0}));

  // The mask area then fills with the red brush inside a white outline.
  run("1", {{5, "pic"}});
  // The picture is loaded again but the canvas state is not reset, so the brush is still the red
  // that command 54 left.
  st->set_cache(5, "5");
  st->set_cache(6, "5");
  st->set_cache(7, "15");
  st->set_cache(8, "15");
  AP_mask_area(*st);
  // Inside the 5..15 area the fill is red; the edge at x = 5 is the white outline, and x = 20 lies
  // outside the area and keeps its numbered value.
  EXPECT_EQ(im().Image1.picture.pixel(10, 10), (Bgr{0, 0, 255}));
  EXPECT_EQ(im().Image1.picture.pixel(5, 10), (Bgr{255, 255, 255}));
  EXPECT_EQ(im().Image1.picture.pixel(20, 10), numbered(30, 20).pixel(20, 10));
}

TEST_F(ImageCommands, BackupCopyRoundTrip) {
  run("1", {{5, "pic"}});
  AP_Save_original_image(*st);
  run("59");
  EXPECT_TRUE(im().Image1.picture.empty());
  EXPECT_TRUE(im().Image2.picture.empty());
  AP_Load_original_image(*st);
  EXPECT_EQ(im().Image1.picture, numbered(30, 20));
}

TEST_F(ImageCommands, TestShapesAreOutlinesOnly) {
  run("1", {{5, "pic"}});
  prepare_working_images(*st);
  // Only the first grey ring and region 1 of the first edge set are given, so these two outlines
  // are the only shapes checked.
  st->measure.grey_ring[0] = {2, 2, 8, 8};
  st->measure.edge_regions[0][1] = {10, 10, 20, 15};
  run("57");
  EXPECT_EQ(slot(3), "0");
  EXPECT_EQ(im().Image1.picture.pixel(2, 2), (Bgr{0, 0, 0}));  // default black pen
  EXPECT_EQ(im().Image1.picture.pixel(5, 5), numbered(30, 20).pixel(5, 5));
  EXPECT_EQ(im().Image2.picture.pixel(10, 12), (Bgr{0, 0, 255}));  // the overlay's red pen
  EXPECT_EQ(im().Image2.picture.pixel(12, 12), (Bgr{255, 255, 255}));
  EXPECT_EQ(im().Image1.canvas_state.brush.style, BrushStyle::Solid) << "brush kept";
}

TEST_F(ImageCommands, DropOfFiles) {
  run("1", {{5, "pic"}});
  EXPECT_FALSE(drop_image_files(*st, {"a.bmp", "b.bmp"}));
  EXPECT_EQ(op.last_text(), "Only one test scrip drop allowed!");
  write_file(home / "bad.png", "garbage");
  EXPECT_FALSE(drop_image_files(*st, {(home / "bad.png").string()}));
  EXPECT_EQ(op.last_text(), "Unsupported image file!");
  EXPECT_EQ(im().Image1.picture, numbered(30, 20));

  SaveImageByExtension((home / "other.png").string(), numbered(7, 5));
  EXPECT_TRUE(drop_image_files(*st, {(home / "other.png").string()}));
  EXPECT_EQ(im().Image1.picture, numbered(7, 5));
  EXPECT_EQ(im().Label_Filename, (home / "other.png").string());
  // A dropped file's bare label is only the stem, whereas the load by name keeps the folder in it
  // (see LoadByNameSetsLabelsAndOverlay).
  EXPECT_EQ(im().Label_filename_without_path, "other");
  EXPECT_EQ(im().Image2.picture.width(), 7);
}

TEST_F(ImageCommands, MenuOperations) {
  run("1", {{5, "pic"}});
  menu_find_edge_two_masks(*st);
  Bitmap expect;
  ApplyMaskArray(numbered(30, 20), expect, {kHorizontalEdgeMask, kVerticalEdgeMask});
  EXPECT_EQ(im().Image_crop.picture, expect);
  // rfind from position 0 is a starts-with test on the timing line.
  EXPECT_EQ(st->lists.ListBox1.last().rfind("dT:", 0), 0u);

  menu_white_black(*st);  // mean red of the numbered picture
  long long sum = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) sum += 100 + x + y;
  // Sum over the 600 pixels: 600 * 100 + 20 * 435 + 30 * 190 = 74400, and 74400 / 600 = 124.
  EXPECT_EQ(st->lists.Memo_test.last(), std::to_string(sum / 600));
  const Bgr p = im().Image1.picture.pixel(0, 0);
  EXPECT_TRUE(p == (Bgr{0, 0, 0}) || p == (Bgr{255, 255, 255}));

  EXPECT_THROW(menu_rolling_image(*st, "abc"), CommandError);
  menu_rolling_image(*st, "90");
  // The menu roll writes its angle to cache entry 5 before the shift is taken.
  EXPECT_EQ(st->cache(5), "90");
  EXPECT_EQ(st->lists.ListBox1.last(), "shift dot:8");  // round(30 / 360 * 90) = 7.5 -> 8

  menu_draw_rectangle(*st);  // (100, 100) lies outside this small picture
  menu_save_crop_image(*st);
  // Saving the crop and reading it back must give the crop holder's picture unchanged.
  EXPECT_EQ(load_picture_file(crop_image_save_path(*st)), im().Image_crop.picture);
}

}  // namespace
}  // namespace vorn::test
