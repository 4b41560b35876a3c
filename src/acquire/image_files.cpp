#include "acquire/image_files.h"

#include <gif_lib.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "base/errors.h"
#include "base/paths.h"

namespace vorn {

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& why) {
  throw CommandError("Image file " + path + ": " + why);
}

// True when the last bytes of a JPEG stream hold its end-of-image marker.
// 0xFF 0xD9 cannot occur inside entropy-coded data (0xFF is stuffed).
bool jpeg_end_marker(const char* tail, size_t n) {
  for (size_t i = n; i >= 2; --i)
    if ((unsigned char)tail[i - 2] == 0xFF && (unsigned char)tail[i - 1] == 0xD9) return true;
  return false;
}

// Reads an open file by position (pread): the descriptor's own offset,
// which the picture decoder uses, is left alone.
class PositionedReader {
 public:
  PositionedReader(int fd, int64_t size) : fd_(fd), size_(size) {}
  int64_t size() const { return size_; }
  // Up to n bytes from `at`; the count read.
  size_t read_at(int64_t at, void* out, size_t n) const {
    size_t done = 0;
    while (done < n && at + int64_t(done) < size_) {
      const ssize_t r = ::pread(fd_, static_cast<char*>(out) + done, n - done, off_t(at + int64_t(done)));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      done += size_t(r);
    }
    return done;
  }
  // Sequential bytes from position 0: the next byte, -1 at the end.
  int get() {
    if (pos_ < buf_at_ || pos_ >= buf_at_ + int64_t(buf_len_)) {
      buf_at_ = pos_;
      buf_len_ = read_at(pos_, buf_, sizeof buf_);
      if (buf_len_ == 0) {
        ended_ = true;
        return -1;
      }
    }
    return buf_[size_t(pos_++ - buf_at_)];
  }
  void skip(int64_t n) { pos_ += n; }
  bool good() const { return !ended_; }

 private:
  int fd_;
  int64_t size_;
  int64_t pos_ = 0;
  unsigned char buf_[65536];
  int64_t buf_at_ = 0;
  size_t buf_len_ = 0;
  bool ended_ = false;
};

// Content check for formats whose decoder accepts a cut-off file and fills
// the rest: a JPEG must end with its end-of-image marker (trailing bytes are
// tolerated), a GIF with its trailer.
void check_complete(const PositionedReader& f, const std::string& path) {
  unsigned char head[6] = {};
  f.read_at(0, head, 6);
  const int64_t size = f.size();
  bool jpeg = head[0] == 0xFF && head[1] == 0xD8;
  bool gif = std::memcmp(head, "GIF8", 4) == 0;
  if (head[0] == 'B' && head[1] == 'M') {
    // Uncompressed Windows bitmap: the pixel rows must all be there.
    unsigned char h[34] = {};
    if (f.read_at(0, h, 34) < 34) fail(path, "the bitmap header is truncated");
    auto u32 = [&](int o) {
      return uint32_t(h[o]) | uint32_t(h[o + 1]) << 8 | uint32_t(h[o + 2]) << 16 |
             uint32_t(h[o + 3]) << 24;
    };
    const uint32_t off = u32(10), hdr = u32(14);
    if (hdr >= 40) {
      const long long w = int32_t(u32(18)), hgt = std::llabs(int32_t(u32(22)));
      const int bpp = h[28] | h[29] << 8;
      const uint32_t comp = u32(30);
      if ((comp == 0 || comp == 3) && w > 0 && bpp > 0 && bpp <= 32) {
        const long long row = (w * bpp + 31) / 32 * 4;
        if (size < int64_t(off + row * hgt)) fail(path, "the bitmap data is truncated");
      }
    }
    return;
  }
  if (!jpeg && !gif) return;
  const int64_t tail = std::min<int64_t>(size, 4096);
  std::vector<char> buf(size_t(tail), 0);
  f.read_at(size - tail, buf.data(), size_t(tail));
  if (jpeg) {
    if (jpeg_end_marker(buf.data(), buf.size())) return;
    fail(path, "the JPEG data is truncated (no end-of-image marker)");
  }
  // GIF: the trailer 0x3B follows the last block; a cut-off file ends inside
  // a data block instead.
  size_t e = buf.size();
  while (e > 0 && buf[e - 1] == 0) --e;  // some writers pad with zeros
  if (e == 0 || buf[e - 1] != 0x3B) fail(path, "the GIF data is truncated (no trailer)");
}

// The extent a GIF decoder draws into: the logical screen and every frame
// (left + width, top + height), read from the block structure without
// decoding anything. A frame larger than the screen makes the decoder
// allocate the frame's size, which the header's size does not tell.
void check_gif_extent(PositionedReader& f, const std::string& path) {
  auto byte = [&]() -> int { return f.get(); };
  auto u16 = [&]() -> long {
    const int lo = byte(), hi = byte();
    return lo < 0 || hi < 0 ? -1 : lo | hi << 8;
  };
  auto skip = [&](int64_t n) { f.skip(n); };
  auto skip_sub_blocks = [&] {
    for (int n = byte(); n > 0; n = byte()) skip(n);
  };
  skip(6);
  long width = u16(), height = u16();
  const int packed = byte();
  if (width <= 0 || height <= 0) fail(path, "the GIF header gives no picture size");
  skip(2);
  if (packed > 0 && (packed & 0x80)) skip(3L << ((packed & 7) + 1));
  // The block walk ends at the trailer, at the end of the data or at the
  // first unknown block (the decoder reports a malformed file itself).
  for (int frames = 0; f.good() && frames < 100000;) {
    const int block = byte();
    if (block == 0x21) {
      byte();
      skip_sub_blocks();
    } else if (block == 0x2C) {
      const long left = u16(), top = u16(), w = u16(), h = u16();
      const int fp = byte();
      if (fp < 0) break;
      width = std::max(width, left + w);
      height = std::max(height, top + h);
      if (fp & 0x80) skip(3L << ((fp & 7) + 1));
      byte();  // LZW minimum code size
      skip_sub_blocks();
      ++frames;
    } else {
      break;
    }
  }
  try {
    check_picture_size(width, height);
  } catch (const CommandError& e) {
    fail(path, std::string("a GIF frame reaches beyond the screen: ") + e.what());
  }
}

inline uint8_t over_white(uint8_t c, uint8_t a) {
  return uint8_t((c * a + 255 * (255 - a) + 127) / 255);
}

// The file to write: created, or a regular file truncated; a FIFO, a device
// or a folder in its place is refused without blocking.
UniqueFd open_for_writing(const std::string& path) {
  std::string why;
  UniqueFd fd(open_regular_for_writing(path, &why));
  if (!fd) fail(path, "cannot be written (" + why + ")");
  return fd;
}

void save_with_qt(const std::string& path, const Bitmap& image, const char* format, int quality) {
  if (image.empty()) fail(path, "an empty picture cannot be saved");
  QImage view(image.data(), image.width(), image.height(), qsizetype(image.stride()),
              QImage::Format_BGR888);
  UniqueFd fd = open_for_writing(path);
  QFile file;
  if (!file.open(fd.get(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
    fail(path, "cannot be written");
  QImageWriter w(&file, format);
  if (quality >= 0) w.setQuality(std::min(quality, 100));
  if (!w.write(view)) fail(path, "cannot be written (" + w.errorString().toStdString() + ")");
  file.close();
}

}  // namespace

namespace {

#if defined(__x86_64__) || defined(__i386__)
// 32-bit pixels (B, G, R, X in memory) to 24-bit ones, four at a time: one
// byte shuffle and a 16-byte store whose last 4 bytes the next store
// overwrites. Returns the pixels done (the rest is left to the caller).
__attribute__((target("ssse3"))) int rgb32_row_ssse3(const uchar* s, uint8_t* d, int w) {
  const __m128i drop = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  int x = 0;
  for (; x + 6 <= w; x += 4, s += 16, d += 12)  // the store stays inside the row
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                     _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), drop));
  return x;
}

// Grey bytes to three equal bytes per pixel, sixteen at a time.
__attribute__((target("ssse3"))) int grey_row_ssse3(const uchar* s, uint8_t* d, int w) {
  const __m128i m0 = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
  const __m128i m1 = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
  const __m128i m2 = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
  int x = 0;
  for (; x + 16 <= w; x += 16, s += 16, d += 48) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_shuffle_epi8(v, m0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_shuffle_epi8(v, m1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32), _mm_shuffle_epi8(v, m2));
  }
  return x;
}

bool have_ssse3() {
  static const bool yes = __builtin_cpu_supports("ssse3");
  return yes;
}
#endif

// The picture drawn into `out` (24 bits). `out` keeps its memory when the
// size matches; else it is resized (which throws beyond the bound and then
// leaves `out` as it was).
void convert_into(const QImage& src, Bitmap& out) {
  check_picture_size(src.width(), src.height());
  QImage conv;
  const QImage* img = &src;
  switch (src.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGB888:
    case QImage::Format_BGR888:
    case QImage::Format_Grayscale8:
      break;
    default:
      // Palette, 16-bit, 64-bit, mono ... : let Qt draw it into 32 bits.
      conv =
          src.convertToFormat(src.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
      if (conv.isNull() && !src.isNull()) throw CommandError("Picture conversion failed");
      img = &conv;
  }
  if (out.width() != img->width() || out.height() != img->height())
    out.resize(img->width(), img->height());
  const int w = img->width();
#if defined(__x86_64__) || defined(__i386__)
  const bool simd = have_ssse3();
#else
  const bool simd = false;
#endif
  for (int y = 0; y < img->height(); ++y) {
    const uchar* s = img->constScanLine(y);
    uint8_t* d = out.row(y);
    int x = 0;
    switch (img->format()) {
      case QImage::Format_RGB32:
#if defined(__x86_64__) || defined(__i386__)
        if (simd) x = rgb32_row_ssse3(s, d, w), s += 4 * size_t(x), d += 3 * size_t(x);
#endif
        for (; x < w; ++x, s += 4, d += 3) d[0] = s[0], d[1] = s[1], d[2] = s[2];
        break;
      case QImage::Format_ARGB32:
        for (int x = 0; x < w; ++x, s += 4, d += 3) {
          uint8_t a = s[3];
          d[0] = over_white(s[0], a), d[1] = over_white(s[1], a), d[2] = over_white(s[2], a);
        }
        break;
      case QImage::Format_ARGB32_Premultiplied:
        for (int x = 0; x < w; ++x, s += 4, d += 3) {
          uint8_t k = uint8_t(255 - s[3]);
          d[0] = uint8_t(std::min(255, s[0] + k)), d[1] = uint8_t(std::min(255, s[1] + k)),
          d[2] = uint8_t(std::min(255, s[2] + k));
        }
        break;
      case QImage::Format_RGB888:
        for (int x = 0; x < w; ++x, s += 3, d += 3) d[0] = s[2], d[1] = s[1], d[2] = s[0];
        break;
      case QImage::Format_BGR888:
        std::memcpy(d, s, size_t(w) * 3);
        break;
      case QImage::Format_Grayscale8:
#if defined(__x86_64__) || defined(__i386__)
        if (simd) x = grey_row_ssse3(s, d, w), s += size_t(x), d += 3 * size_t(x);
#endif
        for (; x < w; ++x, ++s, d += 3) d[0] = d[1] = d[2] = *s;
        break;
      default:
        break;
    }
  }
}

// Decodes a picture file (all the checks of load_picture_file).
QImage decode_picture_file(const std::string& path);

}  // namespace

Bitmap NormalizeTo24Bit(const QImage& src) {
  Bitmap out;
  convert_into(src, out);
  return out;
}

void NormalizeTo24Bit(ImageHolder& image) { image.changed(); }

QImage bitmap_view(Bitmap& bitmap) {
  return QImage(bitmap.data(), bitmap.width(), bitmap.height(), qsizetype(bitmap.stride()),
                QImage::Format_BGR888);
}

namespace {
QImage decode_picture_file(const std::string& path) {
  if (!is_supported_image_extension(path))
    fail(path, "unsupported image file extension \"" + lower_extension(path) + "\"");
  // One descriptor for every check and the decoder: a FIFO or a device is
  // refused before a byte is read, and the file checked is the file decoded.
  std::string why;
  UniqueFd fd(open_regular_for_reading(path, &why));
  if (!fd) fail(path, why);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) fail(path, "cannot be read");
  if (st.st_size == 0) fail(path, "is empty");
  QFile file;
  if (!file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
    fail(path, "is not readable");
  QImageReader reader(&file);
  reader.setDecideFormatFromContent(true);
  reader.setAutoTransform(false);
  QSize s = reader.size();
  if (!s.isValid())
    fail(path, "is not a readable picture (" + reader.errorString().toStdString() + ")");
  if (s.isEmpty()) fail(path, "gives no picture size in its header");
  // The header's size is checked before the decoder allocates anything.
  try {
    check_picture_size(s.width(), s.height());
  } catch (const CommandError& e) {
    fail(path, e.what());
  }
  PositionedReader content(fd.get(), int64_t(st.st_size));
  check_complete(content, path);
  if (reader.format() == "gif") check_gif_extent(content, path);
  // Qt's own allocation limit (256 MB) would refuse large pictures the
  // station accepts; our bound above is the one that counts.
  QImageReader::setAllocationLimit(2048);
  QImage img;
  // A run-length BMP may skip pixels (jumps, early line ends), and the
  // decoder leaves them as its buffer held them: give it a cleared buffer of
  // the header's size and format, which it fills in place, so skipped pixels
  // are palette entry 0 on every load.
  if (reader.format() == "bmp" && reader.imageFormat() != QImage::Format_Invalid) {
    img = QImage(s, reader.imageFormat());
    if (!img.isNull()) img.fill(0);
  }
  if (!reader.read(&img) || img.isNull())
    fail(path, "cannot be decoded (" + reader.errorString().toStdString() + ")");
  return img;
}
}  // namespace

Bitmap load_picture_file(const std::string& path) {
  const QImage img = decode_picture_file(path);
  try {
    return NormalizeTo24Bit(img);
  } catch (const CommandError& e) {
    fail(path, e.what());
  }
}

Bitmap decode_jpeg_data(const std::string& bytes, const std::string& what) {
  if (bytes.size() < 4 || (unsigned char)bytes[0] != 0xFF || (unsigned char)bytes[1] != 0xD8)
    fail(what, "is not a JPEG picture");
  const size_t tail = std::min<size_t>(bytes.size(), 4096);
  if (!jpeg_end_marker(bytes.data() + bytes.size() - tail, tail))
    fail(what, "the JPEG data is truncated (no end-of-image marker)");
  QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
  QBuffer buf(&data);
  buf.open(QIODevice::ReadOnly);
  QImageReader reader(&buf, "jpeg");
  reader.setAutoTransform(false);
  const QSize s = reader.size();
  if (!s.isValid() || s.isEmpty())
    fail(what, "is not a readable JPEG picture (" + reader.errorString().toStdString() + ")");
  try {
    check_picture_size(s.width(), s.height());
  } catch (const CommandError& e) {
    fail(what, e.what());
  }
  QImageReader::setAllocationLimit(2048);
  QImage img;
  if (!reader.read(&img) || img.isNull())
    fail(what, "cannot be decoded (" + reader.errorString().toStdString() + ")");
  try {
    return NormalizeTo24Bit(img);
  } catch (const CommandError& e) {
    fail(what, e.what());
  }
}

std::string encode_jpeg_data(const Bitmap& image, int quality, const std::string& what) {
  if (image.empty()) fail(what, "an empty picture cannot be encoded");
  QImage view(image.data(), image.width(), image.height(), qsizetype(image.stride()), QImage::Format_BGR888);
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  QImageWriter w(&buf, "jpeg");
  if (quality >= 0) w.setQuality(std::min(quality, 100));
  if (!w.write(view)) fail(what, "cannot be encoded as JPEG (" + w.errorString().toStdString() + ")");
  return std::string(bytes.constData(), size_t(bytes.size()));
}

void load_picture_into(ImageHolder& holder, const std::string& path) {
  // Decoding may fail; after it nothing can, so a picture of the same size
  // is converted straight into the holder's memory (no second 36 MB buffer
  // for a camera-sized picture).
  const QImage img = decode_picture_file(path);
  try {
    convert_into(img, holder.picture);
  } catch (const CommandError& e) {
    fail(path, e.what());
  }
  NormalizeTo24Bit(holder);
}

void save_bmp(const std::string& path, const Bitmap& image) {
  const int w = image.width(), h = image.height();
  const uint32_t row = (uint32_t(w) * 3 + 3) & ~3u;
  const uint64_t data = uint64_t(row) * uint32_t(h);
  if (data + 54 > 0xFFFFFFFFull) fail(path, "the picture is too large for a Windows bitmap");
  uint8_t hdr[54] = {};
  auto put16 = [&](int o, uint32_t v) { hdr[o] = uint8_t(v), hdr[o + 1] = uint8_t(v >> 8); };
  auto put32 = [&](int o, uint32_t v) { put16(o, v & 0xFFFF), put16(o + 2, v >> 16); };
  hdr[0] = 'B', hdr[1] = 'M';
  put32(2, uint32_t(54 + data));
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(w));
  put32(22, uint32_t(h));  // bottom-up
  put16(26, 1);
  put16(28, 24);
  put32(34, uint32_t(data));
  put32(38, 3780), put32(42, 3780);  // 96 dpi
  UniqueFd fd = open_for_writing(path);
  std::FILE* f = ::fdopen(fd.get(), "wb");
  if (!f) fail(path, std::string("cannot be written (") + std::strerror(errno) + ")");
  fd.release();  // the stream closes it
  bool ok = std::fwrite(hdr, 1, 54, f) == 54;
  std::vector<uint8_t> line(row, 0);
  for (int y = h - 1; ok && y >= 0; --y) {
    std::memcpy(line.data(), image.row(y), size_t(w) * 3);
    ok = std::fwrite(line.data(), 1, row, f) == row;
  }
  if (std::fclose(f) != 0) ok = false;
  if (!ok) fail(path, "write failed");
}

void save_jpeg(const std::string& path, const Bitmap& image, int quality) {
  save_with_qt(path, image, "jpeg", quality);
}

void save_gif(const std::string& path, const Bitmap& image) {
  if (image.empty()) fail(path, "an empty picture cannot be saved");
  const int w = image.width(), h = image.height();
  const size_t n = size_t(w) * size_t(h);
  std::vector<GifByteType> idx(n);
  std::vector<GifColorType> palette;
  // Exact palette when the picture has at most 256 colours.
  {
    std::unordered_map<uint32_t, uint8_t> map;
    bool exact = true;
    for (int y = 0; y < h && exact; ++y) {
      const uint8_t* p = image.row(y);
      for (int x = 0; x < w; ++x, p += 3) {
        uint32_t key = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        auto it = map.find(key);
        if (it == map.end()) {
          if (map.size() == 256) {
            exact = false;
            break;
          }
          it = map.emplace(key, uint8_t(map.size())).first;
          palette.push_back(GifColorType{p[2], p[1], p[0]});
        }
        idx[size_t(y) * w + x] = it->second;
      }
    }
    if (!exact) {
      std::vector<GifByteType> r(n), g(n), b(n);
      for (int y = 0; y < h; ++y) {
        const uint8_t* p = image.row(y);
        for (int x = 0; x < w; ++x, p += 3) {
          size_t i = size_t(y) * w + x;
          b[i] = p[0], g[i] = p[1], r[i] = p[2];
        }
      }
      int count = 256;
      palette.assign(256, GifColorType{0, 0, 0});
      if (GifQuantizeBuffer(unsigned(w), unsigned(h), &count, r.data(), g.data(), b.data(),
                            idx.data(), palette.data()) == GIF_ERROR)
        fail(path, "colour reduction failed");
      palette.resize(size_t(count));
    }
  }
  int bits = 1;
  while ((1 << bits) < int(palette.size())) ++bits;
  palette.resize(size_t(1) << bits, GifColorType{0, 0, 0});
  int err = 0;
  UniqueFd fd = open_for_writing(path);
  GifFileType* gif = EGifOpenFileHandle(fd.get(), &err);
  if (gif) fd.release();  // EGifCloseFile closes it
  if (!gif) fail(path, std::string("cannot be written (") + GifErrorString(err) + ")");
  ColorMapObject* cmap = GifMakeMapObject(1 << bits, palette.data());
  bool ok = cmap && EGifPutScreenDesc(gif, w, h, bits, 0, cmap) != GIF_ERROR &&
            EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) != GIF_ERROR;
  for (int y = 0; ok && y < h; ++y)
    ok = EGifPutLine(gif, idx.data() + size_t(y) * w, w) != GIF_ERROR;
  if (cmap) GifFreeMapObject(cmap);
  int cerr = 0;
  if (EGifCloseFile(gif, &cerr) == GIF_ERROR) ok = false;
  if (!ok) fail(path, "GIF write failed");
}

bool SaveImageByExtension(const std::string& file_name, const Bitmap& image, int jpeg_quality) {
  std::string e = lower_extension(file_name);
  if (image.empty()) fail(file_name, "an empty picture cannot be saved");
  if (e == "jpg")
    save_jpeg(file_name, image, jpeg_quality);
  else if (e == "png")
    save_with_qt(file_name, image, "png", -1);
  else if (e == "gif")
    save_gif(file_name, image);
  else if (e == "tiff")
    save_with_qt(file_name, image, "tiff", -1);
  else
    save_bmp(file_name, image);
  return true;
}

bool SaveImageByExtension(const std::string& file_name, const ImageHolder& image,
                          int jpeg_quality) {
  return SaveImageByExtension(file_name, image.picture, jpeg_quality);
}

void CopyPicture(const ImageHolder& source, ImageHolder& target) {
  if (&source == &target) return;
  target.picture = source.picture;
  target.changed();
}

void crop_stretch(const Bitmap& source, Bitmap& target, int x0, int y0, int x1, int y1) {
  const long long xa = std::min(x0, x1), xb = std::max(x0, x1);
  const long long ya = std::min(y0, y1), yb = std::max(y0, y1);
  const long long tw = xb - xa + 1, th = yb - ya + 1;
  check_picture_size(tw, th);
  const long long w = xb - xa, h = yb - ya;  // source columns / rows
  Bitmap out{int(tw), int(th)};              // black: what lies outside the source
  const long long W = source.width(), H = source.height();
  // Target column i takes source column xa + min(i, w-1); an empty region
  // takes column xa. Columns 0..w-1 are a straight copy, the last repeats.
  const long long last = xa + std::max(w - 1, 0LL);
  const long long c0 = std::max(0LL, -xa), c1 = std::min(w, W - xa);  // copy range of i
  for (long long j = 0; j < th; ++j) {
    long long sy = ya + std::min(j, std::max(h - 1, 0LL));
    if (sy < 0 || sy >= H) continue;
    const uint8_t* s = source.row(int(sy));
    uint8_t* d = out.row(int(j));
    if (c1 > c0) std::memcpy(d + 3 * c0, s + 3 * (xa + c0), size_t(c1 - c0) * 3);
    if (last >= 0 && last < W) std::memcpy(d + 3 * (tw - 1), s + 3 * last, 3);
  }
  target = std::move(out);
}

bool crop_reads_picture(int width, int height, int x0, int y0, int x1, int y1) {
  // The source columns crop_stretch copies: xa .. xa + max(w - 1, 0); rows likewise.
  const long long xa = std::min(x0, x1), w = std::max(x0, x1) - xa;
  const long long ya = std::min(y0, y1), h = std::max(y0, y1) - ya;
  const long long xe = xa + std::max(w - 1, 0LL), ye = ya + std::max(h - 1, 0LL);
  return xe >= 0 && xa < width && ye >= 0 && ya < height;
}

void CropToImage(const ImageHolder& source, ImageHolder& target, int x0, int y0, int x1, int y1) {
  crop_stretch(source.picture, target.picture, x0, y0, x1, y1);
  target.control_width = target.picture.width();
  target.control_height = target.picture.height();
  target.changed();
}

void local_crop(const Bitmap& source, Bitmap& target, int x0, int y0, int x1, int y1) {
  const long long xa = std::min(x0, x1), xb = std::max(x0, x1);
  const long long ya = std::min(y0, y1), yb = std::max(y0, y1);
  check_picture_size(xb - xa, yb - ya);
  Bitmap out{int(xb - xa), int(yb - ya)};
  const long long W = source.width(), H = source.height();
  const long long c0 = std::max(xa, 0LL), c1 = std::min(xb, W);
  for (long long y = std::max(ya, 0LL); y < std::min(yb, H); ++y)
    if (c1 > c0)
      std::memcpy(out.row(int(y - ya)) + 3 * (c0 - xa), source.row(int(y)) + 3 * c0,
                  size_t(c1 - c0) * 3);
  target = std::move(out);
}

void Local_CropImage(const ImageHolder& image_form, ImageHolder& Image_to, int x0, int y0, int x1,
                     int y1) {
  local_crop(image_form.picture, Image_to.picture, x0, y0, x1, y1);
  ++Image_to.revision;
}

namespace {
void make_overlay(ImageHolder& overlay, int w, int h) {
  if (overlay.picture.width() != w || overlay.picture.height() != h) {
    overlay.picture.clear();  // free first: old and new never live together
    overlay.picture.resize(w, h);
  }
  overlay.picture.fill(Bgr{255, 255, 255});
  overlay.transparent = true;
  overlay.transparent_color = clWhite;
  overlay.canvas_state.pen.color = clRed;
  overlay.changed();
}
}  // namespace

void PrepareOverlay(const ImageHolder& base, ImageHolder& overlay) {
  if (&base == &overlay) return;
  overlay.control_width = base.control_width;
  overlay.control_height = base.control_height;
  make_overlay(overlay, base.picture.width(), base.picture.height());
}

void ensure_overlay(const ImageHolder& base, ImageHolder& overlay) {
  if (overlay.picture.width() != base.picture.width() || overlay.picture.height() != base.picture.height())
    PrepareOverlay(base, overlay);
}

void remapping_image2(ImageHolders& holders) {
  ImageHolder& base = holders.Image1;
  ImageHolder& overlay = holders.Image2;
  check_picture_size(base.control_width, base.control_height);
  overlay.control_width = base.control_width;
  overlay.control_height = base.control_height;
  make_overlay(overlay, base.control_width, base.control_height);
}

void MergeOverlay(ImageHolder& image, const ImageHolder& overlay) {
  Bitmap& a = image.picture;
  const Bitmap& b = overlay.picture;
  if (&a == &b || a.width() != b.width() || a.height() != b.height()) return;
  for (int y = 0; y < a.height(); ++y) {
    uint8_t* d = a.row(y);
    const uint8_t* s = b.row(y);
    for (int x = 0; x < a.width(); ++x, d += 3, s += 3)
      if (!(s[0] == 255 && s[1] == 255 && s[2] == 255)) d[0] = s[0], d[1] = s[1], d[2] = s[2];
  }
  image.changed();
}

}  // namespace vorn
