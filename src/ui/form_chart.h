#pragma once
// The SFR chart window "Chart" (Form_chart): Chart1 (Qt Charts) with one
// series per row of sfr_series() (on the bottom/left or the top/right axes,
// as the row says), one on/off button per row that has a caption, "Generate
// result data", and the text panel Memo1. It presents the
// station's SfrChart and forwards buttons and clicks to it; the series data,
// the switches and the result-data walk live in the model.
//
// The window also renders the station's chart picture (command 14_1), as
// the SfrChartView the station's view hands out. That works hidden, so a
// headless station keeps one of these (on the offscreen platform) only to
// draw the picture.
#include <QChartView>
#include <QImage>
#include <QWidget>
#include <vector>

#include "present/sfr_chart.h"
#include "ui/chart_math.h"

class QPlainTextEdit;
class QPushButton;
class QValueAxis;
class QXYSeries;

namespace vorn {

class Station;
class SfrChart;

// Chart1's view: clicks on the title, legend and axes, and the inverted
// wheel zoom (no panning by wheel).
class ChartView : public QChartView {
  Q_OBJECT
 public:
  explicit ChartView(QChart* chart, QWidget* parent = nullptr) : QChartView(chart, parent) {}
  // The chart's parts where they are drawn now, in view coordinates.
  ChartLayout chart_layout() const;

 signals:
  void hit(ChartHit where);

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
};

class FormChart : public QWidget, public SfrChartView {
  Q_OBJECT
 public:
  explicit FormChart(Station& st, QWidget* parent = nullptr);
  ~FormChart() override;

  // SfrChartView: picture() as a 24-bit bitmap.
  Bitmap chart_picture() override;

  // Brings Chart1 up to the model when the model changed since the last
  // call (series points, colours, on/off, axes at the active series' extent).
  void sync();
  // The whole window as a picture, synced first; shown or not.
  QImage picture();
  // "Generate result data" with the bottom and top axes' current ranges;
  // the text goes to the clipboard.
  void generate_result_data();

  ChartView* chart_view() const { return Chart1; }
  QPlainTextEdit* memo() const { return Memo1; }
  QPushButton* button(const QString& caption) const;
  QValueAxis* bottom_axis() const { return axis_x_; }
  // The axes of the e-SFR curve.
  QValueAxis* top_axis() const { return top_x_; }
  QValueAxis* right_axis() const { return right_y_; }
  QXYSeries* series(int s) const { return series_.at(size_t(s)); }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void on_hit(ChartHit where);

  Station& st_;
  SfrChart& model_;
  ChartView* Chart1 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  std::vector<QPushButton*> buttons_;
  std::vector<QXYSeries*> series_;
  QValueAxis* axis_x_ = nullptr;
  QValueAxis* axis_y_ = nullptr;
  QValueAxis* top_x_ = nullptr;
  QValueAxis* right_y_ = nullptr;
  uint64_t synced_ = ~uint64_t(0);
};

}  // namespace vorn
