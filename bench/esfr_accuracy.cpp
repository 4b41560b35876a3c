// Accuracy report of the e-SFR over the class of edges of
// testcharts/edge_class.h: for each group and for the whole class, the mean
// absolute, largest and mean signed relative error of MTF50 and MTF30
// against the analytic truth, in percent, and how many edges the profile
// model measured ("mod").
//
//   bench_esfr_accuracy [--seed N] [--per-group N] [--no-dither] [--list]
//
// --no-dither renders the same edges with the bare 8-bit rounding, to show
// what the rounding alone does; --list prints every edge.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "measure/esfr.h"
#include "testcharts/edge_class.h"

namespace {

using namespace vorn;

struct Stats {
  int n = 0, refused = 0, modelled = 0;
  double abs50 = 0, max50 = 0, sum50 = 0, abs30 = 0, max30 = 0, sum30 = 0;
  void add(double e50, double e30, bool model) {
    ++n, modelled += model;
    abs50 += std::abs(e50), sum50 += e50, max50 = std::max(max50, std::abs(e50));
    abs30 += std::abs(e30), sum30 += e30, max30 = std::max(max30, std::abs(e30));
  }
  void print(const char* name) const {
    if (n == 0) {
      std::printf("%-20s %4d %4d %4d\n", name, n, refused, modelled);
      return;
    }
    std::printf("%-20s %4d %4d %4d | %7.3f %7.3f %+7.3f | %7.3f %7.3f %+7.3f\n", name, n, refused, modelled, abs50 / n, max50,
                sum50 / n, abs30 / n, max30, sum30 / n);
  }
};

const char* side_name(testcharts::BrightSide s) {
  static const char* names[] = {"right", "left", "top", "bottom"};
  return names[int(s)];
}

std::string describe(const testcharts::ClassEdge& e) {
  const auto& s = e.scene;
  char buf[256];
  std::snprintf(buf, sizeof buf, "%-18s %3dx%-3d %-6s a=%6.2f s=%.2f w=%.3f st=%5.2f lv=%3.0f-%3.0f n=%.0f seed=%u",
                e.group.c_str(), s.width, s.height, side_name(s.bright), s.angle_deg, s.sigma, s.tail_weight,
                s.tail_sigma, s.dark_level, s.bright_level, s.noise, s.seed);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t seed = 20;
  int per_group = 40;
  bool dither = true, list = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--seed") && i + 1 < argc) seed = uint32_t(std::strtoul(argv[++i], nullptr, 10));
    else if (!std::strcmp(argv[i], "--per-group") && i + 1 < argc) per_group = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--no-dither")) dither = false;
    else if (!std::strcmp(argv[i], "--list")) list = true;
    else {
      std::fprintf(stderr, "usage: bench_esfr_accuracy [--seed N] [--per-group N] [--no-dither] [--list]\n");
      return 64;
    }
  }
  std::map<std::string, Stats> groups;
  // The first four groups: Gaussian, long tail, 2 DN, low contrast.
  Stats all, clean, noisy, four;
  for (const auto& e : testcharts::edge_class(seed, per_group, dither)) {
    const auto& s = e.scene;
    const double t50 = testcharts::edge_mtf_crossing(0.5, s), t30 = testcharts::edge_mtf_crossing(0.3, s);
    try {
      const EsfrResult r = measure_esfr(testcharts::slanted_edge(s));
      const double e50 = 100 * (r.mtf50 / t50 - 1), e30 = 100 * (r.mtf30 / t30 - 1);
      groups[e.group].add(e50, e30, r.modelled);
      all.add(e50, e30, r.modelled);
      (e.noisy ? noisy : clean).add(e50, e30, r.modelled);
      if (e.group != "low-contrast-noisy") four.add(e50, e30, r.modelled);
      if (list)
        std::printf("%s | %+7.3f %+7.3f  %s%s\n", describe(e).c_str(), e50, e30, esfr_warning_text(r.warnings).c_str(),
                    r.modelled ? " modelled" : "");
    } catch (const std::exception& ex) {
      ++groups[e.group].refused, ++all.refused;
      std::printf("%s | refused: %s\n", describe(e).c_str(), ex.what());
    }
  }
  std::printf("seed %u, %d per group, %s\n", seed, per_group, dither ? "dithered" : "bare 8-bit rounding");
  std::printf("%-20s %4s %4s %4s | %-23s | %-23s\n", "relative error, %", "n", "ref", "mod", "MTF50 mean|e| max mean",
              "MTF30 mean|e| max mean");
  for (const std::string& g : testcharts::edge_class_groups()) groups[g].print(g.c_str());
  clean.print("clean (no noise)");
  noisy.print("noisy");
  four.print("first four groups");
  all.print("all");
  return 0;
}
