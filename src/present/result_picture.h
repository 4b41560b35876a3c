#pragma once
// The SFR result picture: the measured SFR values of a test, drawn next to
// their regions on the working image, red/yellow where they exceed their
// limit, and saved as the test's final JPEG.
#include <array>
#include <string>
#include <vector>

#include "acquire/image_holders.h"

namespace vorn {

class MessageList;

// A region rectangle as the chart tables hold it.
struct RegionRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};
// SFR regions: [position 1..15 - 1][side 0 top, 1 down, 2 left, 3 right].
using SfrRegionTable = std::array<std::array<RegionRect, 4>, 15>;

inline constexpr const char* kSfrSideNames[4] = {"top", "down", "left", "right"};

// What was drawn for one region (for tests and traces).
struct SfrLabel {
  int position = 0, side = 0;
  double measured = 0, limit = 0;
  std::string text;        // "0.734" or "Miss"
  ColorValue font_color{};  // blue, red or purple
  ColorValue pen_color{};   // lime, yellow or purple
  int x = 0, y = 0;         // where the text starts
};

// Label font size (points, one pixel each on a picture): round((right -
// left) / 6) of the region at position 1 side down, but never less than a
// 36th of the picture's height nor kMinLabelFontSize, so that the labels read
// at any picture size (about 20 pixels at 1280 x 720, 83 at 4000 x 3000).
inline constexpr double kLabelLinesPerPicture = 36;
inline constexpr int kMinLabelFontSize = 12;
int sfr_label_font_size(int region_width, int picture_height);

// Draws every region of `regions` whose key "<p>_SFR_<side>" exists in
// section "SFR1" of `result_file`, comparing with the same key of
// `standard_file` (default -1): pen width 5 in copy mode, no fill, bold
// labels of sfr_label_font_size() in their colour on a white rim, measured
// in that font and ending a little above and left of the region's centre.
// Missing files read as defaults (nothing is drawn); any other INF error
// ends the drawing quietly. Returns what was drawn.
std::vector<SfrLabel> draw_sfr_result(ImageHolder& image, const SfrRegionTable& regions,
                                      const std::string& result_file,
                                      const std::string& standard_file);

// The label text of a measured value: rounded to 3 decimals, "." as the
// separator (invariant), general format; "Miss" for exactly -1.
std::string sfr_label_text(double measured);

}  // namespace vorn
