// The MTF map of a rendered ISO 12233:2017 chart with a known blur: the
// chart located as the station locates it, all 60 square edges measured
// within 1 % of the blur's MTF, each placed in the field and called
// sagittal or tangential as the chart's geometry says; the table and the
// plot.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <numbers>
#include <sstream>
#include <string>

#include "acquire/image_holders.h"
#include "base/errors.h"
#include "base/message_list.h"
#include "measure/mtf_map.h"
#include "testcharts/iso_chart.h"
#include "testcharts/slanted_edge.h"

namespace vorn {
namespace {

constexpr double kBlur = 1.5;

// The chart is rendered once for the tests of this file (seconds at this size).
const Bitmap& chart_picture() {
  static const Bitmap picture = [] {
    testcharts::IsoChartScene scene;
    scene.width = 4000, scene.height = 3000, scene.blur = kBlur, scene.noise = 1;
    return testcharts::iso_chart(scene);
  }();
  return picture;
}

TEST(MtfMap, EveryEdgeOfARenderedChartWithinOnePercent) {
  ImageHolders images;
  images.Image1.picture = chart_picture();
  MeasureState ms;
  MessageList list;
  locate_chart_for_mtf_map(images, ms, &list);
  const MtfMap map = measure_mtf_map(images.Image1.picture, ms, 2);
  ASSERT_EQ(map.edges.size(), 60u);
  EXPECT_EQ(map.width, 4000);
  EXPECT_EQ(map.height, 3000);

  testcharts::IsoChartScene scene;
  scene.width = 4000, scene.height = 3000;
  const testcharts::IsoChartTruth truth = testcharts::iso_chart_truth(scene);
  const double f50 = testcharts::edge_mtf_crossing(0.5, kBlur, truth.square_angle_deg);
  const double f30 = testcharts::edge_mtf_crossing(0.3, kBlur, truth.square_angle_deg);
  const double half_diagonal = std::hypot(2000.0, 1500.0);
  for (const MtfMapEdge& e : map.edges) {
    SCOPED_TRACE(::testing::Message() << "square " << e.square << " " << mtf_map_side_name(e.side));
    ASSERT_TRUE(e.measured) << e.error;
    EXPECT_LT(std::abs(e.result.mtf50 / f50 - 1), 0.01) << e.result.mtf50 << " against " << f50;
    EXPECT_LT(std::abs(e.result.mtf30 / f30 - 1), 0.01) << e.result.mtf30 << " against " << f30;
    EXPECT_NEAR(e.result.angle_deg, truth.square_angle_deg, 0.05);  // every edge turned 5 degrees anticlockwise
    EXPECT_EQ(e.result.warnings, 0u) << esfr_warning_text(e.result.warnings);
    // Where the drawn side (corners: top-left, top-right, bottom-right,
    // bottom-left) crosses the square's centre line, vertical for the top
    // and bottom sides, horizontal for the others: the point the location
    // finds by scanning outwards from the centre.
    const auto& k = truth.square_corners[size_t(e.square - 1)];
    const int a[4][2] = {{0, 1}, {3, 2}, {0, 3}, {1, 2}};
    const testcharts::PointD p = k[size_t(a[e.side][0])], q = k[size_t(a[e.side][1])];
    const testcharts::PointD c = truth.squares[size_t(e.square - 1)];
    const double mx = e.side <= 1 ? c.x : p.x + (q.x - p.x) * (c.y - p.y) / (q.y - p.y);
    const double my = e.side <= 1 ? p.y + (q.y - p.y) * (c.x - p.x) / (q.x - p.x) : c.y;
    // (The black-and-white copy puts it a few pixels towards the paper.)
    EXPECT_NEAR(e.x, mx, 5);
    EXPECT_NEAR(e.y, my, 5);
    // Radius and direction of that point: 0 at the centre, 1 at a corner;
    // counter-clockwise from the right.
    EXPECT_NEAR(e.radius, std::hypot(e.x - 2000, e.y - 1500) / half_diagonal, 1e-12);
    EXPECT_NEAR(e.field_angle_deg, std::atan2(1500 - e.y, e.x - 2000) * 180 / std::numbers::pi, 1e-9);
    const double rx = mx - 2000, ry = my - 1500;
    // Along the radius (sagittal) or across it (tangential).
    const double ex = k[size_t(a[e.side][1])].x - k[size_t(a[e.side][0])].x;
    const double ey = k[size_t(a[e.side][1])].y - k[size_t(a[e.side][0])].y;
    const double along = std::abs(ex * rx + ey * ry) / std::hypot(ex, ey) / std::hypot(rx, ry);
    EXPECT_EQ(e.sagittal, along >= std::sqrt(0.5)) << along;
  }

  // The table: 60 rows of CSV and of JSON, the same numbers.
  const std::string csv = mtf_map_csv(map);
  std::istringstream rows(csv);
  std::string header, first;
  std::getline(rows, header);
  std::getline(rows, first);
  EXPECT_EQ(header,
            "square,side,x,y,radius,field_angle_deg,direction,mtf50_cy_per_px,mtf50_lw_per_ph,mtf30_cy_per_px,"
            "angle_deg,warnings,error");
  EXPECT_EQ(first.rfind("1,top,", 0), 0u) << first;
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 61);
  const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(mtf_map_json(map, "chart.png"))).object();
  EXPECT_EQ(o["picture"].toString(), "chart.png");
  const QJsonArray edges = o["edges"].toArray();
  ASSERT_EQ(edges.size(), 60);
  for (qsizetype i = 0; i < edges.size(); ++i) {
    const QJsonObject e = edges[i].toObject();
    EXPECT_NEAR(e["mtf50"].toDouble(), map.edges[size_t(i)].result.mtf50, 1e-6);
    EXPECT_NEAR(e["mtf50_lw_ph"].toDouble(), 2 * 3000 * map.edges[size_t(i)].result.mtf50, 0.01);
    EXPECT_EQ(e["direction"].toString(), map.edges[size_t(i)].sagittal ? "sagittal" : "tangential");
  }

  // The plot shows both series.
  const Bitmap plot = mtf_map_plot(map, "MTF50 over the field");
  int blue = 0, red = 0;
  for (int y = 0; y < plot.height(); ++y)
    for (int x = 0; x < plot.width(); ++x) {
      const Bgr p = plot.pixel(x, y);
      blue += p.b > 150 && p.r < 80;
      red += p.r > 150 && p.b < 80;
    }
  EXPECT_GT(blue, 200);
  EXPECT_GT(red, 200);
}

// Squares the location did not find, or whose regions leave the picture,
// are listed with the reason instead of numbers.
TEST(MtfMap, EdgesWithoutASquareCarryTheReason) {
  MeasureState ms;
  ms.squares[1] = {100, 100, 0};
  ms.square_edges[1] = {{100, 40}, {100, 160}, {40, 100}, {160, 100}};
  ms.squares[2] = {30, 100, 0};
  ms.square_edges[2] = {{30, 40}, {30, 160}, {-30, 100}, {90, 100}};
  const std::vector<MtfMapEdge> edges = mtf_map_edges(ms, 400, 300);
  ASSERT_EQ(edges.size(), 60u);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(edges[size_t(k)].error, "") << k;
  EXPECT_EQ(edges[0].region.x, 64);   // 100 - 0.3 * 120
  EXPECT_EQ(edges[0].region.width, 72);
  EXPECT_EQ(edges[0].region.y, 16);   // 40 - 0.2 * 120
  EXPECT_EQ(edges[0].region.height, 48);
  EXPECT_EQ(edges[6].error, "the edge's region leaves the picture");  // square 2, left
  EXPECT_EQ(edges[8].error, "the chart location found no edges around square 3");
}

TEST(MtfMap, ChartNotFoundIsAnError) {
  ImageHolders images;
  images.Image1.picture = Bitmap(800, 600);
  images.Image1.picture.fill({200, 200, 200});
  MeasureState ms;
  MessageList list;
  EXPECT_THROW(locate_chart_for_mtf_map(images, ms, &list), CommandError);
}

// A chart whose crosses are found but one of whose squares the picture
// does not show (covered by paper) is refused with the line naming it, and
// nothing of the chart located before it is left for the map to measure.
TEST(MtfMap, UnverifiedChartIsRefusedNamingTheSquare) {
  testcharts::IsoChartScene scene;
  scene.width = 1280, scene.height = 720, scene.blur = 1.5, scene.noise = 2;
  ImageHolders images;
  images.Image1.picture = testcharts::iso_chart(scene);
  MeasureState ms;
  MessageList list;
  locate_chart_for_mtf_map(images, ms, &list);
  ASSERT_NE(ms.squares[11].x, 0);

  const testcharts::IsoChartTruth truth = testcharts::iso_chart_truth(scene);
  const testcharts::PointD c = truth.squares[10];
  const double r = 1.6 * truth.square_half_side;
  for (int y = int(c.y - r); y <= int(c.y + r); ++y)
    for (int x = int(c.x - r); x <= int(c.x + r); ++x)
      if (images.Image1.picture.contains(x, y)) images.Image1.picture.set_pixel(x, y, {215, 215, 215});
  try {
    locate_chart_for_mtf_map(images, ms, &list);
    FAIL() << "located although square 11 is hidden";
  } catch (const CommandError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("ISO 12233 chart not verified: square 11 (", 0), 0u) << e.what();
    EXPECT_EQ(list.last(), e.what());
  }
  for (int s = 1; s <= 15; ++s) EXPECT_EQ(ms.squares[size_t(s)].x, 0) << s;
  EXPECT_EQ(ms.crosses[0].x, 0);
  // No edge is left with a region to measure.
  for (const MtfMapEdge& e : mtf_map_edges(ms, 1280, 720)) EXPECT_FALSE(e.error.empty());
}

}  // namespace
}  // namespace vorn
