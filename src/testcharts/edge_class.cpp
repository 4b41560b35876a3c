/*
 * Draws a reproducible set of slanted-edge scenes: one generator, seeded once, feeds every random
 * choice in a fixed order, so equal arguments give the same list, grouped in report order with
 * per_group scenes each.
 */
#include "testcharts/edge_class.h"

#include <random>

namespace vorn::testcharts {

const std::vector<std::string>& edge_class_groups() {
  // This order sets the output order and the group names matched below.
  static const std::vector<std::string> groups = {"gaussian", "long-tail", "noisy", "low-contrast",
                                                  "low-contrast-noisy"};
  return groups;
}

std::vector<ClassEdge> edge_class(uint32_t seed, int per_group, bool dither) {
  // Regions as (across the edge) x (along it), the edge's own picture size
  // before it is turned into its orientation.
  static const int kSizes[][2] = {{60, 120},  {120, 60},  {80, 160},  {100, 200}, {200, 100},
                                  {160, 240}, {240, 320}, {320, 240}, {480, 360}, {640, 480}};
  std::mt19937 gen(seed);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen); };
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(gen); };
  std::vector<ClassEdge> out;
  for (const std::string& group : edge_class_groups())
    for (int i = 0; i < per_group; ++i) {
      EdgeScene s;
      const auto& size = kSizes[pick(int(std::size(kSizes)))];
      s.width = size[0];
      s.height = size[1];
      s.angle_deg = uniform(3, 12) * (pick(2) ? 1 : -1);
      s.bright = BrightSide(pick(4));
      s.offset = uniform(-0.05, 0.05) * s.width;
      s.dither = dither;
      // Each scene's own seed comes from the shared generator; reordering any draw changes every
      // later scene.
      s.seed = uint32_t(gen());
      // long-tail always gets a tail, gaussian never, and the other three in about half the draws.
      const bool tail = group == "long-tail" || (group != "gaussian" && pick(2));
      if (tail) {
        s.sigma = uniform(0.7, 1.3);
        s.tail_weight = uniform(0.05, 0.10);
        s.tail_sigma = uniform(6, 10);
      } else {
        s.sigma = uniform(0.5, 2.5);
      }
      if (group == "low-contrast" || group == "low-contrast-noisy") {
        // E.g. mid 100 and step 40 give levels 80 and 120.
        const double mid = uniform(60, 180), step = uniform(30, 50);
        s.dark_level = mid - step / 2;
        s.bright_level = mid + step / 2;
      } else {
        s.dark_level = uniform(20, 60);
        s.bright_level = uniform(180, 230);
      }
      if (group == "noisy") s.noise = 2;
      if (group == "low-contrast-noisy") s.noise = 1;
      // noisy reflects only the added noise, not the dither.
      out.push_back({group, s, s.noise > 0});
    }
  return out;
}

}  // namespace vorn::testcharts
