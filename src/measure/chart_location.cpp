#include "measure/chart_location.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "acquire/image_files.h"
#include "acquire/image_holders.h"
#include "base/errors.h"
#include "base/message_list.h"
#include "base/number_text.h"
#include "imaging/pixel_transforms.h"
#include "measure/chart_verify.h"
#include "measure/crop_measures.h"
#include "measure/noise.h"
#include "present/drawing.h"

namespace vorn {

namespace {

int irnd(double x) { return int(rnd(x)); }

const char* const kCrossNames[4] = {"P1 (lower left)", "P2 (lower right)", "P3 (upper right)",
                                    "P4 (upper left)"};

std::string point_text(ChartPoint p) { return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")"; }

}  // namespace

// ---- Layout arithmetic ------------------------------------------------------

ChartFrame chart_frame(const std::array<ChartPoint, 4>& P) {
  ChartFrame f;
  f.D = irnd((P[0].y - P[3].y) * 2.05);
  f.u = irnd(f.D / 9.8);
  f.cx = P[0].x + (P[1].x - P[0].x) / 2;
  f.cy = P[3].y + (P[0].y - P[3].y) / 2;
  return f;
}

std::array<ChartPoint, 15> square_layout(const ChartFrame& fr, double kx, double ky, double q, SquareLayout layout) {
  const double D = fr.D;
  const int a = irnd(D / 2.625 * kx), b = irnd(D / 2.625 * ky);
  const int c = irnd(D / 2.126 * kx), d = irnd(D / 2.947 * ky);
  const int e = irnd(D / 2.625 * kx / q), f = irnd(D / 2.625 * kx / q * 1.1);
  const int cx = fr.cx, cy = fr.cy;
  const int side = layout == SquareLayout::Quick ? e : f;          // squares 12, 13
  const int outer = layout == SquareLayout::Ideal ? b : d;         // squares 10, 11, 14, 15
  return {{{cx - c, cy - d},
           {cx, cy - b},
           {cx + c, cy - d},
           {cx - a, cy},
           {cx, cy},
           {cx + a, cy},
           {cx - c, cy + d},
           {cx, cy + b},
           {cx + c, cy + d},
           {cx - c - e, cy - outer},
           {cx + c + e, cy - outer},
           {cx - a - side, cy},
           {cx + a + side, cy},
           {cx - c - e, cy + outer},
           {cx + c + e, cy + outer}}};
}

int chart_unit(ChartPoint c0, ChartPoint c1) { return irnd((c1.y - c0.y) * 0.175); }

std::array<ChartRect, 16> colour_box_table(const std::array<ChartPoint, 4>& P, int v, double sx, double sy) {
  const int w = irnd(v / 4.0), A = irnd(1.2 * v);
  auto X = [&](int t) { return irnd(t * sx); };
  auto Y = [&](int t) { return irnd(t * sy); };
  const ChartPoint p1 = P[0], p2 = P[1], p3 = P[2], p4 = P[3];
  return {{
      {p1.x + X(A - w), p1.y - Y(v - w), p1.x + X(A + w), p1.y - Y(v + w)},
      {p1.x + X(A - w), p1.y - Y(w), p1.x + X(A + w), p1.y + Y(w)},
      {p1.x + X(A + v - w), p1.y - Y(w), p1.x + X(A + v + w), p1.y + Y(w)},
      {p2.x - X(A + v + w), p2.y - Y(w), p2.x - X(A + v - w), p2.y + Y(w)},
      {p2.x - X(A - w), p2.y - Y(w), p2.x - X(A + w), p2.y + Y(w)},
      {p2.x - X(A - w), p2.y - Y(v - w), p2.x - X(A + w), p2.y - Y(v + w)},
      {p3.x - X(A - w), p3.y + Y(v - w), p3.x - X(A + w), p3.y + Y(v + w)},
      {p3.x - X(A - w), p3.y - Y(w), p3.x - X(A + w), p3.y + Y(w)},
      {p3.x - X(A + v + w), p3.y - Y(w), p3.x - X(A + v - w), p3.y + Y(w)},
      {p4.x + X(A + v - w), p4.y - Y(w), p4.x + X(A + v + w), p4.y + Y(w)},
      {p4.x + X(A - w), p4.y - Y(w), p4.x + X(A + w), p4.y + Y(w)},
      {p4.x + X(A - w), p4.y + Y(v - w), p4.x + X(A + w), p4.y + Y(v + w)},
      {p1.x + X(A - w), p1.y + Y(v - w), p1.x + X(A + w), p1.y + Y(v + w)},
      {p2.x - X(A - w), p2.y + Y(v - w), p2.x - X(A + w), p2.y + Y(v + w)},
      {p3.x - X(A - w), p3.y - Y(v - w), p3.x - X(A + w), p3.y - Y(v + w)},
      {p4.x + X(A - w), p4.y - Y(v - w), p4.x + X(A + w), p4.y - Y(v + w)},
  }};
}

std::array<ChartRect, 20> grey_ring_table(ChartPoint c, int D, double k1x, double k1y, double kx, double ky) {
  const int h = irnd(D / 67.5);
  std::array<ChartPoint, 20> pt;
  pt[0] = {c.x + irnd(irnd(D / 28.5) * k1x), c.y + irnd(D * 0.215 * k1y)};
  const double dx = pt[0].x - c.x, dy = pt[0].y - c.y;
  const double R = std::sqrt(dx * dx + dy * dy);
  for (int i = 2; i <= 20; ++i) {
    // The angle in radians with pi taken as 3.14159, as the layout was drawn.
    const double theta = (9 - 18 * (i - 1)) * 3.14159 / 180;
    const double f = (i % 5 == 3 || i % 5 == 0) ? 1.02 : (i % 5 == 4 ? 1.05 : 1.0);
    pt[size_t(i - 1)] = {c.x + irnd(R * std::sin(theta) * f * kx), c.y + irnd(R * std::cos(theta) * f * ky)};
  }
  std::array<ChartRect, 20> out;
  for (size_t i = 0; i < 20; ++i) out[i] = {pt[i].x - h, pt[i].y - h, pt[i].x + h, pt[i].y + h};
  return out;
}

std::array<ChartRect, 4> edge_regions(const SquareEdges& e, double len, double depth) {
  const double L = e.left.x, R = e.right.x, T = e.top.y, B = e.bottom.y;
  const double w = R - L;
  auto a = [](double v) { return std::abs(irnd(v)); };
  return {{{a(L + w * len), a(T - w * depth), a(R - w * len), a(T + w * depth)},
           {a(L + w * len), a(B - w * depth), a(R - w * len), a(B + w * depth)},
           {a(L - w * depth), a(T + w * len), a(L + w * depth), a(B - w * len)},
           {a(R - w * depth), a(T + w * len), a(R + w * depth), a(B - w * len)}}};
}

// ---- Square edges -------------------------------------------------------------

SquareEdges scan_square_edges(const Bitmap& bw, ChartPoint c, int t, int bottom_limit,
                              const std::function<void(int, int)>& visit, TopEnd top_end) {
  const int W = bw.width(), H = bw.height();
  const int x = c.x, y = c.y;
  SquareEdges e;
  e.top = {x, 0};
  e.bottom = {x, 0};
  e.left = {0, y};
  e.right = {0, y};
  auto white = [&](int px, int py) {
    if (visit) visit(px, py);
    const Bgr p = bw.pixel(px, py);
    return p.r + p.g + p.b == 765;
  };
  // Distances are formed as the station always formed them; the rays are cut
  // to the picture afterwards, so no pixel outside it is read.
  const int near_up = irnd(y - 1.5 * t),
            far_up = std::max(top_end == TopEnd::Rounded ? irnd(y - 3.5 * t) : y - irnd(3.5 * t), 0);
  const int near_down = irnd(y + 1.5 * t), far_down = std::min(y + irnd(3.5 * t), bottom_limit - 2);
  const int near_left = irnd(x - 1.5 * t), far_left = x - irnd(3.5 * t);
  const int near_right = irnd(x + 1.5 * t), far_right = x + irnd(3.5 * t);
  if (x >= 0 && x < W) {
    for (int r = std::min(near_up, H - 1); r >= far_up; --r)
      if (white(x, r)) {
        e.top.y = r;
        break;
      }
    for (int r = std::max(near_down, 0), end = std::min(far_down, H - 1); r <= end; ++r)
      if (white(x, r)) {
        e.bottom.y = r;
        break;
      }
  }
  if (y >= 0 && y < H) {
    for (int col = std::min(near_left, W - 1), end = std::max(far_left, 0); col >= end; --col)
      if (white(col, y)) {
        e.left.x = col;
        break;
      }
    for (int col = std::max(near_right, 0), end = std::min(far_right, W - 1); col <= end; ++col)
      if (white(col, y)) {
        e.right.x = col;
        break;
      }
  }
  return e;
}

void make_symmetric(SquareEdges& e, ChartPoint c) {
  const int x = c.x, y = c.y;
  if (e.top.y == 0 || std::abs(y - e.top.y) > std::abs(e.bottom.y - y)) e.top.y = y - std::abs(e.bottom.y - y);
  if (e.bottom.y == 0 || std::abs(e.bottom.y - y) > std::abs(y - e.top.y)) e.bottom.y = y + std::abs(y - e.top.y);
  if (e.left.x == 0 || std::abs(x - e.left.x) > std::abs(e.right.x - x)) e.left.x = x - std::abs(e.right.x - x);
  if (e.right.x == 0 || std::abs(e.right.x - x) > std::abs(x - e.left.x)) e.right.x = x + std::abs(x - e.left.x);
}

void fill_missing_edges(SquareEdges& e, ChartPoint c) {
  const int x = c.x, y = c.y;
  if (e.top.y == 0) e.top.y = y - std::abs(e.bottom.y - y);
  if (e.bottom.y == 0) e.bottom.y = y + std::abs(y - e.top.y);
  if (e.left.x == 0) e.left.x = x - std::abs(e.right.x - x);
  if (e.right.x == 0) e.right.x = x + std::abs(x - e.left.x);
}

int edge_scan_bottom_limit(const ImageHolder& image1) {
  return image1.control_height > 0 ? image1.control_height : image1.picture.height();
}

// ---- Cross search -----------------------------------------------------------

namespace {

// Chart units of the cross search: quadrant side of the checker test and
// how far from the block search's answer it looks.
constexpr double kCheckerQuad = 0.25, kCheckerReach = 0.3;
// A cross whose checker centre lies farther than this from the block
// search's answer is placed at its checker centre.
constexpr double kCrossAgreement = 2.0;
// Limits of the rectangle test: the crosses' sides turned by at most
// kMaxTurnDeg, their width over height within kAspectTolerance of
// 9.2 / 7.5, opposite sides of lengths within kKeystoneRatio.
constexpr double kMaxTurnDeg = 6, kAspectTolerance = 0.15, kKeystoneRatio = 0.85;
// The centre marks lie within this many chart units of where the crosses
// put squares 5 and 8.
constexpr double kMarkTolerance = 0.25;
// The fallback moves C0 onto square 5's dark centre only from this near
// (chart units): farther off, C0 was not on square 5's mark at all. It
// takes square 8's centre for C1 only within this fraction of the picture
// height from where the C1 search looks (85 %): a chart whose size is
// within about a fifth of the full-size chart's; others stay beyond reach.
constexpr double kCentreReach = 0.5, kC1Reach = 0.07;

std::string fixed1(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f", v);
  return b;
}

// The four cross searches of step 5 around C0 with the unit m, listing.
void search_four_crosses(const Bitmap& pic, Bitmap& work, CrossSearch& r, MessageList* list, Operator* op) {
  const double k = 0.3, m = r.m;
  const double X[4] = {r.c0.x - 4.6 * m, r.c0.x + 4.6 * m, r.c0.x + 4.6 * m, r.c0.x - 4.6 * m};
  const double Y[4] = {r.c0.y + 3.75 * m, r.c0.y + 3.75 * m, r.c0.y - 3.75 * m, r.c0.y - 3.75 * m};
  for (size_t i = 0; i < 4; ++i) {
    r.crosses[i] = search_and_list(pic, work, irnd(X[i] - k * m), irnd(Y[i] - k * m), irnd(X[i] + k * m),
                                   irnd(Y[i] + k * m), list, op);
    ChannelRecord snr, mean;
    r.cross_snr[i] = SnrByMeanDeviation(work, snr, mean) ? snr.y : 255;
  }
}

std::string crosses_text(const std::array<ChartPoint, 4>& P) {
  return "P1 " + point_text(P[0]) + ", P2 " + point_text(P[1]) + ", P3 " + point_text(P[2]) + ", P4 " +
         point_text(P[3]);
}

// What the checks of a cross search found.
struct CrossCheck {
  std::string failure;                // empty: the chart is plausible
  std::array<CheckerFit, 4> fits{};   // checker centres near each cross
};

// The checks of a cross search, in order: each cross is a checker (checker
// test); the checker centres form the chart's rectangle, turned, stretched
// and tilted no more than a picture of a camera module can be (rectangle
// test); C0 and C1 lie where the crosses put the marks of squares 5 and 8
// (centre-mark tests).
CrossCheck check_crosses(const Bitmap& pic, const CrossSearch& r) {
  CrossCheck c;
  const int quad = std::max(2, irnd(kCheckerQuad * r.m)), reach = std::max(3, irnd(kCheckerReach * r.m));
  std::string missing;
  for (size_t i = 0; i < 4; ++i) {
    c.fits[i] = find_checker(pic, r.crosses[i], quad, reach);
    if (!c.fits[i].checker) {
      char contrast[32];
      std::snprintf(contrast, sizeof contrast, "%.2f", c.fits[i].contrast);
      missing += (missing.empty() ? "cross " : ", cross ") + std::string(kCrossNames[i]) + " (checker test: best block at " +
                 point_text(r.crosses[i]) + ", " + fixed1(r.cross_snr[i]) + " dB, checker contrast " + contrast + ")";
    }
  }
  if (!missing.empty()) {
    c.failure = "ISO 12233 chart not located: " + missing + " not found around C0 " + point_text(r.c0) +
                " with m = " + std::to_string(r.m);
    return c;
  }
  std::array<ChartPoint, 4> P;
  for (size_t i = 0; i < 4; ++i) P[i] = c.fits[i].centre;
  auto rect_fail = [&](const std::string& why) {
    c.failure = "ISO 12233 chart not located: rectangle test: the crosses " + crosses_text(P) + " " + why +
                " for m = " + std::to_string(r.m);
    return c;
  };
  auto len = [](ChartPoint a, ChartPoint b) { return std::hypot(double(b.x - a.x), double(b.y - a.y)); };
  const double pi = 3.14159265358979;
  // Turn of each side from its axis, degrees (sides P1-P2, P4-P3 along x;
  // P4-P1, P3-P2 along y).
  const double turns[4] = {std::atan2(P[1].y - P[0].y, P[1].x - P[0].x), std::atan2(P[2].y - P[3].y, P[2].x - P[3].x),
                           std::atan2(-(P[0].x - P[3].x), P[0].y - P[3].y), std::atan2(-(P[1].x - P[2].x), P[1].y - P[2].y)};
  if (P[1].x <= P[0].x || P[2].x <= P[3].x || P[0].y <= P[3].y || P[1].y <= P[2].y)
    return rect_fail("are not in their order (P1 lower left, P2 lower right, P3 upper right, P4 upper left)");
  for (double t : turns)
    if (std::abs(t) * 180 / pi > kMaxTurnDeg)
      return rect_fail("have a side turned by " + fixed1(std::abs(t) * 180 / pi) + " degrees (limit " +
                       fixed1(kMaxTurnDeg) + ")");
  const double bottom = len(P[0], P[1]), top = len(P[3], P[2]), left = len(P[3], P[0]), right = len(P[2], P[1]);
  const double aspect = (bottom + top) / (left + right), want = 9.2 / 7.5;
  if (std::abs(aspect / want - 1) > kAspectTolerance)
    return rect_fail("are " + fixed1(aspect * 100) + " % as wide as high (the chart: " + fixed1(want * 100) + " %)");
  if (std::min(top, bottom) < kKeystoneRatio * std::max(top, bottom) ||
      std::min(left, right) < kKeystoneRatio * std::max(left, right))
    return rect_fail("have opposite sides of too different lengths (" + fixed1(top) + " and " + fixed1(bottom) +
                     ", " + fixed1(left) + " and " + fixed1(right) + ")");
  // Where the crosses put the marks of squares 5 and 8.
  std::array<PointF, 4> pic_pts;
  for (size_t i = 0; i < 4; ++i) pic_pts[i] = {double(P[i].x), double(P[i].y)};
  const auto model = model_from_four(chart_cross_coordinates(), pic_pts, pic.width(), pic.height());
  if (!model) return rect_fail("are degenerate");
  const double tol = std::max(3.0, kMarkTolerance * r.m);
  const PointF c0 = model->map({0, 0}), c1 = model->map(chart_c1_coordinates());
  const double d0 = std::hypot(r.c0.x - c0.x, r.c0.y - c0.y), d1 = std::hypot(r.c1.x - c1.x, r.c1.y - c1.y);
  if (d0 > tol)
    c.failure = "ISO 12233 chart not located: centre-mark test: centre mark C0 " + point_text(r.c0) + " lies " +
                fixed1(d0) + " pixels from where the crosses " + crosses_text(P) + " put the chart centre (" +
                fixed1(c0.x) + ", " + fixed1(c0.y) + "; limit " + fixed1(tol) + ")";
  else if (d1 > tol)
    c.failure = "ISO 12233 chart not located: centre-mark test: centre mark C1 " + point_text(r.c1) +
                " not found (with C0 " + point_text(r.c0) + " it gives m = " + std::to_string(r.m) +
                "; the crosses put square 8's mark at (" + fixed1(c1.x) + ", " + fixed1(c1.y) + "), " + fixed1(d1) +
                " pixels away, limit " + fixed1(tol) + ")";
  return c;
}

// Square 8's centre found along the column through C0 without the block
// search: below C0 the column crosses square 5's lower half, the paper
// between the squares, square 8 and the paper beneath it. Light and dark
// are told apart at a third of the way from the darkest to the lightest
// level within a quarter of the picture height (more than the paper between
// the squares), so that the light may fall off towards the picture's
// border. nullopt when the column does not show that pattern.
std::optional<ChartPoint> c1_from_profile(const Bitmap& pic, ChartPoint c0, int band) {
  const int H = pic.height(), W = pic.width();
  if (c0.x - band < 0 || c0.x + band >= W || c0.y < 0 || c0.y >= H - 4) return std::nullopt;
  const int n = H - c0.y;
  std::vector<double> p(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    double s = 0;
    for (int k = -band; k <= band; ++k) {
      const uint8_t* px = pic.row(c0.y + i) + 3 * size_t(c0.x + k);
      s += 0.299 * px[2] + 0.587 * px[1] + 0.114 * px[0];
    }
    p[size_t(i)] = s / (2 * band + 1);
  }
  const int win = std::max(4, H / 4);
  std::vector<char> light(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    double lo = 1e9, hi = -1e9;
    for (int j = std::max(0, i - win); j <= std::min(n - 1, i + win); ++j) lo = std::min(lo, p[size_t(j)]), hi = std::max(hi, p[size_t(j)]);
    light[size_t(i)] = hi - lo >= kMinEdgeContrast * hi && p[size_t(i)] >= (2 * lo + hi) / 3;
  }
  // The gap: the first light run below C0 longer than 8 % of the height
  // (the mark's light parts are shorter, a grey-ring block in the way
  // counts as light).
  int best_start = -1, best_len = 0;
  for (int i = 1; i < n && best_start < 0;) {
    if (!light[size_t(i)]) {
      ++i;
      continue;
    }
    int j = i;
    while (j < n && light[size_t(j)]) ++j;
    if (j - i > 0.08 * H) best_len = j - i, best_start = i;
    i = j;
  }
  if (best_start < 1 || best_start + best_len >= n) return std::nullopt;
  const int half = best_start;           // square 5's half side along the column
  const int top8 = best_start + best_len;  // square 8's top edge
  if (best_len < half) return std::nullopt;  // the paper between the squares is wider than a half square
  // Square 8's bottom edge: the first light row beyond 1.5 half sides below its top.
  int bottom8 = -1;
  for (int i = top8 + int(1.5 * half); i < n; ++i)
    if (light[size_t(i)]) {
      bottom8 = i;
      break;
    }
  int centre = top8 + half;
  if (bottom8 > 0 && std::abs((bottom8 - top8) - 2 * half) <= 0.25 * 2 * half) centre = (top8 + bottom8) / 2;
  return ChartPoint{c0.x, c0.y + centre};
}

}  // namespace

std::string check_cross_search(const Bitmap& picture, const CrossSearch& found) {
  return check_crosses(picture, found).failure;
}

CrossSearch search_iso_crosses(ImageHolders& images, MessageList* list, Operator* op) {
  const Bitmap& pic = images.Image1.picture;
  if (pic.empty()) throw CommandError("ISO 12233 chart: the working image is empty");
  CrossSearch r;
  const int s = irnd(pic.height() / 40.0);
  HorizontalEdgeImage(pic, images.Image3.picture);
  images.Image3.changed();
  Bitmap& work = images.Image_crop.picture;
  r.c0 = search_centred_window(images.Image3.picture, work, 0.5, 0.5, s / 2, list);
  r.c1 = search_centred_window(images.Image3.picture, work, 0.5, 0.85, s / 2, list);
  PrepareOverlay(images.Image1, images.Image2);
  r.m = chart_unit(r.c0, r.c1);
  // Below 4 pixels the windows of +-0.3 m hold no block worth a search.
  if (r.m < 4) {
    images.Image_crop.changed();
    r.failure = "ISO 12233 chart not located: unit test: centre marks C0 " + point_text(r.c0) + " and C1 " +
                point_text(r.c1) + " give no chart unit (m = " + std::to_string(r.m) + ")";
    return r;
  }
  search_four_crosses(pic, work, r, list, op);
  images.Image_crop.changed();
  CrossCheck check = check_crosses(pic, r);
  if (!check.failure.empty()) {
    // The block searches may have taken C1 on square 8's lower edge rather
    // than its mark, or C0 beside square 5's mark (a defocused picture):
    // square 5's centre from its dark pixels and square 8's along the column
    // through it give another C0 and unit; the crosses searched with them
    // must pass every check.
    const int band = std::max(1, irnd(r.m / 30.0));
    ChartPoint c0 = r.c0;
    auto c1 = c1_from_profile(pic, c0, band);
    if (c1 && chart_unit(c0, *c1) >= 4)
      if (const auto c = dark_centroid(pic, c0, 1.12 * chart_unit(c0, *c1));
          c && std::hypot(double(c->x - c0.x), double(c->y - c0.y)) <= kCentreReach * r.m) {
        c0 = *c;
        c1 = c1_from_profile(pic, c0, band);
      }
    // Square 8's centre from its dark pixels too (a turned chart moves it
    // off the column).
    if (c1 && chart_unit(c0, *c1) >= 4)
      if (const auto c = dark_centroid(pic, *c1, 1.12 * chart_unit(c0, *c1));
          c && std::hypot(double(c->x - c1->x), double(c->y - c1->y)) <= kCentreReach * chart_unit(c0, *c1))
        c1 = *c;
    const int m2 = c1 ? chart_unit(c0, *c1) : 0;
    const bool reachable = c1 && std::abs(c1->y - 0.85 * pic.height()) <= kC1Reach * pic.height();
    if (reachable && m2 >= 4 && (m2 != r.m || !(c0 == r.c0))) {
      CrossSearch again = r;
      again.c0 = c0, again.c1 = *c1, again.m = m2;
      search_four_crosses(pic, work, again, list, op);
      images.Image_crop.changed();
      CrossCheck second = check_crosses(pic, again);
      const std::string marks = "C0 " + point_text(c0) + " and C1 " + point_text(*c1) +
                                " taken from the squares 5 and 8 (dark centre and column profile, m = " +
                                std::to_string(m2) + ")";
      if (!second.failure.empty()) {
        const std::string prefix = "ISO 12233 chart not located: ";
        check.failure += "; with " + marks + ": " + second.failure.substr(prefix.size());
      } else {
        again.notes.push_back("ISO 12233 chart located with centre marks " + marks + "; the block searches gave C0 " +
                              point_text(r.c0) + ", C1 " + point_text(r.c1) + ", m = " + std::to_string(r.m));
        r = again;
        check = second;
      }
    }
  }
  for (size_t i = 0; i < 4; ++i) r.cross_contrast[i] = check.fits[i].contrast;
  if (!check.failure.empty()) {
    r.failure = check.failure;
    return r;
  }
  // A block larger or smaller than the cross leaves its position open by
  // the difference: the checker centre decides where they disagree.
  for (size_t i = 0; i < 4; ++i) {
    const ChartPoint c = check.fits[i].centre;
    if (std::hypot(double(c.x - r.crosses[i].x), double(c.y - r.crosses[i].y)) > kCrossAgreement) {
      r.notes.push_back("ISO 12233 chart: cross " + std::string(kCrossNames[i]) + " placed at its checker centre " +
                        point_text(c) + " (the block search gave " + point_text(r.crosses[i]) + ")");
      r.crosses[i] = c;
    }
  }
  return r;
}

void keep_cross_search(const CrossSearch& found, const ImageHolders& images, MeasureState& ms) {
  ms.edge_image_revision = images.Image3.revision;
  if (!found.located()) {
    ms.crosses = {};
    return;
  }
  ms.crosses = found.crosses;
  const std::array<ChartPoint, 4>& P = found.crosses;
  ms.chart.m = found.m;
  ms.chart.dx = std::abs(P[1].x - P[0].x);
  ms.chart.dy = std::abs(P[3].y - P[0].y);
  ms.chart.e = irnd(ms.chart.dy / 3.0 * 4);
}

CrossSearch find_iso_crosses(ImageHolders& images, MeasureState& ms, MessageList* list, MessageList* failure_list,
                             Operator* op) {
  CrossSearch found = search_iso_crosses(images, list, op);
  keep_cross_search(found, images, ms);
  if (!found.located()) {
    if (failure_list) failure_list->add(found.failure);
    throw CommandError(found.failure);
  }
  if (list)
    for (const std::string& n : found.notes) list->add(n);
  images.mark_color = clRed;
  return found;
}

CrossSearch cross_search_for_display(ImageHolders& images, MeasureState& ms, MessageList* memo,
                                     MessageList* failure_list) {
  images.mark_color = clRed;
  images.mark_pen_width = 4;
  CrossSearch found = search_iso_crosses(images, memo);
  keep_cross_search(found, images, ms);
  auto mark = [&](ChartPoint p, int half) {
    DrawCross(images.Image2, p.x - half, p.y - half, p.x + half, p.y + half, images.mark_color,
              images.mark_pen_width);
  };
  const int half_c = irnd(images.Image1.picture.height() / 40.0) / 2;
  mark(found.c0, half_c);
  mark(found.c1, half_c);
  if (found.m >= 4)
    for (const ChartPoint& p : found.crosses) mark(p, irnd(0.3 * found.m));
  images.Image2.changed();
  if (!found.located()) {
    if (failure_list) failure_list->add(found.failure);
    return found;
  }
  if (failure_list)
    for (const std::string& n : found.notes) failure_list->add(n);
  if (memo && ms.chart.e != 0) {
    char line[64];
    std::snprintf(line, sizeof line, "%.2f", double(ms.chart.dx) / ms.chart.e);
    memo->add(line);
  }
  return found;
}

// ---- Position calculation ----------------------------------------------------

bool crosses_located(const MeasureState& ms, MessageList* listbox) {
  for (const ChartPoint& c : ms.crosses)
    if (c.x == 0) {
      if (listbox) listbox->add("cal cross shape first.");
      return false;
    }
  return true;
}

void ensure_edge_image(ImageHolders& images, MeasureState& ms) {
  const Bitmap& pic = images.Image1.picture;
  const Bitmap& edges = images.Image3.picture;
  if (ms.edge_image_revision != 0 && images.Image3.revision == ms.edge_image_revision &&
      edges.width() == pic.width() && edges.height() == pic.height())
    return;
  HorizontalEdgeImage(pic, images.Image3.picture);
  images.Image3.changed();
  ms.edge_image_revision = images.Image3.revision;
}

std::array<ChartPoint, 15> refined_squares(ImageHolders& images, MeasureState& ms, double kx, double ky, double q,
                                           SquareLayout layout, MessageList* list) {
  const ChartFrame frame = chart_frame(ms.crosses);
  ms.chart.D = frame.D;
  ms.chart.u = frame.u;
  ensure_edge_image(images, ms);
  std::array<ChartPoint, 15> sq = square_layout(frame, kx, ky, q, layout);
  const int g = irnd(0.2 * frame.u);
  for (ChartPoint& p : sq) {
    int x0 = std::abs(p.x - g), y0 = std::abs(p.y - g);
    ChartPoint centre;
    SearchMinSnrArea(images.Image3.picture, images.Image_crop.picture, x0, y0, std::abs(p.x + g),
                     std::abs(p.y + g), centre, list);
    p = centre;
  }
  images.Image_crop.changed();
  for (size_t i = 0; i < 15; ++i) ms.squares[i + 1] = {sq[i].x, sq[i].y, 0};
  return sq;
}

namespace {

// Half side of a square along its row and column, in chart units (D): what
// the edge checks expect, within +-30 %.
constexpr double kSquareHalf = 0.072;
// A square's size may differ from the median of the others by this much
// (neighbour test); its centre may lie this far (fraction of its half side,
// at least kModelMinPixels) from where the chart model puts it (model test).
constexpr double kNeighbourTolerance = 0.15;
constexpr double kModelTolerance = 0.15;
constexpr double kModelMinPixels = 8;

// The edge regions of edge_regions() with each coordinate clipped to the
// picture instead of taken as its absolute value: a region reaching past
// the border keeps its side of the edge.
std::array<ChartRect, 4> clipped_regions(const SquareEdges& e, double len, double depth, int W, int H) {
  const double L = e.left.x, R = e.right.x, T = e.top.y, B = e.bottom.y;
  const double w = R - L;
  // Clamped before rounding: a huge fraction from a slot stays in range.
  auto X = [&](double v) { return irnd(std::isnan(v) ? 0.0 : std::clamp(v, 0.0, std::max(0.0, W - 1.0))); };
  auto Y = [&](double v) { return irnd(std::isnan(v) ? 0.0 : std::clamp(v, 0.0, std::max(0.0, H - 1.0))); };
  return {{{X(L + w * len), Y(T - w * depth), X(R - w * len), Y(T + w * depth)},
           {X(L + w * len), Y(B - w * depth), X(R - w * len), Y(B + w * depth)},
           {X(L - w * depth), Y(T + w * len), X(L + w * depth), Y(B - w * len)},
           {X(R - w * depth), Y(T + w * len), X(R + w * depth), Y(B - w * len)}}};
}

// Half size (chart units) of a square from its measured edges.
double measured_half(const SquareEdges& e, double scale) {
  return ((e.right.x - e.left.x) + (e.bottom.y - e.top.y)) / 4.0 / scale;
}

}  // namespace

std::string verify_chart_squares(const Bitmap& pic, const Bitmap* edge_image, Bitmap& work, const MeasureState& ms,
                                 const PositionParams& p, PlacedSquares& set, std::vector<std::string>& notes) {
  // The edge image for the re-searches, made only when one needs it.
  Bitmap made;
  auto edges = [&]() -> const Bitmap& {
    if (edge_image) return *edge_image;
    if (made.empty()) HorizontalEdgeImage(pic, made);
    return made;
  };
  const std::array<PointF, 15> X = chart_square_coordinates(p.kx, p.ky, p.q);
  std::array<PointF, 4> crosses;
  for (size_t i = 0; i < 4; ++i) crosses[i] = {double(ms.crosses[i].x), double(ms.crosses[i].y)};
  const auto base = model_from_four(chart_cross_coordinates(), crosses, pic.width(), pic.height());
  if (!base)
    return "ISO 12233 chart not verified: cross test: the crosses " + crosses_text(ms.crosses) + " span no chart";

  // Model fits through the crosses and the squares marked in `use` at the
  // positions `where`.
  std::array<PointF, 15> where;
  for (size_t i = 0; i < 15; ++i) where[i] = {double(set.centre[i].x), double(set.centre[i].y)};
  auto fit = [&](const ChartModel& start, const std::array<bool, 15>& use) {
    std::vector<PointF> cc(crosses.begin(), crosses.end()), chart;
    for (const PointF& c : chart_cross_coordinates()) chart.push_back(c);
    int n = 0;
    for (size_t i = 0; i < 15; ++i)
      if (use[i]) chart.push_back(X[i]), cc.push_back(where[i]), ++n;
    return n == 0 ? *base : fit_chart_model(start, chart, cc, std::vector<double>(cc.size(), 1.0), n >= 3);
  };
  auto off = [&](const ChartModel& model, size_t i, PointF c) {
    const PointF m = model.map(X[i]);
    return std::hypot(c.x - m.x, c.y - m.y);
  };
  // The block searches' squares tell the size each square should have:
  // the model through them, those far off it left out (a square found on
  // another's corner, say).
  ChartModel sizing = *base;
  for (double limit : {0.5, 0.2}) {
    std::array<bool, 15> use{};
    for (size_t i = 0; i < 15; ++i) use[i] = off(sizing, i, where[i]) < limit * kSquareHalf * sizing.scale(X[i]);
    sizing = fit(sizing, use);
  }
  std::array<double, 15> half, scale;
  std::array<int, 15> band;
  for (size_t i = 0; i < 15; ++i) {
    scale[i] = sizing.scale(X[i]);
    half[i] = kSquareHalf * scale[i];
    band[i] = std::max(1, irnd(half[i] / 30));
  }
  auto tol = [&](size_t i) { return std::max(kModelMinPixels, kModelTolerance * half[i]); };
  // Where the middle of each square's edges lies from its centre by the
  // model (distortion makes one side of a square larger than the other).
  std::array<PointF, 15> offset;
  for (size_t i = 0; i < 15; ++i) offset[i] = sizing.edge_midpoint_offset(X[i], kSquareHalf);

  // Edge, centre, shape and region tests of the block searches' squares,
  // then their sizes against the median (neighbour test).
  std::array<SquareVerdict, 15> verdict;
  for (size_t i = 0; i < 15; ++i)
    verdict[i] = verify_square(pic, set.centre[i], set.regions[i], half[i], band[i], offset[i]);
  std::vector<double> sizes;
  for (size_t i = 0; i < 15; ++i)
    if (verdict[i].ok) sizes.push_back(measured_half(verdict[i].measured, scale[i]));
  double median = 0;
  if (sizes.size() >= 3) {
    std::nth_element(sizes.begin(), sizes.begin() + long(sizes.size() / 2), sizes.end());
    median = sizes[sizes.size() / 2];
  }
  auto neighbour_test = [&](size_t i, SquareVerdict& v) {
    if (!v.ok || median <= 0) return;
    const double h = measured_half(v.measured, scale[i]);
    if (std::abs(h / median - 1) <= kNeighbourTolerance) return;
    v.ok = false, v.test = "neighbour test";
    v.detail = "half side " + fixed1(h * scale[i]) + " pixels where its neighbours' call for " +
               fixed1(median * scale[i]);
  };
  for (size_t i = 0; i < 15; ++i) neighbour_test(i, verdict[i]);
  // A square that passed enters the fits by the middle of its edges, which
  // the block search's centre may miss by a few pixels.
  auto middle = [&](size_t i, const SquareEdges& e) {
    return PointF{(e.left.x + e.right.x) / 2.0 - offset[i].x, (e.top.y + e.bottom.y) / 2.0 - offset[i].y};
  };
  for (size_t i = 0; i < 15; ++i)
    if (verdict[i].ok) where[i] = middle(i, verdict[i].measured);

  // The model through the crosses and the squares that passed, a square it
  // leaves far off dropped once; then its test.
  std::array<SquareVerdict, 15> first = verdict;  // what the block searches' squares failed
  const std::array<ChartPoint, 15> searched = set.centre;  // and where they were
  std::array<bool, 15> replaced{};
  ChartModel model = sizing;
  auto refit = [&] {
    std::array<bool, 15> use{};
    int n = 0;
    for (size_t i = 0; i < 15; ++i) n += use[i] = verdict[i].ok;
    if (n < 3) return;  // too few squares: the block searches' fit stands
    model = fit(sizing, use);
    bool dropped = false;
    for (size_t i = 0; i < 15; ++i)
      if (use[i] && off(model, i, where[i]) > tol(i)) use[i] = false, dropped = true;
    if (dropped) model = fit(model, use);
  };
  auto model_test = [&](size_t i, SquareVerdict& v, PointF at) {
    if (!v.ok || off(model, i, at) <= tol(i)) return;
    const PointF m = model.map(X[i]);
    v.ok = false, v.test = "model test";
    v.detail = fixed1(off(model, i, at)) + " pixels from where the chart model puts it (" + fixed1(m.x) + ", " +
               fixed1(m.y) + "; limit " + fixed1(tol(i)) + ")";
  };

  // A failed square searched again from the model's prediction: from the
  // prediction itself, then from the block search on the edge image around
  // it, each start moved onto the dark square and centred on its edges
  // found at the local levels.
  const int g = irnd(0.2 * ms.chart.u);
  std::array<ChartPoint, 15> tried{};
  auto replace = [&](size_t i, bool with_model) {
    const PointF m = model.map(X[i]);
    const ChartPoint pred{irnd(m.x), irnd(m.y)};
    tried[i] = pred;
    for (int start = 0; start < 2; ++start) {
      ChartPoint c = pred;
      if (start == 1) {
        if (g < 1 || pred.x - g < 0 || pred.y - g < 0 || pred.x + g >= pic.width() || pred.y + g >= pic.height())
          break;
        int x0 = pred.x - g, y0 = pred.y - g;
        SearchMinSnrArea(edges(), work, x0, y0, pred.x + g, pred.y + g, c, nullptr);
      }
      if (const auto d = dark_centroid(pic, c, half[i])) c = *d;
      for (int round = 0; round < 4; ++round) {
        const SquareEdges e = measure_square_edges(pic, c, half[i], band[i]);
        if (e.top.y == 0 || e.bottom.y == 0 || e.left.x == 0 || e.right.x == 0) break;
        const PointF m = middle(i, e);
        const ChartPoint mid{irnd(m.x), irnd(m.y)};
        if (std::hypot(double(mid.x - c.x), double(mid.y - c.y)) <= 1.5) break;
        c = mid;
      }
      const SquareEdges e = measure_square_edges(pic, c, half[i], band[i]);
      auto regions = clipped_regions(e, p.p8, p.p9, pic.width(), pic.height());
      // A region whose edge leaves the picture keeps the part that holds it.
      for (int side = 0; side < 4; ++side) trim_region_to_picture(pic, c, side, regions[size_t(side)], half[i], band[i]);
      SquareVerdict v = verify_square(pic, c, regions, half[i], band[i], offset[i]);
      neighbour_test(i, v);
      if (with_model && v.ok) model_test(i, v, middle(i, v.measured));
      verdict[i] = v;
      if (v.ok) {
        set.centre[i] = c, set.edges[i] = e, set.regions[i] = regions;
        where[i] = middle(i, v.measured);
        replaced[i] = true;
        return;
      }
    }
  };
  // First round: every failed square from the model of those that passed
  // (its own test waits for the model that includes the replaced ones).
  refit();
  for (size_t i = 0; i < 15; ++i)
    if (!verdict[i].ok) replace(i, false);
  // Second round: the model through all squares that passed; a square off
  // it is searched once more from its prediction.
  refit();
  for (size_t i = 0; i < 15; ++i) {
    model_test(i, verdict[i], where[i]);
    if (!verdict[i].ok) {
      if (!replaced[i]) first[i] = verdict[i];
      replace(i, true);
    }
  }

  std::string failed;
  for (size_t i = 0; i < 15; ++i) {
    if (!verdict[i].ok) {
      failed += (failed.empty() ? "" : ", ") + std::string("square ") + std::to_string(i + 1) + " (" + first[i].test +
                " at the block search's " + point_text(searched[i]) + ": " + first[i].detail +
                "; again from the chart model's " + point_text(tried[i]) + ", " + verdict[i].test + ": " +
                verdict[i].detail + ")";
    } else if (replaced[i]) {
      notes.push_back("ISO 12233 chart: square " + std::to_string(i + 1) + " placed at " + point_text(set.centre[i]) +
                      " by the re-search from the chart model (the block search's square failed the " + first[i].test +
                      ": " + first[i].detail + ")");
    }
  }
  if (failed.empty()) return "";
  return "ISO 12233 chart not verified: " + failed + " not found";
}

std::vector<std::string> cal_iso_position(ImageHolders& images, MeasureState& ms, const PositionParams& p,
                                          MessageList* list) {
  const Bitmap& pic = images.Image1.picture;
  if (pic.empty()) throw CommandError("ISO 12233 chart: the working image is empty");
  auto refuse = [&](const std::string& line) {
    if (list) list->add(line);
    throw CommandError(line);
  };
  // A zero or negative layout factor places no square (q divides).
  for (const auto& [value, name] : {std::pair{p.q, "divisor q (slot 10)"}, std::pair{p.kx, "scale kx (slot 11)"},
                                    std::pair{p.ky, "scale ky (slot 12)"}})
    if (!(value > 0 && value < 1e6))
      refuse(std::string("ISO 12233 chart: the layout's ") + name + " must be positive, not " + format_number(value));
  for (const auto& [value, name] : {std::pair{p.p8, "length fraction (slot 8)"}, std::pair{p.p9, "depth fraction (slot 9)"}})
    if (!std::isfinite(value) || std::abs(value) > 1e6)
      refuse(std::string("ISO 12233 chart: the regions' ") + name + " is out of range: " + format_number(value));
  PlacedSquares set;
  set.centre = refined_squares(images, ms, p.kx, p.ky, p.q, SquareLayout::Position, list);

  Pen& pen = images.Image1.canvas_state.pen;
  pen.mode = PenMode::Mask;
  pen.style = PenStyle::Solid;
  pen.color = clRed;
  auto place_boxes = [&] {
    const ChartPoint s2 = set.centre[1], s5 = set.centre[4];
    ms.grey_ring = grey_ring_table(s5, ms.chart.D, p.kx, p.ky, p.kx, p.ky);
    const int v = irnd((s5.y - s2.y) * 0.175);
    ms.chart.m = v;
    ms.colour_boxes = colour_box_table(ms.crosses, v, p.kx, p.ky);
  };
  place_boxes();

  // The black-and-white picture replaces the edge image in Image3 (a
  // re-search makes the edge image again).
  ThresholdToBlackWhite(pic, images.Image3.picture, mean_red(pic));
  images.Image3.changed();
  const int t = irnd(pic.height() / 30.0);
  const int limit = edge_scan_bottom_limit(images.Image1);
  for (size_t i = 0; i < 15; ++i) {
    SquareEdges e = scan_square_edges(images.Image3.picture, set.centre[i], t, limit);
    make_symmetric(e, set.centre[i]);
    set.edges[i] = e;
    set.regions[i] = clipped_regions(e, p.p8, p.p9, pic.width(), pic.height());
  }

  std::vector<std::string> notes;
  const PlacedSquares before = set;
  const std::string failure =
      verify_chart_squares(pic, nullptr, images.Image_crop.picture, ms, p, set, notes);
  images.Image_crop.changed();
  if (!failure.empty()) {
    // Nothing is left that later steps could take for the chart's squares.
    for (size_t n = 1; n <= 15; ++n) ms.squares[n] = {}, ms.square_edges[n] = {};
    ms.edge_regions = {};
    ms.colour_boxes = {};
    ms.grey_ring = {};
    if (list) list->add(failure);
    throw CommandError(failure);
  }
  if (!(set.centre[1] == before.centre[1]) || !(set.centre[4] == before.centre[4])) place_boxes();
  for (size_t i = 0; i < 15; ++i) {
    ms.squares[i + 1] = {set.centre[i].x, set.centre[i].y, 0};
    ms.square_edges[i + 1] = set.edges[i];
    ms.edge_regions[i] = set.regions[i];
  }
  if (list)
    for (const std::string& n : notes) list->add(n);
  return notes;
}

bool quick_layout(ImageHolders& images, MeasureState& ms, MessageList* listbox) {
  if (!crosses_located(ms, listbox)) return false;
  if (images.Image1.picture.empty()) throw CommandError("ISO 12233 chart: the working image is empty");
  const std::array<ChartPoint, 15> sq = refined_squares(images, ms, 1, 1, 2, SquareLayout::Quick, listbox);

  ensure_overlay(images.Image1, images.Image2);
  Canvas overlay = images.Image2.canvas();
  overlay.pen() = Pen{clRed, 4, PenStyle::Solid, PenMode::Mask};
  images.mark_color = clRed;
  images.mark_pen_width = 4;
  const int D = 15 * ms.chart.m;
  const int u = ms.chart.u;
  ms.chart.D = D;
  for (const ChartPoint& s : sq) DrawCross(images.Image2, s.x - u, s.y - u, s.x + u, s.y + u, clRed, 4);
  auto draw = [&](const ChartRect& r) { overlay.rectangle(r.x1, r.y1, r.x2, r.y2); };

  const ChartPoint s2 = sq[1], s5 = sq[4];
  ms.grey_ring = grey_ring_table(s5, D, 0.98, 0.96, 1, 1);
  for (const ChartRect& r : ms.grey_ring) draw(r);
  const int v = irnd((s5.y - s2.y) * 0.165);
  ms.colour_boxes = colour_box_table(ms.crosses, v, 0.98, 0.96);
  for (const ChartRect& r : ms.colour_boxes) draw(r);

  const int n = v + irnd((s5.y - s2.y) * 0.175 / 20);
  ms.chart.m = n;
  const int h = irnd(n / 1.5), k = irnd(n / 2.5);
  for (size_t i = 0; i < 15; ++i) {
    const int x = sq[i].x, y = sq[i].y;
    auto a = [](int c) { return std::abs(c); };
    ms.edge_regions[i] = {{{a(x - h), a(y - n - k), a(x + h), a(y - n + k)},
                           {a(x - h), a(y + n - k), a(x + h), a(y + n + k)},
                           {a(x - n - k), a(y - h), a(x - n + k), a(y + h)},
                           {a(x + n - k), a(y - h), a(x + n + k), a(y + h)}}};
    for (const ChartRect& r : ms.edge_regions[i]) draw(r);
  }
  images.Image2.changed();
  return true;
}

LocatedChart locate_iso_chart(Bitmap picture, const PositionParams& p) {
  LocatedChart out;
  ImageHolders images;
  images.Image1.picture = std::move(picture);
  MeasureState ms;
  try {
    const CrossSearch found = search_iso_crosses(images, nullptr);
    if (!found.located()) {
      out.failure = found.failure;
      return out;
    }
    keep_cross_search(found, images, ms);
    out.notes = found.notes;
    const std::vector<std::string> notes = cal_iso_position(images, ms, p, nullptr);
    out.notes.insert(out.notes.end(), notes.begin(), notes.end());
  } catch (const CommandError& e) {
    out.failure = e.what();
    return out;
  }
  out.located = true;
  ChartGeometry& g = out.geometry;
  g.crosses = ms.crosses;
  for (size_t i = 0; i < 15; ++i) {
    g.squares[i] = {ms.squares[i + 1].x, ms.squares[i + 1].y};
    g.square_edges[i] = ms.square_edges[i + 1];
  }
  g.edge_regions = ms.edge_regions;
  g.colour_boxes = ms.colour_boxes;
  g.grey_ring = ms.grey_ring;
  g.chart = ms.chart;
  return out;
}

}  // namespace vorn
