#pragma once
// The example pictures the demo home folder ships (scripts/demo-pictures
// writes them; test_demo_e2e checks that the shipped files are these): the
// LED board of the grouping examples, the marks of the circle check and the
// box of the rectangle check.
#include "acquire/bitmap.h"
#include "support/led_pictures.h"

namespace vorn::test_support {

// Six red LEDs of 16 x 16 in two rows on 300 x 200; the one at (120, 130)
// is too dim to count, the one at (200, 40) has a dark 3 x 3 hole.
inline Bitmap example_board() {
  const Bgr lit{10, 10, 230}, dim{10, 10, 90}, hole{0, 0, 0};
  return led_board(300, 200,
                   {{40, 40, 56, 56, lit}, {120, 40, 136, 56, lit}, {200, 40, 216, 56, lit},
                    {40, 130, 56, 146, lit}, {120, 130, 136, 146, dim}, {200, 130, 216, 146, lit},
                    {206, 46, 209, 49, hole}});
}

inline void disc(Bitmap& b, int cx, int cy, int r, Bgr c) {
  for (int y = cy - r; y <= cy + r; ++y)
    for (int x = cx - r; x <= cx + r; ++x)
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) b.set_pixel(x, y, c);
}

// Nine discs of radius 25 and a 41 x 41 square as marks (2 rows of 5 on
// 800 x 400, black), a small disc of radius 5 as a flaw, and a 3 x 3 patch of
// grey 100 in the middle of the first disc.
inline Bitmap example_marks() {
  const Bgr white{255, 255, 255};
  Bitmap b(800, 400);
  for (int i = 0; i < 10; ++i) {
    const int cx = 80 + 160 * (i % 5), cy = i < 5 ? 100 : 260;
    if (i == 9)
      paint(b, {cx - 20, cy - 20, cx + 21, cy + 21, white});
    else
      disc(b, cx, cy, 25, white);
  }
  disc(b, 400, 350, 5, white);
  paint(b, {79, 99, 82, 102, {100, 100, 100}});
  return b;
}

// One light 200 x 100 rectangle on a black 600 x 400 picture.
inline Bitmap example_boxes() {
  return led_board(600, 400, {{200, 150, 400, 250, {200, 200, 200}}}, Bgr{0, 0, 0});
}

}  // namespace vorn::test_support
