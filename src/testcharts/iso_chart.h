#pragma once
// A synthetic ISO 12233:2017-style chart whose features sit where the
// station's chart location expects them, at any picture size, with known
// positions to compare the location against.
//
// What is drawn (dark features on a light grey paper):
//  - four registration crosses P1 (lower left), P2, P3, P4 (upper left) at
//    +-4.6 and +-3.75 chart units U around the chart centre (rounded to
//    whole pixels), each a 2 x 2 checker (dark top-right and bottom-left
//    quadrants) as large as the block the cross search uses, so that the
//    block found half dark is the one centred on the cross;
//  - 15 dark squares, slanted by 5 degrees, half side 1.15 U, where the
//    position calculation places them for crosses at these positions (the
//    six outer ones for the layout weight q). In the middle of each square a
//    "graded checker": in its top-right and bottom-left quadrants the grey
//    level rises downwards at a rate that falls off linearly with the
//    Chebyshev distance from the centre (zero at 0.5 U); on large charts the
//    rise is cut into several runs. The horizontal-edge image then shows two
//    dark quadrants fading outwards, which leads the block searches (centre
//    marks, square refinement) to the square's centre from a distance;
//  - 16 colour patches under the colour boxes and 20 grey patches under the
//    grey-ring blocks, each a little larger than the box placed on it.
// The unit U is chosen so that square 8 lies at 85 % of the picture height
// when square 5 lies in the middle: a chart unit m = 66 at 1080 rows.
#include <array>
#include <cstdint>

#include "acquire/bitmap.h"

namespace vorn::testcharts {

// Grey level of the chart's paper (all three channels).
inline constexpr double kIsoChartPaper = 215;

struct IsoChartScene {
  int width = 1920;
  int height = 1080;
  // Chart size relative to the full-size chart of this picture height. The
  // full-size chart shrinks first when the outer corners of squares 11 and
  // 15 would come nearer than 3 % of the width to the picture's sides: for
  // q = 2 a 4:3 picture gets 0.92 of it, for q = 3 the full size.
  double scale = 1.0;
  // Chart centre's offset from the picture centre, pixels.
  double shift_x = 0, shift_y = 0;
  // Weight q of the outer squares (10 to 15): their offset from their
  // neighbours is D / 2.625 / q (1.1 times that for 12 and 13).
  double q = 2.0;
  double blur = 0;    // Gaussian blur, standard deviation in pixels
  double noise = 0;   // Gaussian noise, standard deviation in grey levels
  uint32_t seed = 1;  // noise seed
};

struct PointD {
  double x = 0, y = 0;
};
struct RectD {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // x1 < x2, y1 < y2
};

// Where everything was drawn, in picture coordinates (pixel (i, j) covers
// [i, i + 1) x [j, j + 1)).
struct IsoChartTruth {
  double unit = 0;                    // U, pixels
  double chart_unit = 0;              // 0.175 x (square 8 y - square 5 y): m of the cross search
  PointD centre;                      // square 5 = the chart centre
  std::array<PointD, 4> crosses{};    // P1..P4: where the checker's quadrants meet
  double cross_half = 0;              // half side of a cross checker (whole pixels)
  std::array<PointD, 15> squares{};   // squares 1..15
  double square_half_side = 0;
  double square_angle_deg = 0;        // counter-clockwise on the screen
  // Corners of square n - 1: top-left, top-right, bottom-right, bottom-left.
  std::array<std::array<PointD, 4>, 15> square_corners{};
  std::array<RectD, 16> colour_patches{};
  std::array<RectD, 20> grey_patches{};
};

// The geometry alone (cheap).
IsoChartTruth iso_chart_truth(const IsoChartScene& scene);

// The picture: each pixel the exact area average of the scene (rectangles
// exactly, the slanted squares' borders by 8 x 8 samples), then the blur,
// then the noise, rounded to grey levels. Throws std::invalid_argument for
// sizes below 64 x 48 or beyond the picture bound.
Bitmap iso_chart(const IsoChartScene& scene);

}  // namespace vorn::testcharts
