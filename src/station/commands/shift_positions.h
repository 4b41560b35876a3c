#pragma once
// Chart shift positions (command 56): per-rectangle offsets read from
// "VORN_LUMSEE_shift_position.INF" for the 24-patch table ("24_Color",
// keys 24_X<n>/24_Y<n>), the colour boxes of the ISO 12233:2017 chart
// ("16_Color", 16_X<n>/16_Y<n>) and the grey-ring blocks
// ("DynamicRange_Color", DR_X<n>/DR_Y<n>). A missing file or key gives the
// offset 999.99999.
#include <array>
#include <cstdint>
#include <string>

namespace vorn {

struct Shift {
  double dx = 0, dy = 0;
};

struct ShiftPositions {
  std::array<Shift, 24> color24;
  std::array<Shift, 16> color16;
  std::array<Shift, 20> dynamic_range;
};

constexpr double kMissingShift = 999.99999;

ShiftPositions read_shift_positions(const std::string& path);

// x1 := rnd(x1 + dx), y1 := rnd(y1 + dy), x2 := rnd(x2 + dx), y2 := rnd(y2 + dy)
// (halves to even). Throws CommandError, leaving the corners as they were,
// when a result is not finite or does not fit 32 bits.
void shift_rect(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2, const Shift& s);

}  // namespace vorn
