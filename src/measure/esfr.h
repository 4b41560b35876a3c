#pragma once
// Edge spatial frequency response of a slanted edge after ISO 12233:2014 /
// 2017 (e-SFR), beside the station's own SFR: the MTF along the edge normal
// in cycles per pixel, MTF50 and MTF30, and the checks that tell whether the
// edge was fit for the measurement.
//
// The region is turned grey with the station's luma, rnd(0.299 R + 0.587 G +
// 0.114 B). It must hold one edge: strong extremes of the first difference
// are followed from line to line along the rows and the columns, and a
// region where they form more than one edge (two steps, a bar, the corner
// of a neighbouring square) is refused. It is brought to one frame: lines
// run along the edge, samples across it from the dark to the bright side
// (any of the four orientations). Then:
//  1. each line's edge position is the centroid of its first difference
//     [-1, 1], weighted by a Hamming window centred on the current edge fit
//     (a rough first fit comes from each line's steepest step); the positions
//     are fitted by a line, refitted three times, lines far off the fit
//     dropped; a second-order fit replaces the line when the edge is
//     measurably curved;
//  2. every pixel is projected along the edge normal onto 4x oversampled
//     bins (a quarter pixel along the normal). Each bin's mean is moved to
//     the bin centre and freed of the spread of its samples with the ESF's
//     own slope and curvature, so no whole-cycle trimming of lines is needed
//     and near-rational slopes (whose phases cluster) measure as well as any;
//     empty bins are interpolated from their neighbours;
//  3. the ESF is kept as it is within 1.5 rises (10-90 %, at least 3 pixels)
//     of the edge; beyond, each bin takes a local straight-line fit over a
//     window that widens with the distance, so the long, smooth tail of a
//     real lens's line spread (flare, veiling glare, a defocus halo) stays
//     whole while the plateaus' noise is held down;
//  4. LSF = central difference of that ESF over all of it (no window cuts
//     the tail off); MTF = |FFT| normalised at zero frequency, divided by
//     the response of the central difference, sinc(2 f / 4) (gain capped at
//     10). Distances are taken along the normal, so the frequency axis needs
//     no further angle correction. A curve rising above kEsfrMaxMtf is
//     refused (two edges facing each other, or a sharpened picture).
//  5. a model of the profile (esfr_model.h: a Gaussian line spread, or a
//     Gaussian core with a second Gaussian share, through the pixel's
//     aperture) is fitted to the bins; when its residuals are those of the
//     region's noise, near the edge and over the whole profile, and show no
//     flatter or more peaked core than the model's, the curve is
//     the model's transform, which carries none of the noise that step 4
//     passes from the bins to every frequency. A profile the model does not
//     explain (a disc-like or one-sided spread, a sharpened picture, noise
//     correlated between pixels) keeps the curve of step 4.
// MTF50 and MTF30 are where the MTF first falls to 0.5 and 0.3, solved on
// the transform itself (not on the sampled curve).
#include <string>
#include <vector>

#include "acquire/bitmap.h"

namespace vorn {

// The measured region in picture pixels (x, y = top-left corner).
struct EsfrRegion {
  int x = 0, y = 0, width = 0, height = 0;
};

// Where the bright side of the edge lies.
enum class EsfrBrightSide { Right, Left, Top, Bottom };

// Warning bits of EsfrResult::warnings. A warning never changes the numbers.
namespace esfr_warning {
inline constexpr unsigned kSmallAngle = 1;      // edge less than 1 degree from the axis
inline constexpr unsigned kLargeAngle = 2;      // edge more than 20 degrees from the axis
inline constexpr unsigned kLowContrast = 4;     // bright - dark below kEsfrMinStep
inline constexpr unsigned kClipped = 8;         // a pixel of the region has grey 0 or 255
inline constexpr unsigned kFewLines = 16;       // edge moves < 1 pixel over the lines, or empty bins
inline constexpr unsigned kNoisy = 32;          // (bright - dark) / noise below kEsfrMinSnr
inline constexpr unsigned kNarrowRegion = 64;   // the profile reaches less than 3 rises (4 pixels) beside the edge
}  // namespace esfr_warning

inline constexpr double kEsfrSmallAngleDeg = 1.0;
inline constexpr double kEsfrLargeAngleDeg = 20.0;
inline constexpr double kEsfrMinStep = 20.0;  // grey levels
inline constexpr double kEsfrMinSnr = 20.0;
// Highest frequency of the curve, cycles per pixel (twice Nyquist).
inline constexpr double kEsfrMaxFrequency = 1.0;
// Highest MTF a measured curve may show anywhere: an edge's response does
// not rise above 1 but for noise; a curve that does is refused.
inline constexpr double kEsfrMaxMtf = 1.05;

struct EsfrResult {
  // Cycles per pixel along the edge normal; NaN when the MTF does not fall
  // to that level below kEsfrMaxFrequency.
  double mtf50 = 0;
  double mtf30 = 0;
  // Turn of the edge from the nearest picture axis in degrees, positive
  // counter-clockwise as seen on the screen, whichever side is bright: an
  // edge running top to bottom that moves right going down, and one running
  // left to right that moves up going right, are both positive.
  double angle_deg = 0;
  EsfrBrightSide bright_side = EsfrBrightSide::Right;
  int fit_order = 1;  // 1 straight edge, 2 curved
  // Grey levels of the two sides (means of the outer ESF), the 10-90 % rise
  // along the normal in pixels, and the noise (standard deviation in grey
  // levels, from differences of neighbouring lines away from the edge; NaN
  // when the region leaves no such pixels).
  double dark_level = 0, bright_level = 0, rise_10_90 = 0, noise = 0;
  unsigned warnings = 0;  // esfr_warning bits
  // The curve and MTF50 / MTF30 come from the fitted profile model (step 5),
  // not from the transform of the binned profile.
  bool modelled = false;
  // The curve: MTF at frequency[i] (cycles per pixel), from 0 to
  // kEsfrMaxFrequency in steps of 0.01.
  std::vector<double> frequency, mtf;
};

// Measures the edge in `region` of `picture` (the whole picture without a
// region). Throws CommandError, naming the cause, when the region does not
// lie inside the picture or is smaller than 8 x 8 pixels, when it holds more
// than one edge ("the region holds N edges"), when it holds no edge (its
// sides differ by less than 2 grey levels, or no straight edge runs across
// it), when the edge lies along a pixel axis (it moves by less than a
// quarter pixel over the region: nothing to oversample), when the edge lies
// too near the region's border (less than 4 pixels on most lines, or an ESF
// shorter than 2 pixels on one side), or when the MTF rises above
// kEsfrMaxMtf. Safe to call from several threads at once.
EsfrResult measure_esfr(const Bitmap& picture, const EsfrRegion& region);
EsfrResult measure_esfr(const Bitmap& picture);

// Names of the warning bits set, in bit order: "angle<1deg", "angle>20deg",
// "low-contrast", "clipped", "few-lines", "noisy", "narrow-region".
std::vector<std::string> esfr_warning_names(unsigned warnings);
// The names comma-separated ("angle<1deg,clipped"), or "none".
std::string esfr_warning_text(unsigned warnings);

// Line widths per picture height of a frequency in cycles per pixel on a
// picture `picture_height` pixels high: 2 f H.
double lw_per_ph(double cycles_per_pixel, int picture_height);

}  // namespace vorn
