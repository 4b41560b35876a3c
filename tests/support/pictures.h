#pragma once
// Small generated pictures shared by the tests.
#include "acquire/bitmap.h"

namespace vorn::test_support {

// A w x h picture of one colour.
inline Bitmap filled(int w, int h, Bgr c) {
  Bitmap b(w, h);
  b.fill(c);
  return b;
}

}  // namespace vorn::test_support
