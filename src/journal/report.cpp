/*
 * Writes a self-contained HTML page about a time range of the journal. The page holds a bar chart
 * of runs and failures per command, a log-scale box chart of elapsed times, and per-region plots
 * of MTF50/MTF30, ΔE2000 and SNR over the units measured. write_report reads the store twice:
 * first a brief pass over every record for counts and times, then a pass over selection and
 * measurement commands. The second pass tracks each stream's last selected region and files every
 * measured value as a Point under it. Plot maps values to SVG pixels; dots and the ΔE section add
 * each point to a script table that the page's click handler searches.
 */
#include "journal/report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "journal/store.h"
#include "journal/text.h"
#include "testfiles/inf_file.h"

namespace vorn {

namespace {

// Colours of the plots (each kind its own, so a reader - and the test that
// looks at the rendered page - tells them apart).
constexpr const char* kRunsColour = "#4878a8";
constexpr const char* kFailColour = "#d62728";
constexpr const char* kElapsedColour = "#2ca02c";
constexpr const char* kMtf50Colour = "#1f77b4";
constexpr const char* kMtf30Colour = "#ff7f0e";
constexpr const char* kDeltaEColour = "#9467bd";
constexpr const char* kSnrColour = "#8c564b";
// The same red as the failure bars, used for limit lines and for ΔE points above their limit.
constexpr const char* kLimitColour = "#d62728";

// Escapes the four characters that matter in HTML text and in double-quoted attributes; single
// quotes pass unchanged.
std::string esc(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Shortest form with `digits` significant digits: num(0.123456) is "0.1235", and num(12345.6) is
// "1.235e+04".
std::string num(double v, int digits = 4) {
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, digits);
  return std::string(buf, r.ptr);
}

// Pixel coordinates with one decimal, so 12.345 becomes "12.3".
std::string px(double v) {
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 1);
  return std::string(buf, r.ptr);
}

// Number text of a slot: the station writes the locale's decimal separator.
std::optional<double> value_of(const std::string& t) {
  if (t.empty()) return std::nullopt;
  std::string s = t;
  // A comma decimal separator is accepted by turning every comma into a point, so "0,25" reads as
  // 0.25. Text left after the number, no number at all, inf and nan all give nullopt.
  std::replace(s.begin(), s.end(), ',', '.');
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (end == s.c_str() || *end || !std::isfinite(v)) return std::nullopt;
  return v;
}

// The first entry numbered n, or null when the command did not read or write that slot.
const std::string* slot(const SlotTexts& s, int n) {
  for (const auto& [k, t] : s)
    if (k == n) return &t;
  return nullptr;
}

// ASCII-only lower case, used to match limit keys regardless of case.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// Linear interpolation between neighbours of a sorted vector, and 0 for an empty one. Example:
// {10, 20, 30, 40} at q = 0.5 gives pos 1.5, i = 1 and f = 0.5, so 20·0.5 + 30·0.5 = 25.
double quantile(const std::vector<double>& sorted, double q) {
  if (sorted.empty()) return 0;
  const double pos = q * double(sorted.size() - 1);
  const size_t i = size_t(pos);
  const double f = pos - double(i);
  return i + 1 < sorted.size() ? sorted[i] * (1 - f) + sorted[i + 1] * f : sorted[i];
}

// Round steps (1, 2, 5 x 10^k) covering [lo, hi] with about `n` ticks.
std::vector<double> ticks(double lo, double hi, int n = 5) {
  std::vector<double> out;
  if (!(hi > lo)) return {lo};
  // Example with lo 0 and hi 7: raw is 1.4 and the magnitude 1, and the first multiple not below
  // raw is 2, giving ticks 0, 2, 4 and 6. An empty or inverted range gives just lo.
  const double raw = (hi - lo) / n;
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  double step = mag;
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (mag * m >= raw) {
      step = mag * m;
      break;
    }
  // The tiny tolerance keeps hi when rounding leaves t a hair above it, and values that close to
  // zero print as 0 instead of a minute residue.
  for (double t = std::ceil(lo / step) * step; t <= hi + step * 1e-9; t += step)
    out.push_back(std::abs(t) < step * 1e-9 ? 0 : t);
  return out;
}

// One plotted value: x is the unit index, picture an index into the page's picture list (-1 for
// none), and unit an index into the unit labels.
struct Point {
  double x = 0;  // unit index
  double y = 0;
  int picture = -1;
  int unit = 0;
};

// Per command code: how often it ran, how often with a non-zero status, and each run's elapsed
// time in milliseconds.
struct CodeStats {
  size_t runs = 0, failures = 0;
  std::vector<double> elapsed_ms;
};

// A plot area with linear axes, written as one <svg>.
class Plot {
 public:
  // An empty or inverted range is widened to one so X and Y never divide by zero.
  Plot(double w, double h, double x0, double x1, double y0, double y1)
      : w_(w), h_(h), x0_(x0), x1_(x1 > x0 ? x1 : x0 + 1), y0_(y0), y1_(y1 > y0 ? y1 : y0 + 1) {}
  // Maps a value linearly into the span between the left and right margins.
  double X(double v) const { return kLeft + (v - x0_) / (x1_ - x0_) * (w_ - kLeft - kRight); }
  // SVG y grows downward, so y0 lands on the bottom margin and y1 on the top one.
  double Y(double v) const {
    return h_ - kBottom - (v - y0_) / (y1_ - y0_) * (h_ - kTop - kBottom);
  }
  double width() const { return w_; }
  double height() const { return h_; }

  // Opens the <svg> and leaves its content and closing tag to the caller. The id goes in
  // data-plot, where the click script looks up the points; grid lines with labels, the frame and
  // the axis titles follow.
  void frame(std::ostream& o, const std::string& id, const std::string& title,
             const std::string& xlabel, const std::string& ylabel, bool x_ticks = true) const {
    o << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << px(w_) << "\" height=\"" << px(h_)
      << "\" data-plot=\"" << esc(id) << "\" shape-rendering=\"crispEdges\">";
    o << "<text x=\"" << px(kLeft) << "\" y=\"15\" class=\"t\">" << esc(title) << "</text>";
    for (double t : ticks(y0_, y1_)) {
      o << "<line x1=\"" << px(kLeft) << "\" x2=\"" << px(w_ - kRight) << "\" y1=\"" << px(Y(t))
        << "\" y2=\"" << px(Y(t)) << "\" class=\"g\"/>";
      o << "<text x=\"" << px(kLeft - 4) << "\" y=\"" << px(Y(t) + 4)
        << "\" class=\"a\" text-anchor=\"end\">" << num(t) << "</text>";
    }
    if (x_ticks)
      for (double t : ticks(x0_, x1_)) {
        // Only whole tick values get labels, since x is a unit index; labels show t + 1 so units
        // count from 1.
        if (t != std::floor(t)) continue;
        o << "<text x=\"" << px(X(t)) << "\" y=\"" << px(h_ - kBottom + 14)
          << "\" class=\"a\" text-anchor=\"middle\">" << num(t + 1, 6) << "</text>";
      }
    o << "<rect x=\"" << px(kLeft) << "\" y=\"" << px(kTop) << "\" width=\""
      << px(w_ - kLeft - kRight) << "\" height=\"" << px(h_ - kTop - kBottom) << "\" class=\"f\"/>";
    o << "<text x=\"" << px((kLeft + w_ - kRight) / 2) << "\" y=\"" << px(h_ - 4)
      << "\" class=\"a\" text-anchor=\"middle\">" << esc(xlabel) << "</text>";
    o << "<text x=\"12\" y=\"" << px((kTop + h_ - kBottom) / 2)
      << "\" class=\"a\" text-anchor=\"middle\" transform=\"rotate(-90 12 "
      << px((kTop + h_ - kBottom) / 2) << ")\">" << esc(ylabel) << "</text>";
  }
  // A dashed red horizontal line at v, with v in its tooltip.
  void limit(std::ostream& o, double v) const {
    o << "<line x1=\"" << px(kLeft) << "\" x2=\"" << px(w_ - kRight) << "\" y1=\"" << px(Y(v))
      << "\" y2=\"" << px(Y(v)) << "\" stroke=\"" << kLimitColour
      << "\" stroke-width=\"2\" stroke-dasharray=\"6 4\"><title>limit " << num(v)
      << "</title></line>";
  }

  static constexpr double kLeft = 56, kRight = 12, kTop = 24, kBottom = 34;

 private:
  double w_, h_, x0_, x1_, y0_, y1_;
};

// Small filled squares, one path per series; the points' screen positions
// and values go to the page's script for the click.
void dots(std::ostream& o, const Plot& p, const std::vector<Point>& pts, const char* colour,
          std::ostream& js, const std::string& name) {
  // Each point is a 4×4 square centred on it, all in one path.
  o << "<path fill=\"" << colour << "\" d=\"";
  for (const Point& q : pts) o << "M" << px(p.X(q.x) - 2) << " " << px(p.Y(q.y) - 2) << "h4v4h-4z";
  o << "\"/>";
  // Each entry is [x px, y px, picture index, unit index, series name, value], the fields the
  // click script reads as p[0] to p[5].
  for (const Point& q : pts)
    js << "[" << px(p.X(q.x)) << "," << px(p.Y(q.y)) << "," << q.picture << "," << q.unit << ","
       << json_string(name) << "," << num(q.y, 5) << "],";
}

std::pair<double, double> y_range(const std::vector<const std::vector<Point>*>& sets,
                                  std::optional<double> limit) {
  double lo = 1e300, hi = -1e300;
  for (const auto* s : sets)
    for (const Point& q : *s) {
      lo = std::min(lo, q.y);
      hi = std::max(hi, q.y);
    }
  if (limit) {
    lo = std::min(lo, *limit);
    hi = std::max(hi, *limit);
  }
  // No points and no limit leave lo above hi, which gives a default range of 0 to 1.
  if (lo > hi) return {0, 1};
  // Adds 8 % of the span on each side, plus a tiny amount so a single value still gets a non-empty
  // range. Example: 0.2 to 0.4 becomes 0.184 to 0.416.
  const double pad = (hi - lo) * 0.08 + 1e-9;
  return {lo - pad, hi + pad};
}

}  // namespace

ReportSummary write_report(const ReportOptions& o, std::ostream& out) {
  // An exception from opening the journal goes to the caller.
  auto store = JournalStore::open(o.journal, JournalStore::Mode::Read);
  JournalFilter f;
  f.since_us = o.since_us;
  f.until_us = o.until_us;

  // Limits: every key of every section of the standard files (first wins).
  std::map<std::string, double> limits;
  // map::emplace keeps the first value of a key, so an earlier file or section wins over a later
  // one. Missing files and non-numeric values are skipped, and keys are stored in lower case.
  for (const std::string& file : o.limit_files) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) continue;
    for (const std::string& sec : ini_read_sections(file))
      for (const std::string& key : ini_read_section_keys(file, sec))
        if (auto v = value_of(ini_read_string(file, sec, key, ""))) limits.emplace(lower(key), *v);
  }
  auto limit_of = [&](const std::string& key) -> std::optional<double> {
    auto it = limits.find(lower(key));
    if (it == limits.end()) return std::nullopt;
    return it->second;
  };

  ReportSummary sum;
  std::map<std::string, CodeStats> codes;
  std::map<std::string, std::string> region_of;  // stream -> the region selected last
  std::map<std::string, int> unit_index;
  std::vector<std::string> units;
  std::map<std::string, int> picture_index;
  std::vector<std::string> pictures;
  std::map<std::string, std::vector<Point>> mtf50, mtf30, snr, delta_e;

  // Counts and times of every command; then only the records that select
  // a region or measure, with their slots.
  store->for_each_brief(f, [&](const char* code, int status, double elapsed) {
    // Every record counts, and any non-zero status, including -1, is a failure; elapsed seconds
    // become milliseconds.
    ++sum.records;
    CodeStats& cs = codes[code];
    ++cs.runs;
    if (status != 0) ++cs.failures;
    cs.elapsed_ms.push_back(elapsed * 1000);
  });
  // Times of the first and last record in the range, shown in the heading.
  const auto [first_us, last_us] = store->time_span(f);
  // The second pass takes only region selections (6_4, 7_1, 6_3, 6_2) and measurements (14_3, 12,
  // 10) that ended with status 0, without their messages.
  JournalFilter m = f;
  m.codes = {"6_4", "7_1", "6_3", "6_2", "14_3", "12", "10"};
  m.status = 0;
  m.with_messages = false;
  store->for_each(m, [&](const JournalRecord& r) {
    const std::string station = r.block + "@" + r.host;
    // A stream is one section-list run on one station, or a station's commands outside runs. A
    // region selected in a stream applies to the measurements visited after it in the same stream.
    const std::string stream =
        r.run > 0 ? "run " + std::to_string(r.run) + " " + station : "station " + station;
    auto read = [&](int n) -> std::string {
      const std::string* t = slot(r.reads, n);
      return t ? *t : std::string();
    };
    if (r.code == "6_4") {
      static const char* const kSides[4] = {"top", "down", "left", "right"};
      // Slot 5 picks the side by index 0 to 3 and slot 10 supplies the name, so "E1" and 2 make
      // "E1_SFR_left". Other values leave the stream's region unchanged.
      const auto e = value_of(read(5));
      if (e && *e >= 0 && *e <= 3) region_of[stream] = read(10) + "_SFR_" + kSides[int(*e)];
      return;
    }
    if (r.code == "7_1" || r.code == "6_3" || r.code == "6_2") {
      // For example, 7_1 with slot 5 "12" selects "patch 12".
      const char* kind = r.code == "7_1" ? "patch " : r.code == "6_3" ? "box " : "block ";
      region_of[stream] = kind + read(5);
      return;
    }
    auto* target = r.code == "14_3" ? &mtf50
                   : r.code == "12" ? &delta_e
                   : r.code == "10" ? &snr
                                    : nullptr;
    if (!target) return;
    // A unit is a run on a station, or outside runs a test folder on a station. Indices follow
    // first appearance and serve as the x position in every plot over units.
    const std::string unit_key =
        (r.run > 0 ? "R" + std::to_string(r.run) : "T" + r.test) + "@" + station;
    auto [uit, new_unit] = unit_index.emplace(unit_key, int(units.size()));
    if (new_unit)
      units.push_back((r.test.empty() ? std::string("(no test)") : r.test) +
                      (r.run > 0 ? " run " + std::to_string(r.run) : "") + " " + station);
    int pic = -1;
    if (!r.picture.empty()) {
      // Pictures also get an index on first appearance, shared by all points from the same file.
      auto [pit, new_pic] = picture_index.emplace(r.picture, int(pictures.size()));
      if (new_pic) pictures.push_back(r.picture);
      pic = pit->second;
    }
    // count comes first so a stream without a selection is not added to region_of.
    const std::string region = region_of.count(stream) ? region_of[stream] : "(no region)";
    auto written = [&](int n) -> std::optional<double> {
      const std::string* t = slot(r.writes, n);
      return t ? value_of(*t) : std::nullopt;
    };
    const double x = uit->second;
    // 14_3 writes MTF50 to slot 5 and MTF30 to slot 6, and a record lacking either is left out of
    // both plots so the series stay paired. 12 writes ΔE to slot 5 and 10 writes SNR to slot 8.
    if (r.code == "14_3") {
      const auto m50 = written(5), m30 = written(6);
      if (!m50 || !m30) return;
      mtf50[region].push_back({x, *m50, pic, uit->second});
      mtf30[region].push_back({x, *m30, pic, uit->second});
      ++sum.mtf_points;
    } else if (r.code == "12") {
      if (const auto v = written(5)) {
        delta_e[region].push_back({x, *v, pic, uit->second});
        ++sum.delta_e_points;
      }
    } else if (const auto v = written(8)) {
      snr[region].push_back({x, *v, pic, uit->second});
      ++sum.snr_points;
    }
  });
  sum.units = units.size();

  std::ostringstream js;  // point data for the click, per plot
  js << "const P={";
  // The x axis spans unit indices 0 to the last one, and at least 1 so a single unit still has a
  // range.
  const double n_units = std::max<double>(1, double(units.size()) - 1);

  out << "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" << esc(o.title)
      << "</title><style>"
      << "body{font:13px sans-serif;margin:16px;color:#222;background:#fff}"
      << "h1{font-size:20px;margin:0 0 4px}h2{font-size:16px;margin:18px 0 6px}"
      << ".row{display:flex;flex-wrap:wrap;gap:10px}"
      << "svg{background:#fff;cursor:crosshair}.t{font:bold 12px sans-serif}"
      << ".a{font:10px sans-serif;fill:#444}.g{stroke:#e4e4e4}.f{fill:none;stroke:#999}"
      << "#info{position:fixed;right:12px;bottom:12px;background:#ffd;border:1px solid #cc9;"
      << "padding:6px 8px;max-width:560px;font:12px sans-serif}"
      << "table{border-collapse:collapse}td,th{padding:1px 8px;text-align:right}"
      << "</style></head><body>";
  out << "<h1>" << esc(o.title) << "</h1><p>" << sum.records << " records";
  // The time span appears only when the range holds records.
  if (sum.records)
    out << " from " << esc(iso_utc(first_us).substr(0, 19)) << " to "
        << esc(iso_utc(last_us).substr(0, 19)) << " UTC";
  out << " in " << esc(o.journal) << "; " << units.size() << " units measured.</p>";

  // ---- Runs and failures per command --------------------------------------
  std::vector<std::pair<std::string, const CodeStats*>> order;
  for (const auto& [code, cs] : codes) order.emplace_back(code, &cs);
  // Most runs first, ties by code, and at most 40 rows; the elapsed chart shows the same rows.
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    return a.second->runs != b.second->runs ? a.second->runs > b.second->runs : a.first < b.first;
  });
  if (order.size() > 40) order.resize(40);
  out << "<h2>Runs and failures per command</h2><div class=\"row\">";
  {
    // Starting at 1 keeps the x range non-empty when there are no commands.
    size_t most = 1;
    for (const auto& c : order) most = std::max(most, c.second->runs);
    const double h = 40 + 18.0 * double(order.size());
    // Room right of the longest bar for its counts.
    Plot p(620, h, 0, double(most) * 1.15, 0, 1);
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"620\" height=\"" << px(h)
        << "\" data-plot=\"runs\" shape-rendering=\"crispEdges\">"
        << "<text x=\"56\" y=\"15\" class=\"t\">runs (blue), failures (red)</text>";
    double y = 26;
    for (const auto& [code, cs] : order) {
      // Bar widths are pixel differences from the x of 0, and failures are drawn over the runs bar
      // in red. Minimum widths of 1 and 2 px keep tiny counts visible.
      const double w_runs = p.X(double(cs->runs)) - p.X(0);
      const double w_fail = p.X(double(cs->failures)) - p.X(0);
      out << "<text x=\"50\" y=\"" << px(y + 12) << "\" class=\"a\" text-anchor=\"end\">"
          << esc(code) << "</text><rect x=\"56\" y=\"" << px(y + 2) << "\" width=\""
          << px(std::max(1.0, w_runs)) << "\" height=\"13\" fill=\"" << kRunsColour << "\"/>";
      if (cs->failures)
        out << "<rect x=\"56\" y=\"" << px(y + 2) << "\" width=\"" << px(std::max(2.0, w_fail))
            << "\" height=\"13\" fill=\"" << kFailColour << "\"/>";
      out << "<text x=\"" << px(60 + std::max(1.0, w_runs)) << "\" y=\"" << px(y + 12)
          << "\" class=\"a\">" << cs->runs << " / " << cs->failures << "</text>";
      y += 18;
    }
    out << "</svg>";
  }
  // ---- Elapsed time per command (log scale, ms) ------------------------------
  {
    const double h = 44 + 18.0 * double(order.size());
    double lo = 1e300, hi = -1e300;
    for (auto& [code, cs] : codes) {
      // Sorts each code's times in place for quantile, which later reads them through the pointers
      // in `order`; map nodes stay put, so those pointers remain valid. Each code has at least one
      // time, so front and back exist.
      std::sort(cs.elapsed_ms.begin(), cs.elapsed_ms.end());
      for (double v : {cs.elapsed_ms.front(), cs.elapsed_ms.back()}) {
        // Times are clamped to 0.001 ms before log10, so a zero time does not give minus infinity.
        lo = std::min(lo, std::log10(std::max(v, 0.001)));
        hi = std::max(hi, std::log10(std::max(v, 0.001)));
      }
    }
    if (codes.empty()) lo = -3, hi = 0;
    // The axis covers whole decades, at least one, over all codes and not only the rows shown.
    // Example: 0.4 ms to 250 ms gives log10 -0.40 and 2.40, so the axis runs from 0.1 to 1000 ms
    // with a line at each decade.
    lo = std::floor(lo);
    hi = std::max(lo + 1, std::ceil(hi));
    Plot p(640, h, lo, hi, 0, 1);
    auto X = [&](double ms) { return p.X(std::log10(std::max(ms, 0.001))); };
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"660\" height=\"" << px(h)
        << "\" data-plot=\"elapsed\" shape-rendering=\"crispEdges\">"
        << "<text x=\"56\" y=\"15\" class=\"t\">elapsed ms (5-95 %, quartiles, median)</text>";
    for (double t = lo; t <= hi; t += 1)
      out << "<line x1=\"" << px(p.X(t)) << "\" x2=\"" << px(p.X(t)) << "\" y1=\"24\" y2=\""
          << px(h - 18) << "\" class=\"g\"/><text x=\"" << px(p.X(t)) << "\" y=\"" << px(h - 6)
          << "\" class=\"a\" text-anchor=\"middle\">" << num(std::pow(10.0, t)) << "</text>";
    double y = 26;
    for (const auto& [code, cs] : order) {
      const auto& e = cs->elapsed_ms;
      // Whiskers run from 5 to 95 %, the box from 25 to 75 %, and a black bar marks the median.
      const double q05 = quantile(e, 0.05), q25 = quantile(e, 0.25), q50 = quantile(e, 0.5),
                   q75 = quantile(e, 0.75), q95 = quantile(e, 0.95);
      out << "<text x=\"50\" y=\"" << px(y + 12) << "\" class=\"a\" text-anchor=\"end\">"
          << esc(code) << "</text><line x1=\"" << px(X(q05)) << "\" x2=\"" << px(X(q95))
          << "\" y1=\"" << px(y + 8) << "\" y2=\"" << px(y + 8) << "\" stroke=\"#555\"/>"
          << "<rect x=\"" << px(X(q25)) << "\" y=\"" << px(y + 2) << "\" width=\""
          << px(std::max(2.0, X(q75) - X(q25))) << "\" height=\"13\" fill=\"" << kElapsedColour
          << "\"><title>" << esc(code) << ": median " << num(q50) << " ms, 25-75 % " << num(q25)
          << "-" << num(q75) << " ms</title></rect><line x1=\"" << px(X(q50)) << "\" x2=\""
          << px(X(q50)) << "\" y1=\"" << px(y + 1) << "\" y2=\"" << px(y + 16)
          << "\" stroke=\"#000\" stroke-width=\"2\"/>";
      y += 18;
    }
    out << "</svg></div>";
  }

  // ---- MTF50 / MTF30 per edge region over units --------------------------------
  out << "<h2>MTF50 and MTF30 per edge region (e-SFR, cycles per pixel; blue MTF50, orange "
         "MTF30, dashed red the MTF50 limit)</h2><div class=\"row\">";
  if (mtf50.empty()) out << "<p>No e-SFR measurement (14_3) in this range.</p>";
  int plot_id = 0;
  // One plot per region with an MTF50 point; mtf30 has the same regions because both are filled
  // together.
  for (const auto& [region, pts50] : mtf50) {
    const auto& pts30 = mtf30[region];
    // The limit is the INI key equal to the region name, such as "E1_SFR_left", matched regardless
    // of case.
    const auto lim = limit_of(region);
    const auto [y0, y1] = y_range({&pts50, &pts30}, lim);
    Plot p(420, 220, 0, n_units, y0, y1);
    // Plot ids p0, p1 and so on share one counter with the SNR plots, so each data-plot value
    // names exactly one list in P.
    const std::string id = "p" + std::to_string(plot_id++);
    p.frame(out, id, region, "unit", "cycles/pixel");
    if (lim) p.limit(out, *lim);
    js << "\"" << id << "\":[";
    // MTF30 is drawn first so MTF50's squares lie on top.
    dots(out, p, pts30, kMtf30Colour, js, "MTF30");
    dots(out, p, pts50, kMtf50Colour, js, "MTF50");
    js << "],";
    out << "</svg>";
  }
  out << "</div>";

  // ---- ΔE2000 per patch ---------------------------------------------------------
  out << "<h2>&Delta;E2000 per patch (purple: 25-75 % with the median, whiskers 5-95 %; red "
         "points above the limit)</h2><div class=\"row\">";
  if (delta_e.empty()) {
    out << "<p>No &Delta;E2000 measurement (12) in this range.</p>";
  } else {
    std::vector<std::pair<std::string, std::vector<double>>> patches;
    for (const auto& [patch, pts] : delta_e) {
      std::vector<double> v;
      for (const Point& q : pts) v.push_back(q.y);
      std::sort(v.begin(), v.end());
      patches.emplace_back(patch, std::move(v));
    }
    // Patches in their number order.
    std::sort(patches.begin(), patches.end(), [](const auto& a, const auto& b) {
      // Sorts by the number after the first space, so "patch 3" comes before "patch 12"; equal or
      // unreadable numbers fall back to text order.
      const auto na = value_of(a.first.substr(a.first.find(' ') + 1)),
                 nb = value_of(b.first.substr(b.first.find(' ') + 1));
      if (na && nb && *na != *nb) return *na < *nb;
      return a.first < b.first;
    });
    // A per-patch key such as "Delta_E2000_12" wins over the common "Delta_E2000".
    auto patch_limit = [&](const std::string& patch) {
      const size_t sp = patch.find(' ');
      if (sp != std::string::npos)
        if (auto l = limit_of("Delta_E2000_" + patch.substr(sp + 1))) return l;
      return limit_of("Delta_E2000");
    };
    // The y axis starts at 0 and reaches the highest value or limit, with 8 % headroom.
    double hi = 0;
    for (const auto& [patch, v] : patches) {
      hi = std::max(hi, v.back());
      if (auto l = patch_limit(patch)) hi = std::max(hi, *l);
    }
    // Gives 26 px per patch and never less than 420 px in all; the x range centres patch i in a
    // slot one unit wide.
    const double w = std::max(420.0, 70 + 26.0 * double(patches.size()));
    Plot p(w, 260, -0.5, double(patches.size()) - 0.5, 0, hi * 1.08 + 1e-9);
    // There are no x ticks because each box gets its own patch label.
    p.frame(out, "de", "ΔE2000", "patch", "ΔE2000", false);
    js << "\"de\":[";
    for (size_t i = 0; i < patches.size(); ++i) {
      const auto& [patch, v] = patches[i];
      const double cx = p.X(double(i));
      out << "<line x1=\"" << px(cx) << "\" x2=\"" << px(cx) << "\" y1=\""
          << px(p.Y(quantile(v, 0.05))) << "\" y2=\"" << px(p.Y(quantile(v, 0.95)))
          << "\" stroke=\"#555\"/><rect x=\"" << px(cx - 8) << "\" y=\""
          << px(p.Y(quantile(v, 0.75))) << "\" width=\"16\" height=\""
          << px(std::max(2.0, p.Y(quantile(v, 0.25)) - p.Y(quantile(v, 0.75)))) << "\" fill=\""
          << kDeltaEColour << "\"><title>" << esc(patch) << ": median " << num(quantile(v, 0.5))
          << ", " << v.size() << " units</title></rect><line x1=\"" << px(cx - 8) << "\" x2=\""
          << px(cx + 8) << "\" y1=\"" << px(p.Y(quantile(v, 0.5))) << "\" y2=\""
          << px(p.Y(quantile(v, 0.5))) << "\" stroke=\"#000\" stroke-width=\"2\"/>"
          << "<text x=\"" << px(cx) << "\" y=\"" << px(p.height() - Plot::kBottom + 14)
          << "\" class=\"a\" text-anchor=\"middle\">"
          << esc(patch.rfind("patch ", 0) == 0 ? patch.substr(6) : patch) << "</text>";
      const auto lim = patch_limit(patch);
      if (lim) {
        out << "<line x1=\"" << px(cx - 12) << "\" x2=\"" << px(cx + 12) << "\" y1=\""
            << px(p.Y(*lim)) << "\" y2=\"" << px(p.Y(*lim)) << "\" stroke=\"" << kLimitColour
            << "\" stroke-width=\"2\" stroke-dasharray=\"4 2\"/>";
        // The units above the limit, each a point to click.
        std::vector<Point> shown;
        // Only units above the limit are drawn and clickable, all on the box's centre line, with
        // the patch name as their series.
        for (const Point& q : delta_e[patch])
          if (q.y > *lim) shown.push_back(q);
        if (!shown.empty()) {
          out << "<path fill=\"" << kLimitColour << "\" d=\"";
          for (const Point& q : shown)
            out << "M" << px(cx - 2) << " " << px(p.Y(q.y) - 2) << "h4v4h-4z";
          out << "\"/>";
          for (const Point& q : shown)
            js << "[" << px(cx) << "," << px(p.Y(q.y)) << "," << q.picture << "," << q.unit << ","
               << json_string(patch) << "," << num(q.y, 5) << "],";
        }
      }
    }
    js << "],";
    out << "</svg>";
  }
  out << "</div>";

  // ---- SNR per region over units -------------------------------------------------
  out << "<h2>SNR per region (luma, dB; dashed red the lower limit)</h2><div class=\"row\">";
  if (snr.empty()) out << "<p>No SNR measurement (10) in this range.</p>";
  for (const auto& [region, pts] : snr) {
    std::string key = region;
    std::replace(key.begin(), key.end(), ' ', '_');
    // Spaces become underscores for the key, so "box 2" looks up "SNR_Y_min_box_2" and then the
    // common "SNR_Y_min".
    auto lim = limit_of("SNR_Y_min_" + key);
    if (!lim) lim = limit_of("SNR_Y_min");
    const auto [y0, y1] = y_range({&pts}, lim);
    Plot p(420, 220, 0, n_units, y0, y1);
    const std::string id = "p" + std::to_string(plot_id++);
    p.frame(out, id, region, "unit", "SNR dB");
    if (lim) p.limit(out, *lim);
    js << "\"" << id << "\":[";
    dots(out, p, pts, kSnrColour, js, "SNR");
    js << "],";
    out << "</svg>";
  }
  out << "</div>";

  // ---- The click: nearest point, its unit, value and picture ---------------------
  js << "};\nconst U=[";
  // U holds the unit labels and F the picture paths, indexed by Point::unit and Point::picture.
  for (const std::string& u : units) js << json_string(u) << ",";
  js << "];\nconst F=[";
  for (const std::string& pic : pictures) js << json_string(pic) << ",";
  js << "];\n";
  // On a click, the handler finds the point in the clicked svg's list nearest to it in svg pixels;
  // a point more than 20 px away (squared distance above 400) shows nothing. The runs and elapsed
  // charts have no list in P and ignore clicks. h escapes the texts before they go into innerHTML.
  out << "<div id=\"info\">Click a point: its unit, value and picture file.</div><script>"
      << js.str()
      << "const info=document.getElementById('info');"
         "const h=s=>String(s).replace(/[&<>\"]/g,c=>({'&':'&amp;','<':'&lt;','>':'&gt;',"
         "'\"':'&quot;'}[c]));"
         "document.querySelectorAll('svg[data-plot]').forEach(svg=>svg.addEventListener('click',"
         "ev=>{const pts=P[svg.dataset.plot];if(!pts)return;const r=svg.getBoundingClientRect();"
         "const x=ev.clientX-r.left,y=ev.clientY-r.top;let b=-1,bd=1e18;"
         "for(let i=0;i<pts.length;i++){const dx=pts[i][0]-x,dy=pts[i][1]-y,d=dx*dx+dy*dy;"
         "if(d<bd){bd=d;b=i;}}if(b<0||bd>400)return;const p=pts[b];"
         "let t='unit '+h(U[p[3]])+'<br>'+h(p[4])+' = '+p[5];"
         "t+=p[2]>=0?'<br>picture <a href=\"file://'+encodeURI(F[p[2]])+'\">'+h(F[p[2]])+"
         "'</a>':'<br>no picture file';info.innerHTML=t;}));"
      << "</script></body></html>\n";
  // The summary carries the counts gathered during both passes.
  return sum;
}

}  // namespace vorn
