// Pixel transforms: exact values of every routine on small pictures.
#include <gtest/gtest.h>

#include "acquire/bitmap_print.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <random>

#include "base/errors.h"
#include "base/message_list.h"
#include "imaging/pixel_transforms.h"
#include "support/pictures.h"

namespace vorn {
namespace {

Bitmap one_row(std::initializer_list<Bgr> px) {
  Bitmap b(int(px.size()), 1);
  int x = 0;
  for (Bgr p : px) b.set_pixel(x++, 0, p);
  return b;
}

Bitmap numbered(int w, int h) {
  Bitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.set_pixel(x, y, Bgr{uint8_t(x), uint8_t(y), uint8_t(x * 7 + y)});
  return b;
}

using test_support::filled;

TEST(GreyInPlace, WeightsAndExtremes) {
  struct Case {
    Bgr in;
    uint8_t grey;
  } cases[] = {
      {{255, 255, 255}, 255},  // 261632 >> 10
      {{0, 0, 0}, 0},
      {{0, 0, 255}, 76},   // red: (306*255 + 512) >> 10
      {{0, 255, 0}, 150},  // green
      {{255, 0, 0}, 29},   // blue
      {{10, 20, 30}, 22},  // (9180 + 12020 + 1170 + 512) >> 10 = 22882 >> 10
  };
  Bitmap b(int(std::size(cases)), 1);
  for (size_t i = 0; i < std::size(cases); ++i) b.set_pixel(int(i), 0, cases[i].in);
  int hi = -1, lo = -1;
  int64_t ms = -1;
  Bitmap& r = GreyInPlace(b, hi, lo, ms);
  EXPECT_EQ(&r, &b);
  for (size_t i = 0; i < std::size(cases); ++i) {
    uint8_t g = cases[i].grey;
    EXPECT_EQ(b.pixel(int(i), 0), (Bgr{g, g, g})) << i;
  }
  EXPECT_EQ(hi, 255);
  EXPECT_EQ(lo, 0);
  EXPECT_GE(ms, 0);

  Bitmap mid = filled(3, 2, Bgr{0, 255, 0});
  GreyInPlace(mid, hi, lo, ms);
  EXPECT_EQ(hi, 150);
  EXPECT_EQ(lo, 150);
  Bitmap empty;
  GreyInPlace(empty, hi, lo, ms);
  EXPECT_EQ(hi, 0);
  EXPECT_EQ(lo, INT_MAX);
}

TEST(ThresholdToBlackWhite, StrictlyAboveThresholdIsWhite) {
  // g of (b, g, r) = (0, 0, 100) is 29900 div 1000 = 29; (0, 0, 101) -> 30.199 -> 30
  const Bitmap src = one_row({{0, 0, 100}, {0, 0, 101}, {255, 255, 255}, {0, 0, 0}});
  const Bgr W{255, 255, 255}, K{0, 0, 0};
  struct Case {
    int threshold;
    Bitmap expect;
  } cases[] = {
      {29, one_row({K, W, W, K})},   // g = 29 equals the threshold: black
      {30, one_row({K, K, W, K})},
      {255, one_row({K, K, K, K})},  // everything black
      {-1, one_row({W, W, W, W})},   // g = 0 > -1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.threshold);
    Bitmap dst(1, 7);
    EXPECT_TRUE(ThresholdToBlackWhite(src, dst, c.threshold));
    EXPECT_EQ(dst, c.expect);
    Bitmap same = src;
    ThresholdToBlackWhite(same, same, c.threshold);
    EXPECT_EQ(same, c.expect);
  }
}

TEST(GammaImage, PerChannelPowerWithRoundingAndClamp) {
  Bitmap all(256, 1);
  for (int v = 0; v < 256; ++v) all.set_pixel(v, 0, Bgr{uint8_t(v), uint8_t(v), uint8_t(v)});
  Bitmap g1 = all;
  GammaImage(g1, 1.0);
  EXPECT_EQ(g1, all) << "gamma 1 changes nothing, 255 stays 255";

  struct Case {
    double gamma;
    uint8_t v, expect;
  } cases[] = {
      {2, 64, 128},    // 256 * sqrt(0.25)
      {2, 255, 255},   // 255.4995
      {2, 1, 16},      // 256 * sqrt(1/256) = 16
      {0.5, 128, 64},  // 256 * 0.25
      {0.5, 0, 0},
      {3, 255, 255},   // 255.67 rounds to 256: clamped
      {3, 254, 255},   // 255.33
      {10, 200, 250},  // 256 * (200/256)^0.1 = 249.76
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "gamma " << c.gamma << " v " << int(c.v));
    Bitmap b = one_row({{c.v, c.v, c.v}});
    GammaImage(b, c.gamma);
    EXPECT_EQ(b.pixel(0, 0), (Bgr{c.expect, c.expect, c.expect}));
  }
  Bitmap b = all;
  for (double bad : {0.0, -1.0, double(NAN), double(INFINITY)}) {
    EXPECT_THROW(GammaImage(b, bad), CommandError) << bad;
    EXPECT_EQ(b, all);
  }
}

TEST(InvertImage, EveryChannel) {
  Bitmap b = one_row({{0, 1, 255}, {128, 127, 200}});
  EXPECT_TRUE(InvertImage(b));
  EXPECT_EQ(b, one_row({{255, 254, 0}, {127, 128, 55}}));
}

TEST(Rotations, ExactMappingAndRoundTrip) {
  const Bitmap src = numbered(3, 2);
  Bitmap cw = src;
  RotateClockwise(cw);
  ASSERT_EQ(cw.width(), 2);
  ASSERT_EQ(cw.height(), 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(cw.pixel(x, y), src.pixel(y, 2 - 1 - x)) << x << y;
  // The top-left of a clockwise turn is the old bottom-left.
  EXPECT_EQ(cw.pixel(0, 0), src.pixel(0, 1));

  Bitmap ccw = src;
  RotateCounterClockwise(ccw);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(ccw.pixel(x, y), src.pixel(3 - 1 - y, x)) << x << y;
  EXPECT_EQ(ccw.pixel(0, 0), src.pixel(2, 0));

  RotateCounterClockwise(cw);
  EXPECT_EQ(cw, src);

  Bitmap m = src;
  MirrorHorizontal(m);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(m.pixel(x, y), src.pixel(2 - x, y));
  MirrorHorizontal(m);
  EXPECT_EQ(m, src);
}

TEST(RollImage, CircularShiftToTheRight) {
  struct Case {
    int width;
    double angle;
    int shift;
  } cases[] = {
      {360, -90, 270}, {360, 90, 90}, {4, 90, 1}, {4, 360, 4}, {4, 0, 0},
      {4, -360, 0},    {10, 18, 0},   // 0.5 rounds to even 0
      {10, 54, 2},                    // 1.5 rounds to 2
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " px, " << c.angle << " deg");
    const Bitmap src = numbered(c.width, 2);
    Bitmap b = src;
    MessageList list;
    EXPECT_EQ(RollImage(b, c.angle, &list), c.shift);
    EXPECT_EQ(list.last(), "shift dot:" + std::to_string(c.shift));
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < c.width; ++x)
        ASSERT_EQ(b.pixel((x + c.shift) % c.width, y), src.pixel(x, y)) << x;
  }
}

TEST(RollImage, AnglesOutsideRangeAreRefused) {
  const Bitmap src = numbered(8, 2);
  for (double a : {360.5, -361.0, 720.0, double(NAN), double(INFINITY)}) {
    Bitmap b = src;
    MessageList list;
    EXPECT_THROW(RollImage(b, a, &list), CommandError) << a;
    EXPECT_EQ(b, src);
    EXPECT_TRUE(list.empty());
  }
}

TEST(GreyOfColor, RoundsHalvesToEven) {
  struct Case {
    ColorValue c;
    int grey;
  } cases[] = {
      {clWhite, 255}, {clBlack, 0}, {clRed, 76}, {clLime, 150}, {clBlue, 29},
      {0xFA0000, 28},  // blue 250: 28.5 -> 28
      {0x050046, 22},  // red 70, blue 5: 21.5 -> 22
      {0x808080, 128},
  };
  for (const auto& c : cases) EXPECT_EQ(GreyOfColor(c.c), c.grey) << std::hex << c.c;
}

TEST(ApplyMaskArray, PointMaskOnUniformPictureKeepsOnlyTheBorder) {
  const Bgr c{40, 90, 200};
  const Bitmap src = filled(6, 5, c);
  Bitmap dst;
  MessageList list;
  EXPECT_TRUE(ApplyMaskArray(src, dst, {kPointMask}, &list));
  ASSERT_EQ(dst.width(), 6);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      bool border = x == 0 || y == 0 || x == 5 || y == 4;
      EXPECT_EQ(dst.pixel(x, y), border ? c : Bgr{}) << x << "," << y;
    }
  EXPECT_EQ(list.last().rfind("dT:", 0), 0u);
}

TEST(ApplyMaskArray, EdgeMasksClampAndChain) {
  // A horizontal step: rows 0..2 dark (10), rows 3..5 bright (60).
  Bitmap step(5, 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 5; ++x) step.set_pixel(x, y, y < 3 ? Bgr{10, 10, 10} : Bgr{60, 60, 60});
  Bitmap h;
  ApplyMaskArray(step, h, {kHorizontalEdgeMask});
  // Row 2 sees 4*10 above and 4*60 below: 200; row 3 likewise; elsewhere 0.
  const uint8_t expect_rows[6] = {10, 0, 200, 200, 0, 60};
  for (int y = 0; y < 6; ++y) {
    EXPECT_EQ(h.pixel(2, y).g, expect_rows[y]) << y;
    EXPECT_EQ(h.pixel(0, y), step.pixel(0, y)) << "first pixel of a row is copied";
  }
  // Upside down the sum is -200: clamped to 0.
  Bitmap flipped(5, 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 5; ++x) flipped.set_pixel(x, y, step.pixel(x, 5 - y));
  Bitmap f;
  ApplyMaskArray(flipped, f, {kHorizontalEdgeMask});
  EXPECT_EQ(f.pixel(2, 2).g, 0);

  // Chained masks: the second works on the first one's result.
  Bitmap both, then;
  ApplyMaskArray(step, both, {kHorizontalEdgeMask, kVerticalEdgeMask});
  ApplyMaskArray(h, then, {kVerticalEdgeMask});
  EXPECT_EQ(both, then);

  // Source and target the same bitmap.
  Bitmap same = step;
  ApplyMaskArray(same, same, {kHorizontalEdgeMask, kVerticalEdgeMask});
  EXPECT_EQ(same, both);
}

TEST(ApplyMaskArray, FractionalWeightsRoundHalvesToEven) {
  TMask half{};
  half[1][1] = 0.5f;
  const uint8_t in[] = {1, 3, 5, 7, 255};
  const uint8_t out[] = {0, 2, 2, 4, 128};  // 0.5, 1.5, 2.5, 3.5, 127.5
  for (size_t i = 0; i < std::size(in); ++i) {
    Bitmap b = filled(3, 3, Bgr{in[i], in[i], in[i]});
    ApplyMaskArray(b, b, {half});
    EXPECT_EQ(b.pixel(1, 1).r, out[i]) << int(in[i]);
  }
}

TEST(ApplyMaskArray, TinyAndEmptyPictures) {
  for (auto [w, h] : {std::pair{1, 1}, {2, 2}, {1, 5}, {5, 1}, {0, 0}}) {
    const Bitmap src = numbered(w, h);
    Bitmap dst;
    ApplyMaskArray(src, dst, {kPointMask, kVerticalEdgeMask});
    EXPECT_EQ(dst, src) << w << "x" << h;
  }
  const Bitmap src = numbered(4, 4);
  Bitmap dst;
  ApplyMaskArray(src, dst, {});
  EXPECT_EQ(dst, src) << "no masks: a copy of the source";
}

// Pictures wide enough for the 16-pixel vector paths (and a scalar tail),
// checked pixel by pixel against the defining formulas.
class WidePictures : public ::testing::TestWithParam<int> {
 protected:
  Bitmap random(int w, int h) {
    std::mt19937 rng(unsigned(w * 131 + h));
    Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        b.set_pixel(x, y, Bgr{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())});
    // The extremes must appear too.
    b.set_pixel(w - 1, 0, Bgr{255, 255, 255});
    b.set_pixel(0, h - 1, Bgr{0, 0, 0});
    return b;
  }
};

TEST_P(WidePictures, GreyAndThresholdMatchTheFormulas) {
  const int w = GetParam();
  const Bitmap src = random(w, 5);
  Bitmap grey = src;
  int hi, lo;
  int64_t ms;
  GreyInPlace(grey, hi, lo, ms);
  int ehi = 0, elo = INT_MAX;
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < w; ++x) {
      const Bgr p = src.pixel(x, y);
      const int g = (306 * p.r + 601 * p.g + 117 * p.b + 512) >> 10;
      ehi = std::max(ehi, g), elo = std::min(elo, g);
      ASSERT_EQ(grey.pixel(x, y), (Bgr{uint8_t(g), uint8_t(g), uint8_t(g)})) << x << "," << y;
    }
  EXPECT_EQ(hi, ehi);
  EXPECT_EQ(lo, elo);

  for (int t : {-5, 0, 77, 128, 254, 255, 100000}) {
    Bitmap bw;
    ThresholdToBlackWhite(src, bw, t);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < w; ++x) {
        const Bgr p = src.pixel(x, y);
        const uint8_t v = (299 * p.r + 587 * p.g + 114 * p.b) / 1000 > t ? 255 : 0;
        ASSERT_EQ(bw.pixel(x, y), (Bgr{v, v, v})) << "t " << t << " at " << x << "," << y;
      }
  }
}

TEST_P(WidePictures, InvertAndMasksMatchTheFormulas) {
  const int w = GetParam(), h = 6;
  const Bitmap src = random(w, h);
  Bitmap inv = src;
  InvertImage(inv);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Bgr p = src.pixel(x, y);
      ASSERT_EQ(inv.pixel(x, y), (Bgr{uint8_t(255 - p.b), uint8_t(255 - p.g), uint8_t(255 - p.r)}));
    }

  TMask half{};
  half[1][1] = 0.5f;
  for (const TMask& m : {kPointMask, kHorizontalEdgeMask, kVerticalEdgeMask, half}) {
    Bitmap out;
    ApplyMaskArray(src, out, {m});
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) {
          auto ch = [&](int xx, int yy) { return int(src.row(yy)[3 * xx + c]); };
          int expect = ch(x, y);  // border pixels are copied
          if (x > 0 && y > 0 && x < w - 1 && y < h - 1) {
            double s = 0;  // exact: the weights are integers or one half
            for (int r = 0; r < 3; ++r)
              for (int cc = 0; cc < 3; ++cc) s += m[r][cc] * ch(x + cc - 1, y + r - 1);
            expect = int(std::nearbyint(std::clamp(s, 0.0, 255.0)));
          }
          ASSERT_EQ(int(out.row(y)[3 * x + c]), expect) << x << "," << y << " channel " << c;
        }
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, WidePictures, ::testing::Values(16, 37, 53, 64, 101));

}  // namespace
}  // namespace vorn
