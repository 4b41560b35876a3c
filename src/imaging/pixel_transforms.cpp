#include "imaging/pixel_transforms.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <string>

#include "base/errors.h"
#include "base/message_list.h"
#include "base/number_text.h"

namespace vorn {

namespace {
using Clock = std::chrono::steady_clock;
int64_t ms_since(Clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}
}  // namespace

Bitmap& GreyInPlace(Bitmap& bitmap, int& brightest, int& darkest, int64_t& elapsed_ms) {
  auto t0 = Clock::now();
  int hi = 0, lo = INT_MAX;
  const int w = bitmap.width();
  for (int y = 0; y < bitmap.height(); ++y) {
    uint8_t* p = bitmap.row(y);
    int rhi = 0, rlo = 255;
    for (int x = 0; x < w; ++x, p += 3) {
      int g = (306 * p[2] + 601 * p[1] + 117 * p[0] + 512) >> 10;
      p[0] = p[1] = p[2] = uint8_t(g);
      rhi = std::max(rhi, g);
      rlo = std::min(rlo, g);
    }
    if (w > 0) hi = std::max(hi, rhi), lo = std::min(lo, rlo);
  }
  brightest = hi;
  darkest = lo;
  elapsed_ms = ms_since(t0);
  return bitmap;
}

bool ThresholdToBlackWhite(const Bitmap& source, Bitmap& target, int threshold,
                           MessageList* list) {
  if (&source != &target &&
      (target.width() != source.width() || target.height() != source.height()))
    target.resize(source.width(), source.height());
  // (299 R + 587 G + 114 B) div 1000 > t  <=>  299 R + 587 G + 114 B >= 1000 (t + 1)
  const long long limit = 1000LL * (static_cast<long long>(threshold) + 1);
  const int w = source.width();
  for (int y = 0; y < source.height(); ++y) {
    const uint8_t* s = source.row(y);
    uint8_t* d = target.row(y);
    for (int x = 0; x < w; ++x, s += 3, d += 3) {
      int sum = 299 * s[2] + 587 * s[1] + 114 * s[0];
      uint8_t v = sum >= limit ? 255 : 0;
      d[0] = d[1] = d[2] = v;
    }
  }
  return true;
}

int GammaImage(Bitmap& image, double gamma, MessageList* list) {
  if (!std::isfinite(gamma) || gamma <= 0)
    throw CommandError("Gamma must be a positive number, not " + format_number(gamma));
  auto t0 = Clock::now();
  uint8_t lut[256];
  for (int v = 0; v < 256; ++v) {
    double r = rnd(256.0 * std::pow(v / 256.0, 1.0 / gamma));
    lut[v] = uint8_t(std::clamp(r, 0.0, 255.0));  // 255 -> 256 for gamma > 2.002
  }
  const size_t n = size_t(image.width()) * 3;
  for (int y = 0; y < image.height(); ++y) {
    uint8_t* p = image.row(y);
    for (size_t i = 0; i < n; ++i) p[i] = lut[p[i]];
  }
  return int(ms_since(t0) / 100);
}

bool InvertImage(Bitmap& image) {
  const size_t n = size_t(image.width()) * 3;
  for (int y = 0; y < image.height(); ++y) {
    uint8_t* p = image.row(y);
    for (size_t i = 0; i < n; ++i) p[i] = uint8_t(255 - p[i]);
  }
  return true;
}

void RotateClockwise(Bitmap& bitmap) {
  const int ow = bitmap.width(), oh = bitmap.height();
  Bitmap t(oh, ow);
  for (int y = 0; y < ow; ++y) {
    uint8_t* d = t.row(y);
    for (int x = 0; x < oh; ++x, d += 3) {
      const uint8_t* s = bitmap.row(oh - 1 - x) + 3 * size_t(y);
      d[0] = s[0], d[1] = s[1], d[2] = s[2];
    }
  }
  bitmap = std::move(t);
}

void RotateCounterClockwise(Bitmap& bitmap) {
  const int ow = bitmap.width(), oh = bitmap.height();
  Bitmap t(oh, ow);
  for (int y = 0; y < ow; ++y) {
    uint8_t* d = t.row(y);
    for (int x = 0; x < oh; ++x, d += 3) {
      const uint8_t* s = bitmap.row(x) + 3 * size_t(ow - 1 - y);
      d[0] = s[0], d[1] = s[1], d[2] = s[2];
    }
  }
  bitmap = std::move(t);
}

void MirrorHorizontal(Bitmap& bitmap) {
  const int w = bitmap.width();
  Bitmap t(w, bitmap.height());
  for (int y = 0; y < bitmap.height(); ++y) {
    const uint8_t* s = bitmap.row(y);
    uint8_t* d = t.row(y);
    for (int x = 0; x < w; ++x) {
      const uint8_t* q = s + 3 * size_t(w - 1 - x);
      d[3 * x] = q[0], d[3 * x + 1] = q[1], d[3 * x + 2] = q[2];
    }
  }
  bitmap = std::move(t);
}

int RollImage(Bitmap& image, double angle, MessageList* list) {
  if (!std::isfinite(angle) || angle < -360 || angle > 360)
    throw CommandError("Roll angle " + format_number(angle) +
                       " is outside -360..360 degrees");
  if (angle < 0) angle += 360;
  const int w = image.width();
  const int s = int(std::clamp(rnd(w / 360.0 * angle), 0.0, double(w)));
  if (s > 0 && s < w) {
    const size_t n = size_t(w) * 3;
    for (int y = 0; y < image.height(); ++y) {
      uint8_t* p = image.row(y);
      std::rotate(p, p + n - 3 * size_t(s), p + n);
    }
  }
  if (list) list->add("shift dot:" + std::to_string(s));
  return s;
}

int GreyOfColor(ColorValue color) {
  // Exact decimal arithmetic: n / 1000 rounded, halves to even.
  const int r = int(color & 0xFF), g = int((color >> 8) & 0xFF), b = int((color >> 16) & 0xFF);
  const int n = 299 * r + 587 * g + 114 * b;
  int q = n / 1000, rem = n % 1000;
  if (rem > 500 || (rem == 500 && (q & 1))) ++q;
  return q;
}

namespace {

// One mask from `in` into `out` (same size, different bitmaps).
void apply_mask(const Bitmap& in, Bitmap& out, const TMask& m) {
  const int w = in.width(), h = in.height();
  const size_t n = size_t(w) * 3;
  if (h == 0 || w == 0) return;
  std::copy_n(in.row(0), n, out.row(0));
  std::copy_n(in.row(h - 1), n, out.row(h - 1));
  const float m00 = m[0][0], m01 = m[0][1], m02 = m[0][2];
  const float m10 = m[1][0], m11 = m[1][1], m12 = m[1][2];
  const float m20 = m[2][0], m21 = m[2][1], m22 = m[2][2];
  constexpr float kMagic = 8388608.0f;  // 2^23: adding it rounds halves to even
  for (int y = 1; y < h - 1; ++y) {
    const uint8_t* a = in.row(y - 1);
    const uint8_t* b = in.row(y);
    const uint8_t* c = in.row(y + 1);
    uint8_t* d = out.row(y);
    std::copy_n(b, 3, d);
    std::copy_n(b + n - 3, 3, d + n - 3);
    for (size_t i = 3; i + 3 < n; ++i) {
      float s = m00 * a[i - 3] + m01 * a[i] + m02 * a[i + 3] + m10 * b[i - 3] + m11 * b[i] +
                m12 * b[i + 3] + m20 * c[i - 3] + m21 * c[i] + m22 * c[i + 3];
      s = s > 0.0f ? s : 0.0f;  // NaN becomes 0
      s = s < 255.0f ? s : 255.0f;
      s = (s + kMagic) - kMagic;
      d[i] = uint8_t(int(s));
    }
  }
}

}  // namespace

bool ApplyMaskArray(const Bitmap& source, Bitmap& target, const TMyArray& masks,
                    MessageList* list) {
  auto t0 = Clock::now();
  const int w = source.width(), h = source.height();
  if (masks.empty()) {
    if (&source != &target) target = source;
  } else {
    // W: the source itself unless the target is the source.
    Bitmap w_copy, scratch;
    const Bitmap* in = &source;
    if (&source == &target) {
      w_copy = source;
      in = &w_copy;
    }
    for (size_t k = 0; k < masks.size(); ++k) {
      const bool last = k + 1 == masks.size();
      Bitmap* out = last ? &target : &scratch;
      if (out->width() != w || out->height() != h) {
        out->clear();
        out->resize(w, h);
      }
      apply_mask(*in, *out, masks[k]);
      if (!last) {
        std::swap(w_copy, scratch);
        in = &w_copy;
      }
    }
  }
  if (list) list->add("dT:" + std::to_string(ms_since(t0)));
  return true;
}

}  // namespace vorn
