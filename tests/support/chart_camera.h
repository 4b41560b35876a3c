#pragma once
// Located chart geometry against the camera model's truth: the errors of
// the crosses and squares, and how well each edge region straddles its
// square's edge.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "measure/station_tables.h"
#include "testcharts/camera_model.h"

namespace vorn::test_support {

using testcharts::CameraTruth;
using testcharts::PointD;
using testcharts::SideLine;

// Position along the side line where it crosses coordinate v (x for a
// horizontal side, y for a vertical one); the other coordinate at that
// point. NaN when v lies beyond the side's ends.
inline double side_at(const SideLine& s, double v, bool vertical) {
  for (size_t k = 0; k + 1 < s.size(); ++k) {
    const double a = vertical ? s[k].y : s[k].x, b = vertical ? s[k + 1].y : s[k + 1].x;
    if ((v - a) * (v - b) > 0) continue;
    const double t = a == b ? 0 : (v - a) / (b - a);
    return vertical ? s[k].x + t * (s[k + 1].x - s[k].x) : s[k].y + t * (s[k + 1].y - s[k].y);
  }
  return std::numeric_limits<double>::quiet_NaN();
}

// Smallest distance (pixels) by which the side stays inside the region's
// depth along the region's whole length (sampled at 9 places from end to
// end); negative when it leaves the region or the region runs past one of
// the side's ends. `vertical` for the left and right regions.
inline double straddle_margin(const ChartRect& r, const SideLine& side, bool vertical) {
  const double lo = vertical ? std::min(r.y1, r.y2) : std::min(r.x1, r.x2);
  const double hi = vertical ? std::max(r.y1, r.y2) : std::max(r.x1, r.x2);
  const double in_lo = vertical ? std::min(r.x1, r.x2) : std::min(r.y1, r.y2);
  const double in_hi = vertical ? std::max(r.x1, r.x2) : std::max(r.y1, r.y2);
  if (hi <= lo || in_hi <= in_lo) return -1e9;
  double worst = 1e9;
  for (int k = 0; k <= 8; ++k) {
    const double v = lo + (hi - lo) * k / 8.0;
    const double e = side_at(side, v, vertical);
    if (std::isnan(e)) return -1e9;
    worst = std::min({worst, e - in_lo, in_hi - e});
  }
  return worst;
}

struct GeometryErrors {
  double cross = 0;   // largest cross error, pixels
  double square = 0;  // largest square-centre error
  double straddle = 1e9;  // smallest straddle margin over the 60 regions
  int bad_regions = 0;    // regions with a margin below 1 pixel
};

inline GeometryErrors geometry_errors(const std::array<ChartPoint, 4>& crosses, const std::array<ChartPoint, 15>& squares,
                                      const std::array<std::array<ChartRect, 4>, 15>& regions, const CameraTruth& t) {
  GeometryErrors e;
  for (size_t i = 0; i < 4; ++i)
    e.cross = std::max(e.cross, std::hypot(crosses[i].x - t.crosses[i].x, crosses[i].y - t.crosses[i].y));
  for (size_t i = 0; i < 15; ++i) {
    e.square = std::max(e.square, std::hypot(squares[i].x - t.squares[i].x, squares[i].y - t.squares[i].y));
    for (size_t s = 0; s < 4; ++s) {
      const double m = straddle_margin(regions[i][s], t.square_sides[i][s], s >= 2);
      e.straddle = std::min(e.straddle, m);
      if (m < 1) ++e.bad_regions;
    }
  }
  return e;
}

}  // namespace vorn::test_support
