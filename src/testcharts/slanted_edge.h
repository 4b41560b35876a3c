#pragma once
// Slanted-edge test pictures whose sharpness is known exactly, and the
// analytic truth to compare measurements against.
//
// The picture is a dark/bright step blurred by a Gaussian of standard
// deviation sigma, optionally with a long tail (a share w of the light
// spread by a second, wide Gaussian: flare, veiling glare, a defocus halo),
// integrated exactly over each pixel's square (a perfect sensor with a 100 %
// fill factor), with optional Gaussian noise and an optional dither of one
// grey level, then rounded to whole grey levels. Its MTF along the normal is
//   ((1 - w) exp(-2 pi^2 sigma^2 f^2) + w exp(-2 pi^2 sigma_t^2 f^2))
//     * |sinc(f cos a) * sinc(f sin a)|
// with a the edge's tilt from the nearest axis and f in cycles per pixel.
//
// Without noise or dither the rounding to whole grey levels is the same for
// every pixel at the same distance from the edge: a clean edge then carries
// a systematic error of up to half a grey level that real sensors (whose
// noise dithers the rounding) do not have. `dither` adds a uniform
// [-0.5, 0.5) grey level before rounding, which makes the rounded picture
// right on average.
#include <cstdint>

#include "acquire/bitmap.h"

namespace vorn::testcharts {

// Where the bright side of the edge lies. Right and Left edges run roughly
// from top to bottom, Top and Bottom edges roughly from left to right.
enum class BrightSide { Right, Left, Top, Bottom };

struct EdgeScene {
  int width = 100;
  int height = 200;
  // Tilt of the edge from the vertical (Right, Left) or from the horizontal
  // (Top, Bottom), in degrees; positive and negative both work.
  double angle_deg = 5.0;
  double sigma = 1.0;  // Gaussian blur in pixels (0 = a sharp step)
  BrightSide bright = BrightSide::Right;
  double dark_level = 40.0;   // grey levels of the two sides (0..255)
  double bright_level = 200.0;
  // Long tail: the share of the light (0..1) blurred by tail_sigma pixels
  // instead of sigma.
  double tail_weight = 0.0;
  double tail_sigma = 0.0;
  double noise = 0.0;  // standard deviation of added Gaussian noise, DN
  bool dither = false;  // a uniform [-0.5, 0.5) DN before rounding
  uint32_t seed = 1;   // noise and dither seed
  // Distance of the edge from the picture centre along its normal, pixels
  // (positive towards the bright side).
  double offset = 0.0;
};

// The grey picture (R = G = B) described by `scene`.
Bitmap slanted_edge(const EdgeScene& scene);

// Analytic MTF of such an edge along its normal at f cycles per pixel
// (a Gaussian blur alone, or the scene's blur with its tail).
double edge_mtf(double f, double sigma, double angle_deg);
double edge_mtf(double f, const EdgeScene& scene);

// Lowest frequency (cycles per pixel along the normal) at which edge_mtf
// falls to `level` (0 < level < 1), solved to 1e-12.
double edge_mtf_crossing(double level, double sigma, double angle_deg);
double edge_mtf_crossing(double level, const EdgeScene& scene);

// 10 % to 90 % rise of the edge profile, in pixels along the normal. The
// rise measured along a row (for an edge tilted by a from the vertical) is
// this divided by cos a.
double edge_rise_10_90(double sigma, double angle_deg);

// Mean of Phi((x cos a - y sin a - d) / sigma) over a pixel square whose
// centre lies at distance d from the edge (0 dark .. 1 bright): the noise-free
// profile of the edge, exact up to rounding.
double edge_profile(double d, double sigma, double angle_deg);
// The same for the scene's blur with its tail.
double edge_profile(double d, const EdgeScene& scene);

}  // namespace vorn::testcharts
