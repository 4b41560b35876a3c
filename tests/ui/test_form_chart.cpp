// The SFR chart window: click and zoom arithmetic without a widget, then the
// window on the offscreen platform - buttons, clicks, "Generate result data"
// with the clipboard, the e-SFR curve on its own axes, and the picture
// command 14_1 saves.
#include "ui/form_chart.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLegend>
#include <QLegendMarker>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QValueAxis>
#include <QXYSeries>
#include <cstdio>
#include <filesystem>

#include "acquire/image_files.h"
#include "station/station_fixture.h"
#include "support/qt_app.h"
#include "testcharts/slanted_edge.h"

namespace vorn {
namespace {

TEST(ChartMath, ClassifiesClicksByThePartHit) {
  ChartLayout l;
  l.chart = {0, 0, 700, 500};
  l.title = {300, 5, 400, 25};
  l.legend = {250, 30, 450, 50};
  l.plot = {60, 60, 680, 450};
  const struct Case {
    double x, y;
    ChartHit hit;
  } cases[] = {
      {350, 15, ChartHit::Title},   {260, 40, ChartHit::Legend}, {300, 300, ChartHit::Plot},
      {30, 300, ChartHit::Axis},    {300, 470, ChartHit::Axis},  {30, 470, ChartHit::Nothing},
      {690, 300, ChartHit::Nothing}, {100, 40, ChartHit::Nothing}, {800, 300, ChartHit::Nothing},
  };
  for (const Case& c : cases) EXPECT_EQ(classify_chart_click(l, c.x, c.y), c.hit) << c.x << "," << c.y;
  // With the top and right axes shown, the bands above and right of the plot
  // are axes too; the corners stay nothing.
  l.top_right_axes = true;
  const Case with_top_right[] = {
      {690, 300, ChartHit::Axis}, {300, 55, ChartHit::Axis}, {260, 40, ChartHit::Legend},
      {690, 470, ChartHit::Nothing}, {30, 55, ChartHit::Nothing}, {30, 300, ChartHit::Axis},
  };
  for (const Case& c : with_top_right) EXPECT_EQ(classify_chart_click(l, c.x, c.y), c.hit) << c.x << "," << c.y;
  // A chart without a legend: its empty rectangle catches nothing.
  l.legend = {};
  EXPECT_EQ(classify_chart_click(l, 0, 0), ChartHit::Nothing);
}

TEST(ChartMath, InvertedWheelZoomAndAxisRanges) {
  EXPECT_DOUBLE_EQ(wheel_zoom_factor(120), 0.8) << "away from the user: out";
  EXPECT_DOUBLE_EQ(wheel_zoom_factor(-240), 1.5625);
  EXPECT_DOUBLE_EQ(wheel_zoom_factor(0), 1);

  const struct Case {
    std::optional<PlotExtent> in;
    PlotExtent out;
  } cases[] = {
      {std::nullopt, {0, 1, 0, 1}},
      {PlotExtent{-3, 4, 0, 255}, {-3, 4, 0, 255}},
      {PlotExtent{2, 2, 0.5, 0.5}, {1, 3, -0.5, 1.5}},
  };
  for (const Case& c : cases) {
    const PlotExtent r = axis_ranges(c.in);
    EXPECT_EQ(r.x_min, c.out.x_min);
    EXPECT_EQ(r.x_max, c.out.x_max);
    EXPECT_EQ(r.y_min, c.out.y_min);
    EXPECT_EQ(r.y_max, c.out.y_max);
  }
}

TEST(ChartMath, RoundTicksCoverTheRangeWithFewRoundSteps) {
  const struct Case {
    double lo, hi;
    AxisTicks out;
  } cases[] = {
      {0, 1, {0, 1, 0.2, 1}},
      {-7.3, 8.1, {-7.5, 10, 2.5, 1}},
      {0, 255, {0, 300, 50, 0}},
      {0.13, 0.87, {0, 1, 0.2, 1}},
      {-3.27, 4.91, {-4, 6, 2, 0}},
      {2, 2, {1.9, 2.1, 0.1, 1}},  // no width: one step around the value
      {0, 0.25, {0, 0.25, 0.05, 2}},
      {-12.5, 112.5, {-20, 120, 20, 0}},
      {0, 1e-4, {0, 1e-4, 2e-5, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lo << " .. " << c.hi);
    const AxisTicks t = round_ticks(c.lo, c.hi, 8);
    EXPECT_LE(t.min, c.lo);
    EXPECT_GE(t.max, c.hi);
    EXPECT_LE(std::round((t.max - t.min) / t.step) + 1, 8);
    // Every tick is a whole multiple of the step, the step a round number.
    EXPECT_NEAR(t.min / t.step, std::round(t.min / t.step), 1e-9);
    const double mantissa = t.step / std::pow(10.0, std::floor(std::log10(t.step) + 1e-12));
    EXPECT_TRUE(std::abs(mantissa - 1) < 1e-9 || std::abs(mantissa - 2) < 1e-9 ||
                std::abs(mantissa - 2.5) < 1e-9 || std::abs(mantissa - 5) < 1e-9)
        << t.step;
    EXPECT_NEAR(t.min, c.out.min, 1e-12);
    EXPECT_NEAR(t.max, c.out.max, 1e-12);
    EXPECT_NEAR(t.step, c.out.step, 1e-12);
    EXPECT_EQ(t.decimals, c.out.decimals);
  }
}

// A chart window on a station with an in-memory block.
class FormChartSmoke : public test::StationTest {
 protected:
  void SetUp() override {
    test_support::ensure_app();
    StationTest::SetUp();
    win = std::make_unique<FormChart>(*st);
    st->headless_view().sfr_chart = win.get();
  }
  void TearDown() override {
    win.reset();
    StationTest::TearDown();
  }
  // Command 14 on a generated edge in the crop image.
  void measure_edge() {
    st->images.Image_crop.picture =
        testcharts::slanted_edge({.width = 60, .height = 120, .angle_deg = 7, .sigma = 1});
    run("14");
    ASSERT_EQ(slot(3), "0");
    ASSERT_NE(slot(5), "-1");
  }
  void click(QPointF at) {
    QWidget* vp = win->chart_view()->viewport();
    QMouseEvent press(QEvent::MouseButtonPress, at, vp->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(vp, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, vp->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(vp, &release);
  }
  QStringList memo_lines() const { return win->memo()->toPlainText().split('\n'); }

  std::unique_ptr<FormChart> win;
};

TEST_F(FormChartSmoke, ShowsTheModelAndSwitchesSeries) {
  EXPECT_EQ(win->windowTitle(), "Chart");
  EXPECT_EQ(win->memo()->toPlainText(), "Memo1");
  measure_edge();
  win->sync();
  const ChartModel& m = st->plots.sfr_chart.Chart1;
  for (int s = 0; s < 3; ++s) EXPECT_EQ(win->series(s)->count(), qsizetype(m.points(s).size())) << s;
  EXPECT_FALSE(win->series(kSfrRawData)->isVisible());
  EXPECT_EQ(win->series(kSfrRawData)->color(), QColor(255, 0, 0)) << "raw samples in red";
  EXPECT_EQ(win->series(kSfrSmooth)->color(), QColor(0, 0, 255)) << "the profile in blue";
  // The axes are titled and show the points on round ticks.
  const auto bottom_min = [&] { return round_ticks(m.extent()->x_min, m.extent()->x_max).min; };
  EXPECT_EQ(win->bottom_axis()->min(), bottom_min());
  EXPECT_LE(win->bottom_axis()->min(), m.extent()->x_min);
  EXPECT_EQ(win->bottom_axis()->titleText(), kSfrBottomAxisTitle);
  EXPECT_EQ(win->bottom_axis()->tickType(), QValueAxis::TicksDynamic);

  win->button("Raw Chart")->click();
  EXPECT_TRUE(win->series(kSfrRawData)->isVisible());
  win->button("Smooth Chart")->click();
  win->button("10% 90%")->click();
  EXPECT_FALSE(win->series(kSfrSmooth)->isVisible());
  EXPECT_FALSE(win->series(kSfrRisePoints)->isVisible());
  EXPECT_EQ(win->bottom_axis()->min(), bottom_min()) << "the axes follow the shown series";

  // Clicks by where they land, at the parts as laid out in a shown window.
  win->show();
  win->picture();
  const ChartLayout l = win->chart_view()->chart_layout();
  ASSERT_GT(l.title.right, l.title.left);
  click(QPointF((l.title.left + l.title.right) / 2, (l.title.top + l.title.bottom) / 2));
  for (int s = 0; s < 3; ++s) EXPECT_TRUE(win->series(s)->isVisible()) << s;
  click(QPointF(l.plot.left - 5, (l.plot.top + l.plot.bottom) / 2));
  click(QPointF((l.legend.left + l.legend.right) / 2, (l.legend.top + l.legend.bottom) / 2));
  EXPECT_FALSE(win->series(kSfrRawData)->isVisible()) << "the legend switches the raw data";
  // On the profile, at its middle point: the chart values there.
  const PlotPoint mid = m.points(kSfrSmooth)[m.points(kSfrSmooth).size() / 2];
  QChart* chart = win->chart_view()->chart();
  const QPointF at = win->chart_view()->mapFromScene(
      chart->mapToScene(chart->mapToPosition(QPointF(mid.x, mid.y), win->series(kSfrSmooth))));
  click(at);
  const QStringList lines = memo_lines();
  ASSERT_EQ(lines.size(), 4);
  EXPECT_EQ(lines.mid(1, 2), (QStringList{"Chart1ClickTitle", "Chart1ClickAxis"}));
  double x = 0, y = 0;
  ASSERT_EQ(std::sscanf(lines[3].toLatin1().constData(), "x:%lf y:%lf", &x, &y), 2) << lines[3].toStdString();
  EXPECT_NEAR(x, mid.x, 0.2);
  EXPECT_NEAR(y, mid.y, 0.05);
}

TEST_F(FormChartSmoke, GenerateResultDataFillsMemoAndClipboard) {
  measure_edge();
  win->sync();
  win->bottom_axis()->setRange(-1, 1);  // zoomed in
  win->button("Generate result data")->click();
  const QStringList lines = memo_lines();
  ASSERT_GE(lines.size(), 4);
  EXPECT_EQ(lines.front(), "-1.000  ~ 1.000 ");
  EXPECT_TRUE(lines.back().startsWith("total cnt "));
  const QString clip = QGuiApplication::clipboard()->text();
  EXPECT_EQ(clip, lines.mid(0, lines.size() - 2).join('\n') + '\n');
  // Values of the smoothed profile only, rising through the window.
  EXPECT_GT(lines[int(lines.size()) - 3].toDouble(), lines[1].toDouble());
}

// The e-SFR curve (14_3) on the top and right axes: the profile keeps its
// scale, the curve fills the plot at its own, its button and "Generate result
// data" reach it, and the saved picture shows it.
TEST_F(FormChartSmoke, EsfrCurveOnItsOwnAxes) {
  measure_edge();
  win->sync();
  EXPECT_FALSE(win->top_axis()->isVisible()) << "no curve yet: no top and right axes";
  const ChartModel& m = st->plots.sfr_chart.Chart1;
  const double profile_min = round_ticks(m.extent()->x_min, m.extent()->x_max).min;

  st->images.Image_crop.picture =
      testcharts::slanted_edge({.width = 80, .height = 160, .angle_deg = 6, .sigma = 1.2});
  run("14_3");
  ASSERT_EQ(slot(3), "0") << st->lists.ListBox1.last();
  win->sync();
  QXYSeries* curve = win->series(kSfrEsfrMtf);
  EXPECT_EQ(curve->count(), qsizetype(m.points(kSfrEsfrMtf).size()));
  EXPECT_EQ(curve->name(), "e-SFR MTF");
  EXPECT_EQ(curve->color(), QColor(255, 128, 0));
  EXPECT_EQ(curve->attachedAxes(), (QList<QAbstractAxis*>{win->top_axis(), win->right_axis()}));
  EXPECT_TRUE(win->top_axis()->isVisible());
  EXPECT_TRUE(win->right_axis()->isVisible());
  EXPECT_EQ(win->top_axis()->min(), 0);
  EXPECT_EQ(win->top_axis()->max(), 1);
  EXPECT_EQ(win->bottom_axis()->min(), profile_min) << "the profile keeps its own scale";
  bool in_legend = false;
  for (QLegendMarker* mk : win->chart_view()->chart()->legend()->markers())
    in_legend |= mk->series() == curve && mk->label() == "e-SFR MTF";
  EXPECT_TRUE(in_legend);

  // Drawn: orange pixels in the chart picture.
  const QImage pic = win->picture();
  int orange = 0;
  for (int y = 0; y < pic.height(); ++y)
    for (int x = 0; x < 760; ++x) {
      const QColor c = pic.pixelColor(x, y);
      orange += c.red() > 220 && c.green() > 90 && c.green() < 170 && c.blue() < 60;
    }
  EXPECT_GT(orange, 50);

  // "Generate result data" walks the curve over the top axis's range.
  win->top_axis()->setRange(0.1, 0.3);
  win->button("Generate result data")->click();
  const QStringList lines = memo_lines();
  const qsizetype head = lines.indexOf("e-SFR MTF");
  ASSERT_GT(head, 0);
  EXPECT_EQ(lines[head + 1], "0.100  ~ 0.300 ");
  QStringList want;
  for (const PlotPoint& p : m.points(kSfrEsfrMtf))
    if (p.x > 0.1 && want.size() < 21) want << QString::asprintf("%3.3f ", p.y);
  EXPECT_EQ(lines.mid(head + 2, want.size()), want);
  EXPECT_TRUE(QGuiApplication::clipboard()->text().contains("e-SFR MTF\n0.100  ~ 0.300 \n"));

  win->button("e-SFR MTF")->click();
  EXPECT_FALSE(curve->isVisible());
  EXPECT_FALSE(win->top_axis()->isVisible());
}

TEST_F(FormChartSmoke, Command14_1SavesTheWholeWindowHidden) {
  ASSERT_FALSE(win->isVisible());
  measure_edge();
  std::filesystem::create_directories(home / "Test_Result" / "pic");
  st->images.Label_filename_without_path = (home / "pic").string();
  run("14_1", {{5, "chart"}});
  ASSERT_EQ(slot(3), "0") << st->lists.Memo_test.last();
  const Bitmap saved = load_picture_file((home / "Test_Result" / "pic" / "chart.bmp").string());
  EXPECT_EQ(saved.width(), 988);
  EXPECT_EQ(saved.height(), 545);
  // The smoothed profile is drawn: strongly blue pixels in the chart.
  int blue = 0;
  for (int y = 0; y < saved.height(); ++y)
    for (int x = 0; x < 760; ++x) {
      const Bgr p = saved.pixel(x, y);
      blue += p.b > 200 && p.r < 80 && p.g < 80;
    }
  EXPECT_GT(blue, 50);

  st->headless_view().sfr_chart = nullptr;
  win.reset();
  run("14_1");
  EXPECT_EQ(slot(3), "1") << "no window, no picture";
}

}  // namespace
}  // namespace vorn
