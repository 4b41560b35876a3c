#pragma once
// Colour arithmetic: 8-bit-scale RGB to CIE L*a*b* (sRGB, D65), HSV and HSL,
// and the colour differences dE94, dE2000 and the chroma-hue part of dE2000.
// Pure functions without state; inputs are not clamped.
namespace vorn {

// L*, a*, b* in single precision (every producer and consumer keeps it so).
struct Lab {
  float L = 0, a = 0, b = 0;
  friend bool operator==(const Lab&, const Lab&) = default;
};

// Hue as a fraction of a full turn (0..1); the other two on the 0..1 scale.
struct Hsv {
  double h = 0, s = 0, v = 0;
};
struct Hsl {
  double h = 0, s = 0, l = 0;
};

// RGB on the 0..255 scale to L*a*b*. Each intermediate (channel / 255, the
// linearised channel, X, Y, Z, the white-point ratios, f(t)) is rounded to
// single precision before the next step; products and sums are formed in
// double precision.
Lab RgbToLab(double r, double g, double b);

// Hue ties go to red first, then green.
Hsv RgbToHsv(double r, double g, double b);
Hsl RgbToHsl(double r, double g, double b);

// CIE94 (kL = kC = kH = 1, K1 = 0.045, K2 = 0.015) with the chroma of the
// reference colour in both weights, hence not symmetric. A squared hue
// difference that rounding drives slightly below zero counts as 0.
float DeltaE1994(const Lab& reference, const Lab& sample);

// CIEDE2000 with kL = kC = kH = 1; 25^7 taken in single precision
// (6103515648), result rounded to single precision.
float DeltaE2000(const Lab& c1, const Lab& c2);

// The same without the lightness term.
float DeltaC2000(const Lab& c1, const Lab& c2);

}  // namespace vorn
