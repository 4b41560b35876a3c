// vorn_sfr: measures slanted edges in saved pictures without a station.
//
//   vorn_sfr [--roi X,Y,W,H [--corners]] [--json | --csv] [--jobs N] PICTURE...
//   vorn_sfr --chart PICTURE [--out PREFIX] [--json | --csv]
//
// (vorn_sfr --help explains every option.) Each PICTURE is a picture file or
// a folder (its pictures, by name; not its sub-folders); the pictures are
// measured on all cores and reported in order. A picture that cannot be
// read or measured gives an error line and the rest go on.
//
// The tool starts many times a second in a line's scripts, so it links no Qt:
// pictures are read by acquire/reader. --chart needs the station's chart
// location, which draws with Qt; it runs the helper vorn_sfr_chart.
//
// Exit status: 0 every picture measured, 1 some could not be, 64 usage error.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "acquire/image_files.h"
#include "acquire/reader/picture_reader.h"
#include "app/sfr_options.h"
#include "base/text_fields.h"
#include "measure/esfr.h"

namespace {

using namespace vorn;
using sfr_tool::Format;

// A folder stands for its pictures in name order; anything else for itself.
// An unreadable or picture-less folder gives its own error entry.
struct Entry {
  std::string path, error;
};

std::vector<Entry> expand(const std::vector<std::string>& paths) {
  namespace fs = std::filesystem;
  std::vector<Entry> out;
  for (const std::string& p : paths) {
    std::error_code ec;
    if (!fs::is_directory(p, ec)) {
      out.push_back({p, ""});
      continue;
    }
    std::vector<std::string> files;
    for (fs::directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_regular_file(ec) && is_supported_image_extension(it->path().string()))
        files.push_back(it->path().string());
    if (ec) {
      out.push_back({p, "cannot read the folder: " + ec.message()});
      continue;
    }
    if (files.empty()) out.push_back({p, "no pictures in the folder"});
    std::sort(files.begin(), files.end());
    for (std::string& f : files) out.push_back({std::move(f), ""});
  }
  return out;
}

const char* side_name(EsfrBrightSide s) {
  switch (s) {
    case EsfrBrightSide::Right: return "right";
    case EsfrBrightSide::Left: return "left";
    case EsfrBrightSide::Top: return "top";
    case EsfrBrightSide::Bottom: return "bottom";
  }
  return "";
}

const char* kCsvHeader =
    "file,mtf50_cy_per_px,mtf30_cy_per_px,mtf50_lw_per_ph,angle_deg,bright_side,dark_level,bright_level,"
    "rise_10_90_px,noise,warning_code,warnings,error";

std::string json_line(const std::string& path, const EsfrResult& r, int picture_height) {
  std::string s = "{\"file\":" + json_literal(path) + ",\"mtf50\":" + number_field(r.mtf50, "%.6f", "null") +
                  ",\"mtf30\":" + number_field(r.mtf30, "%.6f", "null") +
                  ",\"mtf50_lw_ph\":" + number_field(lw_per_ph(r.mtf50, picture_height), "%.2f", "null") +
                  ",\"angle_deg\":" + number_field(r.angle_deg, "%.4f", "null") + ",\"bright_side\":\"" +
                  side_name(r.bright_side) + "\",\"fit_order\":" + std::to_string(r.fit_order) +
                  ",\"modelled\":" + (r.modelled ? "true" : "false") +
                  ",\"dark_level\":" + number_field(r.dark_level, "%.3f", "null") +
                  ",\"bright_level\":" + number_field(r.bright_level, "%.3f", "null") +
                  ",\"rise_10_90\":" + number_field(r.rise_10_90, "%.4f", "null") +
                  ",\"noise\":" + number_field(r.noise, "%.4f", "null") +
                  ",\"warning_code\":" + std::to_string(r.warnings) + ",\"warnings\":[";
  const auto names = esfr_warning_names(r.warnings);
  for (size_t i = 0; i < names.size(); ++i) s += (i ? "," : "") + json_literal(names[i]);
  s += "],\"curve\":{\"frequency\":[";
  for (size_t i = 0; i < r.frequency.size(); ++i) s += (i ? "," : "") + number_field(r.frequency[i], "%.4g", "null");
  s += "],\"mtf\":[";
  for (size_t i = 0; i < r.mtf.size(); ++i) s += (i ? "," : "") + number_field(r.mtf[i], "%.6f", "null");
  return s + "]}}\n";
}

std::string csv_line(const std::string& path, const EsfrResult& r, int picture_height) {
  return csv_field(path) + "," + number_field(r.mtf50, "%.6f", "") + "," + number_field(r.mtf30, "%.6f", "") + "," +
         number_field(lw_per_ph(r.mtf50, picture_height), "%.2f", "") + "," + number_field(r.angle_deg, "%.4f", "") + "," +
         side_name(r.bright_side) + "," + number_field(r.dark_level, "%.3f", "") + "," +
         number_field(r.bright_level, "%.3f", "") + "," + number_field(r.rise_10_90, "%.4f", "") + "," +
         number_field(r.noise, "%.4f", "") + "," + std::to_string(r.warnings) + "," +
         csv_field(r.warnings ? esfr_warning_text(r.warnings) : "") + ",\n";
}

std::string text_line(const std::string& path, const EsfrResult& r, int picture_height) {
  auto cp = [](double v) { return std::isfinite(v) ? number_field(v, "%.4f", "") + " c/p" : std::string("n/a"); };
  const std::string lw = number_field(lw_per_ph(r.mtf50, picture_height), "%.1f", "n/a");
  char buf[160];
  std::snprintf(buf, sizeof buf, ", angle %.2f deg, warnings ", r.angle_deg);
  return path + ": MTF50 " + cp(r.mtf50) + " (" + lw + " LW/PH), MTF30 " + cp(r.mtf30) + buf +
         esfr_warning_text(r.warnings) + "\n";
}

std::string error_line(const std::string& path, const std::string& error, Format format) {
  switch (format) {
    case Format::Json: return "{\"file\":" + json_literal(path) + ",\"error\":" + json_literal(error) + "}\n";
    case Format::Csv: return csv_field(path) + ",,,,,,,,,,,," + csv_field(error) + "\n";
    case Format::Text: break;
  }
  return path + ": error: " + error + "\n";
}

// One picture's output line, and whether it was measured.
struct Outcome {
  std::string line;
  bool measured = false;
};

Outcome measure(const Entry& e, const sfr_tool::Options& o) {
  if (!e.error.empty()) return {error_line(e.path, e.error, o.format), false};
  try {
    const Bitmap picture = read_picture_file(e.path);
    const EsfrResult r = o.roi ? measure_esfr(picture, *o.roi) : measure_esfr(picture);
    switch (o.format) {
      case Format::Json: return {json_line(e.path, r, picture.height()), true};
      case Format::Csv: return {csv_line(e.path, r, picture.height()), true};
      case Format::Text: return {text_line(e.path, r, picture.height()), true};
    }
  } catch (const std::exception& ex) {
    return {error_line(e.path, ex.what(), o.format), false};
  }
  return {};
}

// The helper that measures a chart: beside this program (the build), or in
// the package's library folder.
std::string chart_helper() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "";
  for (const fs::path& p : {self.parent_path() / "vorn_sfr_chart",
                            self.parent_path().parent_path() / "lib" / "vorn-lumsee" / "vorn_sfr_chart"})
    if (::access(p.c_str(), X_OK) == 0) return p.string();
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = sfr_tool::parse(argc, argv);
  if (!options) return sfr_tool::kUsageError;
  if (options->help) {
    std::fputs(sfr_tool::usage_text(), stdout);
    return 0;
  }
  if (!options->chart.empty()) {
    const std::string helper = chart_helper();
    if (helper.empty()) {
      std::fprintf(stderr, "vorn_sfr: --chart needs vorn_sfr_chart, which is not installed beside vorn_sfr\n");
      return 1;
    }
    argv[0] = const_cast<char*>(helper.c_str());
    ::execv(helper.c_str(), argv);
    std::perror("vorn_sfr: cannot run vorn_sfr_chart");
    return 1;
  }

  const std::vector<Entry> entries = expand(options->paths);
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const size_t threads = std::min<size_t>(entries.size(), options->jobs ? size_t(options->jobs) : cores);
  if (options->format == Format::Csv) std::printf("%s\n", kCsvHeader);

  // Workers take the next picture; the main thread prints the outcomes in
  // the pictures' order as soon as each is ready. One picture is measured
  // on the main thread (no thread to start).
  std::vector<Outcome> outcomes(entries.size());
  std::vector<char> ready(entries.size(), 0);
  std::atomic<size_t> next{0};
  std::mutex mutex;
  std::condition_variable done;
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < entries.size();) {
      Outcome o = measure(entries[i], *options);
      const std::lock_guard<std::mutex> lock(mutex);
      outcomes[i] = std::move(o);
      ready[i] = 1;
      done.notify_one();
    }
  };
  std::vector<std::thread> pool;
  if (threads > 1)
    for (size_t t = 0; t < threads; ++t) pool.emplace_back(work);
  else
    work();
  int failed = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [&] { return ready[i] != 0; });
    const Outcome o = std::move(outcomes[i]);
    lock.unlock();
    std::fputs(o.line.c_str(), stdout);
    std::fflush(stdout);
    failed += o.measured ? 0 : 1;
  }
  for (std::thread& t : pool) t.join();
  return failed ? 1 : 0;
}
