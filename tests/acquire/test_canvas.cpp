// Canvas drawing: exact pixels of rectangles, lines and pen modes.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "acquire/bitmap_print.h"
#include "acquire/canvas.h"
#include "acquire/image_holders.h"

namespace vorn {
namespace {

constexpr Bgr kGrey{100, 150, 200};

using Pixels = std::set<std::pair<int, int>>;

// Pixels that differ from the background.
Pixels changed(const Bitmap& b, Bgr bg = kGrey) {
  Pixels s;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x)
      if (!(b.pixel(x, y) == bg)) s.insert({x, y});
  return s;
}

Pixels box(int x1, int y1, int x2, int y2) {  // inclusive
  Pixels s;
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) s.insert({x, y});
  return s;
}

Pixels outline(int x1, int y1, int x2, int y2) {  // inclusive corners, width 1
  Pixels s = box(x1, y1, x2, y2), in = box(x1 + 1, y1 + 1, x2 - 1, y2 - 1);
  for (auto p : in) s.erase(p);
  return s;
}

struct CanvasFixture : ::testing::Test {
  Bitmap bmp{12, 10};
  CanvasState st;
  Canvas cv{bmp, st};
  void SetUp() override {
    bmp.fill(kGrey);
    st.pen.color = clRed;
    st.brush.style = BrushStyle::Clear;
  }
};

TEST_F(CanvasFixture, RectangleCoversColumnsMinToMaxMinusOne) {
  cv.rectangle(7, 6, 2, 2);  // corners in any order
  EXPECT_EQ(changed(bmp), outline(2, 2, 6, 5));
  EXPECT_EQ(bmp.pixel(2, 2), (Bgr{0, 0, 255}));
}

TEST_F(CanvasFixture, RectangleWithWidePenAndSolidBrush) {
  st.pen.width = 3;          // band from -1 to +1 around the path
  cv.rectangle(3, 3, 9, 8);  // path x 3..8, y 3..7
  Pixels band = box(2, 2, 9, 8);
  band.erase({5, 5});
  band.erase({6, 5});
  EXPECT_EQ(changed(bmp), band);
  EXPECT_EQ(bmp.pixel(5, 5), kGrey) << "clear brush keeps the inside";

  bmp.fill(kGrey);
  st.pen.width = 1;
  st.brush = {clBlue, BrushStyle::Solid};
  cv.rectangle(3, 3, 9, 8);
  EXPECT_EQ(changed(bmp), box(3, 3, 8, 7));
  EXPECT_EQ(bmp.pixel(5, 5), (Bgr{255, 0, 0}));
  EXPECT_EQ(bmp.pixel(3, 3), (Bgr{0, 0, 255}));
}

TEST_F(CanvasFixture, LinesExcludeTheirEndPoint) {
  struct Case {
    int x0, y0, x1, y1;
    Pixels expect;
  } cases[] = {
      {1, 1, 5, 1, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}},
      {5, 1, 1, 1, {{5, 1}, {4, 1}, {3, 1}, {2, 1}}},
      {0, 0, 4, 4, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {0, 4, 4, 0, {{0, 4}, {1, 3}, {2, 2}, {3, 1}}},
      {0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}}},  // midpoint rule: 0.5 goes up
      {3, 3, 3, 3, {}},
      {-5, 2, 3, 2, box(0, 2, 2, 2)},  // clipped start
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1);
    bmp.fill(kGrey);
    cv.move_to(c.x0, c.y0);
    cv.line_to(c.x1, c.y1);
    EXPECT_EQ(changed(bmp), c.expect);
    EXPECT_EQ(st.pen_x, c.x1);
    EXPECT_EQ(st.pen_y, c.y1);
  }
}

TEST_F(CanvasFixture, HugeCoordinatesAreClippedNotWalked) {
  cv.move_to(-2000000000, -2000000000);
  cv.line_to(2000000000, 2000000000);  // the diagonal through the picture
  Pixels diag;
  for (int k = 0; k < 10; ++k) diag.insert({k, k});
  EXPECT_EQ(changed(bmp), diag);
  bmp.fill(kGrey);
  cv.rectangle(-2000000000, 3, 2000000000, 2000000000);
  EXPECT_EQ(changed(bmp), box(0, 3, 11, 3));
}

TEST(CanvasWidePen, LineCoversTheSquaresAroundItsPath) {
  struct Case {
    int x0, y0, x1, y1, width;
  } cases[] = {{2, 3, 37, 20, 5},   {37, 20, 2, 3, 4},  {5, 35, 30, 1, 7},  {20, 2, 22, 38, 6},
               {-10, 5, 50, 30, 9}, {3, 3, 30, 30, 10}, {0, 20, 39, 20, 3}, {15, -4, 15, 50, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1 << " width " << c.width);
    // The path: the same line with a one-pixel pen, on a bigger picture
    // shifted by 20 so that path pixels just outside count too.
    Bitmap big(80, 80);
    big.fill(kGrey);
    CanvasState bs;
    Canvas bc(big, bs);
    bc.move_to(c.x0 + 20, c.y0 + 20);
    bc.line_to(c.x1 + 20, c.y1 + 20);
    Pixels expect;
    const int o = -(c.width / 2);
    for (auto [x, y] : changed(big))
      for (auto [a, b] :
           box(x - 20 + o, y - 20 + o, x - 20 + o + c.width - 1, y - 20 + o + c.width - 1))
        if (a >= 0 && b >= 0 && a < 40 && b < 40) expect.insert({a, b});

    Bitmap bmp(40, 40);
    bmp.fill(kGrey);
    CanvasState st;
    st.pen.width = c.width;
    Canvas cv(bmp, st);
    cv.move_to(c.x0, c.y0);
    cv.line_to(c.x1, c.y1);
    EXPECT_EQ(changed(bmp), expect);
  }
}

TEST_F(CanvasFixture, MaskPenKeepsOnlyTheRedChannel) {
  st.pen.mode = PenMode::Mask;
  st.pen.width = 2;
  cv.move_to(0, 5);
  cv.line_to(12, 5);  // width 2: rows 4 and 5
  EXPECT_EQ(changed(bmp), box(0, 4, 11, 5));
  EXPECT_EQ(bmp.pixel(6, 4), (Bgr{0, 0, 200}));
  EXPECT_EQ(bmp.pixel(6, 5), (Bgr{0, 0, 200}));
  EXPECT_EQ(bmp.pixel(6, 6), kGrey);
}

TEST_F(CanvasFixture, ClearPenDrawsNoOutline) {
  st.pen.style = PenStyle::Clear;
  st.brush = {clWhite, BrushStyle::Solid};
  cv.rectangle(1, 1, 4, 4);
  EXPECT_EQ(changed(bmp), box(1, 1, 3, 3));
  EXPECT_EQ(bmp.pixel(1, 1), (Bgr{255, 255, 255}));
}

TEST_F(CanvasFixture, PixelReadsColourValue) {
  bmp.set_pixel(2, 3, Bgr{0x11, 0x22, 0x33});
  EXPECT_EQ(cv.pixel(2, 3), 0x112233);
  EXPECT_EQ(cv.pixel(-1, 0), -1);
  EXPECT_EQ(cv.pixel(12, 0), -1);
}

TEST(ImageHolder, AutoSizeFollowsPicture) {
  ImageHolder h;
  h.picture = Bitmap(30, 20);
  h.control_width = 5;
  h.changed();
  EXPECT_EQ(h.control_width, 5) << "without auto-size the control keeps its size";
  h.show_one_to_one();
  EXPECT_EQ(h.control_width, 30);
  EXPECT_EQ(h.control_height, 20);
  EXPECT_FALSE(h.stretch);
  h.picture = Bitmap(7, 8);
  h.changed();
  EXPECT_EQ(h.control_width, 7);
}

}  // namespace
}  // namespace vorn
