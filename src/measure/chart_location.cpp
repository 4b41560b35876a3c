#include "measure/chart_location.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "acquire/image_files.h"
#include "acquire/image_holders.h"
#include "base/errors.h"
#include "base/message_list.h"
#include "base/number_text.h"
#include "imaging/pixel_transforms.h"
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

// A located cross: its best block is a grey checker found nearly half dark.
bool cross_block_plausible(const Bitmap& block, double& snr_y) {
  ChannelRecord snr, mean;
  if (!SnrByMeanDeviation(block, snr, mean)) {
    snr_y = 255;
    return false;
  }
  snr_y = snr.y;
  const double mx = std::max({mean.r, mean.g, mean.b});
  const double mn = std::max(std::min({mean.r, mean.g, mean.b}), 0.001);
  return float(mx / mn) < 1.2f && snr.y <= kCrossSnrLimit;
}

// The crosses of a located chart form its rectangle: the lower pair and
// the upper pair level, the left pair and the right pair plumb (each within
// a quarter chart unit), the width within a fifth of 9.2 / 7.5 of the height.
bool crosses_form_rectangle(const std::array<ChartPoint, 4>& P, int m) {
  const double tol = 0.25 * m;
  if (std::abs(P[0].y - P[1].y) > tol || std::abs(P[2].y - P[3].y) > tol) return false;
  if (std::abs(P[0].x - P[3].x) > tol || std::abs(P[1].x - P[2].x) > tol) return false;
  const double dx = P[1].x - P[0].x, dy = P[0].y - P[3].y;
  return dy > 0 && std::abs(dx - 9.2 / 7.5 * dy) <= 0.2 * 9.2 / 7.5 * dy;
}

// The chart unit measured from C0 and C1 fits the crosses: C1 - C0 is the
// distance of squares 5 and 8, D / 2.625 with D = 2.05 times the crosses'
// height, so m should be 0.175 * 2.05 / 2.625 of that height. The crosses
// were searched with blocks of 0.6 m; a block more than 1.5 pixels larger
// than the one the crosses' height calls for holds the whole cross in
// several places, and the position found among them is not the cross's.
bool unit_fits_crosses(const std::array<ChartPoint, 4>& P, int m) {
  const double expected = 0.175 * 2.05 / 2.625 * (P[0].y - P[3].y);
  return 0.6 * std::abs(m - expected) <= 1.5;
}

}  // namespace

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
    r.failure = "ISO 12233 chart not located: centre marks C0 " + point_text(r.c0) + " and C1 " +
                point_text(r.c1) + " give no chart unit (m = " + std::to_string(r.m) + ")";
    return r;
  }
  const double k = 0.3, m = r.m;
  const double X[4] = {r.c0.x - 4.6 * m, r.c0.x + 4.6 * m, r.c0.x + 4.6 * m, r.c0.x - 4.6 * m};
  const double Y[4] = {r.c0.y + 3.75 * m, r.c0.y + 3.75 * m, r.c0.y - 3.75 * m, r.c0.y - 3.75 * m};
  std::string missing;
  for (size_t i = 0; i < 4; ++i) {
    r.crosses[i] = search_and_list(pic, work, irnd(X[i] - k * m), irnd(Y[i] - k * m), irnd(X[i] + k * m),
                                   irnd(Y[i] + k * m), list, op);
    if (!cross_block_plausible(work, r.cross_snr[i])) {
      char snr[32];
      std::snprintf(snr, sizeof snr, "%.1f", r.cross_snr[i]);
      missing += (missing.empty() ? "cross " : ", cross ") + std::string(kCrossNames[i]) + " (best block at " +
                 point_text(r.crosses[i]) + ", " + snr + " dB)";
    }
  }
  images.Image_crop.changed();
  if (!missing.empty())
    r.failure = "ISO 12233 chart not located: " + missing + " not found around C0 " + point_text(r.c0) +
                " with m = " + std::to_string(r.m);
  else if (!crosses_form_rectangle(r.crosses, r.m))
    r.failure = "ISO 12233 chart not located: the crosses P1 " + point_text(r.crosses[0]) + ", P2 " +
                point_text(r.crosses[1]) + ", P3 " + point_text(r.crosses[2]) + ", P4 " +
                point_text(r.crosses[3]) + " do not form the chart's rectangle for m = " + std::to_string(r.m);
  else if (!unit_fits_crosses(r.crosses, r.m))
    r.failure = "ISO 12233 chart not located: centre mark C1 " + point_text(r.c1) + " not found (with C0 " +
                point_text(r.c0) + " it gives m = " + std::to_string(r.m) + ", the crosses' height " +
                std::to_string(r.crosses[0].y - r.crosses[3].y) + " calls for " +
                std::to_string(int(rnd(0.175 * 2.05 / 2.625 * (r.crosses[0].y - r.crosses[3].y)))) + ")";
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

void cal_iso_position(ImageHolders& images, MeasureState& ms, const PositionParams& p, MessageList* list) {
  const Bitmap& pic = images.Image1.picture;
  if (pic.empty()) throw CommandError("ISO 12233 chart: the working image is empty");
  const std::array<ChartPoint, 15> sq = refined_squares(images, ms, p.kx, p.ky, p.q, SquareLayout::Position, list);

  Pen& pen = images.Image1.canvas_state.pen;
  pen.mode = PenMode::Mask;
  pen.style = PenStyle::Solid;
  pen.color = clRed;
  const ChartPoint s2 = sq[1], s5 = sq[4];
  ms.grey_ring = grey_ring_table(s5, ms.chart.D, p.kx, p.ky, p.kx, p.ky);

  const int v = irnd((s5.y - s2.y) * 0.175);
  ms.chart.m = v;
  ms.colour_boxes = colour_box_table(ms.crosses, v, p.kx, p.ky);

  ThresholdToBlackWhite(pic, images.Image3.picture, mean_red(pic));
  images.Image3.changed();
  const int t = irnd(pic.height() / 30.0);
  const int limit = edge_scan_bottom_limit(images.Image1);
  for (size_t i = 0; i < 15; ++i) {
    SquareEdges e = scan_square_edges(images.Image3.picture, sq[i], t, limit);
    make_symmetric(e, sq[i]);
    ms.square_edges[i + 1] = e;
    ms.edge_regions[i] = edge_regions(e, p.p8, p.p9);
  }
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

}  // namespace vorn
