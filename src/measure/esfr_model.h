#pragma once
// A two-component model of a slanted edge's profile for the e-SFR: the
// line spread as one Gaussian, or a Gaussian core plus a second Gaussian
// share (a flare tail, a halo), seen through the pixel's square aperture
// projected on the edge normal. The model is fitted to the binned ESF by
// weighted least squares (Levenberg-Marquardt) and judged by how well it
// explains the profile against the profile's own noise: near the edge and
// over the whole profile, its residuals must be those of the noise, and
// they must not lean towards a flatter or more peaked core (a score test of
// the core's kurtosis, which sees a wrong shape under noise that hides it
// from the chi-square). A
// profile that it explains is measured from the model's transform, which
// carries none of the noise of a difference-and-transform curve; one that
// it does not (an asymmetric or disc-like spread, a sharpened picture,
// noise correlated between pixels) is left to the nonparametric curve.
#include <optional>
#include <vector>

namespace vorn {

struct EsfrModel {
  int components = 1;
  double dark = 0;            // level of the dark side
  double amp1 = 0, amp2 = 0;  // step carried by each component (grey levels)
  double shift = 0;           // edge position in pixels along the normal
  double sigma1 = 0, sigma2 = 0;
  double aperture_cos = 1, aperture_sin = 0;  // the pixel's extent along the normal
  // Reduced chi-square near the edge and over the whole profile, and the
  // score of the core's shape (its kurtosis) against the residuals.
  double chi2_core = 0, chi2_all = 0, shape_score = 0;

  // Modelled ESF at distance u (pixels along the normal).
  double esf(double u) const;
  // MTF along the normal at f cycles per pixel (1 at f = 0).
  double mtf(double f) const;
};

// One ESF bin for the fit: the mean distance of its pixel samples from the
// edge along the normal and the variance of those distances (pixels,
// pixels squared), their mean value (grey levels), and how many they are.
struct EsfrModelSample {
  double u = 0, spread = 0, value = 0;
  int count = 0;
};

// Fits the model to `samples` with per-sample noise `noise` / sqrt(count)
// (grey levels). `tilt_rad` is the edge's tilt from the pixel axis, `rise`
// the profile's 10-90 % rise (pixels, the start and the near-edge window).
// Returns the model only when it explains the profile to its noise.
std::optional<EsfrModel> fit_esfr_model(const std::vector<EsfrModelSample>& samples, double noise,
                                        double tilt_rad, double rise, double dark, double bright);

}  // namespace vorn
