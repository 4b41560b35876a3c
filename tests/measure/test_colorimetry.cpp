// Colour arithmetic against published data and an independent
// double-precision computation.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "measure/colorimetry.h"

namespace vorn {
namespace {

// The same sRGB (D65) formulas entirely in double precision.
Lab reference_lab(double r, double g, double b) {
  auto lin = [](double v) {
    double c = v / 255.0;
    c = c > 0.04045 ? std::pow((c + 0.055) / 1.055, 2.4) : c / 12.92;
    return c * 100.0;
  };
  double R = lin(r), G = lin(g), B = lin(b);
  double X = 0.4124 * R + 0.3576 * G + 0.1805 * B;
  double Y = 0.2126 * R + 0.7152 * G + 0.0722 * B;
  double Z = 0.0193 * R + 0.1192 * G + 0.9505 * B;
  auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; };
  double fx = f(X / 95.047), fy = f(Y / 100.0), fz = f(Z / 108.883);
  return {float(116 * fy - 16), float(500 * (fx - fy)), float(200 * (fy - fz))};
}

struct Rgb {
  double r, g, b;
};

// Black, white, the primaries and the published sRGB values of the 24 patches.
const Rgb kLabCases[] = {
    {0, 0, 0},       {255, 255, 255}, {255, 0, 0},     {0, 255, 0},     {0, 0, 255},
    {115, 82, 68},   {194, 150, 130}, {98, 122, 157},  {87, 108, 67},   {133, 128, 177},
    {103, 189, 170}, {214, 126, 44},  {80, 91, 166},   {193, 90, 99},   {94, 60, 108},
    {157, 188, 64},  {224, 163, 46},  {56, 61, 150},   {70, 148, 73},   {175, 54, 60},
    {231, 199, 31},  {187, 86, 149},  {8, 133, 161},   {243, 243, 242}, {200, 200, 200},
    {160, 160, 160}, {122, 122, 121}, {85, 85, 85},    {52, 52, 52},
};

TEST(RgbToLab, AgreesWithDoublePrecisionComputation) {
  for (const Rgb& c : kLabCases) {
    SCOPED_TRACE(testing::Message() << c.r << "," << c.g << "," << c.b);
    Lab got = RgbToLab(c.r, c.g, c.b), want = reference_lab(c.r, c.g, c.b);
    EXPECT_NEAR(got.L, want.L, 0.01);
    EXPECT_NEAR(got.a, want.a, 0.01);
    EXPECT_NEAR(got.b, want.b, 0.01);
  }
}

TEST(RgbToLab, BlackAndWhiteEndPoints) {
  // 116 * float(16/116) - 16 is -6e-8, not exactly 0, in single precision.
  Lab black = RgbToLab(0, 0, 0);
  EXPECT_NEAR(black.L, 0.0f, 1e-7);
  EXPECT_EQ(black.a, 0.0f);
  EXPECT_EQ(black.b, 0.0f);
  Lab white = RgbToLab(255, 255, 255);
  EXPECT_NEAR(white.L, 100.0, 1e-4);
  // The rounded matrix puts white 0.01 off the neutral axis in b*.
  EXPECT_NEAR(white.a, 0.0, 0.02);
  EXPECT_NEAR(white.b, 0.0, 0.02);
}

TEST(RgbToLab, KeepsIntermediatesInSinglePrecision) {
  // Values outside 0..255 go through the same formulas (no clamping), and the
  // float rounding of intermediates shows up as a last-digit difference from
  // the double computation for at least some inputs.
  Lab over = RgbToLab(300, 300, 300);
  EXPECT_GT(over.L, 100.0f);
  int differ = 0;
  for (int v = 1; v < 256; v += 7) {
    Lab a = RgbToLab(v, 255 - v, v / 2);
    Lab b = reference_lab(v, 255 - v, v / 2);
    if (a.L != b.L || a.a != b.a || a.b != b.b) ++differ;
  }
  EXPECT_GT(differ, 0);
}

TEST(HsvHsl, YellowExampleAndGrey) {
  Hsv hsv = RgbToHsv(255, 255, 0);
  EXPECT_DOUBLE_EQ(hsv.h * 360, 60.0);
  EXPECT_DOUBLE_EQ(hsv.s, 1.0);
  EXPECT_DOUBLE_EQ(hsv.v, 1.0);
  Hsl hsl = RgbToHsl(255, 255, 0);
  EXPECT_NEAR(hsl.h, 1.0 / 6.0, 1e-15);
  EXPECT_DOUBLE_EQ(hsl.s, 1.0);
  EXPECT_DOUBLE_EQ(hsl.l, 0.5);

  Hsv g1 = RgbToHsv(90, 90, 90);
  Hsl g2 = RgbToHsl(90, 90, 90);
  EXPECT_EQ(g1.h, 0);
  EXPECT_EQ(g1.s, 0);
  EXPECT_EQ(g2.h, 0);
  EXPECT_EQ(g2.s, 0);
  EXPECT_NEAR(g2.l, 90 / 255.0, 1e-15);
}

TEST(HsvHsl, HueSectorsAndLightnessBranches) {
  struct Case {
    double r, g, b, hue, hsv_s, hsl_s;
  } cases[] = {
      {255, 0, 0, 0.0, 1, 1},            // red maximum
      {0, 255, 0, 1.0 / 3, 1, 1},        // green maximum
      {0, 0, 255, 2.0 / 3, 1, 1},        // blue maximum
      {255, 0, 255, 5.0 / 6, 1, 1},      // red = blue: red sector, negative -> +1
      {200, 100, 100, 0.0, 0.5, 10.0 / 21},  // L > 0.5 branch: d / (2 - max - min)
      {100, 50, 50, 0.0, 0.5, 1.0 / 3},    // L < 0.5 branch: d / (max + min)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.r << "," << c.g << "," << c.b);
    Hsv v = RgbToHsv(c.r, c.g, c.b);
    Hsl l = RgbToHsl(c.r, c.g, c.b);
    EXPECT_NEAR(v.h, c.hue, 1e-12);
    EXPECT_NEAR(l.h, c.hue, 1e-12);
    EXPECT_NEAR(v.s, c.hsv_s, 1e-12);
    EXPECT_NEAR(l.s, c.hsl_s, 1e-12);
  }
}

// Sharma, Wu and Dalal (2005), Table 1: L1 a1 b1 L2 a2 b2 dE2000.
const double kSharma[34][7] = {
    {50.0000, 2.6772, -79.7751, 50.0000, 0.0000, -82.7485, 2.0425},
    {50.0000, 3.1571, -77.2803, 50.0000, 0.0000, -82.7485, 2.8615},
    {50.0000, 2.8361, -74.0200, 50.0000, 0.0000, -82.7485, 3.4412},
    {50.0000, -1.3802, -84.2814, 50.0000, 0.0000, -82.7485, 1.0000},
    {50.0000, -1.1848, -84.8006, 50.0000, 0.0000, -82.7485, 1.0000},
    {50.0000, -0.9009, -85.5211, 50.0000, 0.0000, -82.7485, 1.0000},
    {50.0000, 0.0000, 0.0000, 50.0000, -1.0000, 2.0000, 2.3669},
    {50.0000, -1.0000, 2.0000, 50.0000, 0.0000, 0.0000, 2.3669},
    {50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0009, 7.1792},
    {50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0010, 7.1792},
    {50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0011, 7.2195},
    {50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0012, 7.2195},
    {50.0000, -0.0010, 2.4900, 50.0000, 0.0009, -2.4900, 4.8045},
    {50.0000, -0.0010, 2.4900, 50.0000, 0.0010, -2.4900, 4.8045},
    {50.0000, -0.0010, 2.4900, 50.0000, 0.0011, -2.4900, 4.7461},
    {50.0000, 2.5000, 0.0000, 50.0000, 0.0000, -2.5000, 4.3065},
    {50.0000, 2.5000, 0.0000, 73.0000, 25.0000, -18.0000, 27.1492},
    {50.0000, 2.5000, 0.0000, 61.0000, -5.0000, 29.0000, 22.8977},
    {50.0000, 2.5000, 0.0000, 56.0000, -27.0000, -3.0000, 31.9030},
    {50.0000, 2.5000, 0.0000, 58.0000, 24.0000, 15.0000, 19.4535},
    {50.0000, 2.5000, 0.0000, 50.0000, 3.1736, 0.5854, 1.0000},
    {50.0000, 2.5000, 0.0000, 50.0000, 3.2972, 0.0000, 1.0000},
    {50.0000, 2.5000, 0.0000, 50.0000, 1.8634, 0.5757, 1.0000},
    {50.0000, 2.5000, 0.0000, 50.0000, 3.2592, 0.3350, 1.0000},
    {60.2574, -34.0099, 36.2677, 60.4626, -34.1751, 39.4387, 1.2644},
    {63.0109, -31.0961, -5.8663, 62.8187, -29.7946, -4.0864, 1.2630},
    {61.2901, 3.7196, -5.3901, 61.4292, 2.2480, -4.9620, 1.8731},
    {35.0831, -44.1164, 3.7933, 35.0232, -40.0716, 1.5901, 1.8645},
    {22.7233, 20.0904, -46.6940, 23.0331, 14.9730, -42.5619, 2.0373},
    {36.4612, 47.8580, 18.3852, 36.2715, 50.5065, 21.2231, 1.4146},
    {90.8027, -2.0831, 1.4410, 91.1528, -1.6435, 0.0447, 1.4441},
    {90.9257, -0.5406, -0.9208, 88.6381, -0.8985, -0.7239, 1.5381},
    {6.7747, -0.2908, -2.4247, 5.8714, -0.0985, -2.2286, 0.6377},
    {2.0776, 0.0795, -1.1350, 0.9033, -0.0636, -0.5514, 0.9082},
};

TEST(DeltaE2000, PublishedTestDataBothDirections) {
  for (int i = 0; i < 34; ++i) {
    SCOPED_TRACE(testing::Message() << "pair " << i + 1);
    const double* p = kSharma[i];
    Lab c1{float(p[0]), float(p[1]), float(p[2])}, c2{float(p[3]), float(p[4]), float(p[5])};
    EXPECT_NEAR(DeltaE2000(c1, c2), p[6], 0.5e-4);
    EXPECT_NEAR(DeltaE2000(c2, c1), p[6], 0.5e-4);
  }
}

TEST(DeltaE2000, ChromaPartDropsOnlyTheLightnessTerm) {
  // Pairs with equal L: dC2000 == dE2000; pairs differing only in L: dC2000 == 0.
  for (int i = 0; i < 24; ++i) {
    const double* p = kSharma[i];
    Lab c1{float(p[0]), float(p[1]), float(p[2])}, c2{float(p[3]), float(p[4]), float(p[5])};
    if (p[0] == p[3]) {
      EXPECT_FLOAT_EQ(DeltaC2000(c1, c2), DeltaE2000(c1, c2)) << i + 1;
    }
  }
  Lab a{40, 10, -20}, b{70, 10, -20};
  EXPECT_EQ(DeltaC2000(a, b), 0.0f);
  EXPECT_GT(DeltaE2000(a, b), 10.0f);
  // Pair 17 with L2 set to L1 gives the chroma-hue part of the full pair.
  Lab p1{50, 2.5f, 0}, p2{73, 25, -18}, p2flat{50, 25, -18};
  EXPECT_FLOAT_EQ(DeltaC2000(p1, p2flat), DeltaE2000(p1, p2flat));
  EXPECT_LT(DeltaC2000(p1, p2), DeltaE2000(p1, p2));
}

TEST(ColourDifferences, EqualColoursAreZeroAndHueWrapsAroundZero) {
  Lab c{55.5f, -12.25f, 33.0f};
  EXPECT_EQ(DeltaE1994(c, c), 0.0f);
  EXPECT_EQ(DeltaE2000(c, c), 0.0f);
  EXPECT_EQ(DeltaC2000(c, c), 0.0f);
  // Hues at 2 and 358 degrees: the mean hue is 0, not 180 (T differs by a
  // third between the two, so a wrong mean shows in the result).
  const double r = 30, th = 2 * std::numbers::pi / 180;
  Lab h1{50, float(r * std::cos(th)), float(r * std::sin(th))};
  Lab h2{50, float(r * std::cos(th)), float(-r * std::sin(th))};
  double c7 = std::pow(r, 7), G = 0.5 * (1 - std::sqrt(c7 / (c7 + 6103515625.0)));
  double ap = (1 + G) * double(h1.a), cp = std::hypot(ap, double(h1.b));
  double hp = std::atan2(double(h1.b), ap);
  double T0 = 1 - 0.17 * std::cos(-30 * th / 2) + 0.24 + 0.32 * std::cos(6 * th / 2) - 0.2 * std::cos(-63 * th / 2);
  double want = 2 * cp * std::sin(hp) / (1 + 0.015 * cp * T0);
  EXPECT_NEAR(DeltaE2000(h1, h2), want, 1e-3);
  EXPECT_NEAR(DeltaE2000(h2, h1), want, 1e-3);
}

TEST(DeltaE1994, AsymmetricWeightsAndOneHueRay) {
  Lab ref{50, 20, 10}, sample{55, 40, 30};
  float fwd = DeltaE1994(ref, sample), back = DeltaE1994(sample, ref);
  EXPECT_NE(fwd, back);
  // Hand computation with the reference chroma in both weights.
  double c1 = std::hypot(20.0, 10.0), c2 = std::hypot(40.0, 30.0);
  double dC = c2 - c1, dH2 = 20.0 * 20 + 20.0 * 20 - dC * dC;
  double want = std::sqrt(25 + std::pow(dC / (1 + 0.045 * c1), 2) + dH2 / std::pow(1 + 0.015 * c1, 2));
  EXPECT_NEAR(fwd, want, 1e-4);
  // Colours on one hue ray: the hue term vanishes instead of becoming NaN.
  for (float k = 1.1f; k < 3.0f; k += 0.1f) {
    Lab a{50, 0.3f, 0.7f}, b{50, 0.3f * k, 0.7f * k};
    float d = DeltaE1994(a, b);
    EXPECT_TRUE(std::isfinite(d)) << k;
  }
}

}  // namespace
}  // namespace vorn
