#include "acquire/bitmap.h"

#include <cstring>
#include <string>

#include "base/errors.h"

namespace vorn {

void check_picture_size(long long width, long long height) {
  if (width < 0 || height < 0)
    throw CommandError("Picture size " + std::to_string(width) + " x " + std::to_string(height) +
                       " is invalid");
  if (width > 30000 || height > 30000 || width * height * 3 > 500LL * 1000 * 1000)
    throw CommandError("Picture size " + std::to_string(width) + " x " + std::to_string(height) +
                       " exceeds the limit of 30000 x 30000 pixels and 500 MB");
}

Bitmap::Bitmap(int width, int height) { resize(width, height); }

void Bitmap::resize(int width, int height) {
  check_picture_size(width, height);
  size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
  std::vector<uint8_t> d(stride * size_t(height), 0);
  data_.swap(d);
  width_ = width;
  height_ = height;
  stride_ = stride;
}

void Bitmap::fill(Bgr c) {
  for (int y = 0; y < height_; ++y) {
    uint8_t* p = row(y);
    for (int x = 0; x < width_; ++x, p += 3) p[0] = c.b, p[1] = c.g, p[2] = c.r;
  }
}

void Bitmap::clear() {
  std::vector<uint8_t>().swap(data_);
  width_ = height_ = 0;
  stride_ = 0;
}

bool operator==(const Bitmap& a, const Bitmap& b) {
  if (a.width_ != b.width_ || a.height_ != b.height_) return false;
  for (int y = 0; y < a.height_; ++y)
    if (std::memcmp(a.row(y), b.row(y), size_t(a.width_) * 3) != 0) return false;
  return true;
}

}  // namespace vorn
