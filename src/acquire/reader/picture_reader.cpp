#include "acquire/reader/picture_reader.h"

#include <gif_lib.h>
#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <vector>

#include "acquire/image_files.h"
#include "base/errors.h"
#include "base/paths.h"

namespace vorn {

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& why) {
  throw CommandError("Image file " + path + ": " + why);
}

// The picture's size from its header, checked before anything is decoded.
void check_size(const std::string& path, long long w, long long h) {
  if (w <= 0 || h <= 0) fail(path, "gives no picture size in its header");
  try {
    check_picture_size(w, h);
  } catch (const CommandError& e) {
    fail(path, e.what());
  }
}

inline uint8_t over_white(unsigned c, unsigned a) { return uint8_t((c * a + 255 * (255 - a) + 127) / 255); }

// 16-bit sample to 8 bits, rounded as Qt rounds it.
inline uint8_t from16(unsigned v) { return uint8_t((v + 128) / 257); }

uint32_t u16(const std::vector<uint8_t>& f, size_t o) { return uint32_t(f[o]) | uint32_t(f[o + 1]) << 8; }
uint32_t u32(const std::vector<uint8_t>& f, size_t o) { return u16(f, o) | u16(f, o + 2) << 16; }

// ---- Windows bitmap ----------------------------------------------------------

// One colour channel under a bit mask: the masked value times
// 256 / (largest value + 1), as Qt reads bit fields.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  unsigned scale = 0;
  explicit Channel(uint32_t m = 0) : mask(m) {
    if (!m) return;
    while (!((m >> shift) & 1)) ++shift;
    scale = unsigned(256 / (uint64_t(m >> shift) + 1));
  }
  uint8_t operator()(uint32_t c) const { return uint8_t(std::min(255u, ((c & mask) >> shift) * scale)); }
};

Bitmap read_bmp(const std::string& path, const std::vector<uint8_t>& f) {
  if (f.size() < 26) fail(path, "the bitmap header is truncated");
  const uint32_t offset = u32(f, 10), header = u32(f, 14);
  long long w = 0, h = 0;
  unsigned bpp = 0, compression = 0, colours = 0, entry = 4;
  bool top_down = false;
  uint32_t masks[4] = {0, 0, 0, 0};
  if (header == 12) {
    w = u16(f, 18), h = u16(f, 20), bpp = u16(f, 24), entry = 3;
  } else if (header >= 40 && f.size() >= 14 + size_t(header)) {
    w = int32_t(u32(f, 18)), h = int32_t(u32(f, 22)), bpp = u16(f, 28), compression = u32(f, 30);
    colours = u32(f, 46);
    top_down = h < 0, h = std::llabs(h);
    const bool fields = compression == 3 || compression == 6;
    if (fields) {
      // The masks follow a 40-byte header, or sit in a longer one.
      const size_t at = 54, n = compression == 6 || header >= 56 ? 4 : 3;
      if (f.size() < at + 4 * n) fail(path, "the bitmap header is truncated");
      for (size_t i = 0; i < n; ++i) masks[i] = u32(f, at + 4 * i);
    }
  } else {
    fail(path, "the bitmap header is truncated or of an unknown kind");
  }
  check_size(path, w, h);
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
    fail(path, "a bitmap of " + std::to_string(bpp) + " bits per pixel cannot be read");
  const bool rle8 = compression == 1 && bpp == 8, rle4 = compression == 2 && bpp == 4;
  const bool fields = (compression == 3 || compression == 6) && (bpp == 16 || bpp == 32);
  if (compression != 0 && !rle8 && !rle4 && !fields)
    fail(path, "bitmap compression " + std::to_string(compression) + " cannot be read");
  if (!fields) {
    if (bpp == 16) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    if (bpp == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
  }
  // Palette.
  std::vector<Bgr> palette;
  if (bpp <= 8) {
    const size_t n = std::min<size_t>(colours ? colours : 1u << bpp, 256);
    const size_t at = 14 + size_t(header) + (compression == 3 && header == 40 ? 12 : 0) +
                      (compression == 6 && header == 40 ? 16 : 0);
    if (at + n * entry > f.size()) fail(path, "the bitmap palette is truncated");
    for (size_t i = 0; i < n; ++i) palette.push_back({f[at + i * entry], f[at + i * entry + 1], f[at + i * entry + 2]});
  }
  const int W = int(w), H = int(h);
  Bitmap out(W, H);
  auto put_index = [&](int x, int y, unsigned i) {
    uint8_t* p = out.row(top_down ? y : H - 1 - y) + 3 * size_t(x);
    const Bgr c = i < palette.size() ? palette[i] : Bgr{};
    p[0] = c.b, p[1] = c.g, p[2] = c.r;
  };
  if (rle8 || rle4) {
    // Pixels the codes skip keep palette entry 0.
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) put_index(x, y, 0);
    size_t p = offset;
    int x = 0, y = 0;
    auto byte = [&]() -> unsigned {
      if (p >= f.size()) fail(path, "the bitmap data is truncated");
      return f[p++];
    };
    while (y < H) {
      const unsigned n = byte(), c = byte();
      if (n > 0) {
        for (unsigned k = 0; k < n && x < W; ++k, ++x) put_index(x, y, rle8 ? c : (k % 2 ? c & 15 : c >> 4));
      } else if (c == 0) {
        x = 0, ++y;
      } else if (c == 1) {
        break;
      } else if (c == 2) {  // a jump, kept inside the picture's bounds
        const int dx = int(byte()), dy = int(byte());
        x = std::min(x + dx, W), y = std::min(y + dy, H);
      } else {
        const unsigned bytes = rle8 ? c : (c + 1) / 2;
        unsigned v = 0;
        for (unsigned k = 0; k < c; ++k) {
          if (rle8 || k % 2 == 0) v = byte();
          if (x < W) put_index(x, y, rle8 ? v : (k % 2 ? v & 15 : v >> 4)), ++x;
        }
        if (bytes % 2) byte();  // runs are padded to whole words
      }
    }
    return out;
  }
  const size_t row = (size_t(W) * bpp + 31) / 32 * 4;
  if (offset > f.size() || (f.size() - offset) / row < size_t(H)) fail(path, "the bitmap data is truncated");
  const Channel red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
  for (int y = 0; y < H; ++y) {
    const uint8_t* s = f.data() + offset + size_t(y) * row;
    uint8_t* d = out.row(top_down ? y : H - 1 - y);
    switch (bpp) {
      case 1:
      case 4:
      case 8:
        for (int x = 0; x < W; ++x) {
          const size_t bit = size_t(x) * bpp;
          const unsigned i = (s[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
          put_index(x, y, i);
        }
        break;
      case 24:
        std::memcpy(d, s, size_t(W) * 3);
        break;
      default:
        for (int x = 0; x < W; ++x, d += 3) {
          const uint32_t c = bpp == 16 ? uint32_t(s[2 * x] | s[2 * x + 1] << 8)
                                       : uint32_t(s[4 * x]) | uint32_t(s[4 * x + 1]) << 8 |
                                             uint32_t(s[4 * x + 2]) << 16 | uint32_t(s[4 * x + 3]) << 24;
          const unsigned a = alpha.mask ? alpha(c) : 255;
          d[0] = over_white(blue(c), a), d[1] = over_white(green(c), a), d[2] = over_white(red(c), a);
        }
    }
  }
  return out;
}

// ---- PNG -------------------------------------------------------------------

struct PngSource {
  const std::vector<uint8_t>* data;
  size_t pos = 0;
  char error[256] = "";
};

void png_read_memory(png_structp png, png_bytep out, png_size_t n) {
  auto* s = static_cast<PngSource*>(png_get_io_ptr(png));
  if (s->data->size() - s->pos < n) png_error(png, "the PNG data is truncated");
  std::memcpy(out, s->data->data() + s->pos, n);
  s->pos += n;
}

void png_on_error(png_structp png, png_const_charp message) {
  auto* s = static_cast<PngSource*>(png_get_error_ptr(png));
  std::snprintf(s->error, sizeof s->error, "%s", message);
  png_longjmp(png, 1);
}
void png_on_warning(png_structp, png_const_charp) {}

Bitmap read_png(const std::string& path, const std::vector<uint8_t>& f) {
  PngSource src{&f};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &src, png_on_error, png_on_warning);
  if (!png) fail(path, "cannot be decoded (out of memory)");
  png_infop info = png_create_info_struct(png);
  struct Guard {
    png_structp* p;
    png_infop* i;
    ~Guard() { png_destroy_read_struct(p, i, nullptr); }
  } guard{&png, &info};
  // Everything a failure must release lives before setjmp and is only
  // changed through references (kept in memory across the long jump).
  Bitmap out;
  std::vector<uint8_t> pixels;
  std::vector<png_bytep> rows;
  if (!info) fail(path, "cannot be decoded (out of memory)");
  if (setjmp(png_jmpbuf(png))) fail(path, std::string("cannot be decoded (") + src.error + ")");
  png_set_read_fn(png, &src, png_read_memory);
  png_read_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  check_size(path, w, h);
  png_set_expand(png);
  png_set_gray_to_rgb(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const int depth = png_get_bit_depth(png, info), channels = png_get_channels(png, info);
  const size_t stride = png_get_rowbytes(png, info);
  pixels.resize(stride * h);
  rows.resize(h);
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = pixels.data() + y * stride;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  out = Bitmap(int(w), int(h));
  for (png_uint_32 y = 0; y < h; ++y) {
    const uint8_t* s = rows[y];
    uint8_t* d = out.row(int(y));
    for (png_uint_32 x = 0; x < w; ++x, d += 3) {
      unsigned c[4] = {0, 0, 0, 255};
      for (int k = 0; k < channels; ++k)
        c[k] = depth == 16 ? from16(unsigned(s[(x * channels + k) * 2]) << 8 | s[(x * channels + k) * 2 + 1])
                           : s[x * channels + k];
      d[0] = over_white(c[2], c[3]), d[1] = over_white(c[1], c[3]), d[2] = over_white(c[0], c[3]);
    }
  }
  return out;
}

// ---- JPEG ------------------------------------------------------------------

struct JpegErrors {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  bool truncated = false;
  char message[JMSG_LENGTH_MAX] = "";
};

void jpeg_on_error(j_common_ptr c) {
  auto* e = reinterpret_cast<JpegErrors*>(c->err);
  c->err->format_message(c, e->message);
  std::longjmp(e->jump, 1);
}
void jpeg_on_message(j_common_ptr c, int level) {
  auto* e = reinterpret_cast<JpegErrors*>(c->err);
  if (level < 0 && c->err->msg_code == JWRN_JPEG_EOF) e->truncated = true;
}

// True when the last bytes of a JPEG stream hold its end-of-image marker.
bool jpeg_ends(const std::vector<uint8_t>& f) {
  const size_t from = f.size() > 4096 ? f.size() - 4096 : 0;
  for (size_t i = f.size(); i >= from + 2; --i)
    if (f[i - 2] == 0xFF && f[i - 1] == 0xD9) return true;
  return false;
}

Bitmap read_jpeg(const std::string& path, const std::vector<uint8_t>& f) {
  if (!jpeg_ends(f)) fail(path, "the JPEG data is truncated (no end-of-image marker)");
  jpeg_decompress_struct cinfo;
  JpegErrors errors;
  cinfo.err = jpeg_std_error(&errors.mgr);
  errors.mgr.error_exit = jpeg_on_error;
  errors.mgr.emit_message = jpeg_on_message;
  Bitmap out;
  std::vector<uint8_t> line;
  jpeg_create_decompress(&cinfo);
  struct Guard {
    jpeg_decompress_struct* c;
    ~Guard() { jpeg_destroy_decompress(c); }
  } guard{&cinfo};
  if (setjmp(errors.jump)) fail(path, std::string("cannot be decoded (") + errors.message + ")");
  jpeg_mem_src(&cinfo, f.data(), static_cast<unsigned long>(f.size()));
  jpeg_read_header(&cinfo, TRUE);
  check_size(path, cinfo.image_width, cinfo.image_height);
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : cinfo.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&cinfo);
  const int w = int(cinfo.output_width), n = cinfo.output_components;
  out = Bitmap(w, int(cinfo.output_height));
  line.resize(size_t(w) * size_t(n));
  while (cinfo.output_scanline < cinfo.output_height) {
    const int y = int(cinfo.output_scanline);
    JSAMPROW r = line.data();
    jpeg_read_scanlines(&cinfo, &r, 1);
    uint8_t* d = out.row(y);
    for (int x = 0; x < w; ++x, d += 3) {
      const uint8_t* s = line.data() + size_t(x) * size_t(n);
      if (n == 1) {
        d[0] = d[1] = d[2] = s[0];
      } else if (cmyk) {  // Adobe's inverted CMYK, as Qt reads it
        d[0] = uint8_t(s[3] * s[2] / 255), d[1] = uint8_t(s[3] * s[1] / 255), d[2] = uint8_t(s[3] * s[0] / 255);
      } else {
        d[0] = s[2], d[1] = s[1], d[2] = s[0];
      }
    }
  }
  jpeg_finish_decompress(&cinfo);
  if (errors.truncated) fail(path, "the JPEG data is truncated");
  return out;
}

// ---- GIF -------------------------------------------------------------------

struct GifSource {
  const std::vector<uint8_t>* data;
  size_t pos = 0;
};

int gif_read_memory(GifFileType* gif, GifByteType* out, int n) {
  auto* s = static_cast<GifSource*>(gif->UserData);
  const size_t k = std::min(size_t(n), s->data->size() - s->pos);
  std::memcpy(out, s->data->data() + s->pos, k);
  s->pos += k;
  return int(k);
}

// The first frame drawn on the logical screen; what it leaves uncovered or
// transparent is white.
Bitmap read_gif(const std::string& path, const std::vector<uint8_t>& f) {
  GifSource src{&f};
  int error = 0;
  GifFileType* gif = DGifOpen(&src, gif_read_memory, &error);
  if (!gif) fail(path, std::string("cannot be decoded (") + GifErrorString(error) + ")");
  struct Guard {
    GifFileType* g;
    ~Guard() { DGifCloseFile(g, nullptr); }
  } guard{gif};
  auto broken = [&] { fail(path, std::string("cannot be decoded (") + GifErrorString(gif->Error) + ")"); };
  check_size(path, gif->SWidth, gif->SHeight);
  Bitmap out(gif->SWidth, gif->SHeight);
  for (int y = 0; y < out.height(); ++y) std::memset(out.row(y), 255, size_t(out.width()) * 3);
  int transparent = -1;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) broken();
    if (type == TERMINATE_RECORD_TYPE) fail(path, "holds no picture");
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) broken();
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4 && (ext[1] & 1)) transparent = ext[4];
      while (ext)
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) broken();
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) broken();
    const GifImageDesc& d = gif->Image;
    try {
      check_picture_size(d.Left + d.Width, d.Top + d.Height);
    } catch (const CommandError& e) {
      fail(path, std::string("a GIF frame reaches beyond the screen: ") + e.what());
    }
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map) fail(path, "has no colour table");
    std::vector<GifPixelType> line(static_cast<size_t>(std::max(d.Width, 1)));
    static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < (d.Interlace ? 4 : 1); ++pass)
      for (int r = d.Interlace ? kStart[pass] : 0; r < d.Height; r += d.Interlace ? kStep[pass] : 1) {
        if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR) broken();
        const int y = d.Top + r;
        if (y < 0 || y >= out.height()) continue;
        uint8_t* row = out.row(y);
        for (int i = 0; i < d.Width; ++i) {
          const int x = d.Left + i, c = line[size_t(i)];
          if (x < 0 || x >= out.width() || c == transparent || c >= map->ColorCount) continue;
          const GifColorType& col = map->Colors[c];
          row[3 * x] = col.Blue, row[3 * x + 1] = col.Green, row[3 * x + 2] = col.Red;
        }
      }
    return out;
  }
}

// ---- TIFF ------------------------------------------------------------------

int tiff_on_error(TIFF*, void* user, const char*, const char* format, va_list args) {
  if (user) std::vsnprintf(static_cast<char*>(user), 256, format, args);
  return 1;  // handled: nothing on stderr
}
int tiff_on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

Bitmap read_tiff(const std::string& path) {
  char message[256] = "";
  std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(), TIFFOpenOptionsFree);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), tiff_on_error, message);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), tiff_on_warning, nullptr);
  std::unique_ptr<TIFF, void (*)(TIFF*)> tif(TIFFOpenExt(path.c_str(), "r", options.get()), TIFFClose);
  if (!tif) fail(path, std::string("cannot be decoded (") + message + ")");
  uint32_t w = 0, h = 0;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
  check_size(path, w, h);
  std::vector<uint32_t> raster(size_t(w) * h);
  if (!TIFFReadRGBAImageOriented(tif.get(), w, h, raster.data(), ORIENTATION_TOPLEFT, 1))
    fail(path, std::string("cannot be decoded (") + message + ")");
  Bitmap out{int(w), int(h)};
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* d = out.row(int(y));
    for (uint32_t x = 0; x < w; ++x, d += 3) {
      // Premultiplied by alpha: over white adds what the alpha leaves.
      const uint32_t p = raster[size_t(y) * w + x];
      const unsigned k = 255 - TIFFGetA(p);
      d[0] = uint8_t(std::min(255u, TIFFGetB(p) + k)), d[1] = uint8_t(std::min(255u, TIFFGetG(p) + k));
      d[2] = uint8_t(std::min(255u, TIFFGetR(p) + k));
    }
  }
  return out;
}

}  // namespace

Bitmap read_picture_file(const std::string& path) {
  if (!is_supported_image_extension(path))
    fail(path, "unsupported image file extension \"" + lower_extension(path) + "\"");
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) fail(path, "does not exist");
  if (S_ISDIR(st.st_mode)) fail(path, "is a folder, not a picture");
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(path, "is not readable");
  if (st.st_size == 0) fail(path, "is empty");
  std::vector<uint8_t> f(static_cast<size_t>(st.st_size));
  if (!in.read(reinterpret_cast<char*>(f.data()), std::streamsize(f.size()))) fail(path, "cannot be read");
  auto starts = [&](std::initializer_list<uint8_t> magic) {
    return f.size() >= magic.size() && std::equal(magic.begin(), magic.end(), f.begin());
  };
  if (starts({'B', 'M'})) return read_bmp(path, f);
  if (starts({0x89, 'P', 'N', 'G'})) return read_png(path, f);
  if (starts({0xFF, 0xD8})) return read_jpeg(path, f);
  if (starts({'G', 'I', 'F', '8'})) return read_gif(path, f);
  if (starts({'I', 'I', 42, 0}) || starts({'M', 'M', 0, 42}) || starts({'I', 'I', 43, 0}) || starts({'M', 'M', 0, 43})) {
    f.clear();
    return read_tiff(path);
  }
  fail(path, "is not a readable picture (unknown format)");
}

}  // namespace vorn
