#include "station/commands/shift_positions.h"

#include <cmath>

#include "base/errors.h"
#include "base/number_text.h"
#include "testfiles/inf_file.h"

namespace vorn {

namespace {

template <size_t N>
void read_table(const std::string& path, const char* section, const char* prefix,
                std::array<Shift, N>& out) {
  for (size_t n = 1; n <= N; ++n) {
    const std::string num = std::to_string(n);
    out[n - 1].dx = ini_read_float(path, section, std::string(prefix) + "_X" + num, kMissingShift);
    out[n - 1].dy = ini_read_float(path, section, std::string(prefix) + "_Y" + num, kMissingShift);
  }
}

int32_t shifted(int32_t v, double d) {
  const double r = rnd(double(v) + d);
  if (!std::isfinite(r) || r < -2147483648.0 || r > 2147483647.0)
    throw CommandError("shift position " + format_number(d) + " moves a corner out of range");
  return int32_t(r);
}

}  // namespace

ShiftPositions read_shift_positions(const std::string& path) {
  ShiftPositions s;
  read_table(path, "24_Color", "24", s.color24);
  read_table(path, "16_Color", "16", s.color16);
  read_table(path, "DynamicRange_Color", "DR", s.dynamic_range);
  return s;
}

void shift_rect(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2, const Shift& s) {
  const int32_t a = shifted(x1, s.dx), b = shifted(y1, s.dy);
  const int32_t c = shifted(x2, s.dx), d = shifted(y2, s.dy);
  x1 = a;
  y1 = b;
  x2 = c;
  y2 = d;
}

}  // namespace vorn
