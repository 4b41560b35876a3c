#include "acquire/jpeg_data.h"

// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <csetjmp>
#include <cstring>

#include "base/errors.h"

namespace vorn {

namespace {

// libjpeg reports fatal errors through error_exit, which must not return:
// it jumps back to the frame that set `jump` (no C++ objects with
// destructors live between the two).
struct ErrorJump {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void on_error(j_common_ptr c) {
  auto* e = reinterpret_cast<ErrorJump*>(c->err);
  (*c->err->format_message)(c, e->message);
  std::longjmp(e->jump, 1);
}

void quiet(j_common_ptr, int) {}

bool has_end_marker(const std::string& b) {
  const size_t from = b.size() > 4096 ? b.size() - 4096 : 0;
  for (size_t i = b.size(); i >= from + 2; --i)
    if ((unsigned char)b[i - 2] == 0xFF && (unsigned char)b[i - 1] == 0xD9) return true;
  return false;
}

[[noreturn]] void fail(const std::string& what, const std::string& why) {
  throw CommandError(what + ": " + why);
}

void check_start(const std::string& bytes, const std::string& what) {
  if (bytes.size() < 4 || (unsigned char)bytes[0] != 0xFF || (unsigned char)bytes[1] != 0xD8)
    fail(what, "is not a JPEG picture");
}

// The decoding, free of C++ objects with destructors (longjmp passes over
// them). Returns false with `why` set; `out` is sized once the header is
// read and checked by `admit`.
struct Job {
  const std::string* bytes;
  long long max_pixels;
  Bitmap* out;
  bool header_only;
  int width, height;
  char why[JMSG_LENGTH_MAX + 64];
};

bool run(Job& job) {
  jpeg_decompress_struct cinfo;
  ErrorJump err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = on_error;
  err.pub.emit_message = quiet;
  if (setjmp(err.jump)) {
    std::snprintf(job.why, sizeof job.why, "cannot be decoded (%s)", err.message);
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(job.bytes->data()),
               static_cast<unsigned long>(job.bytes->size()));
  jpeg_read_header(&cinfo, TRUE);
  job.width = int(cinfo.image_width);
  job.height = int(cinfo.image_height);
  if (job.header_only) {
    jpeg_destroy_decompress(&cinfo);
    return true;
  }
  const long long pixels = (long long)cinfo.image_width * cinfo.image_height;
  if (pixels <= 0 || pixels > job.max_pixels) {
    std::snprintf(job.why, sizeof job.why,
                  "a picture of %u x %u pixels is larger than the limit of %lld pixels",
                  cinfo.image_width, cinfo.image_height, job.max_pixels);
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
    std::snprintf(job.why, sizeof job.why, "is a CMYK JPEG, not a camera picture");
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // Progressive pictures keep all coefficients (2 bytes per sample); more
  // than that and a little for tables is refused, not allocated.
  cinfo.mem->max_memory_to_use = long(pixels * 6 + (16L << 20));
  cinfo.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&cinfo);
  // The bitmap was sized by the caller after the header check; rows are
  // written in place.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = job.out->row(int(cinfo.output_scanline));
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace

JpegSize jpeg_header_size(const std::string& bytes, const std::string& what) {
  check_start(bytes, what);
  Job job{&bytes, 0, nullptr, true, 0, 0, {}};
  if (!run(job)) fail(what, std::string("is not a readable JPEG picture: ") + job.why);
  return {job.width, job.height};
}

Bitmap decode_jpeg_bounded(const std::string& bytes, long long max_pixels, const std::string& what) {
  check_start(bytes, what);
  if (!has_end_marker(bytes)) fail(what, "the JPEG data is truncated (no end-of-image marker)");
  const JpegSize s = jpeg_header_size(bytes, what);
  if (s.width <= 0 || s.height <= 0) fail(what, "gives no picture size in its header");
  if ((long long)s.width * s.height > max_pixels)
    fail(what, "a picture of " + std::to_string(s.width) + " x " + std::to_string(s.height) +
                   " pixels is larger than the limit of " + std::to_string(max_pixels) +
                   " pixels");
  try {
    check_picture_size(s.width, s.height);
  } catch (const CommandError& e) {
    fail(what, e.what());
  }
  Bitmap out(s.width, s.height);
  Job job{&bytes, max_pixels, &out, false, 0, 0, {}};
  if (!run(job)) fail(what, job.why);
  return out;
}

}  // namespace vorn
