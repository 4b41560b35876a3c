// Drawing primitives and the mark colour / width texts of the drawing commands.
#include <gtest/gtest.h>

#include "acquire/bitmap_print.h"

#include "base/errors.h"
#include "present/drawing.h"

namespace vorn {
namespace {

constexpr Bgr kGrey{100, 150, 200};

ImageHolder grey_holder(int w = 12, int h = 10) {
  ImageHolder img;
  img.picture = Bitmap(w, h);
  img.picture.fill(kGrey);
  return img;
}

int count_changed(const Bitmap& b) {
  int n = 0;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x) n += !(b.pixel(x, y) == kGrey);
  return n;
}

TEST(ParseMarkColor, HexWithRedInTheLowestByte) {
  struct Case {
    const char* text;
    ColorValue color;
  } cases[] = {{"FF0000", clBlue}, {"0000FF", clRed}, {"00ff00", clLime},  {"", clRed},
               {"  ", clRed},      {"$80", 0x80},    {"0x123456", 0x123456}, {" ffffff ", clWhite},
               {"FFFFFFFF", 0xFFFFFFFF}};
  for (const auto& c : cases) EXPECT_EQ(parse_mark_color(c.text), c.color) << '"' << c.text << '"';
  for (const char* bad : {"red", "12G", "$", "0x", "123456789", "-FF", "1 2"})
    EXPECT_THROW(parse_mark_color(bad), ConversionError) << bad;
  EXPECT_EQ(bgr_of(parse_mark_color("FF0000")), (Bgr{255, 0, 0}));
}

TEST(ParseMarkPenWidth, DecimalOrTwoWhenEmpty) {
  EXPECT_EQ(parse_mark_pen_width(""), 2);
  EXPECT_EQ(parse_mark_pen_width("7"), 7);
  EXPECT_EQ(parse_mark_pen_width(" 0 "), 0);
  EXPECT_THROW(parse_mark_pen_width("2.5"), ConversionError);
  EXPECT_THROW(parse_mark_pen_width("x"), ConversionError);
  EXPECT_THROW(parse_mark_pen_width("-1"), CommandError);
  EXPECT_THROW(parse_mark_pen_width("100000"), CommandError);
}

TEST(DrawRectangleOutline, OutlineOnlyInColourAndWidth) {
  ImageHolder img = grey_holder();
  img.canvas_state.brush = {clWhite, BrushStyle::Solid};
  const uint64_t rev = img.revision;
  DrawRectangleOutline(img, 2, 2, 7, 6, clBlue, 1);
  // Path x 2..6, y 2..5: 5 + 5 + 2 + 2 pixels.
  EXPECT_EQ(count_changed(img.picture), 14);
  EXPECT_EQ(img.picture.pixel(2, 2), (Bgr{255, 0, 0}));
  EXPECT_EQ(img.picture.pixel(6, 5), (Bgr{255, 0, 0}));
  EXPECT_EQ(img.picture.pixel(7, 6), kGrey);
  EXPECT_EQ(img.picture.pixel(4, 4), kGrey) << "no fill";
  EXPECT_GT(img.revision, rev);

  ImageHolder wide = grey_holder();
  DrawRectangleOutline(wide, 3, 3, 8, 8, clRed, 2);  // band offsets -1..0
  EXPECT_EQ(wide.picture.pixel(2, 2), (Bgr{0, 0, 255}));
  EXPECT_EQ(wide.picture.pixel(3, 3), (Bgr{0, 0, 255}));
  EXPECT_EQ(wide.picture.pixel(4, 4), kGrey);
  EXPECT_EQ(wide.canvas_state.pen.width, 2);
}

TEST(DrawCross, TwoDiagonalsWithoutEndPoints) {
  ImageHolder img = grey_holder();
  DrawCross(img, 1, 1, 6, 6, clLime, 1);
  for (int k = 1; k < 6; ++k) {
    EXPECT_EQ(img.picture.pixel(k, k), (Bgr{0, 255, 0})) << k;
    EXPECT_EQ(img.picture.pixel(k, 7 - k), (Bgr{0, 255, 0})) << k;
  }
  EXPECT_EQ(img.picture.pixel(6, 6), kGrey);
  EXPECT_EQ(img.picture.pixel(6, 1), kGrey);
  EXPECT_EQ(count_changed(img.picture), 10);  // the diagonals of an even span never meet
}

TEST(DrawRedCross, RedPenKeepsWidth) {
  ImageHolder img = grey_holder();
  img.canvas_state.pen.width = 3;
  img.canvas_state.pen.color = clBlue;
  DrawRedCross(img, 2, 2, 8, 8);
  EXPECT_EQ(img.canvas_state.pen.color, clRed);
  EXPECT_EQ(img.canvas_state.pen.width, 3);
  EXPECT_EQ(img.picture.pixel(5, 4), (Bgr{0, 0, 255})) << "a width-3 line covers the neighbours";
}

TEST(DrawingModes, MaskModeLeavesOnlyRedUnderARedCross) {
  ImageHolder img = grey_holder();
  img.canvas_state.pen.mode = PenMode::Mask;
  DrawRedCross(img, 0, 0, 10, 10);
  EXPECT_EQ(img.picture.pixel(4, 4), (Bgr{0, 0, 200}));
  EXPECT_EQ(img.picture.pixel(4, 5), kGrey);
}

}  // namespace
}  // namespace vorn
