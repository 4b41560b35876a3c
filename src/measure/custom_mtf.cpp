#include "measure/custom_mtf.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "acquire/image_files.h"
#include "acquire/image_holders.h"
#include "base/errors.h"
#include "base/message_list.h"
#include "base/number_text.h"
#include "imaging/pixel_transforms.h"
#include "measure/chart_location.h"
#include "measure/spots.h"
#include "present/drawing.h"

namespace vorn {

void QuickSort(std::vector<int>& A, int iLo, int iHi) {
  if (iLo < 0 || iHi >= int(A.size())) return;
  while (iLo < iHi) {
    int lo = iLo, hi = iHi;
    const int mid = A[size_t(lo + (hi - lo) / 2)];
    do {
      while (A[size_t(lo)] < mid) ++lo;
      while (A[size_t(hi)] > mid) --hi;
      if (lo <= hi) std::swap(A[size_t(lo++)], A[size_t(hi--)]);
    } while (lo <= hi);
    // Recurse into the smaller side, loop on the larger one.
    if (hi - iLo < iHi - lo) {
      if (iLo < hi) QuickSort(A, iLo, hi);
      iLo = lo;
    } else {
      if (lo < iHi) QuickSort(A, lo, iHi);
      iHi = hi;
    }
  }
}

namespace {

// A marker cluster: running reference point (rx, ry) over n pixels, and the
// sums of the pixels that joined it after the first.
struct Cluster {
  int64_t rx = 0, ry = 0, n = 0;
  int64_t sx = 0, sy = 0, c = 0;
};

int irnd(double x) { return int(rnd(x)); }

}  // namespace

std::vector<ChartSquare> customize_mtf(ImageHolders& images, MeasureState& ms, const MarkerSearchParams& p,
                                       MessageList* memo, bool draw) {
  if (p.max_markers < 0)
    throw CommandError("customised MTF: marker count " + std::to_string(p.max_markers) + " is negative");
  const Bitmap& pic = images.Image1.picture;
  if (pic.empty()) throw CommandError("customised MTF: the working image is empty");
  const int W = pic.width(), H = pic.height();
  const int64_t reach = W / 10;

  std::vector<Cluster> clusters;
  for (int y = 1; y <= H - 2; ++y) {
    const uint8_t* row = pic.row(y);
    for (int x = 1; x <= W - 2; ++x) {
      const int B = row[3 * x], G = row[3 * x + 1], R = row[3 * x + 2];
      if (!(p.r_lo < R && R < p.r_hi && p.g_lo < G && G < p.g_hi && p.b_lo < B && B < p.b_hi)) continue;
      bool joined = false;
      for (Cluster& c : clusters) {
        if (std::abs(c.rx - x) + std::abs(c.ry - y) >= reach) continue;
        c.rx = (c.rx * c.n + x) / (c.n + 1);
        c.ry = (c.ry * c.n + y) / (c.n + 1);
        ++c.n;
        c.sx += x, c.sy += y, ++c.c;
        joined = true;
        break;
      }
      if (!joined && (clusters.empty() || int(clusters.size()) < p.max_markers)) {
        if (clusters.size() >= size_t(kMaxMarkerClusters))
          throw CommandError("customised MTF: more than " + std::to_string(kMaxMarkerClusters) +
                             " marker clusters; narrow the colour bounds");
        Cluster c;
        c.rx = x, c.ry = y, c.n = 1;
        clusters.push_back(c);
      }
    }
  }

  if (draw) ensure_overlay(images.Image1, images.Image2);
  std::vector<ChartSquare> markers;
  for (const Cluster& c : clusters)
    if (c.c > 0) markers.push_back({int32_t(c.sx / c.c), int32_t(c.sy / c.c), 0});
  // The square and region tables end at 15: more markers cannot be placed,
  // and a part of them would pass for the whole.
  if (markers.size() > size_t(kMaxMarkers))
    throw CommandError("customised MTF: " + std::to_string(markers.size()) + " markers found, the tables hold " +
                       std::to_string(kMaxMarkers));
  for (size_t i = 0; i < markers.size(); ++i) {
    ChartSquare& mk = markers[i];
    const int x0 = std::max(mk.x - irnd(W / 5.0), 0), y0 = std::max(mk.y - irnd(H / 10.0), 0);
    const int x1 = std::min(mk.x + irnd(W / 5.0), W), y1 = std::min(mk.y + irnd(H / 10.0), H);
    int64_t count = 0;
    DarkSpotCentroid(pic, x0, y0, x1, y1, count);
    mk.d = int32_t(count);
    if (memo) memo->add(std::to_string(i) + " total_count : " + std::to_string(mk.d));
    if (draw) DrawRectangleOutline(images.Image2, x0, y0, x1, y1, clBlue, 4);
  }

  const int S = int(markers.size());
  std::vector<int> keys;
  for (const ChartSquare& mk : markers) keys.push_back(2 * mk.x + mk.y);
  QuickSort(keys, 0, S - 1);
  std::vector<ChartSquare> squares;
  for (int key : keys)
    for (const ChartSquare& mk : markers)
      if (2 * mk.x + mk.y == key) {
        squares.push_back(mk);
        break;
      }

  for (int j = 0; j < S; ++j) {
    ms.squares[size_t(j)] = squares[size_t(j)];
    ms.square_edges[size_t(j)] = {};
  }
  ThresholdToBlackWhite(pic, images.Image3.picture, mean_red(pic));
  images.Image3.changed();
  const int limit = edge_scan_bottom_limit(images.Image1);
  for (int j = 0; j < S; ++j) {
    const ChartSquare& sq = squares[size_t(j)];
    const ChartPoint c{sq.x, sq.y};
    SquareEdges e = scan_square_edges(images.Image3.picture, c, irnd(std::sqrt(double(sq.d)) / 4), limit);
    fill_missing_edges(e, c);
    ms.square_edges[size_t(j)] = e;
    ms.edge_regions[size_t(j)] = edge_regions(e, p.p, p.r);
  }
  if (draw) {
    for (int j = 0; j < S; ++j)
      for (const ChartRect& r : ms.edge_regions[size_t(j)])
        DrawRectangleOutline(images.Image2, r.x1, r.y1, r.x2, r.y2, clRed, 4);
    images.Image2.changed();
  }
  return squares;
}

}  // namespace vorn
