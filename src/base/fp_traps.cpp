#include "base/fp_traps.h"

#include <atomic>
#include <cmath>
#include <string>

#include "base/errors.h"

namespace vorn {

static std::atomic<bool> g_armed{true};

bool fp_traps_armed() { return g_armed.load(std::memory_order_relaxed); }
void set_fp_traps_armed(bool armed) { g_armed.store(armed, std::memory_order_relaxed); }

double fp_check(double result, double a, double b, const char* what) {
  if (g_armed.load(std::memory_order_relaxed) && !std::isfinite(result) && std::isfinite(a) &&
      std::isfinite(b))
    throw FloatError(std::string("Floating point error in ") + what);
  return result;
}

double fp_check(double result, double a, const char* what) {
  if (g_armed.load(std::memory_order_relaxed) && !std::isfinite(result) && std::isfinite(a))
    throw FloatError(std::string("Floating point error in ") + what);
  return result;
}

double fp_div(double a, double b) {
  if (b == 0 && g_armed.load(std::memory_order_relaxed))
    throw FloatError(std::isnan(a) || a == 0 ? "Invalid floating point operation"
                                            : "Floating point division by zero");
  return fp_check(a / b, a, b, "division");
}

}  // namespace vorn
