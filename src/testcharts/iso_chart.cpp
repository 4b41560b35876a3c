#include "testcharts/iso_chart.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "testcharts/random.h"

namespace vorn::testcharts {

namespace {

// Grey levels and colours of the scene (R, G, B).
constexpr double kPaper = kIsoChartPaper;
constexpr double kSquare = 45;
constexpr double kCrossDark = 25;
// The graded checker runs from kRampLow to kRampHigh.
constexpr double kRampLow = 5, kRampHigh = 245;
constexpr double kSquareAngle = 5.0;  // degrees
constexpr double kSquareHalf = 1.15;  // chart units
constexpr double kMarkRadius = 0.5;   // chart units: where the graded checker has faded out

// Moderate colours for the 16 patches (none near black: a block search
// around a cross must find nothing darker than the cross itself).
constexpr double kPatchColours[16][3] = {
    {194, 150, 130}, {98, 122, 157},  {133, 128, 177}, {103, 189, 170}, {214, 126, 44}, {193, 90, 99},
    {157, 188, 64},  {224, 163, 46},  {70, 148, 73},   {175, 84, 80},   {231, 199, 31}, {187, 86, 149},
    {38, 153, 181},  {120, 160, 110}, {160, 120, 200}, {200, 170, 120}};

// Offsets of the colour boxes from their cross, in units of v (the colour-box
// unit), and the cross each belongs to (0 = P1 .. 3 = P4).
struct BoxPlace {
  int cross;
  double ox, oy;
};
constexpr BoxPlace kBoxPlaces[16] = {{0, 1.2, -1}, {0, 1.2, 0},  {0, 2.2, 0},  {1, -2.2, 0},
                                     {1, -1.2, 0}, {1, -1.2, -1}, {2, -1.2, 1}, {2, -1.2, 0},
                                     {2, -2.2, 0}, {3, 2.2, 0},  {3, 1.2, 0},  {3, 1.2, 1},
                                     {0, 1.2, 1},  {1, -1.2, 1}, {2, -1.2, -1}, {3, 1.2, -1}};

struct Rgb {
  double c[3];
};

// A float plane of one colour channel.
struct Plane {
  int w = 0, h = 0;
  std::vector<float> v;
  float& at(int x, int y) { return v[size_t(y) * size_t(w) + size_t(x)]; }
};

double overlap(double a0, double a1, double b0, double b1) { return std::max(0.0, std::min(a1, b1) - std::max(a0, b0)); }

// Paints an axis-parallel rectangle, each pixel weighted by its covered area.
void paint_rect(Plane& p, const RectD& r, double value) {
  const int x0 = std::max(int(std::floor(r.x1)), 0), x1 = std::min(int(std::ceil(r.x2)), p.w - 1);
  const int y0 = std::max(int(std::floor(r.y1)), 0), y1 = std::min(int(std::ceil(r.y2)), p.h - 1);
  for (int y = y0; y <= y1; ++y) {
    const double cy = overlap(y, y + 1, r.y1, r.y2);
    if (cy <= 0) continue;
    for (int x = x0; x <= x1; ++x) {
      const double a = cy * overlap(x, x + 1, r.x1, r.x2);
      if (a > 0) p.at(x, y) = float(a * value + (1 - a) * p.at(x, y));
    }
  }
}

// The graded checker. Its rise per pixel, as a fraction of the full height
// kRampHigh - kRampLow, at Chebyshev distance r from the centre is
// 2 / R * (1 - r / R) for r < R, so that the column through the centre
// rises by the full height over R and the edge image fades out linearly.
// ramp_integral(a, y, R) is the rise gathered from row 0 to row y at
// horizontal distance a.
double ramp_integral(double a, double y, double R) {
  if (a >= R) return 0;
  y = std::min(y, R);
  const double k = 2 / R;
  if (y <= a) return k * y * (1 - a / R);
  return k * (a * (1 - a / R) + (y - a) - (y * y - a * a) / (2 * R));
}

// Grey level inside a square at offset (dx, dy) from its centre: the rise
// goes downwards in both marked quadrants, away from the centre below it
// (bottom left) and towards the centre above it (top right), cut into
// `ramps` runs from kRampLow to kRampHigh. Where a run ends the level drops
// back: a falling edge, which the edge image does not show.
double square_level(double dx, double dy, double R, int ramps) {
  const double a = std::abs(dx);
  if (a >= R || std::abs(dy) >= R) return kSquare;
  double rise;
  if (dx < 0 && dy >= 0)
    rise = ramp_integral(a, dy, R);
  else if (dx >= 0 && dy < 0)
    rise = ramp_integral(a, R, R) - ramp_integral(a, -dy, R);
  else
    return kSquare;
  rise *= ramps;
  rise -= std::floor(rise);
  return kRampLow + (kRampHigh - kRampLow) * rise;
}

// Paints a slanted square with its graded checker.
void paint_square(Plane& p, PointD c, double half, double angle_deg, double R, int ramps) {
  const double th = angle_deg * std::numbers::pi / 180, ca = std::cos(th), sa = std::sin(th);
  const double reach = half * (ca + sa) + 1;
  const int x0 = std::max(int(std::floor(c.x - reach)), 0), x1 = std::min(int(std::ceil(c.x + reach)), p.w - 1);
  const int y0 = std::max(int(std::floor(c.y - reach)), 0), y1 = std::min(int(std::ceil(c.y + reach)), p.h - 1);
  // Inside test in the square's own axes (turned counter-clockwise on the
  // screen, y pointing down).
  auto inside_margin = [&](double x, double y) {
    const double dx = x - c.x, dy = y - c.y;
    const double u = dx * ca - dy * sa, v = dx * sa + dy * ca;
    return half - std::max(std::abs(u), std::abs(v));
  };
  constexpr int kSub = 8;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const double m = inside_margin(x + 0.5, y + 0.5);
      double cover;
      if (m > 0.75)
        cover = 1;
      else if (m < -0.75)
        continue;
      else {
        int n = 0;
        for (int j = 0; j < kSub; ++j)
          for (int i = 0; i < kSub; ++i) n += inside_margin(x + (i + 0.5) / kSub, y + (j + 0.5) / kSub) > 0;
        cover = double(n) / (kSub * kSub);
      }
      const double level = square_level(x + 0.5 - c.x, y + 0.5 - c.y, R, ramps);
      p.at(x, y) = float(cover * level + (1 - cover) * p.at(x, y));
    }
}

// Separable Gaussian blur in place (edges repeat the border pixel).
void blur(Plane& p, double sigma) {
  if (sigma <= 0) return;
  const int r = int(std::ceil(3.5 * sigma));
  std::vector<float> k(size_t(2 * r + 1));
  double sum = 0;
  for (int i = -r; i <= r; ++i) sum += k[size_t(i + r)] = float(std::exp(-0.5 * i * i / (sigma * sigma)));
  for (float& v : k) v = float(v / sum);
  std::vector<float> line(size_t(std::max(p.w, p.h)) + size_t(2 * r));
  auto run = [&](int n, auto get, auto set) {
    for (int i = 0; i < n + 2 * r; ++i) line[size_t(i)] = get(std::clamp(i - r, 0, n - 1));
    for (int i = 0; i < n; ++i) {
      float s = 0;
      for (int j = 0; j <= 2 * r; ++j) s += k[size_t(j)] * line[size_t(i + j)];
      set(i, s);
    }
  };
  for (int y = 0; y < p.h; ++y)
    run(p.w, [&](int x) { return p.at(x, y); }, [&](int x, float s) { p.at(x, y) = s; });
  for (int x = 0; x < p.w; ++x)
    run(p.h, [&](int y) { return p.at(x, y); }, [&](int y, float s) { p.at(x, y) = s; });
}


}  // namespace

IsoChartTruth iso_chart_truth(const IsoChartScene& scene) {
  IsoChartTruth t;
  const double W = scene.width, H = scene.height;
  // Square 8 lies b = D / 2.625 = 2.05 * 7.5 U / 2.625 below square 5; at
  // full size that is 35 % of the height.
  const double full = 0.35 * H * 2.625 / (2.05 * 7.5);
  // Chart units from the centre to the outer corner of squares 11 and 15:
  // the chart shrinks when they would come nearer than 3 % of the width to
  // the picture's side.
  const double kD = 2.05 * 7.5;
  const double outer = kD / 2.126 + kD / 2.625 / scene.q + kSquareHalf * (std::cos(0.0873) + std::sin(0.0873));
  const double base = std::min(1.0, 0.47 * W / (outer * full));
  const double U = full * base * scene.scale;
  t.unit = U;
  t.centre = {W / 2 + scene.shift_x, H / 2 + scene.shift_y};
  const PointD c = t.centre;
  // The crosses sit on whole pixels: the block search reports whole pixels.
  auto whole = [](double x, double y) { return PointD{std::round(x), std::round(y)}; };
  t.crosses = {{whole(c.x - 4.6 * U, c.y + 3.75 * U), whole(c.x + 4.6 * U, c.y + 3.75 * U),
                whole(c.x + 4.6 * U, c.y - 3.75 * U), whole(c.x - 4.6 * U, c.y - 3.75 * U)}};
  const double D = kD * U;
  const double a = D / 2.625, b = a, cc = D / 2.126, d = D / 2.947, e = a / scene.q, f = 1.1 * e;
  const PointD sq[15] = {{c.x - cc, c.y - d},     {c.x, c.y - b},          {c.x + cc, c.y - d},
                         {c.x - a, c.y},          {c.x, c.y},              {c.x + a, c.y},
                         {c.x - cc, c.y + d},     {c.x, c.y + b},          {c.x + cc, c.y + d},
                         {c.x - cc - e, c.y - d}, {c.x + cc + e, c.y - d}, {c.x - a - f, c.y},
                         {c.x + a + f, c.y},      {c.x - cc - e, c.y + d}, {c.x + cc + e, c.y + d}};
  std::copy(std::begin(sq), std::end(sq), t.squares.begin());
  t.chart_unit = 0.175 * b;
  // The cross search looks with blocks of 0.6 m.
  t.cross_half = std::round(0.3 * t.chart_unit);
  t.square_half_side = kSquareHalf * U;
  t.square_angle_deg = kSquareAngle;
  const double th = kSquareAngle * std::numbers::pi / 180, ca = std::cos(th), sa = std::sin(th);
  for (size_t i = 0; i < 15; ++i) {
    const double hs = t.square_half_side;
    const double uv[4][2] = {{-hs, -hs}, {hs, -hs}, {hs, hs}, {-hs, hs}};
    for (size_t k = 0; k < 4; ++k) {
      // Inverse of the inside test's turn.
      const double u = uv[k][0], v = uv[k][1];
      t.square_corners[i][k] = {t.squares[i].x + u * ca + v * sa, t.squares[i].y - u * sa + v * ca};
    }
  }
  // Colour patches under the colour boxes (unit v = 0.175 (S5.y - S2.y),
  // boxes of half size v / 4), grey patches under the grey-ring blocks (half
  // size D / 67.5): each patch 40 % larger than its box.
  const double v = 0.175 * b, box_half = 1.4 * v / 4;
  for (size_t i = 0; i < 16; ++i) {
    const BoxPlace& bp = kBoxPlaces[i];
    const PointD p = t.crosses[size_t(bp.cross)];
    const double x = p.x + bp.ox * v, y = p.y + bp.oy * v;
    t.colour_patches[i] = {x - box_half, y - box_half, x + box_half, y + box_half};
  }
  const double ring_half = 1.4 * D / 67.5;
  const double p1x = D / 28.5, p1y = D * 0.215, R = std::hypot(p1x, p1y);
  for (int i = 1; i <= 20; ++i) {
    double x = p1x, y = p1y;
    if (i > 1) {
      const double theta = (9 - 18 * (i - 1)) * std::numbers::pi / 180;
      const double fac = (i % 5 == 3 || i % 5 == 0) ? 1.02 : (i % 5 == 4 ? 1.05 : 1.0);
      x = R * std::sin(theta) * fac, y = R * std::cos(theta) * fac;
    }
    t.grey_patches[size_t(i - 1)] = {c.x + x - ring_half, c.y + y - ring_half, c.x + x + ring_half,
                                     c.y + y + ring_half};
  }
  return t;
}

Bitmap iso_chart(const IsoChartScene& scene) {
  if (scene.width < 64 || scene.height < 48) throw std::invalid_argument("iso_chart: picture smaller than 64 x 48");
  if (!(scene.scale > 0) || !(scene.q > 0)) throw std::invalid_argument("iso_chart: scale and q must be positive");
  Bitmap out(scene.width, scene.height);  // checks the size bound
  const IsoChartTruth t = iso_chart_truth(scene);
  Plane p{scene.width, scene.height, std::vector<float>(size_t(scene.width) * size_t(scene.height))};
  GaussNoise noise(scene.seed);
  const double R = kMarkRadius * t.unit;
  // One run per 27 pixels of radius (one up to 1080 rows): large charts keep
  // ramps steep enough that the mark outweighs a square's lower edge in the
  // first round of the C1 search.
  const int ramps = std::max(1, int(std::lround(R / 27)));
  for (int ch = 0; ch < 3; ++ch) {  // R, G, B
    std::fill(p.v.begin(), p.v.end(), float(kPaper));
    for (const PointD& s : t.squares) paint_square(p, s, t.square_half_side, t.square_angle_deg, R, ramps);
    const double h = t.cross_half;
    for (const PointD& x : t.crosses) {
      paint_rect(p, {x.x, x.y - h, x.x + h, x.y}, kCrossDark);
      paint_rect(p, {x.x - h, x.y, x.x, x.y + h}, kCrossDark);
    }
    for (size_t i = 0; i < 16; ++i) paint_rect(p, t.colour_patches[i], kPatchColours[i][ch]);
    for (size_t i = 0; i < 20; ++i) paint_rect(p, t.grey_patches[i], 40 + 9.5 * double(i));
    blur(p, scene.blur);
    const int byte = 2 - ch;  // blue-green-red rows
    for (int y = 0; y < scene.height; ++y) {
      uint8_t* row = out.row(y);
      for (int x = 0; x < scene.width; ++x) {
        double val = p.at(x, y);
        if (scene.noise > 0) val += scene.noise * noise.gauss();
        row[3 * x + byte] = uint8_t(std::clamp(std::nearbyint(val), 0.0, 255.0));
      }
    }
  }
  return out;
}

}  // namespace vorn::testcharts
