#pragma once
// Command 14_3: the ISO 12233 edge SFR (e-SFR) of the crop image, beside the
// station's own SFR; and the window's "MTF map" of the located chart.
#include "acquire/bitmap.h"

namespace vorn {

class Station;

// 14_3: measures the edge in Image_crop (left as it is) and writes
//   slot 5  MTF50, cycles per pixel along the edge normal
//   slot 6  MTF30, cycles per pixel
//   slot 7  MTF50 in line widths per picture height: MTF50 x 2 x the height
//           of the working image Image1
//   slot 8  angle of the edge from the nearest picture axis, degrees,
//           counter-clockwise on the screen positive
//   slot 9  edge-quality warning code (esfr_warning bits, 0 = none)
// An MTF that does not fall to 0.5 (0.3) below 1 cycle per pixel gives 0 in
// slots 5 and 7 (6), as the station's SFR writes for a curve that never
// falls, and a ListBox1 line says so. The curve replaces the e-SFR series of
// the SFR chart; one line in ListBox1 sums up the result. A refused edge
// (no crop, no edge, more than one edge, an edge along the pixel grid, an
// MTF above 1.05, ...) adds
// "14_3: <reason>" to ListBox1, clears the curve and fails (status 1) with
// the result slots unchanged.
void AP_Cal_eSFR(Station& st);

// Menu "MTF map" (no command code): the e-SFR of the 60 square edges of the
// ISO 12233:2017 chart that 6_1 located in the working image (its square
// table and square edges), and the plot of MTF50 over the field, sagittal
// and tangential, which it returns for the window to show. With a test
// folder set, the plot and the table go to Test_Result/N/MTF_map.png,
// MTF_map.csv and MTF_map.json. One ListBox1 line sums up (edges measured,
// MTF50 at the centre and at the outermost squares). Throws CommandError
// when the chart has not been located (4_1, then 6_1).
Bitmap menu_mtf_map(Station& st);

}  // namespace vorn
