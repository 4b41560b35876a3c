#pragma once
// Drawing on a 24-bit Bitmap the way the station's marks are drawn: a pen
// (colour, width, style, mode), a brush (colour, style) and a font, kept per
// picture holder in a CanvasState so that settings persist between commands
// (a brush made red stays red for later fills).
//
// Geometry follows the usual raster conventions of the station:
//  - rectangle(x1, y1, x2, y2) covers columns min..max-1 and rows min..max-1;
//    its outline runs along the outermost of those pixels;
//  - line_to() draws from the current position up to, not including, the end
//    point (so two crossing lines and a polyline never double a pixel);
//  - a pen of width w (0 counts as 1) paints a w x w square centred on every
//    pixel of the path: offsets -w/2 .. -w/2+w-1 (integer division).
// Pen mode Copy sets the pen colour; Mask ANDs it into the picture (a red mask
// pen keeps only the red channel under the line). Brush fills use the pen
// mode as well.
//
// Rectangles, lines and fills are written straight into the rows (exact and
// cheap); ellipses and text are painted with QPainter over a
// QImage::Format_BGR888 view of the same memory (text needs a
// QGuiApplication, the offscreen platform suffices).
#include <cstdint>
#include <string>

#include "acquire/bitmap.h"

namespace vorn {

// Colour value: red in the lowest byte, green in the next, blue in the third.
using ColorValue = uint32_t;
inline constexpr ColorValue clBlack = 0x000000;
inline constexpr ColorValue clRed = 0x0000FF;
inline constexpr ColorValue clLime = 0x00FF00;
inline constexpr ColorValue clGreen = 0x008000;
inline constexpr ColorValue clBlue = 0xFF0000;
inline constexpr ColorValue clYellow = 0x00FFFF;
inline constexpr ColorValue clPurple = 0x800080;
inline constexpr ColorValue clWhite = 0xFFFFFF;

inline constexpr Bgr bgr_of(ColorValue c) {
  return Bgr{uint8_t((c >> 16) & 0xFF), uint8_t((c >> 8) & 0xFF), uint8_t(c & 0xFF)};
}
inline constexpr ColorValue color_of(Bgr p) {
  return ColorValue(p.r) | (ColorValue(p.g) << 8) | (ColorValue(p.b) << 16);
}

enum class PenStyle { Solid, Clear };  // Clear: the pen draws nothing
enum class PenMode { Copy, Mask };     // Mask: picture AND pen colour
enum class BrushStyle { Solid, Clear };

struct Pen {
  ColorValue color = clBlack;
  int width = 1;
  PenStyle style = PenStyle::Solid;
  PenMode mode = PenMode::Copy;
};

struct Brush {
  ColorValue color = clWhite;
  BrushStyle style = BrushStyle::Solid;
};

struct Font {
  int size = 8;  // points
  ColorValue color = clBlack;
  bool bold = false;
  std::string family;  // empty: the platform's default family
};

struct CanvasState {
  Pen pen;
  Brush brush;
  Font font;
  int pen_x = 0, pen_y = 0;  // current position (move_to / line_to)
};

class Canvas {
 public:
  Canvas(Bitmap& bitmap, CanvasState& state) : bmp_(bitmap), st_(state) {}

  Pen& pen() { return st_.pen; }
  Brush& brush() { return st_.brush; }
  Font& font() { return st_.font; }
  CanvasState& state() { return st_; }

  // Outline with the pen, interior with the brush (when solid).
  void rectangle(int x1, int y1, int x2, int y2);
  // Brush only, columns min..max-1, rows min..max-1.
  void fill_rect(int x1, int y1, int x2, int y2);
  // Ellipse inscribed in the rectangle, outline with the pen, inside with
  // the brush (anti-aliasing off).
  void ellipse(int x1, int y1, int x2, int y2);
  void move_to(int x, int y);
  void line_to(int x, int y);
  // Text with its top-left corner at (x, y), in the font's colour; a solid
  // brush fills the text's box first. Text is 8-bit (Windows-1252 read as
  // Latin-1).
  void text_out(int x, int y, const std::string& text);
  // Size of a text in this canvas's font, in pixels.
  int text_width(const std::string& text) const;
  int text_height(const std::string& text) const;

  // Pixel (x, y) as a colour value; -1 outside the picture.
  long long pixel(int x, int y) const;

 private:
  // The pen square at a path pixel; after the first, only what the previous
  // step's square did not cover.
  void stamp(long long x, long long y, long long prev_x, long long prev_y, bool first);
  void span(int x1, int x2, int y, Bgr c, PenMode mode);

  Bitmap& bmp_;
  CanvasState& st_;
};

// Size of a text in the platform's default font (the window's font), in
// pixels. Needs a QGuiApplication.
int default_font_text_width(const std::string& text);
int default_font_text_height(const std::string& text);

}  // namespace vorn
