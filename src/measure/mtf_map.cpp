#include "measure/mtf_map.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <thread>

#include "acquire/canvas.h"
#include "acquire/image_holders.h"
#include "base/errors.h"
#include "base/message_list.h"
#include "base/text_fields.h"
#include "measure/chart_location.h"

namespace vorn {

namespace {

constexpr double kAlong = 0.3;   // region half-length along the edge, share of the side
constexpr double kAcross = 0.2;  // region half-depth across the edge, share of the side

// The edge's direction in the picture (x right, y down) from its measured
// counter-clockwise turn, or from its side alone.
void edge_direction(const MtfMapEdge& e, double& dx, double& dy) {
  const double a = e.measured ? e.result.angle_deg * std::numbers::pi / 180 : 0.0;
  if (e.side <= 1)
    dx = std::cos(a), dy = -std::sin(a);  // top and bottom edges run left to right
  else
    dx = std::sin(a), dy = std::cos(a);   // left and right edges run top to bottom
}

void place_in_field(MtfMapEdge& e, int width, int height) {
  const double cx = width / 2.0, cy = height / 2.0;
  const double rx = e.x - cx, ry = e.y - cy, r = std::hypot(rx, ry);
  e.radius = r / std::hypot(cx, cy);
  e.field_angle_deg = std::atan2(-ry, rx) * 180 / std::numbers::pi;
  double dx = 0, dy = 0;
  edge_direction(e, dx, dy);
  e.sagittal = r > 0 && std::abs(dx * rx + dy * ry) / r >= std::sqrt(0.5);
}

}  // namespace

const char* mtf_map_side_name(int side) {
  static const char* names[] = {"top", "bottom", "left", "right"};
  return side >= 0 && side < 4 ? names[side] : "";
}

void locate_chart_for_mtf_map(ImageHolders& images, MeasureState& ms, MessageList* list) {
  if (images.Image1.picture.empty()) throw CommandError("ISO 12233 chart: the working image is empty");
  const LocatedChart found = locate_iso_chart(images.Image1.picture, PositionParams{});
  // Nothing of an earlier location may stay behind for the map to measure.
  ms.crosses = {};
  for (size_t n = 1; n <= 15; ++n) ms.squares[n] = {}, ms.square_edges[n] = {};  // entry 0 is not the chart's
  ms.edge_regions = {};
  ms.colour_boxes = {};
  ms.grey_ring = {};
  if (!found.located) {
    if (list) list->add(found.failure);
    throw CommandError(found.failure);
  }
  if (list)
    for (const std::string& n : found.notes) list->add(n);
  const ChartGeometry& g = found.geometry;
  ms.crosses = g.crosses;
  for (size_t i = 0; i < 15; ++i) {
    ms.squares[i + 1] = {g.squares[i].x, g.squares[i].y, 0};
    ms.square_edges[i + 1] = g.square_edges[i];
  }
  ms.edge_regions = g.edge_regions;
  ms.colour_boxes = g.colour_boxes;
  ms.grey_ring = g.grey_ring;
  ms.chart = g.chart;
  ms.edge_image_revision = 0;
}

std::vector<MtfMapEdge> mtf_map_edges(const MeasureState& ms, int width, int height) {
  std::vector<MtfMapEdge> out;
  for (int s = 1; s <= 15; ++s) {
    const ChartSquare& c = ms.squares[size_t(s)];
    const SquareEdges& e = ms.square_edges[size_t(s)];
    const double w = e.right.x - e.left.x, h = e.bottom.y - e.top.y, side = (w + h) / 2;
    for (int k = 0; k < 4; ++k) {
      MtfMapEdge m;
      m.square = s, m.side = k;
      double x0, x1, y0, y1;
      if (k <= 1) {
        const double y = k == 0 ? e.top.y : e.bottom.y;
        x0 = c.x - kAlong * side, x1 = c.x + kAlong * side, y0 = y - kAcross * side, y1 = y + kAcross * side;
      } else {
        const double x = k == 2 ? e.left.x : e.right.x;
        x0 = x - kAcross * side, x1 = x + kAcross * side, y0 = c.y - kAlong * side, y1 = c.y + kAlong * side;
      }
      m.region.x = int(std::lround(x0)), m.region.y = int(std::lround(y0));
      m.region.width = int(std::lround(x1)) - m.region.x, m.region.height = int(std::lround(y1)) - m.region.y;
      m.x = m.region.x + m.region.width / 2.0, m.y = m.region.y + m.region.height / 2.0;
      if (!(w > 0 && h > 0))
        m.error = "the chart location found no edges around square " + std::to_string(s);
      else if (m.region.x < 0 || m.region.y < 0 || m.region.x + m.region.width > width ||
               m.region.y + m.region.height > height)
        m.error = "the edge's region leaves the picture";
      place_in_field(m, width, height);
      out.push_back(std::move(m));
    }
  }
  return out;
}

MtfMap measure_mtf_map(const Bitmap& picture, const MeasureState& ms, int threads) {
  MtfMap map;
  map.width = picture.width(), map.height = picture.height();
  map.edges = mtf_map_edges(ms, map.width, map.height);
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < map.edges.size();) {
      MtfMapEdge& e = map.edges[i];
      if (!e.error.empty()) continue;
      try {
        e.result = measure_esfr(picture, e.region);
        e.measured = true;
      } catch (const std::exception& ex) {
        e.error = ex.what();
      }
      place_in_field(e, map.width, map.height);
    }
  };
  const unsigned n = threads > 0 ? unsigned(threads) : std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < n; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  return map;
}

std::string mtf_map_csv(const MtfMap& map) {
  std::string out =
      "square,side,x,y,radius,field_angle_deg,direction,mtf50_cy_per_px,mtf50_lw_per_ph,mtf30_cy_per_px,"
      "angle_deg,warnings,error\n";
  for (const MtfMapEdge& e : map.edges) {
    const double f50 = e.measured ? e.result.mtf50 : NAN, f30 = e.measured ? e.result.mtf30 : NAN;
    out += std::to_string(e.square) + "," + mtf_map_side_name(e.side) + "," + number_field(e.x, "%.1f", "") + "," +
           number_field(e.y, "%.1f", "") + "," + number_field(e.radius, "%.4f", "") + "," +
           number_field(e.field_angle_deg, "%.2f", "") + "," + (e.sagittal ? "sagittal" : "tangential") + "," +
           number_field(f50, "%.6f", "") + "," + number_field(lw_per_ph(f50, map.height), "%.2f", "") + "," +
           number_field(f30, "%.6f", "") + "," + (e.measured ? number_field(e.result.angle_deg, "%.4f", "") : "") + "," +
           csv_field(e.measured && e.result.warnings ? esfr_warning_text(e.result.warnings) : "") + "," +
           csv_field(e.error) + "\n";
  }
  return out;
}

std::string mtf_map_json(const MtfMap& map, const std::string& picture_name) {
  std::string out = "{\"picture\":" + json_literal(picture_name) + ",\"width\":" + std::to_string(map.width) +
                    ",\"height\":" + std::to_string(map.height) + ",\"edges\":[";
  for (size_t i = 0; i < map.edges.size(); ++i) {
    const MtfMapEdge& e = map.edges[i];
    out += std::string(i ? ",\n" : "\n") + "{\"square\":" + std::to_string(e.square) + ",\"side\":\"" +
           mtf_map_side_name(e.side) + "\",\"region\":[" + std::to_string(e.region.x) + "," +
           std::to_string(e.region.y) + "," + std::to_string(e.region.width) + "," +
           std::to_string(e.region.height) + "],\"x\":" + number_field(e.x, "%.1f", "null") +
           ",\"y\":" + number_field(e.y, "%.1f", "null") + ",\"radius\":" + number_field(e.radius, "%.4f", "null") +
           ",\"field_angle_deg\":" + number_field(e.field_angle_deg, "%.2f", "null") + ",\"direction\":\"" +
           (e.sagittal ? "sagittal" : "tangential") + "\"";
    if (e.measured) {
      out += ",\"mtf50\":" + number_field(e.result.mtf50, "%.6f", "null") +
             ",\"mtf50_lw_ph\":" + number_field(lw_per_ph(e.result.mtf50, map.height), "%.2f", "null") +
             ",\"mtf30\":" + number_field(e.result.mtf30, "%.6f", "null") +
             ",\"angle_deg\":" + number_field(e.result.angle_deg, "%.4f", "null") + ",\"warnings\":[";
      const auto names = esfr_warning_names(e.result.warnings);
      for (size_t k = 0; k < names.size(); ++k) out += (k ? "," : "") + json_literal(names[k]);
      out += "]";
    } else {
      out += ",\"error\":" + json_literal(e.error);
    }
    out += "}";
  }
  return out + "\n]}\n";
}

Bitmap mtf_map_plot(const MtfMap& map, const std::string& title) {
  constexpr int W = 900, H = 560, left = 80, right = 80, top = 56, bottom = 64;
  const int pw = W - left - right, ph = H - top - bottom;
  Bitmap b(W, H);
  b.fill({255, 255, 255});
  CanvasState st;
  Canvas c(b, st);
  double top_value = 0;
  for (const MtfMapEdge& e : map.edges)
    if (e.measured && std::isfinite(e.result.mtf50)) top_value = std::max(top_value, e.result.mtf50);
  // The frequency axis in steps of 0.05 c/p, a little above the highest.
  const double ymax = std::max(0.1, std::ceil(top_value * 1.15 / 0.05) * 0.05);
  auto px = [&](double r) { return left + int(std::lround(std::clamp(r, 0.0, 1.0) * pw)); };
  auto py = [&](double f) { return top + ph - int(std::lround(std::clamp(f / ymax, 0.0, 1.0) * ph)); };
  c.font().size = 9;
  c.brush().style = BrushStyle::Clear;
  // Grid and axes.
  c.pen() = Pen{0xDDDDDD, 1};
  for (int i = 0; i <= 10; ++i) c.move_to(px(i / 10.0), top), c.line_to(px(i / 10.0), top + ph + 1);
  const int steps = int(std::lround(ymax / 0.05));
  for (int i = 0; i <= steps; ++i) c.move_to(left, py(i * 0.05)), c.line_to(left + pw + 1, py(i * 0.05));
  c.pen() = Pen{clBlack, 1};
  c.rectangle(left, top, left + pw + 1, top + ph + 1);
  char buf[64];
  for (int i = 0; i <= 5; ++i) {
    std::snprintf(buf, sizeof buf, "%.1f", i / 5.0);
    c.text_out(px(i / 5.0) - c.text_width(buf) / 2, top + ph + 6, buf);
  }
  for (int i = 0; i <= steps; i += std::max(1, steps / 8)) {
    std::snprintf(buf, sizeof buf, "%.2f", i * 0.05);
    c.text_out(left - 8 - c.text_width(buf), py(i * 0.05) - c.text_height(buf) / 2, buf);
    std::snprintf(buf, sizeof buf, "%.0f", lw_per_ph(i * 0.05, map.height));
    c.text_out(left + pw + 8, py(i * 0.05) - c.text_height(buf) / 2, buf);
  }
  const std::string xlabel = "field radius (0 centre, 1 corner)";
  c.text_out(left + pw / 2 - c.text_width(xlabel) / 2, H - bottom / 2 + 4, xlabel);
  c.text_out(8, top - 22, "MTF50 c/p");
  c.text_out(left + pw + 8, top - 22, "LW/PH");
  c.font().size = 11;
  c.font().bold = true;
  c.text_out(left, 12, title);
  c.font().bold = false;
  c.font().size = 9;
  // Points and the line through each square's mean, per direction.
  struct Series {
    bool sagittal;
    ColorValue colour;
    const char* name;
  };
  const Series series[] = {{true, 0xC05000, "sagittal"}, {false, 0x2020D0, "tangential"}};
  for (const Series& s : series) {
    std::map<int, std::pair<double, std::pair<double, int>>> squares;  // square -> (radius sum, (mtf sum, n))
    c.pen() = Pen{s.colour, 1};
    c.brush() = Brush{s.colour, BrushStyle::Solid};
    for (const MtfMapEdge& e : map.edges) {
      if (e.sagittal != s.sagittal || !e.measured || !std::isfinite(e.result.mtf50)) continue;
      const int x = px(e.radius), y = py(e.result.mtf50);
      if (s.sagittal)
        c.ellipse(x - 4, y - 4, x + 5, y + 5);
      else
        c.rectangle(x - 4, y - 4, x + 5, y + 5);
      auto& q = squares[e.square];
      q.first += e.radius, q.second.first += e.result.mtf50, ++q.second.second;
    }
    std::vector<std::pair<double, double>> line;
    for (const auto& [sq, q] : squares) line.emplace_back(q.first / q.second.second, q.second.first / q.second.second);
    std::sort(line.begin(), line.end());
    c.pen() = Pen{s.colour, 2};
    for (size_t i = 0; i < line.size(); ++i) {
      if (i == 0)
        c.move_to(px(line[i].first), py(line[i].second));
      else
        c.line_to(px(line[i].first), py(line[i].second));
    }
  }
  // Legend.
  int lx = left + pw - 150;
  for (const Series& s : series) {
    c.pen() = Pen{s.colour, 1};
    c.brush() = Brush{s.colour, BrushStyle::Solid};
    if (s.sagittal)
      c.ellipse(lx, top + 10, lx + 9, top + 19);
    else
      c.rectangle(lx, top + 10, lx + 9, top + 19);
    c.brush().style = BrushStyle::Clear;
    c.font().color = s.colour;
    c.text_out(lx + 14, top + 8, s.name);
    lx += 75;
  }
  return b;
}

}  // namespace vorn
