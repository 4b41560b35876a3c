#pragma once
// A camera module's view of a rendered test chart: the picture a module
// would deliver of the chart, and where the chart's features then lie.
//
// The rendered chart's grey levels are taken as linear light (reflectance
// times 255). The model, in the order light takes:
//  1. geometry: the chart plane tilted about the vertical axis (yaw) and the
//     horizontal axis (pitch) about the picture centre and seen by a pinhole
//     camera of the given diagonal field of view (keystone), turned about the
//     optical axis (rotation), then radial lens distortion
//     r_d = r_u (1 + k1 r_u^2) about the picture centre, r normalised to the
//     half diagonal (k1 < 0 barrel, k1 > 0 pincushion); each output pixel
//     samples the chart bilinearly at its centre's preimage, and what lies
//     beyond the rendered chart is paper;
//  2. defocus: a uniform disc of the given radius (pixels at 1080 lines,
//     scaled with the picture height);
//  3. illumination: vignetting (1 + a rho^2)^-2 with rho the radius over the
//     half diagonal, a chosen so that the corners get `vignetting` of the
//     centre's light; times a linear lighting gradient that falls by
//     `gradient` across the picture in the direction `gradient_angle`;
//  4. sensor: an RGGB Bayer mosaic (or a full colour sample per pixel),
//     Gaussian noise of `noise` DN (8-bit linear scale) per sensor sample,
//     a 10-bit converter; bilinear demosaic;
//  5. output: sRGB encoding (or linear), rounded to 8 bits; optionally JPEG
//     at the given quality (the encoder's 4:2:0 default) and decoded again.
// Geometry moves the truth with the picture; the other steps leave it.
#include <array>
#include <cstdint>

#include "acquire/bitmap.h"
#include "testcharts/iso_chart.h"

namespace vorn::testcharts {

struct CameraSettings {
  double k1 = 0;              // radial distortion, radius normalised to the half diagonal
  double rotation_deg = 0;    // about the optical axis, counter-clockwise on the screen
  double yaw_deg = 0;         // chart plane turned about the vertical axis (right side away > 0)
  double pitch_deg = 0;       // about the horizontal axis (top away > 0)
  double fov_deg = 75;        // diagonal field of view of the pinhole (how strongly a tilt shows)
  double vignetting = 1;      // light in the picture's corners relative to its centre, (0, 1]
  double gradient = 0;        // fraction by which the light falls across the picture, [0, 1)
  double gradient_angle_deg = 0;  // direction it falls in: 0 towards the right, 90 downwards
  double defocus = 0;         // disc radius, pixels at 1080 lines
  bool bayer = false;         // RGGB mosaic, bilinear demosaic
  bool srgb = false;          // sRGB encoding (else linear)
  int jpeg_quality = 0;       // 1..100; 0 = no JPEG
  double noise = 0;           // standard deviation in DN per sensor sample
  uint32_t seed = 1;          // noise seed
};

// Throws std::invalid_argument naming the setting that is out of range.
void check_camera_settings(const CameraSettings& s);

// The model's geometry for a picture of width x height: positions in
// picture coordinates, pixel (i, j) covering [i, i + 1) x [j, j + 1).
class CameraGeometry {
 public:
  CameraGeometry(const CameraSettings& s, int width, int height);
  // Where a point of the rendered chart appears in the camera's picture.
  PointD to_picture(PointD chart) const;
  // The chart point seen at a picture position (the inverse).
  PointD to_chart(PointD picture) const;
  bool identity() const { return identity_; }

 private:
  double cx_ = 0, cy_ = 0, R_ = 1, k1_ = 0, cos_ = 1, sin_ = 0;
  double H_[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // chart (centred) -> undistorted picture (centred)
  double Hi_[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  bool identity_ = true;
};

// Points along each side of a square, from corner to corner.
inline constexpr int kSidePoints = 17;
using SideLine = std::array<PointD, kSidePoints>;

// The chart's features in the camera's picture.
struct CameraTruth {
  PointD centre;                                    // square 5 = the chart centre
  std::array<PointD, 4> crosses{};                  // P1..P4
  std::array<PointD, 15> squares{};                 // square centres
  // Corners of square n - 1: top-left, top-right, bottom-right, bottom-left.
  std::array<std::array<PointD, 4>, 15> square_corners{};
  // Sides of square n - 1 in the order of the edge regions: 0 top (top-left
  // to top-right), 1 bottom (bottom-left to bottom-right), 2 left (top-left
  // to bottom-left), 3 right (top-right to bottom-right).
  std::array<std::array<SideLine, 4>, 15> square_sides{};
  // Patches as quadrilaterals (corners in the order of the rendered
  // rectangle: x1y1, x2y1, x2y2, x1y2).
  std::array<std::array<PointD, 4>, 16> colour_patches{};
  std::array<std::array<PointD, 4>, 20> grey_patches{};
};

CameraTruth camera_truth(const IsoChartTruth& chart, const CameraSettings& s, int width, int height);

struct CameraShot {
  Bitmap picture;
  CameraTruth truth;
};

// The camera's picture of `chart` (rendered with `truth`), same size.
// Throws std::invalid_argument for settings out of range or an empty chart.
CameraShot camera_shot(const Bitmap& chart, const IsoChartTruth& truth, const CameraSettings& s);

// A typical camera module: mild barrel distortion, a slight rotation and
// keystone, vignetting to 60 %, Bayer, sRGB, JPEG 85 and 2 DN of noise.
CameraSettings typical_module(uint32_t seed = 1);

}  // namespace vorn::testcharts
