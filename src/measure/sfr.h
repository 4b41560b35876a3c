#pragma once
// The SFR module: slanted-edge spatial frequency response (SFR_Test) with
// MTF50 / MTF30 in line widths per picture height, its routines and the
// module state that the interpreter's named variables fill.
//
// SFR_Test normalises the edge crop's orientation, finds the edge line row by
// row, projects every pixel onto it into a supersampled edge spread function
// (ESF), smooths the ESF by three overlapping polynomial fits (script 1),
// differentiates it into a Hamming-windowed line spread function and
// transforms that (script 2). The scripts are generated Python; this module
// writes them and hands them to a SfrScriptRunner, so it does not depend on
// the interpreter.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "acquire/bitmap.h"

namespace vorn {

class MessageList;

// One point of the MTF curve: frequency (bin index from the script, cycles
// per pixel once divided by 21.6) and modulation.
struct MtfPoint {
  double frequency = 0, modulation = 0;
  friend bool operator==(const MtfPoint&, const MtfPoint&) = default;
};

struct SfrState {
  static constexpr int kCoefficients = 12;  // degree-11 polynomials
  static constexpr int kCurvePoints = 221;

  // Coefficient lists of the three ESF segments (highest power first) and
  // how many each received since the last reset.
  std::array<std::array<double, kCoefficients>, 3> weights{};
  std::array<int, 3> weight_count{};
  // 1: a segment of the ESF was empty (script 1 did not fit).
  int segment_flag = 0;
  // The MTF curve; the script fills every tenth point, MTF_y advancing the
  // counter.
  std::array<MtfPoint, kCurvePoints> curve{};
  int curve_counter = 0;
  int point_count = 22;  // transform points minus one

  // Last results: MTF50 / MTF30 in cycles per pixel and in LW/PH, the
  // 10 %-90 % rise of the fitted ESF in pixels and round(height / rise).
  double mtf50 = 0, mtf30 = 0, mtf50_lwph = 0, mtf30_lwph = 0;
  double rise = 0;
  int height_over_rise = 0;
  double duration_s = 0;  // of the last run
  // Why the last SFR_Test returned false ("" after a success).
  std::string abort_reason;

  // Host actions of the named interpreter variables, on the assigned value as
  // text. They throw ConversionError on text that is not a number (an
  // integer for idx_p) and CommandError beyond a list's or the curve's end.
  void Weight_par(int list, std::string_view text);  // list 0..2
  void MTF_x(std::string_view text);
  void MTF_y(std::string_view text);
  void idx_p(std::string_view text);
};

// A generated script. `text` is the literal script (what Memo2 shows, CR LF
// line ends). `bound_text` is the same script with each run of data lines
// replaced by one `<list>.extend(<name>)` line and blank lines, so that line
// numbers stay the same, for `lists`: (name, numbers exactly as the data lines
// show them). Running either gives bit-identical results.
struct SfrScript {
  std::string text;
  std::string bound_text;
  std::vector<std::pair<std::string, std::vector<double>>> lists;
};

// Runs the generated scripts in the embedded interpreter; a Python error
// surfaces as an exception.
class SfrScriptRunner {
 public:
  virtual ~SfrScriptRunner() = default;
  virtual void run(const SfrScript& script) = 0;
};

// x1 + (v - y1) / (y2 - y1) * (x2 - x1); -1e300 when y1 = y2.
double XAtLevel(double x1, double y1, double x2, double y2, double v);
// x to the power n (n >= 0) by repeated multiplication.
double IntPow(double x, int n);

// (key, value) pairs ascending by key: recursive partition sort around the
// middle element (the order of equal keys is the partition's).
void SortByKey(std::vector<std::pair<double, double>>& pairs);

// Copies the rectangle between the corners (x1, y1) and (x2, y2), both
// inclusive, of `source` pixel for pixel into `target` (which may be
// `source`), clipped to the picture. A rectangle wholly outside gives an
// empty picture.
void CropCorners(const Bitmap& source, int x1, int y1, int x2, int y2, Bitmap& target);

// Frequency at which the curve falls to `level`, scanning in order with an
// upper candidate in [level, upper) and a lower one in (lower, level]; a
// point exactly at the level is the answer. 0 when the curve never crosses.
double MtfCrossing(const std::array<MtfPoint, SfrState::kCurvePoints>& curve, double level,
                   double upper, double lower);

// The generated scripts for the given ESF samples (distance, value) and
// windowed LSF points (position, value).
SfrScript PolynomialFitScript(const std::vector<std::pair<double, double>>& esf);
SfrScript TransformScript(const std::vector<std::pair<double, double>>& lsf, int point_count);

// The slanted-edge SFR of the edge crop `Image_source` (mirrored or rotated
// in place so that the bright side lies on the right). `picture_height` is
// the working image's height H for LW/PH. `messages` (the station's debug
// memo Memo_test) is cleared during the run and receives the interpreter's
// output; `Memo2` (the script pane) receives each generated script. On success MTF30_value / MTF50_value get
// the LW/PH values and the result is true; an abort returns false and leaves
// them unchanged (state.abort_reason says why). Python errors propagate.
bool SFR_Test(int picture_height, Bitmap& Image_source, MessageList& messages, std::string& Memo2,
              double& MTF30_value, double& MTF50_value, SfrState& state, SfrScriptRunner& runner);

}  // namespace vorn
