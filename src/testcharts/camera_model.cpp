#include "testcharts/camera_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "acquire/image_files.h"
#include "testcharts/random.h"

namespace vorn::testcharts {

namespace {

constexpr double kDeg = std::numbers::pi / 180;

void mul3(const double* a, const double* b, double* out) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
}

bool invert3(const double* m, double* out) {
  const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
  const double A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
  const double det = a * A + b * B + c * C;
  if (std::abs(det) < 1e-300) return false;
  const double r[9] = {A, -(b * i - c * h), b * f - c * e, B, a * i - c * g, -(a * f - c * d), C, -(a * h - b * g),
                       a * e - b * d};
  for (int k = 0; k < 9; ++k) out[k] = r[k] / det;
  return true;
}

PointD apply(const double* H, double x, double y) {
  const double w = H[6] * x + H[7] * y + H[8];
  return {(H[0] * x + H[1] * y + H[2]) / w, (H[3] * x + H[4] * y + H[5]) / w};
}

// A float plane of one colour channel.
struct Plane {
  int w = 0, h = 0;
  std::vector<float> v;
  Plane(int w_, int h_, float fill = 0) : w(w_), h(h_), v(size_t(w_) * size_t(h_), fill) {}
  float& at(int x, int y) { return v[size_t(y) * size_t(w) + size_t(x)]; }
  float at(int x, int y) const { return v[size_t(y) * size_t(w) + size_t(x)]; }
};

// Uniform disc of radius r (pixels) with fractional ends on each row, by
// running sums along the rows; the picture's border pixels repeat outwards.
void disc_blur(Plane& p, double r) {
  if (r < 0.5) return;
  const int R = int(std::floor(r));
  std::vector<int> full(size_t(2 * R + 1));
  std::vector<double> frac(size_t(2 * R + 1));
  double total = 0;
  for (int dy = -R; dy <= R; ++dy) {
    // Row dy covers x in [-half, half]: pixels |dx| <= n fully, the next
    // ones by f each; a row shorter than a pixel covers the centre by 2 half.
    const double half = std::sqrt(std::max(0.0, r * r - double(dy) * dy));
    const int n = half >= 0.5 ? int(std::floor(half - 0.5)) : -1;
    const double f = n >= 0 ? half - 0.5 - n : half;
    full[size_t(dy + R)] = n;
    frac[size_t(dy + R)] = f;
    total += (n >= 0 ? 2 * n + 1 : 0) + 2 * f;
  }
  const int pad = R + 2;
  const int W = p.w, H = p.h;
  // Prefix sums of each row, extended by `pad` repeated pixels each side.
  const int E = W + 2 * pad;
  std::vector<double> pre(size_t(H) * size_t(E + 1));
  std::vector<float> ext(size_t(H) * size_t(E));
  for (int y = 0; y < H; ++y) {
    double* P = &pre[size_t(y) * size_t(E + 1)];
    float* X = &ext[size_t(y) * size_t(E)];
    P[0] = 0;
    for (int i = 0; i < E; ++i) {
      X[i] = p.at(std::clamp(i - pad, 0, W - 1), y);
      P[i + 1] = P[i] + X[i];
    }
  }
  std::vector<float> out(p.v.size());
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      double s = 0;
      const int c = x + pad;
      for (int dy = -R; dy <= R; ++dy) {
        const int yy = std::clamp(y + dy, 0, H - 1);
        const double* P = &pre[size_t(yy) * size_t(E + 1)];
        const float* X = &ext[size_t(yy) * size_t(E)];
        const int n = full[size_t(dy + R)];
        const double f = frac[size_t(dy + R)];
        if (n >= 0)
          s += P[c + n + 1] - P[c - n] + f * (X[c - n - 1] + X[c + n + 1]);
        else
          s += 2 * f * X[c];
      }
      out[size_t(y) * size_t(W) + size_t(x)] = float(s / total);
    }
  p.v.swap(out);
}

double srgb_encode(double v) {
  v = std::clamp(v, 0.0, 1.0);
  return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

// Colour of the Bayer sample at (x, y): 0 R, 1 G, 2 B (RGGB from the top left).
int bayer_colour(int x, int y) { return (y & 1) == 0 ? ((x & 1) == 0 ? 0 : 1) : ((x & 1) == 0 ? 1 : 2); }

// Bilinear demosaic of an RGGB mosaic. Indices mirror at the borders
// (-1 -> 1), which keeps each sample's colour.
void demosaic(const Plane& raw, Plane* out[3]) {
  const int W = raw.w, H = raw.h;
  auto m = [](int i, int n) { return i < 0 ? -i : (i >= n ? 2 * n - 2 - i : i); };
  auto at = [&](int x, int y) { return raw.at(m(x, W), m(y, H)); };
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const int c = bayer_colour(x, y);
      const float self = raw.at(x, y);
      const float cross4 = (at(x - 1, y) + at(x + 1, y) + at(x, y - 1) + at(x, y + 1)) / 4;
      const float diag4 = (at(x - 1, y - 1) + at(x + 1, y - 1) + at(x - 1, y + 1) + at(x + 1, y + 1)) / 4;
      const float horiz = (at(x - 1, y) + at(x + 1, y)) / 2, vert = (at(x, y - 1) + at(x, y + 1)) / 2;
      float r, g, b;
      if (c == 0) {
        r = self, g = cross4, b = diag4;
      } else if (c == 2) {
        b = self, g = cross4, r = diag4;
      } else if ((y & 1) == 0) {  // green in a red row
        g = self, r = horiz, b = vert;
      } else {  // green in a blue row
        g = self, b = horiz, r = vert;
      }
      out[0]->at(x, y) = r, out[1]->at(x, y) = g, out[2]->at(x, y) = b;
    }
}

}  // namespace

void check_camera_settings(const CameraSettings& s) {
  auto bad = [](const std::string& what) { throw std::invalid_argument("camera model: " + what); };
  if (!std::isfinite(s.k1) || std::abs(s.k1) > 0.5) bad("k1 must lie within -0.5..0.5");
  if (!std::isfinite(s.rotation_deg) || std::abs(s.rotation_deg) > 45) bad("rotation must lie within -45..45 degrees");
  if (!std::isfinite(s.yaw_deg) || std::abs(s.yaw_deg) > 30) bad("yaw must lie within -30..30 degrees");
  if (!std::isfinite(s.pitch_deg) || std::abs(s.pitch_deg) > 30) bad("pitch must lie within -30..30 degrees");
  if (!(s.fov_deg >= 10 && s.fov_deg <= 150)) bad("the field of view must lie within 10..150 degrees");
  if (!(s.vignetting > 0 && s.vignetting <= 1)) bad("vignetting must lie in (0, 1]");
  if (!(s.gradient >= 0 && s.gradient < 1)) bad("the gradient must lie in [0, 1)");
  if (!std::isfinite(s.gradient_angle_deg)) bad("the gradient's direction must be a number");
  if (!(s.defocus >= 0 && s.defocus <= 50)) bad("defocus must lie within 0..50 pixels");
  if (!(s.noise >= 0 && s.noise <= 100)) bad("noise must lie within 0..100 DN");
  if (s.jpeg_quality < 0 || s.jpeg_quality > 100) bad("JPEG quality must lie within 1..100 (0: none)");
}

CameraGeometry::CameraGeometry(const CameraSettings& s, int width, int height) {
  cx_ = width / 2.0, cy_ = height / 2.0;
  R_ = std::hypot(cx_, cy_);
  k1_ = s.k1;
  cos_ = std::cos(s.rotation_deg * kDeg), sin_ = std::sin(s.rotation_deg * kDeg);
  // Pinhole of focal length f looking at the chart plane at distance f: the
  // untilted plane maps onto the picture one to one. The plane turned by yaw
  // about its vertical axis, then by pitch about the horizontal one.
  const double f = R_ / std::tan(s.fov_deg * kDeg / 2);
  const double cyaw = std::cos(s.yaw_deg * kDeg), syaw = std::sin(s.yaw_deg * kDeg);
  const double cp = std::cos(s.pitch_deg * kDeg), sp = std::sin(s.pitch_deg * kDeg);
  // Rotation Rx(pitch) * Ry(yaw); y points down, so "top away" is a turn
  // that moves the plane's upper part (negative y) to larger z.
  const double Ry[9] = {cyaw, 0, syaw, 0, 1, 0, -syaw, 0, cyaw};
  const double Rx[9] = {1, 0, 0, 0, cp, sp, 0, -sp, cp};
  double Rm[9];
  mul3(Rx, Ry, Rm);
  // Picture point of plane point (X, Y): f * (R (X, Y, 0) + (0, 0, f)) / z.
  const double H[9] = {f * Rm[0], f * Rm[1], 0, f * Rm[3], f * Rm[4], 0, Rm[6], Rm[7], f};
  std::copy(std::begin(H), std::end(H), H_);
  if (!invert3(H_, Hi_)) throw std::invalid_argument("camera model: degenerate tilt");
  identity_ = s.k1 == 0 && s.rotation_deg == 0 && s.yaw_deg == 0 && s.pitch_deg == 0;
}

PointD CameraGeometry::to_picture(PointD c) const {
  if (identity_) return c;
  const PointD h = apply(H_, c.x - cx_, c.y - cy_);
  const double x = h.x * cos_ + h.y * sin_, y = -h.x * sin_ + h.y * cos_;  // counter-clockwise on the screen
  const double r2 = (x * x + y * y) / (R_ * R_);
  const double k = 1 + k1_ * r2;
  return {cx_ + x * k, cy_ + y * k};
}

PointD CameraGeometry::to_chart(PointD p) const {
  if (identity_) return p;
  const double xd = p.x - cx_, yd = p.y - cy_;
  const double rd = std::hypot(xd, yd) / R_;
  double ru = rd;
  if (k1_ != 0 && rd > 0) {
    // Newton on ru (1 + k1 ru^2) = rd.
    for (int i = 0; i < 12; ++i) {
      const double g = ru * (1 + k1_ * ru * ru) - rd, dg = 1 + 3 * k1_ * ru * ru;
      if (dg <= 0 || std::abs(g) < 1e-13) break;
      ru -= g / dg;
    }
  }
  const double s = rd > 0 ? ru / rd : 1;
  const double x = xd * s, y = yd * s;
  const double hx = x * cos_ - y * sin_, hy = x * sin_ + y * cos_;
  const PointD c = apply(Hi_, hx, hy);
  return {c.x + cx_, c.y + cy_};
}

CameraTruth camera_truth(const IsoChartTruth& t, const CameraSettings& s, int width, int height) {
  const CameraGeometry g(s, width, height);
  CameraTruth out;
  out.centre = g.to_picture(t.centre);
  for (size_t i = 0; i < 4; ++i) out.crosses[i] = g.to_picture(t.crosses[i]);
  for (size_t i = 0; i < 15; ++i) {
    out.squares[i] = g.to_picture(t.squares[i]);
    const auto& c = t.square_corners[i];
    for (size_t k = 0; k < 4; ++k) out.square_corners[i][k] = g.to_picture(c[k]);
    const std::array<std::pair<size_t, size_t>, 4> ends = {{{0, 1}, {3, 2}, {0, 3}, {1, 2}}};
    for (size_t side = 0; side < 4; ++side) {
      const PointD a = c[ends[side].first], b = c[ends[side].second];
      for (int k = 0; k < kSidePoints; ++k) {
        const double f = double(k) / (kSidePoints - 1);
        out.square_sides[i][side][size_t(k)] = g.to_picture({a.x + f * (b.x - a.x), a.y + f * (b.y - a.y)});
      }
    }
  }
  auto quad = [&](const RectD& r) {
    return std::array<PointD, 4>{g.to_picture({r.x1, r.y1}), g.to_picture({r.x2, r.y1}),
                                 g.to_picture({r.x2, r.y2}), g.to_picture({r.x1, r.y2})};
  };
  for (size_t i = 0; i < 16; ++i) out.colour_patches[i] = quad(t.colour_patches[i]);
  for (size_t i = 0; i < 20; ++i) out.grey_patches[i] = quad(t.grey_patches[i]);
  return out;
}

CameraShot camera_shot(const Bitmap& chart, const IsoChartTruth& truth, const CameraSettings& s) {
  check_camera_settings(s);
  if (chart.empty()) throw std::invalid_argument("camera model: the chart picture is empty");
  const int W = chart.width(), H = chart.height();
  const CameraGeometry geo(s, W, H);
  CameraShot shot;
  shot.truth = camera_truth(truth, s, W, H);

  // 1. Geometry: linear light planes R, G, B. The preimage of each pixel
  // centre is interpolated from those of a grid of 8-pixel cells (the map
  // is smooth: the error stays far below a thousandth of a pixel).
  Plane lin[3] = {Plane(W, H), Plane(W, H), Plane(W, H)};
  const float paper = float(kIsoChartPaper);
  constexpr int kCell = 8;
  const int gw = W / kCell + 2, gh = H / kCell + 2;
  std::vector<PointD> grid(size_t(gw) * size_t(gh));
  if (!geo.identity())
    for (int j = 0; j < gh; ++j)
      for (int i = 0; i < gw; ++i) grid[size_t(j) * size_t(gw) + size_t(i)] = geo.to_chart({i * kCell + 0.5, j * kCell + 0.5});
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      if (geo.identity()) {
        const Bgr p = chart.pixel(x, y);
        lin[0].at(x, y) = p.r, lin[1].at(x, y) = p.g, lin[2].at(x, y) = p.b;
        continue;
      }
      const int i = x / kCell, j = y / kCell;
      const double u = double(x % kCell) / kCell, v = double(y % kCell) / kCell;
      const PointD& g00 = grid[size_t(j) * size_t(gw) + size_t(i)];
      const PointD& g10 = grid[size_t(j) * size_t(gw) + size_t(i + 1)];
      const PointD& g01 = grid[size_t(j + 1) * size_t(gw) + size_t(i)];
      const PointD& g11 = grid[size_t(j + 1) * size_t(gw) + size_t(i + 1)];
      const PointD c{(1 - v) * ((1 - u) * g00.x + u * g10.x) + v * ((1 - u) * g01.x + u * g11.x),
                     (1 - v) * ((1 - u) * g00.y + u * g10.y) + v * ((1 - u) * g01.y + u * g11.y)};
      const double fx = c.x - 0.5, fy = c.y - 0.5;
      const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
      const double ax = fx - x0, ay = fy - y0;
      float acc[3] = {0, 0, 0};
      for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
          const double w = (i ? ax : 1 - ax) * (j ? ay : 1 - ay);
          if (w == 0) continue;
          const int xx = x0 + i, yy = y0 + j;
          if (chart.contains(xx, yy)) {
            const Bgr p = chart.pixel(xx, yy);
            acc[0] += float(w * p.r), acc[1] += float(w * p.g), acc[2] += float(w * p.b);
          } else {
            for (float& a : acc) a += float(w * paper);
          }
        }
      for (int ch = 0; ch < 3; ++ch) lin[ch].at(x, y) = acc[ch];
    }

  // 2. Defocus.
  const double radius = s.defocus * H / 1080.0;
  for (Plane& p : lin) disc_blur(p, radius);

  // 3. Illumination.
  if (s.vignetting < 1 || s.gradient > 0) {
    const double cx = W / 2.0, cy = H / 2.0, R2 = cx * cx + cy * cy;
    const double a = 1 / std::sqrt(s.vignetting) - 1;
    const double ca = std::cos(s.gradient_angle_deg * kDeg), sa = std::sin(s.gradient_angle_deg * kDeg);
    const double extent = std::abs(W * ca) + std::abs(H * sa);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
        const double v = 1 + a * (dx * dx + dy * dy) / R2;
        const double along = (dx * ca + dy * sa) / extent + 0.5;  // 0 on the bright side, 1 on the dark
        const float gain = float(1 / (v * v) * (1 - s.gradient * along));
        for (Plane& p : lin) p.at(x, y) *= gain;
      }
  }

  // 4. Sensor: samples in 10-bit units (1023 = level 255 of the chart),
  // Gaussian noise by Box-Muller pairs.
  GaussNoise noise(s.seed);
  double spare = 0;
  bool have_spare = false;
  auto gauss = [&] {
    if (have_spare) {
      have_spare = false;
      return spare;
    }
    const double u1 = 1 - noise.uniform(), u2 = noise.uniform();
    const double r = std::sqrt(-2 * std::log(u1)), t = 2 * std::numbers::pi * u2;
    spare = r * std::sin(t), have_spare = true;
    return r * std::cos(t);
  };
  constexpr double kAdc = 1023.0 / 255.0;
  auto adc = [&](double v) {
    if (s.noise > 0) v += s.noise * gauss();
    return float(std::clamp(std::nearbyint(v * kAdc), 0.0, 1023.0));
  };
  if (s.bayer) {
    Plane raw(W, H);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) raw.at(x, y) = adc(lin[bayer_colour(x, y)].at(x, y));
    Plane* out[3] = {&lin[0], &lin[1], &lin[2]};
    demosaic(raw, out);
  } else {
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        for (Plane& p : lin) p.at(x, y) = adc(p.at(x, y));
  }

  // 5. Output encoding, 8 bits. The samples are whole 10-bit values or
  // (demosaiced) averages of two or four: quarters index a table exactly.
  std::vector<uint8_t> encode(4 * 1023 + 1);
  for (size_t k = 0; k < encode.size(); ++k) {
    const double v = double(k) / 4 / 1023.0;
    encode[k] = uint8_t(std::nearbyint(255 * (s.srgb ? srgb_encode(v) : std::clamp(v, 0.0, 1.0))));
  }
  shot.picture = Bitmap(W, H);
  for (int y = 0; y < H; ++y) {
    uint8_t* row = shot.picture.row(y);
    for (int x = 0; x < W; ++x)
      for (int ch = 0; ch < 3; ++ch)
        row[3 * x + 2 - ch] = encode[size_t(std::clamp(std::lround(4 * lin[ch].at(x, y)), 0L, 4L * 1023))];
  }
  if (s.jpeg_quality > 0)
    shot.picture = decode_jpeg_data(encode_jpeg_data(shot.picture, s.jpeg_quality, "camera model"), "camera model");
  return shot;
}

CameraSettings typical_module(uint32_t seed) {
  CameraSettings s;
  s.k1 = -0.03;
  s.rotation_deg = 0.5;
  s.yaw_deg = 1;
  s.pitch_deg = -0.5;
  s.vignetting = 0.6;
  s.defocus = 1;
  s.bayer = true;
  s.srgb = true;
  s.jpeg_quality = 85;
  s.noise = 2;
  s.seed = seed;
  return s;
}

}  // namespace vorn::testcharts
