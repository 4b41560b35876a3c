#pragma once
// The arithmetic of the SFR chart window, free of widgets: which part of the
// chart a click hit, the wheel zoom, and the axis ranges that show a model's
// points.
#include <optional>

#include "present/chart_model.h"

namespace vorn {

// A rectangle in view coordinates (x right, y down); one without width or
// height contains nothing.
struct SceneRect {
  double left = 0, top = 0, right = 0, bottom = 0;
  bool contains(double x, double y) const {
    return right > left && bottom > top && x >= left && x <= right && y >= top && y <= bottom;
  }
};

// The parts of a drawn chart: the whole chart, its title, legend and plot
// area (an empty rectangle for a part that is not shown), and whether the
// top and right axes are shown beside the bottom and left ones.
struct ChartLayout {
  SceneRect chart, title, legend, plot;
  bool top_right_axes = false;
};

enum class ChartHit { Nothing, Title, Legend, Axis, Plot };

// Title and legend first; then the plot area; an axis is the band left of
// the plot area (labels of the left axis) or below it (the bottom axis),
// within the chart, and with the top and right axes shown also the band
// above it or right of it.
ChartHit classify_chart_click(const ChartLayout& layout, double x, double y);

// Zoom factor for a wheel turn of `angle_delta` eighths of a degree
// (120 per notch). Inverted: turning away from the user zooms out, 1.25 per
// notch (a factor above 1 zooms in).
double wheel_zoom_factor(int angle_delta);

// Axis ranges that show every point of `extent`: the extent itself, widened
// by 1 on each side where it has no width; 0..1 on both axes without points.
PlotExtent axis_ranges(const std::optional<PlotExtent>& extent);

// Round ticks for an axis that must show lo..hi: the range widened to
// multiples of a step of 1, 2, 2.5 or 5 times a power of ten, chosen so that
// there are at most `max_ticks` ticks (at least 2); `decimals` is how many
// decimals a tick label needs. A range without width gets one step around
// its value.
struct AxisTicks {
  double min = 0, max = 1, step = 1;
  int decimals = 0;
};
AxisTicks round_ticks(double lo, double hi, int max_ticks = 8);

// Titles of the profile's axes (the e-SFR curve's are in present/sfr_chart.h).
inline constexpr const char* kSfrBottomAxisTitle = "position across the edge (pixels)";
inline constexpr const char* kSfrLeftAxisTitle = "level (raw: grey, smooth: 0..1)";

}  // namespace vorn
