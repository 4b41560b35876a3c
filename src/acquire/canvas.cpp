#include "acquire/canvas.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>

#include "base/errors.h"

namespace vorn {

namespace {

int effective_width(int w) { return std::clamp(w, 1, 10000); }

QColor qcolor(ColorValue c) {
  return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

void need_gui(const char* what) {
  if (!QGuiApplication::instance())
    throw CommandError(std::string(what) + " needs the GUI application (fonts are not available)");
}

QFont qfont(const Font& f) {
  QFont q;
  if (!f.family.empty()) q.setFamily(QString::fromStdString(f.family));
  // Point sizes are kept sane: 0 or negative sizes (a tiny region) give 1,
  // absurd sizes are capped.
  q.setPointSize(std::clamp(f.size, 1, 1000));
  q.setBold(f.bold);
  return q;
}

QString qtext(const std::string& s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

}  // namespace

void Canvas::span(int x1, int x2, int y, Bgr c, PenMode mode) {
  if (y < 0 || y >= bmp_.height()) return;
  x1 = std::max(x1, 0);
  x2 = std::min(x2, bmp_.width() - 1);
  if (x1 > x2) return;
  uint8_t* p = bmp_.row(y) + 3 * size_t(x1);
  uint8_t* e = bmp_.row(y) + 3 * size_t(x2) + 3;
  if (mode == PenMode::Copy) {
    for (; p < e; p += 3) p[0] = c.b, p[1] = c.g, p[2] = c.r;
  } else {
    for (; p < e; p += 3) p[0] &= c.b, p[1] &= c.g, p[2] &= c.r;
  }
}

namespace {
// Inclusive box, clipped in 64 bits before any loop runs.
template <class Span>
void box(long long x1, long long y1, long long x2, long long y2, int w, int h, Span span) {
  x1 = std::max(x1, 0LL);
  y1 = std::max(y1, 0LL);
  x2 = std::min(x2, (long long)w - 1);
  y2 = std::min(y2, (long long)h - 1);
  if (x1 > x2 || y1 > y2) return;
  for (long long y = y1; y <= y2; ++y) span(int(x1), int(x2), int(y));
}
}  // namespace

void Canvas::stamp(long long x, long long y, long long prev_x, long long prev_y, bool first) {
  const Pen& p = st_.pen;
  const long long w = effective_width(p.width);
  const long long o = -(w / 2);
  const Bgr c = bgr_of(p.color);
  auto sp = [&](int a, int b, int yy) { span(a, b, yy, c, p.mode); };
  const int W = bmp_.width(), H = bmp_.height();
  if (first) {
    box(x + o, y + o, x + o + w - 1, y + o + w - 1, W, H, sp);
    return;
  }
  // The path moves by at most one pixel per step: of this step's square only
  // the leading column and row are new, so a wide pen costs O(width) a step.
  if (x != prev_x) {
    const long long cx = x > prev_x ? x + o + w - 1 : x + o;
    box(cx, y + o, cx, y + o + w - 1, W, H, sp);
  }
  if (y != prev_y) {
    const long long ry = y > prev_y ? y + o + w - 1 : y + o;
    box(x + o, ry, x + o + w - 1, ry, W, H, sp);
  }
}

void Canvas::fill_rect(int x1, int y1, int x2, int y2) {
  if (st_.brush.style == BrushStyle::Clear) return;
  long long xa = std::min(x1, x2), xb = std::max(x1, x2);
  long long ya = std::min(y1, y2), yb = std::max(y1, y2);
  Bgr c = bgr_of(st_.brush.color);
  box(xa, ya, xb - 1, yb - 1, bmp_.width(), bmp_.height(),
      [&](int a, int b, int yy) { span(a, b, yy, c, st_.pen.mode); });
}

void Canvas::rectangle(int x1, int y1, int x2, int y2) {
  fill_rect(x1, y1, x2, y2);
  const Pen& p = st_.pen;
  if (p.style == PenStyle::Clear) return;
  // Outline path: outermost pixels of columns min..max-1, rows min..max-1;
  // a degenerate rectangle keeps a path of one column / row.
  long long l = std::min(x1, x2), r = std::max<long long>(l, (long long)std::max(x1, x2) - 1);
  long long t = std::min(y1, y2), b = std::max<long long>(t, (long long)std::max(y1, y2) - 1);
  int w = effective_width(p.width);
  long long o = -(w / 2);
  Bgr c = bgr_of(p.color);
  auto sp = [&](int a, int bb, int yy) { span(a, bb, yy, c, p.mode); };
  int W = bmp_.width(), H = bmp_.height();
  box(l + o, t + o, r + o + w - 1, t + o + w - 1, W, H, sp);  // top
  box(l + o, b + o, r + o + w - 1, b + o + w - 1, W, H, sp);  // bottom
  box(l + o, t + o, l + o + w - 1, b + o + w - 1, W, H, sp);  // left
  box(r + o, t + o, r + o + w - 1, b + o + w - 1, W, H, sp);  // right
}

void Canvas::move_to(int x, int y) {
  st_.pen_x = x;
  st_.pen_y = y;
}

void Canvas::line_to(int x, int y) {
  long long x0 = st_.pen_x, y0 = st_.pen_y;
  st_.pen_x = x;
  st_.pen_y = y;
  if (st_.pen.style == PenStyle::Clear) return;
  long long dx = std::llabs(x - x0), dy = std::llabs(y - y0);
  long long sx = x >= x0 ? 1 : -1, sy = y >= y0 ? 1 : -1;
  long long n = std::max(dx, dy);  // pixels drawn: steps 0..n-1 (end excluded)
  if (n == 0) return;
  long long major = n, minor = dx >= dy ? dy : dx;
  // Only steps whose major coordinate can touch the picture (plus the pen's
  // reach) are visited, so huge coordinates cost nothing.
  int reach = effective_width(st_.pen.width);
  long long m0 = dx >= dy ? x0 : y0, ms = dx >= dy ? sx : sy;
  long long lim = dx >= dy ? bmp_.width() : bmp_.height();
  long long lo = -reach, hi = lim + reach;  // major coordinate range of interest
  long long i0, i1;
  if (ms > 0) {
    i0 = lo - m0, i1 = hi - m0;
  } else {
    i0 = m0 - hi, i1 = m0 - lo;
  }
  i0 = std::max(i0, 0LL);
  i1 = std::min(i1, major - 1);
  bool first = true;
  long long prev_x = 0, prev_y = 0;
  for (long long i = i0; i <= i1; ++i) {
    // Midpoint rule: the minor coordinate moves by round(i * minor / major).
    long long k = (long long)(((__int128)2 * i * minor + major) / (2 * (__int128)major));
    long long px, py;
    if (dx >= dy) {
      px = x0 + sx * i;
      py = y0 + sy * k;
    } else {
      py = y0 + sy * i;
      px = x0 + sx * k;
    }
    if (px < -reach || py < -reach || px > bmp_.width() + reach || py > bmp_.height() + reach) {
      first = true;
      continue;
    }
    stamp(px, py, prev_x, prev_y, first);
    first = false;
    prev_x = px;
    prev_y = py;
  }
}

void Canvas::ellipse(int x1, int y1, int x2, int y2) {
  if (bmp_.empty()) return;
  long long xa = std::min(x1, x2), xb = std::max(x1, x2);
  long long ya = std::min(y1, y2), yb = std::max(y1, y2);
  if (xb - xa > 200000 || yb - ya > 200000) return;  // far beyond any picture
  QImage view(bmp_.data(), bmp_.width(), bmp_.height(), qsizetype(bmp_.stride()),
              QImage::Format_BGR888);
  QPainter p(&view);
  p.setRenderHint(QPainter::Antialiasing, false);
  if (st_.pen.mode == PenMode::Mask) p.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
  if (st_.pen.style == PenStyle::Clear)
    p.setPen(Qt::NoPen);
  else
    p.setPen(QPen(qcolor(st_.pen.color), effective_width(st_.pen.width)));
  if (st_.brush.style == BrushStyle::Clear)
    p.setBrush(Qt::NoBrush);
  else
    p.setBrush(qcolor(st_.brush.color));
  p.drawEllipse(QRect(int(xa), int(ya), int(xb - xa - 1), int(yb - ya - 1)));
}

void Canvas::text_out(int x, int y, const std::string& text) {
  need_gui("Drawing text");
  if (bmp_.empty() || text.empty()) return;
  QFont f = qfont(st_.font);
  QFontMetrics fm(f);
  QString t = qtext(text);
  if (st_.brush.style == BrushStyle::Solid) {
    Bgr c = bgr_of(st_.brush.color);
    long long w = fm.horizontalAdvance(t), h = fm.height();
    box(x, y, (long long)x + w - 1, (long long)y + h - 1, bmp_.width(), bmp_.height(),
        [&](int a, int b, int yy) { span(a, b, yy, c, PenMode::Copy); });
  }
  QImage view(bmp_.data(), bmp_.width(), bmp_.height(), qsizetype(bmp_.stride()),
              QImage::Format_BGR888);
  QPainter p(&view);
  p.setFont(f);
  p.setPen(qcolor(st_.font.color));
  p.drawText(QPoint(x, y + fm.ascent()), t);
}

int Canvas::text_width(const std::string& text) const {
  need_gui("Measuring text");
  return QFontMetrics(qfont(st_.font)).horizontalAdvance(qtext(text));
}

int Canvas::text_height(const std::string& text) const {
  need_gui("Measuring text");
  return QFontMetrics(qfont(st_.font)).height();
}

long long Canvas::pixel(int x, int y) const {
  if (!bmp_.contains(x, y)) return -1;
  return color_of(bmp_.pixel(x, y));
}

int default_font_text_width(const std::string& text) {
  need_gui("Measuring text");
  return QFontMetrics(QGuiApplication::font()).horizontalAdvance(qtext(text));
}

int default_font_text_height(const std::string& text) {
  need_gui("Measuring text");
  return QFontMetrics(QGuiApplication::font()).height();
}

}  // namespace vorn
