#pragma once
// JPEG pictures of any size made row by row with libjpeg, so a test can
// serve a 12000 x 12000 picture (a couple of MB of JPEG) without holding its
// pixels: a uniform colour with a few darker bands.
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <cstdlib>
#include <string>
#include <vector>

namespace vorn::test_support {

inline std::string streamed_jpeg(int w, int h, unsigned char r, unsigned char g, unsigned char b,
                                 int quality = 90, bool grey = false) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = grey ? 1 : 3;
  c.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  const int comps = grey ? 1 : 3;
  std::vector<unsigned char> row(size_t(w) * comps), band(size_t(w) * comps);
  for (int x = 0; x < w; ++x) {
    unsigned char* p = &row[size_t(x) * comps];
    unsigned char* q = &band[size_t(x) * comps];
    if (grey) {
      p[0] = r;
      q[0] = r / 2;
    } else {
      p[0] = r, p[1] = g, p[2] = b;
      q[0] = r / 2, q[1] = g / 2, q[2] = b / 2;
    }
  }
  while (c.next_scanline < c.image_height) {
    JSAMPROW p = (c.next_scanline / 64) % 8 == 0 ? band.data() : row.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c);
  std::string bytes(reinterpret_cast<char*>(out), size);
  jpeg_destroy_compress(&c);
  std::free(out);
  return bytes;
}

}  // namespace vorn::test_support
