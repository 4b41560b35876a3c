// Crops, copies and the overlay between picture holders.
#include <gtest/gtest.h>

#include "acquire/bitmap_print.h"

#include <vector>

#include "acquire/image_files.h"
#include "base/errors.h"

namespace vorn {
namespace {

// 6 x 4 picture whose pixel (x, y) is (b = x + 1, g = y + 1, r = 99): every
// pixel unique, none black.
Bitmap numbered(int w = 6, int h = 4) {
  Bitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.set_pixel(x, y, Bgr{uint8_t(x + 1), uint8_t(y + 1), 99});
  return b;
}

// Expected picture from the source column of each target column and the
// source row of each target row (-1 or out of range: black).
Bitmap expect_from(const Bitmap& src, const std::vector<int>& cols, const std::vector<int>& rows) {
  Bitmap e(int(cols.size()), int(rows.size()));
  for (size_t j = 0; j < rows.size(); ++j)
    for (size_t i = 0; i < cols.size(); ++i)
      if (src.contains(cols[i], rows[j])) e.set_pixel(int(i), int(j), src.pixel(cols[i], rows[j]));
  return e;
}

struct CropCase {
  const char* name;
  int x0, y0, x1, y1;
  std::vector<int> cols, rows;  // source column / row of each target column / row
};

class CropToImageTest : public ::testing::TestWithParam<CropCase> {};

TEST_P(CropToImageTest, StretchesRegionRepeatingLastColumnAndRow) {
  const CropCase& c = GetParam();
  ImageHolder src, dst;
  src.picture = numbered();
  CropToImage(src, dst, c.x0, c.y0, c.x1, c.y1);
  EXPECT_EQ(dst.picture, expect_from(src.picture, c.cols, c.rows));
  EXPECT_EQ(dst.control_width, int(c.cols.size()));
  EXPECT_EQ(dst.control_height, int(c.rows.size()));
  EXPECT_EQ(src.picture, numbered()) << "source must stay untouched";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CropToImageTest,
    ::testing::Values(
        CropCase{"inside", 1, 1, 3, 3, {1, 2, 2}, {1, 2, 2}},
        CropCase{"swapped_corners", 3, 3, 1, 1, {1, 2, 2}, {1, 2, 2}},
        CropCase{"mixed_corners", 3, 1, 1, 3, {1, 2, 2}, {1, 2, 2}},
        CropCase{"empty_region_1x1", 2, 1, 2, 1, {2}, {1}},
        CropCase{"right_corner_at_width", 3, 0, 6, 4, {3, 4, 5, 5}, {0, 1, 2, 3, 3}},
        CropCase{"whole_picture", 0, 0, 6, 4, {0, 1, 2, 3, 4, 5, 5}, {0, 1, 2, 3, 3}},
        CropCase{"partly_left_top", -2, -1, 1, 1, {-2, -1, 0, 0}, {-1, 0, 0}},
        CropCase{"partly_right_bottom", 4, 2, 8, 6, {4, 5, 6, 7, 7}, {2, 3, 4, 5, 5}},
        CropCase{"wholly_outside", 10, 10, 12, 11, {10, 11, 11}, {10, 10}},
        CropCase{"empty_region_outside", -5, 2, -5, 2, {-5}, {2}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CropToImage, SameHolderAsSourceAndTarget) {
  ImageHolder h;
  h.picture = numbered();
  CropToImage(h, h, 1, 1, 3, 3);
  EXPECT_EQ(h.picture, expect_from(numbered(), {1, 2, 2}, {1, 2, 2}));
}

TEST(CropToImage, OversizeRegionRefusedAndTargetKept) {
  ImageHolder src, dst;
  src.picture = numbered();
  dst.picture = numbered(2, 2);
  EXPECT_THROW(CropToImage(src, dst, 0, 0, 40000, 2), CommandError);
  EXPECT_THROW(CropToImage(src, dst, -2000000000, 0, 2000000000, 2), CommandError);
  EXPECT_EQ(dst.picture, numbered(2, 2));
}

TEST(LocalCropImage, HalfOpenCopyWithBlackOutside) {
  ImageHolder src, dst;
  src.picture = numbered();
  dst.control_width = 17;
  Local_CropImage(src, dst, 4, 3, 1, 1);  // corners in any order
  EXPECT_EQ(dst.picture, expect_from(src.picture, {1, 2, 3}, {1, 2}));
  EXPECT_EQ(dst.control_width, 17) << "only the bitmap is sized";

  Local_CropImage(src, dst, 4, 2, 8, 5);
  EXPECT_EQ(dst.picture, expect_from(src.picture, {4, 5, 6, 7}, {2, 3, 4}));

  Local_CropImage(src, dst, 2, 2, 2, 3);  // no columns
  EXPECT_EQ(dst.picture.width(), 0);
  EXPECT_EQ(dst.picture.height(), 1);
}

TEST(CopyPicture, TargetBecomesSameSizeCopy) {
  ImageHolder a, b;
  a.picture = numbered();
  b.picture = numbered(2, 9);
  CopyPicture(a, b);
  EXPECT_EQ(b.picture, a.picture);
  CopyPicture(b, b);
  EXPECT_EQ(b.picture, a.picture);
}

TEST(PrepareOverlay, WhiteTransparentPictureOfBaseSizeWithRedPen) {
  ImageHolder base, overlay;
  base.picture = numbered(7, 5);
  base.control_width = 350;
  base.control_height = 250;
  overlay.picture = numbered(3, 3);
  overlay.canvas_state.pen.color = clBlue;
  PrepareOverlay(base, overlay);
  Bitmap white(7, 5);
  white.fill(Bgr{255, 255, 255});
  EXPECT_EQ(overlay.picture, white);
  EXPECT_EQ(overlay.control_width, 350);
  EXPECT_EQ(overlay.control_height, 250);
  EXPECT_TRUE(overlay.transparent);
  EXPECT_EQ(overlay.transparent_color, clWhite);
  EXPECT_EQ(overlay.canvas_state.pen.color, clRed);

  // Same size again: marks are wiped.
  overlay.picture.set_pixel(1, 1, Bgr{0, 0, 255});
  PrepareOverlay(base, overlay);
  EXPECT_EQ(overlay.picture, white);
}

TEST(RemappingImage2, OverlayTakesDisplayedSize) {
  ImageHolders h;
  h.Image1.picture = numbered(40, 30);
  h.Image1.control_width = 20;
  h.Image1.control_height = 15;
  remapping_image2(h);
  EXPECT_EQ(h.Image2.picture.width(), 20);
  EXPECT_EQ(h.Image2.picture.height(), 15);
  EXPECT_EQ(h.Image2.control_width, 20);
  EXPECT_EQ(h.Image2.picture.pixel(19, 14), (Bgr{255, 255, 255}));

  h.Image1.control_width = 400000;  // zoomed far in: refused, no huge bitmap
  EXPECT_THROW(remapping_image2(h), CommandError);
  EXPECT_EQ(h.Image2.picture.width(), 20);
}

TEST(MergeOverlay, NonWhiteOverlayPixelsReplaceImagePixels) {
  ImageHolder img, ov;
  img.picture = numbered(3, 2);
  ov.picture = Bitmap(3, 2);
  ov.picture.fill(Bgr{255, 255, 255});
  ov.picture.set_pixel(0, 0, Bgr{0, 0, 255});
  ov.picture.set_pixel(2, 1, Bgr{255, 255, 254});  // almost white still counts
  ov.picture.set_pixel(1, 1, Bgr{0, 0, 0});
  MergeOverlay(img, ov);
  Bitmap e = numbered(3, 2);
  e.set_pixel(0, 0, Bgr{0, 0, 255});
  e.set_pixel(2, 1, Bgr{255, 255, 254});
  e.set_pixel(1, 1, Bgr{0, 0, 0});
  EXPECT_EQ(img.picture, e);

  ImageHolder other;
  other.picture = Bitmap(3, 3);  // black, different size: nothing happens
  MergeOverlay(img, other);
  EXPECT_EQ(img.picture, e);
}

}  // namespace
}  // namespace vorn
