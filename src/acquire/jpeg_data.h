#pragma once
// JPEG pictures that arrive from outside (the network camera): the size is
// read from the header and checked against a pixel limit before anything is
// allocated, and the picture is decoded straight into the 24-bit bitmap the
// station works on (libjpeg-turbo's blue-green-red output): no second
// full-size copy on the way.
#include <string>

#include "acquire/bitmap.h"

namespace vorn {

// Width and height from a JPEG header, without decoding; throws
// CommandError("<what>: ...") when the bytes hold no readable JPEG header.
struct JpegSize {
  int width = 0, height = 0;
};
JpegSize jpeg_header_size(const std::string& bytes, const std::string& what);

// The picture of a complete JPEG (it must end with its end-of-image
// marker). Refused with CommandError, naming `what`, before decoding: not a
// JPEG, a truncated one, more than `max_pixels` pixels (or beyond the
// general picture bound), a CMYK picture; during decoding: corrupt data.
// The decoder's own working memory is bounded by the picture's size too.
Bitmap decode_jpeg_bounded(const std::string& bytes, long long max_pixels, const std::string& what);

}  // namespace vorn
