#pragma once
// The SFR chart window's content, "Chart": the chart Chart1 with the edge
// profile of the last edge-rise analysis and the MTF curve of the last e-SFR
// measurement, and the text panel Memo1. The window (Form_chart) only
// presents this and forwards its buttons and clicks here, so every action is
// plain arithmetic on the model.
//
// The profile series share the bottom and left axes (distance from the edge
// in pixels, grey level or normalised level); the e-SFR curve (frequency in
// cycles per pixel, modulation) lies on the top and right axes, so each
// fills the plot at its own scale instead of the curve's 0..1 c/p shrinking
// into a sliver of the profile's distance axis.
//
// Adding a series: append a row to sfr_series() (and a position constant
// below). The row gives the series' design, the caption of its on/off button
// (the window makes one button per caption) and whether "Generate result
// data" lists its values.
#include <span>
#include <string>

#include "acquire/bitmap.h"
#include "base/message_list.h"
#include "imaging/edge_rise.h"
#include "present/chart_model.h"

namespace vorn {

// Positions of the series in Chart1; the edge-rise analysis plots into the
// first three by these positions.
inline constexpr int kSfrRawData = kEdgeRawSeries;
inline constexpr int kSfrSmooth = kEdgeSmoothSeries;
inline constexpr int kSfrRisePoints = kEdgeRiseSeries;
// The MTF curve of command 14_3 (e-SFR), on the top and right axes.
inline constexpr int kSfrEsfrMtf = 3;

// Titles of the top and right axes (those of the e-SFR curve).
inline constexpr const char* kSfrTopAxisTitle = "e-SFR frequency (cycles/pixel)";
inline constexpr const char* kSfrRightAxisTitle = "e-SFR MTF";

struct SfrSeriesRow {
  SeriesDesign design;
  const char* button;   // caption of its on/off button, or null for none
  bool in_result_data;  // listed by "Generate result data"
};

// The series of Chart1, in chart order.
std::span<const SfrSeriesRow> sfr_series();

// The window that shows an SfrChart and draws it as a picture.
class SfrChartView {
 public:
  virtual ~SfrChartView() = default;
  // The whole window as a 24-bit picture (shown or not).
  virtual Bitmap chart_picture() = 0;
};

class SfrChart {
 public:
  // Chart1 "TChart" with the series of sfr_series(); Memo1 holds "Memo1".
  SfrChart();

  ChartModel Chart1;
  MessageList Memo1;

  // Replaces the points of series s by (x[i], y[i]) in the series' own
  // colour; x and y have the same length.
  void plot_curve(int s, std::span<const double> x, std::span<const double> y);

  // The on/off buttons ("Raw Chart", "Smooth Chart", "10% 90%", "e-SFR MTF").
  void toggle_series(int s) { Chart1.toggle(s); }
  // Click on the legend: the raw data series on or off.
  void click_legend() { Chart1.toggle(kSfrRawData); }
  // Click on the title: "Chart1ClickTitle", every series on.
  void click_title();
  // Click on an axis: "Chart1ClickAxis".
  void click_axis();
  // Click on a series: "x:%3.2f y:%3.2f" with the chart values clicked.
  void click_series(double x, double y);

  // "Generate result data" with the bottom axis showing axis_min..axis_max
  // and the top axis top_min..top_max: Memo1 := "%3.3f  ~ %3.3f " (the
  // bottom range), then for each listed series (after the first only when it
  // holds points, headed by its title, and by the range of its own axis when
  // that differs from the one listed last) "%3.3f " with the y of its points
  // from the first point right of the range's minimum up to and including
  // the first point right of its maximum. Returns Memo1's text at that
  // moment, the clipboard's text (one line each, ended by a line break);
  // afterwards Memo1 gets an empty line and "total cnt %4d" per listed
  // series. The count starts at 1 and grows after every value line that does
  // not end the walk: the number of lines when the walk passed the maximum,
  // one more when it ran to the last point. The top range defaults to the
  // e-SFR curve's whole span, 0..1 cycles per pixel.
  std::string generate_result_data(double axis_min, double axis_max, double top_min = 0,
                                   double top_max = 1);
};

}  // namespace vorn
