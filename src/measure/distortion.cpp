#include "measure/distortion.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "acquire/image_files.h"
#include "acquire/image_holders.h"
#include "base/errors.h"
#include "base/message_list.h"
#include "base/number_text.h"
#include "imaging/pixel_transforms.h"
#include "measure/chart_location.h"
#include "present/drawing.h"

namespace vorn {

namespace {

void draw_rects(ImageHolder& overlay, const std::array<std::array<ChartRect, 4>, 15>& regions) {
  Canvas cv = overlay.canvas();
  for (const auto& square : regions)
    for (const ChartRect& r : square) cv.rectangle(r.x1, r.y1, r.x2, r.y2);
  overlay.changed();
}

}  // namespace

void Distrotion_Position1Click(ImageHolders& images, MeasureState& ms, double weight, double scale_X, double scale_Y,
                               double X_edge_length, double Y_edge_length, MessageList* listbox, MessageList* memo) {
  for (size_t n = 1; n <= 15; ++n) ms.square_edges[n] = {};
  if (!crosses_located(ms, listbox)) return;
  const Bitmap& pic = images.Image1.picture;
  if (pic.empty()) throw CommandError("distortion: the working image is empty");
  const std::array<ChartPoint, 15> sq =
      refined_squares(images, ms, scale_X, scale_Y, weight, SquareLayout::Position, listbox);

  ensure_overlay(images.Image1, images.Image2);
  ImageHolder& overlay = images.Image2;
  for (const ChartPoint& s : sq)
    DrawCross(overlay, s.x - 5, s.y - 5, s.x + 5, s.y + 5, images.mark_color, images.mark_pen_width);

  const int M = mean_red(pic);
  if (memo) memo->add(std::to_string(M));
  ThresholdToBlackWhite(pic, images.Image3.picture, M);
  images.Image3.changed();
  const int t = int(rnd(pic.height() / 40.0));
  const int limit = edge_scan_bottom_limit(images.Image1);
  Canvas cv = overlay.canvas();
  auto mark = [&](int x, int y) { cv.rectangle(x - 5, y - 5, x + 5, y + 5); };
  for (size_t i = 0; i < 15; ++i) {
    SquareEdges e = scan_square_edges(images.Image3.picture, sq[i], t, limit, mark, TopEnd::Rounded);
    make_symmetric(e, sq[i]);
    for (const ChartPoint& p : {e.left, e.bottom, e.top, e.right}) mark(p.x, p.y);
    ms.square_edges[i + 1] = e;
    ms.edge_regions[i] = edge_regions(e, X_edge_length, Y_edge_length);
  }
  draw_rects(overlay, ms.edge_regions);
}

bool distortion_entry(ImageHolders& images, MeasureState& ms, double weight, MessageList* listbox,
                      MessageList* memo) {
  if (memo) memo->clear();
  const CrossSearch found = cross_search_for_display(images, ms, memo, listbox);
  if (!found.located()) return false;
  if (ms.chart.e == 0) {
    if (listbox) listbox->add("distortion: the crosses lie on one row (no vertical cross distance)");
    return false;
  }
  const double ratio = rnd(double(ms.chart.dx) / ms.chart.e * 100) / 100;
  Distrotion_Position1Click(images, ms, weight, ratio, 1, 0.2, 0.2, listbox, memo);
  if (memo) memo->add(format_number(ratio));
  return true;
}

bool ideal_positions(ImageHolders& images, MeasureState& ms, double weight, MessageList* listbox) {
  if (!crosses_located(ms, listbox)) return false;
  const ChartFrame frame = chart_frame(ms.crosses);
  ms.chart.D = frame.D;
  ms.chart.u = frame.u;
  const std::array<ChartPoint, 15> S = square_layout(frame, 1, 1, weight, SquareLayout::Ideal);
  const int m = ms.chart.m;
  const int a = int(rnd(m / 1.5)), h = int(rnd(m / 2.5)), n = m - h, p = m + h;
  auto A = [](int v) { return std::abs(v); };
  for (size_t i = 0; i < 15; ++i) {
    const int x = S[i].x, y = S[i].y;
    ms.edge_regions[i] = {{{A(x - a), A(y - n), A(x + a), A(y - p)},
                           {A(x - a), A(y + n), A(x + a), A(y + p)},
                           {A(x - n), A(y - a), A(x - p), A(y + a)},
                           {A(x + n), A(y - a), A(x + p), A(y + a)}}};
  }
  ensure_overlay(images.Image1, images.Image2);
  draw_rects(images.Image2, ms.edge_regions);
  return true;
}

}  // namespace vorn
