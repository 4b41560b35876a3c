#pragma once
// The class of slanted edges the e-SFR is held to, drawn at random from a
// seed: Gaussian blurs, long tails (a sharp core with part of the light in
// a wide shoulder), 2 DN of noise, low contrast; tilts of 3 to 12 degrees
// either way, all four orientations, regions from 60 x 120 to 640 x 480.
// Tests and the accuracy report measure the same class with their own
// seeds.
#include <cstdint>
#include <string>
#include <vector>

#include "testcharts/slanted_edge.h"

namespace vorn::testcharts {

struct ClassEdge {
  std::string group;  // "gaussian", "long-tail", "noisy", "low-contrast", "low-contrast-noisy"
  EdgeScene scene;
  bool noisy = false;  // noise beyond the dither was added
};

// The groups in report order.
const std::vector<std::string>& edge_class_groups();

// `per_group` edges of every group. `dither` sets the scenes' one-level
// dither (off: the pictures carry the bare 8-bit rounding).
std::vector<ClassEdge> edge_class(uint32_t seed, int per_group, bool dither = true);

}  // namespace vorn::testcharts
