#include "measure/colorimetry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vorn {

namespace {

// sRGB channel (0..255) to linear light on the 0..100 scale, each step kept
// in single precision.
float linear_channel(double value) {
  float c = float(value / 255.0);
  if (c > 0.04045)
    c = float(std::pow((double(c) + 0.055) / 1.055, 2.4));
  else
    c = float(double(c) / 12.92);
  return float(double(c) * 100.0);
}

float lab_f(float t) {
  if (t > 0.008856) return float(std::pow(double(t), 1.0 / 3.0));
  return float(7.787 * double(t) + 16.0 / 116.0);
}

// Hue sector shared by HSV and HSL (fraction of a turn).
double hue_fraction(double r, double g, double b, double mx, double d) {
  double sector;
  if (r == mx)
    sector = (g - b) / d;
  else if (g == mx)
    sector = (b - r) / d + 2.0;
  else
    sector = (r - g) / d + 4.0;
  double h = sector / 6.0;
  if (h < 0) h += 1.0;
  if (h > 1) h -= 1.0;
  return h;
}

constexpr double kDeg = std::numbers::pi / 180.0;
// 25^7 as the single-precision constant it was evaluated in.
const double k25pow7 = double(float(6103515625.0));

struct De2000Terms {
  double dl, dc, dh;  // dL'/SL, dC'/SC, dH'/SH
  double rt;
};

De2000Terms de2000_terms(const Lab& c1, const Lab& c2) {
  const double L1 = c1.L, a1 = c1.a, b1 = c1.b;
  const double L2 = c2.L, a2 = c2.a, b2 = c2.b;
  const double cs1 = std::sqrt(a1 * a1 + b1 * b1);
  const double cs2 = std::sqrt(a2 * a2 + b2 * b2);
  const double cbar = (cs1 + cs2) / 2.0;
  const double cbar7 = std::pow(cbar, 7.0);
  const double G = 0.5 * (1.0 - std::sqrt(cbar7 / (cbar7 + k25pow7)));
  const double ap1 = (1.0 + G) * a1, ap2 = (1.0 + G) * a2;
  const double cp1 = std::sqrt(ap1 * ap1 + b1 * b1);
  const double cp2 = std::sqrt(ap2 * ap2 + b2 * b2);
  auto hue = [](double ap, double b) {
    if (ap == 0 && b == 0) return 0.0;
    double h = std::atan2(b, ap) / kDeg;
    if (h < 0) h += 360.0;
    if (h >= 360.0) h -= 360.0;
    return h;
  };
  const double hp1 = hue(ap1, b1), hp2 = hue(ap2, b2);

  const double dLp = L1 - L2;
  const double dCp = cp1 - cp2;
  const double cprod = cp1 * cp2;
  double dhp = 0;
  if (cprod != 0) {
    dhp = hp1 - hp2;
    if (dhp > 180.0)
      dhp -= 360.0;
    else if (dhp < -180.0)
      dhp += 360.0;
  }
  const double dHp = 2.0 * std::sqrt(cprod) * std::sin(dhp / 2.0 * kDeg);

  const double lbar = (L1 + L2) / 2.0;
  const double cbarp = (cp1 + cp2) / 2.0;
  double hbar;
  if (cprod == 0)
    hbar = hp1 + hp2;
  else if (std::fabs(hp1 - hp2) <= 180.0)
    hbar = (hp1 + hp2) / 2.0;
  else if (hp1 + hp2 < 360.0)
    hbar = (hp1 + hp2 + 360.0) / 2.0;
  else
    hbar = (hp1 + hp2 - 360.0) / 2.0;

  const double T = 1.0 - 0.17 * std::cos((hbar - 30.0) * kDeg) + 0.24 * std::cos(2.0 * hbar * kDeg) +
                   0.32 * std::cos((3.0 * hbar + 6.0) * kDeg) - 0.20 * std::cos((4.0 * hbar - 63.0) * kDeg);
  const double q = (hbar - 275.0) / 25.0;
  const double dtheta = 30.0 * std::exp(-q * q);
  const double cbarp7 = std::pow(cbarp, 7.0);
  const double RC = 2.0 * std::sqrt(cbarp7 / (cbarp7 + k25pow7));
  const double RT = -std::sin(2.0 * dtheta * kDeg) * RC;
  const double l50 = (lbar - 50.0) * (lbar - 50.0);
  const double SL = 1.0 + 0.015 * l50 / std::sqrt(20.0 + l50);
  const double SC = 1.0 + 0.045 * cbarp;
  const double SH = 1.0 + 0.015 * cbarp * T;
  return {dLp / SL, dCp / SC, dHp / SH, RT};
}

}  // namespace

Lab RgbToLab(double r, double g, double b) {
  const float R = linear_channel(r), G = linear_channel(g), B = linear_channel(b);
  const float X = float(0.4124 * R + 0.3576 * G + 0.1805 * B);
  const float Y = float(0.2126 * R + 0.7152 * G + 0.0722 * B);
  const float Z = float(0.0193 * R + 0.1192 * G + 0.9505 * B);
  const float x = float(X / 95.047), y = float(Y / 100.0), z = float(Z / 108.883);
  const float fx = lab_f(x), fy = lab_f(y), fz = lab_f(z);
  return {float(116.0 * fy - 16.0), float(500.0 * (double(fx) - fy)), float(200.0 * (double(fy) - fz))};
}

Hsv RgbToHsv(double r, double g, double b) {
  r /= 255.0, g /= 255.0, b /= 255.0;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  const double d = mx - mn;
  Hsv out;
  out.v = mx;
  if (d == 0) return out;
  out.s = d / mx;
  out.h = hue_fraction(r, g, b, mx, d);
  return out;
}

Hsl RgbToHsl(double r, double g, double b) {
  r /= 255.0, g /= 255.0, b /= 255.0;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  Hsl out;
  out.l = (mx + mn) / 2.0;
  if (mx == mn) return out;
  const double d = mx - mn;
  out.s = out.l < 0.5 ? d / (mx + mn) : d / (2.0 - mx - mn);
  out.h = hue_fraction(r, g, b, mx, d);
  return out;
}

float DeltaE1994(const Lab& ref, const Lab& s) {
  const double dL = double(s.L) - ref.L, da = double(s.a) - ref.a, db = double(s.b) - ref.b;
  const double c1 = std::sqrt(double(ref.a) * ref.a + double(ref.b) * ref.b);
  const double c2 = std::sqrt(double(s.a) * s.a + double(s.b) * s.b);
  const double dC = c2 - c1;
  // Colours on one hue ray give da^2 + db^2 == dC^2 up to rounding; a tiny
  // negative remainder there means "no hue difference".
  const double dH = std::sqrt(std::max(0.0, da * da + db * db - dC * dC));
  const double SC = 1.0 + 0.045 * c1, SH = 1.0 + 0.015 * c1;
  const double tc = dC / SC, th = dH / SH;
  return float(std::sqrt(dL * dL + tc * tc + th * th));
}

float DeltaE2000(const Lab& c1, const Lab& c2) {
  const De2000Terms t = de2000_terms(c1, c2);
  return float(std::sqrt(t.dl * t.dl + t.dc * t.dc + t.dh * t.dh + t.rt * t.dc * t.dh));
}

float DeltaC2000(const Lab& c1, const Lab& c2) {
  const De2000Terms t = de2000_terms(c1, c2);
  return float(std::sqrt(std::max(0.0, t.dc * t.dc + t.dh * t.dh + t.rt * t.dc * t.dh)));
}

}  // namespace vorn
