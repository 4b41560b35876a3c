#include "ui/chart_math.h"

#include <algorithm>
#include <cmath>

namespace vorn {

ChartHit classify_chart_click(const ChartLayout& l, double x, double y) {
  if (!l.chart.contains(x, y)) return ChartHit::Nothing;
  if (l.title.contains(x, y)) return ChartHit::Title;
  if (l.legend.contains(x, y)) return ChartHit::Legend;
  if (l.plot.contains(x, y)) return ChartHit::Plot;
  const bool level = y >= l.plot.top && y <= l.plot.bottom;
  const bool under_or_over = x >= l.plot.left && x <= l.plot.right;
  const bool left_or_below = (level && x < l.plot.left) || (under_or_over && y > l.plot.bottom);
  const bool right_or_above =
      l.top_right_axes && ((level && x > l.plot.right) || (under_or_over && y < l.plot.top));
  return left_or_below || right_or_above ? ChartHit::Axis : ChartHit::Nothing;
}

double wheel_zoom_factor(int angle_delta) { return std::pow(1.25, -angle_delta / 120.0); }

PlotExtent axis_ranges(const std::optional<PlotExtent>& extent) {
  if (!extent) return {0, 1, 0, 1};
  PlotExtent r = *extent;
  if (!(r.x_max > r.x_min)) r.x_min -= 1, r.x_max += 1;
  if (!(r.y_max > r.y_min)) r.y_min -= 1, r.y_max += 1;
  return r;
}

AxisTicks round_ticks(double lo, double hi, int max_ticks) {
  AxisTicks t;
  if (!std::isfinite(lo) || !std::isfinite(hi)) return t;
  if (lo > hi) std::swap(lo, hi);
  max_ticks = std::max(max_ticks, 2);
  double span = hi - lo;
  if (!(span > 0)) span = std::max(std::abs(lo), 1.0);
  // The smallest round step that covers the widened range in at most
  // max_ticks - 1 steps.
  double power = std::pow(10.0, std::floor(std::log10(span / (max_ticks - 1))));
  for (int tries = 0; tries < 8; ++tries, power *= 10) {
    bool found = false;
    for (double m : {1.0, 2.0, 2.5, 5.0}) {
      t.step = m * power;
      t.min = std::floor(lo / t.step) * t.step;
      t.max = std::ceil(hi / t.step) * t.step;
      if (t.max == t.min) t.min -= t.step, t.max += t.step;
      if (std::round((t.max - t.min) / t.step) + 1 <= max_ticks) {
        found = true;
        break;
      }
    }
    if (found) break;
  }
  // Decimals: the fewest that write the step exactly.
  t.decimals = 0;
  for (double scaled = t.step; t.decimals < 15; ++t.decimals, scaled *= 10)
    if (std::abs(scaled - std::round(scaled)) <= 1e-9 * std::max(1.0, scaled)) break;
  return t;
}

}  // namespace vorn
