#pragma once
// A small portable generator for test pictures: xorshift64* and the sum of
// 12 uniforms for a Gaussian, so that a picture is the same on every
// machine and with every standard library.
#include <cstdint>

namespace vorn::testcharts {

struct GaussNoise {
  uint64_t s;
  explicit GaussNoise(uint32_t seed) : s(0x9E3779B97F4A7C15ull ^ (uint64_t(seed) << 1 | 1)) {}
  // Uniform in [0, 1).
  double uniform() {
    s ^= s >> 12, s ^= s << 25, s ^= s >> 27;
    return double((s * 0x2545F4914F6CDD1Dull) >> 11) / 9007199254740992.0;
  }
  // Approximately standard normal (variance 1, within +-6).
  double gauss() {
    double t = 0;
    for (int i = 0; i < 12; ++i) t += uniform();
    return t - 6;
  }
};

}  // namespace vorn::testcharts
