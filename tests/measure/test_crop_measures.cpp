// The measurements behind commands 4, 6_2, 9, 10 and the fish-eye and
// One To One helpers, on the station's picture holders.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "acquire/image_files.h"
#include "acquire/image_holders.h"
#include "base/errors.h"
#include "base/fp_traps.h"
#include "base/message_list.h"
#include "base/operator.h"
#include "measure/crop_measures.h"
#include "support/pictures.h"

namespace vorn {
namespace {

using test_support::filled;

struct Holders : testing::Test {
  ImageHolders im;
  MeasureState ms;
  LoggingOperator op{nullptr, false};
  void working(Bitmap b) {
    im.Image1.picture = std::move(b);
    im.Image1.changed();
    PrepareOverlay(im.Image1, im.Image2);
  }
};

TEST_F(Holders, AverageColourOfTheCropAndOfAnEmptyCrop) {
  im.Image_crop.picture = filled(7, 3, {50, 100, 200});
  AverageColour a = crop_average_colour(im);
  EXPECT_EQ(a.r, 200);
  EXPECT_EQ(a.g, 100);
  EXPECT_EQ(a.b, 50);
  EXPECT_EQ(a.y, 124);  // 124.2 rounded
  EXPECT_EQ(a.lab, RgbToLab(200, 100, 50));

  im.Image_crop.picture = Bitmap();
  ASSERT_TRUE(fp_traps_armed());
  EXPECT_THROW(crop_average_colour(im), FloatError);
  set_fp_traps_armed(false);
  a = crop_average_colour(im);
  set_fp_traps_armed(true);
  EXPECT_TRUE(std::isnan(a.r));
  EXPECT_TRUE(std::isnan(a.y));
  EXPECT_TRUE(std::isnan(a.lab.L));
}

TEST_F(Holders, CropSnrKeepsTheRecordsWhenRefused) {
  im.Image_crop.picture = filled(1, 3, {9, 9, 9});
  ms.snr.y = 42;
  EXPECT_FALSE(crop_snr(im, ms, &op));
  EXPECT_EQ(op.count(), 1);
  EXPECT_EQ(ms.snr.y, 42);
  im.Image_crop.picture = filled(2, 2, {64, 64, 64});
  EXPECT_TRUE(crop_snr(im, ms, &op));
  EXPECT_NEAR(ms.snr.y, 20 * std::log10(64.0), 1e-4);
  EXPECT_NEAR(ms.mean.g, 64, 1e-5);
}

TEST_F(Holders, QuietestAreaStoresTheCentreAsCrossN) {
  Bitmap pic = filled(300, 200, {120, 120, 120});
  std::mt19937 gen(5);
  std::normal_distribution<double> n(120, 25);
  for (int y = 100; y < 140; ++y)
    for (int x = 150; x < 190; ++x) {
      const uint8_t v = uint8_t(std::clamp(std::lround(n(gen)), 0L, 255L));
      pic.set_pixel(x, y, {v, v, v});
    }
  working(std::move(pic));
  MessageList list;
  ChartPoint c = search_quietest_area(im, ms, 3, 130, 90, 170, 130, &list, &op);
  EXPECT_EQ(ms.crosses[2], c);
  EXPECT_NEAR(c.x, 170, 3);
  EXPECT_NEAR(c.y, 120, 3);
  EXPECT_EQ(im.Image_crop.picture.width(), 41);
  char want[64];
  std::snprintf(want, sizeof want, "center x %3d center y %3d", c.x, c.y);
  EXPECT_EQ(list.last(), want);

  for (int bad : {0, 5}) EXPECT_THROW(search_quietest_area(im, ms, bad, 0, 0, 10, 10, &list, &op), CommandError);
  EXPECT_EQ(ms.crosses[2], c);
  ImageHolders empty;
  EXPECT_THROW(search_quietest_area(empty, ms, 1, 0, 0, 10, 10, &list, &op), CommandError);
}

TEST_F(Holders, GreyRingBlockIsCroppedAndMeasured) {
  Bitmap pic = filled(200, 200, {80, 80, 80});
  for (int y = 50; y <= 86; ++y)
    for (int x = 60; x <= 96; ++x) pic.set_pixel(x, y, {uint8_t(100 + (x + y) % 2 * 20), 110, 110});
  working(std::move(pic));
  ms.grey_ring[6] = {60, 50, 96, 86};  // block 7, h = 18
  ChartRect r = grey_ring_block_snr(im, ms, 7, &op);
  EXPECT_EQ(r, (ChartRect{60, 50, 96, 86}));
  EXPECT_EQ(im.Image_crop.picture.width(), 37);  // 2h + 1
  EXPECT_NEAR(ms.mean.g, 110, 1e-5);
  EXPECT_LT(ms.snr.b, 30);  // the blue channel alternates 100 / 120

  // A single-pixel block: the box, and the previous luma SNR stays.
  const double before = ms.snr.y;
  ms.grey_ring[0] = {10, 10, 10, 10};
  grey_ring_block_snr(im, ms, 1, &op);
  EXPECT_EQ(op.count(), 1);
  EXPECT_EQ(ms.snr.y, before);
  for (int bad : {0, 21}) EXPECT_THROW(grey_ring_block_snr(im, ms, bad, &op), CommandError);
}

TEST_F(Holders, FishEyeCentreAndOneToOne) {
  Bitmap pic = filled(100, 80, {0, 0, 0});
  for (int y = 30; y < 50; ++y)
    for (int x = 60; x < 70; ++x) pic.set_pixel(x, y, {255, 255, 255});
  working(std::move(pic));
  im.mark_color = clRed;
  im.mark_pen_width = 1;
  MessageList memo;
  ChartPoint c = find_center_fish_eye(im, &memo);
  EXPECT_EQ(c, (ChartPoint{64, 40}));  // 64.5 -> 64, 39.5 -> 40
  EXPECT_EQ(memo.lines(), (std::vector<std::string>{"center_x :64", "center_y :40"}));
  EXPECT_EQ(im.Image2.picture.pixel(54, 30), (Bgr{0, 0, 255}));

  EXPECT_THROW(one_to_one_search(im, &memo), CommandError);  // Image3 empty
  im.Image3.picture = filled(200, 160, {100, 100, 100});
  MessageList list;
  c = one_to_one_search(im, &list);
  EXPECT_EQ(list.lines()[0], "org.X  60 org y  40");
  EXPECT_EQ(list.lines()[1], "p0 x 140 p0 y 120");
  EXPECT_EQ(im.Image_crop.picture.width(), 81);
  EXPECT_LE(c.x, 100);  // a flat picture drifts up and left
}

}  // namespace
}  // namespace vorn
