#pragma once
// The customised MTF: coloured square markers found by their colour,
// clustered, counted, ordered and measured like the squares of the ISO
// 12233:2017 chart, so that their SFR regions can be read with 6_4.
#include <vector>

#include "measure/station_tables.h"

namespace vorn {

class MessageList;
struct ImageHolders;

// Sorts A[iLo..iHi] ascending in place: partition around the element at
// (iLo + iHi) div 2, then each side (the smaller one by recursion, so the
// depth stays logarithmic). Indices outside A leave it unchanged.
void QuickSort(std::vector<int>& A, int iLo, int iHi);

// Largest number of markers the square and region tables can take.
inline constexpr int kMaxMarkers = 15;
// Clusters a search may open before it gives up (each marker pixel is
// compared with every cluster, so this bounds the work of a large M).
inline constexpr int kMaxMarkerClusters = 4096;

struct MarkerSearchParams {
  int max_markers = 3;               // M, 0 or more
  int r_lo = 0, r_hi = 0;            // exclusive colour bounds
  int g_lo = 0, g_hi = 0;
  int b_lo = 0, b_hi = 0;
  double p = 0.18;                   // region length fraction
  double r = 0.14;                   // region depth fraction
};

// The marker search of step 19 on the working image: colour scan of rows and
// columns 1..size-2, clustering (Manhattan distance below W div 10 to a
// cluster's running reference point, at most max(M, 1) clusters), centres of
// the clusters that gathered more than their first pixel, dark-pixel count d
// of each by DarkSpotCentroid in +-(rnd(W / 5), rnd(H / 10)) around it
// ("<i> total_count : <d>" into `memo`), order by the key 2x + y
// (QuickSort), Image3 := the picture in black and white at its mean red,
// edges with t = rnd(sqrt(d) / 4) (only missing ones filled from the
// opposite side), regions with p and r. Square j (key order) goes to square
// table entry j and edge-region entry j + 1. With `draw`, each search
// window is outlined in blue (width 4) on Image2 after its line and every
// region in red (width 4) at the end. Returns the squares in key order.
// M may exceed the tables: only the markers found count. CommandError for a
// negative M, more than kMaxMarkers markers found (nothing stored), more
// than kMaxMarkerClusters clusters, an empty working image, or a search
// window without dark pixels (DarkSpotCentroid).
std::vector<ChartSquare> customize_mtf(ImageHolders& images, MeasureState& ms, const MarkerSearchParams& p,
                                       MessageList* memo, bool draw);

}  // namespace vorn
