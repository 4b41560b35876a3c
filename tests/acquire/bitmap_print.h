#pragma once
// Readable test failures for pictures: size and the first pixels of each row
// (up to 8 x 8) instead of the object's bytes.
#include <ostream>

#include "acquire/bitmap.h"

namespace vorn {

inline void PrintTo(const Bitmap& b, std::ostream* os) {
  *os << b.width() << "x" << b.height() << " picture";
  for (int y = 0; y < b.height() && y < 8; ++y) {
    *os << "\n  row " << y << ":";
    for (int x = 0; x < b.width() && x < 8; ++x) {
      const Bgr p = b.pixel(x, y);
      *os << " (" << int(p.b) << "," << int(p.g) << "," << int(p.r) << ")";
    }
  }
}

inline void PrintTo(const Bgr& p, std::ostream* os) {
  *os << "(b " << int(p.b) << ", g " << int(p.g) << ", r " << int(p.r) << ")";
}

}  // namespace vorn
