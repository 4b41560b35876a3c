#include "present/drawing.h"

#include "base/errors.h"
#include "base/number_text.h"

namespace vorn {

void DrawRectangleOutline(ImageHolder& image, int x0, int y0, int x1, int y1, ColorValue color,
                          int pen_width) {
  Canvas cv = image.canvas();
  cv.brush().style = BrushStyle::Clear;
  cv.pen().width = pen_width;
  cv.pen().color = color;
  cv.rectangle(x0, y0, x1, y1);
  image.changed();
}

namespace {
void cross_lines(ImageHolder& image, int x0, int y0, int x1, int y1) {
  Canvas cv = image.canvas();
  cv.move_to(x0, y0);
  cv.line_to(x1, y1);
  cv.move_to(x0, y1);
  cv.line_to(x1, y0);
  image.changed();
}
}  // namespace

void DrawCross(ImageHolder& image, int x0, int y0, int x1, int y1, ColorValue color,
               int pen_width) {
  image.canvas_state.pen.width = pen_width;
  image.canvas_state.pen.color = color;
  cross_lines(image, x0, y0, x1, y1);
}

void DrawRedCross(ImageHolder& image, int x0, int y0, int x1, int y1) {
  image.canvas_state.pen.color = clRed;
  cross_lines(image, x0, y0, x1, y1);
}

ColorValue parse_mark_color(std::string_view text) {
  std::string_view t = trim_view(text);
  if (t.empty()) return clRed;
  std::string_view digits = t;
  if (digits.front() == '$')
    digits.remove_prefix(1);
  else if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
    digits.remove_prefix(2);
  if (digits.empty() || digits.size() > 8)
    throw ConversionError("'" + std::string(text) + "' is not a hexadecimal colour");
  ColorValue v = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      throw ConversionError("'" + std::string(text) + "' is not a hexadecimal colour");
    v = (v << 4) | ColorValue(d);
  }
  return v;
}

int parse_mark_pen_width(std::string_view text) {
  if (text.empty()) return 2;
  auto v = parse_int(text);
  if (!v) throw ConversionError("'" + std::string(text) + "' is not an integer pen width");
  if (*v < 0 || *v > 1000)
    throw CommandError("Pen width " + std::to_string(*v) + " is outside 0..1000");
  return *v;
}

}  // namespace vorn
