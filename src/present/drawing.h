#pragma once
// Drawing primitives for marks on pictures, and the parsing of the mark
// colour and pen width that the drawing commands take from their slots.
#include <string_view>

#include "acquire/canvas.h"
#include "acquire/image_holders.h"

namespace vorn {

// No fill; pen of the given colour and width; rectangle (x0, y0)-(x1, y1)
// (columns min..max-1, rows min..max-1, see Canvas). The pen keeps the
// colour and width afterwards, the brush stays clear.
void DrawRectangleOutline(ImageHolder& image, int x0, int y0, int x1, int y1, ColorValue color,
                          int pen_width);
// Pen of the given colour and width; lines (x0, y0)->(x1, y1) and
// (x0, y1)->(x1, y0), end points excluded.
void DrawCross(ImageHolder& image, int x0, int y0, int x1, int y1, ColorValue color,
               int pen_width);
// Pen colour red (width unchanged), the same two lines.
void DrawRedCross(ImageHolder& image, int x0, int y0, int x1, int y1);

// Mark colour from slot text: hexadecimal digits (no prefix, as "$" + text
// would be converted; a leading "$" or "0x" is accepted too), the lowest
// byte red: "FF0000" is blue, "0000FF" red. Empty (or blank) text gives red.
// Anything else, or a value beyond 32 bits, throws ConversionError.
ColorValue parse_mark_color(std::string_view text);
// Mark pen width from slot text: a decimal integer, 2 when empty. Throws
// ConversionError for text that is not an integer or a width outside 0..1000.
int parse_mark_pen_width(std::string_view text);

}  // namespace vorn
