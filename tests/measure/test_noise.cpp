// Noise statistics and the block search on generated pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>

#include "acquire/bitmap.h"
#include "base/errors.h"
#include "base/message_list.h"
#include "base/operator.h"
#include "measure/noise.h"
#include "support/pictures.h"

namespace vorn {
namespace {

using test_support::filled;

// Grey picture with independent normal noise per channel (sigma per channel).
Bitmap noisy(int w, int h, double level, double sr, double sg, double sb, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> nr(level, sr), ng(level, sg), nb(level, sb);
  auto px = [](double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); };
  Bitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.set_pixel(x, y, {px(nb(gen)), px(ng(gen)), px(nr(gen))});
  return b;
}

TEST(Luma, IntegerShortcutMatchesDoubleFormulaForEveryColour) {
  int mismatches = 0;
  for (int r = 0; r < 256; ++r)
    for (int g = 0; g < 256; ++g)
      for (int b = 0; b < 256; ++b) {
        const double y = 0.299 * r + 0.587 * g + 0.114 * b;
        if (luma_round(r, g, b) != int(std::nearbyint(y)) || luma_trunc(r, g, b) != int(y)) ++mismatches;
      }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(luma_trunc(64, 64, 64), 63);  // double luma just below 64
  EXPECT_EQ(luma_round(64, 64, 64), 64);
}

TEST(SnrByStdDeviation, KnownNoiseSigmaPerChannel) {
  const double level = 128, sr = 3, sg = 5, sb = 8;
  Bitmap b = noisy(300, 300, level, sr, sg, sb, 7);
  ChannelRecord snr, mean;
  ASSERT_TRUE(SnrByStdDeviation(b, snr, mean));
  EXPECT_NEAR(mean.r, level, 0.1);
  EXPECT_NEAR(snr.r, 20 * std::log10(level / sr), 0.1);
  EXPECT_NEAR(snr.g, 20 * std::log10(level / sg), 0.1);
  EXPECT_NEAR(snr.b, 20 * std::log10(level / sb), 0.1);
  // Mean-deviation form: mean |x - mu| of a normal variable is sigma*sqrt(2/pi).
  ChannelRecord snr2, mean2;
  ASSERT_TRUE(SnrByMeanDeviation(b, snr2, mean2));
  EXPECT_NEAR(snr2.g, 20 * std::log10(level / (sg * std::sqrt(2 / std::numbers::pi))), 0.1);
  EXPECT_DOUBLE_EQ(mean2.r, mean.r);
}

TEST(SnrByStdDeviation, UniformCropsFollowTheStartingSums) {
  struct Case {
    Bgr colour;
    int w, h;
    double mean_y;
    double snr_y;  // < 0: the same as the channel formula
  } cases[] = {
      {{128, 128, 128}, 10, 10, 128, -1},  // truncated luma 127: sigma 1
      {{100, 100, 100}, 10, 10, 100, -1},
      {{64, 64, 64}, 8, 8, 64, 20 * std::log10(64.0)},     // 36.1 dB
      {{38, 164, 0}, 6, 6, 101, 20 * std::log10(101.0)},  // luma 100.6: 40.1 dB
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.colour.r) << "," << int(c.colour.g) << "," << int(c.colour.b));
    Bitmap b = filled(c.w, c.h, c.colour);
    ChannelRecord snr, mean;
    ASSERT_TRUE(SnrByStdDeviation(b, snr, mean));
    const double n = c.w * c.h;
    const double m = (0.00001 + n * c.colour.g) / n;
    // sigma is the 0.00001 / n left in the mean: about 180 dB for 100 pixels.
    EXPECT_NEAR(snr.g, 20 * std::log10(m / (m - c.colour.g)), 0.01);
    EXPECT_GT(snr.g, 150);
    EXPECT_NEAR(mean.y, c.mean_y, 1e-6);
    if (c.snr_y > 0) {
      EXPECT_NEAR(snr.y, c.snr_y, 1e-4);
    }
  }
  // 128 has its luma just below 128 in double precision: sigma_Y = 1.
  ChannelRecord snr, mean;
  SnrByStdDeviation(filled(10, 10, {128, 128, 128}), snr, mean);
  EXPECT_NEAR(snr.y, 20 * std::log10(128.0), 1e-4);
  // 100 is exact: the luma behaves like the channels.
  SnrByStdDeviation(filled(10, 10, {100, 100, 100}), snr, mean);
  EXPECT_NEAR(snr.y, snr.r, 1e-9);
}

// Both statistics computed pixel by pixel in row order, as written down:
// sums of values from 0.00001, deviations from 0.
struct PixelOrderStats {
  ChannelRecord mean, snr_std, snr_mad;
};
PixelOrderStats pixel_order_stats(const Bitmap& b) {
  const double n = double(b.width()) * b.height();
  auto values = [&](int x, int y, bool for_mean) {
    const Bgr p = b.pixel(x, y);
    const double l = 0.299 * p.r + 0.587 * p.g + 0.114 * p.b;
    const double luma = for_mean ? std::nearbyint(l) : std::trunc(l);
    return std::array<double, 4>{double(p.r), double(p.g), double(p.b), luma};
  };
  std::array<double, 4> sum{0.00001, 0.00001, 0.00001, 0.00001}, sq{}, ad{};
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x) {
      const auto v = values(x, y, true);
      for (int c = 0; c < 4; ++c) sum[c] += v[c];
    }
  std::array<double, 4> m{};
  for (int c = 0; c < 4; ++c) m[c] = sum[c] / n;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x) {
      const auto v = values(x, y, false);
      for (int c = 0; c < 4; ++c) sq[c] += (m[c] - v[c]) * (m[c] - v[c]), ad[c] += std::fabs(m[c] - v[c]);
    }
  std::array<double, 4> st{}, md{};
  for (int c = 0; c < 4; ++c) {
    const double sigma = std::sqrt(sq[c] / n);
    st[c] = sigma == 0 ? 255 : std::min(255.0, 20 * std::log10(m[c] / sigma));
    md[c] = std::min(255.0, std::fabs(20 * std::log10(std::max(sum[c], 1e-302) / std::max(ad[c], 1e-308))));
  }
  return {{m[0], m[1], m[2], m[3]}, {st[0], st[1], st[2], st[3]}, {md[0], md[1], md[2], md[3]}};
}

TEST(SnrStatistics, AgreeWithThePixelByPixelSums) {
  // On a flat channel the whole deviation is the remainder of the 0.00001
  // start value in the mean, so the SNR shows how that value was rounded
  // while the sum grew: adding the total at once is off from the seventh
  // digit on (4 x 4 of 200: 170.1029994 instead of 170.1029998).
  struct Case {
    const char* name;
    Bitmap pic;
  } cases[] = {
      {"flat 200, 4 x 4", filled(4, 4, {200, 200, 200})},
      {"flat 255/0/128, 40 x 25", filled(40, 25, {255, 0, 128})},
      {"flat 64, 100 x 100", filled(100, 100, {64, 64, 64})},
      {"flat 3/1/254, 7 x 9", filled(7, 9, {3, 1, 254})},
      {"noisy 60 x 50", noisy(60, 50, 128, 3, 5, 8, 11)},
      {"noisy 301 x 199", noisy(301, 199, 90, 7, 2, 20, 5)},
      {"noisy 640 x 480", noisy(640, 480, 180, 11, 9, 4, 17)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PixelOrderStats want = pixel_order_stats(c.pic);
    ChannelRecord snr, mean, snr2, mean2;
    ASSERT_TRUE(SnrByStdDeviation(c.pic, snr, mean));
    ASSERT_TRUE(SnrByMeanDeviation(c.pic, snr2, mean2));
    auto four = [](const ChannelRecord& r) { return std::array<double, 4>{r.r, r.g, r.b, r.y}; };
    for (int ch = 0; ch < 4; ++ch) {
      SCOPED_TRACE("RGBY"[ch]);
      // Bit for bit: the 15-digit slot text shows the last bits.
      EXPECT_EQ(four(snr)[ch], four(want.snr_std)[ch]);
      EXPECT_EQ(four(snr2)[ch], four(want.snr_mad)[ch]);
    }
    EXPECT_DOUBLE_EQ(mean.r, want.mean.r);
    EXPECT_DOUBLE_EQ(mean.y, want.mean.y);
  }
}

TEST(SnrByStdDeviation, LargeUniformCropIsCappedAt255) {
  ChannelRecord snr, mean;
  ASSERT_TRUE(SnrByStdDeviation(filled(1000, 1000, {255, 255, 255}), snr, mean));
  EXPECT_EQ(snr.r, 255);
  EXPECT_EQ(snr.b, 255);
  ASSERT_TRUE(SnrByMeanDeviation(filled(1000, 1000, {255, 255, 255}), snr, mean));
  EXPECT_EQ(snr.g, 255);
}

TEST(SnrStatistics, SmallPicturesAreRefusedWithTheBoxAndRecordsKept) {
  struct Case {
    int w, h;
    bool mean_dev_ok, std_dev_ok;
  } cases[] = {{2, 1, false, false}, {1, 5, false, true}, {2, 2, true, true},
               {1, 3, false, false}, {0, 0, false, false}, {3, 2, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    Bitmap b = filled(c.w, c.h, {10, 20, 30});
    LoggingOperator op(nullptr, false);
    ChannelRecord snr{1, 2, 3, 4}, mean{5, 6, 7, 8};
    EXPECT_EQ(SnrByMeanDeviation(b, snr, mean, &op), c.mean_dev_ok);
    EXPECT_EQ(SnrByStdDeviation(b, snr, mean, &op), c.std_dev_ok);
    EXPECT_EQ(op.count(), int(!c.mean_dev_ok) + int(!c.std_dev_ok));
    if (!c.mean_dev_ok && !c.std_dev_ok) {
      EXPECT_EQ(op.last_text(), kTooSmallForSnr);
      EXPECT_EQ(snr.r, 1);
      EXPECT_EQ(mean.y, 8);
    }
  }
}

// Flat grey picture with a noisy grey square (the lowest SNR) and, nearer
// the start, a noisy coloured square that the grey test must skip.
struct SearchScene : testing::Test {
  Bitmap pic = filled(400, 300, {120, 120, 120});
  void noisy_square(int x0, int y0, int size, Bgr mean, double sigma, unsigned seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> n(0, sigma);
    auto px = [](double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); };
    for (int y = y0; y < y0 + size; ++y)
      for (int x = x0; x < x0 + size; ++x)
        pic.set_pixel(x, y, {px(mean.b + n(gen)), px(mean.g + n(gen)), px(mean.r + n(gen))});
  }
};

TEST_F(SearchScene, FindsTheNoisyGreyBlockAndSkipsColouredNoise) {
  noisy_square(230, 150, 40, {120, 120, 120}, 25, 1);
  noisy_square(150, 100, 40, {40, 60, 200}, 25, 2);  // red-dominated: not grey
  Bitmap work;
  MessageList list;
  int x0 = 170, y0 = 120;
  ChartPoint centre;
  SearchMinSnrArea(pic, work, x0, y0, x0 + 40, y0 + 40, centre, &list);
  EXPECT_NEAR(x0, 230, 3);
  EXPECT_NEAR(y0, 150, 3);
  EXPECT_EQ(centre, (ChartPoint{x0 + 20, y0 + 20}));
  EXPECT_EQ(work.width(), 41);
  EXPECT_EQ(work.height(), 41);
  EXPECT_EQ(work.pixel(0, 0), pic.pixel(x0, y0));
  EXPECT_EQ(work.pixel(40, 40), pic.pixel(x0 + 39, y0 + 39));  // last row/column repeated
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list.lines().front(), "x:170 y:120 w: 40 h: 40");
}

TEST_F(SearchScene, TinyBlocksRunNoRoundAndFlatPicturesKeepTheFirstCandidate) {
  noisy_square(100, 100, 10, {120, 120, 120}, 30, 3);
  Bitmap work;
  ChartPoint centre;
  int x0 = 103, y0 = 96;  // w = 2: step rnd(1) < 2, nothing moves
  SearchMinSnrArea(pic, work, x0, y0, x0 + 2, y0 + 2, centre, nullptr);
  EXPECT_EQ(x0, 103);
  EXPECT_EQ(y0, 96);
  EXPECT_EQ(centre, (ChartPoint{104, 97}));

  // Flat region: every block has the same SNR, the first of each grid round
  // (top-left) wins, so the block drifts up and left.
  Bitmap flat = filled(200, 200, {90, 90, 90});
  x0 = 100, y0 = 100;
  SearchMinSnrArea(flat, work, x0, y0, x0 + 20, y0 + 20, centre, nullptr);
  EXPECT_LT(x0, 100);
  EXPECT_LT(y0, 100);
  EXPECT_EQ(x0, y0);
}

TEST_F(SearchScene, StaysInsideThePictureNearItsBorder) {
  noisy_square(0, 0, 30, {120, 120, 120}, 30, 4);
  Bitmap work;
  ChartPoint centre;
  int x0 = 2, y0 = 3;
  SearchMinSnrArea(pic, work, x0, y0, x0 + 60, y0 + 60, centre, nullptr);
  EXPECT_GE(x0, 0);
  EXPECT_GE(y0, 0);
  EXPECT_LE(x0 + 60, pic.width());
  // A search starting across the right border ends inside.
  x0 = 390, y0 = 200;
  SearchMinSnrArea(pic, work, x0, y0, x0 + 20, y0 + 20, centre, nullptr);
  EXPECT_LE(x0 + 20, pic.width());
  // A block too small for any round is only cropped: black beyond the picture.
  x0 = 399, y0 = 299;
  SearchMinSnrArea(pic, work, x0, y0, x0 + 2, y0 + 2, centre, nullptr);
  EXPECT_EQ(x0, 399);
  EXPECT_EQ(work.pixel(0, 0), (Bgr{120, 120, 120}));
  EXPECT_EQ(work.pixel(2, 2), (Bgr{0, 0, 0}));
}

TEST_F(SearchScene, ZeroHeightBlockShowsTheBoxOnce) {
  LoggingOperator op(nullptr, false);
  Bitmap work;
  ChartPoint centre;
  int x0 = 50, y0 = 50;
  SearchMinSnrArea(pic, work, x0, y0, x0 + 40, y0, centre, nullptr, &op);
  EXPECT_EQ(op.count(), 1);
  EXPECT_EQ(x0, 50);
  EXPECT_EQ(centre, (ChartPoint{70, 50}));
}

}  // namespace
}  // namespace vorn

namespace vorn {
namespace {

TEST(SearchMinSnrAreaInput, CornersFarOutsideAreRefused) {
  Bitmap pic(50, 50), work;
  ChartPoint centre;
  int x0 = -2000000000, y0 = 0;
  EXPECT_THROW(SearchMinSnrArea(pic, work, x0, y0, 2000000000, 10, centre, nullptr), CommandError);
  x0 = 0;
  EXPECT_THROW(SearchMinSnrArea(pic, work, x0, y0, 100000, 100000, centre, nullptr), CommandError);
}

}  // namespace
}  // namespace vorn
