// The Qt-free picture reader against the station's own (Qt) loader: every
// format and pixel variant the reader knows gives the same 24-bit picture,
// and bad files are refused alike. (The QGuiApplication these files need is
// the test program's, set up in test_image_files.cpp.)
#include <gtest/gtest.h>

#include "acquire/bitmap_print.h"

#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "acquire/image_files.h"
#include "acquire/reader/picture_reader.h"
#include "base/errors.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

class PictureReader : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vorn_reader_XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

// 37 x 23 (odd: rows carry padding) with gradients, colours and a
// transparency ramp where the format has alpha.
QImage picture(QImage::Format format) {
  QImage img(37, 23, QImage::Format_ARGB32);
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 37; ++x)
      img.setPixel(x, y, qRgba(x * 7, y * 11, (x * y) % 256, 255 - (x * 6 + y) % 256));
  if (format == QImage::Format_Indexed8)
    return img.convertToFormat(QImage::Format_RGB32).convertToFormat(format, Qt::ThresholdDither);
  return img.convertToFormat(format);
}

void write_bytes(const std::string& p, const std::vector<uint8_t>& bytes) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A bottom-up Windows bitmap with a 40-byte header: `bpp` bits, compression
// `comp`, `masks` (bit fields, written after the header), a palette, the
// pixel bytes as given.
std::vector<uint8_t> bmp(int w, int h, int bpp, int comp, std::vector<uint32_t> masks, std::vector<uint32_t> palette,
                         std::vector<uint8_t> pixels) {
  std::vector<uint8_t> f;
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) f.push_back(uint8_t(v >> (8 * i)));
  };
  const uint32_t offset = 54 + 4 * uint32_t(masks.size() + palette.size());
  f.push_back('B'), f.push_back('M');
  put(offset + uint32_t(pixels.size()), 4), put(0, 4), put(offset, 4);
  put(40, 4), put(uint32_t(w), 4), put(uint32_t(h), 4), put(1, 2), put(uint32_t(bpp), 2), put(uint32_t(comp), 4);
  put(uint32_t(pixels.size()), 4), put(2835, 4), put(2835, 4), put(uint32_t(palette.size()), 4), put(0, 4);
  for (uint32_t m : masks) put(m, 4);
  for (uint32_t c : palette) put(c, 4);
  f.insert(f.end(), pixels.begin(), pixels.end());
  return f;
}

TEST_F(PictureReader, GivesWhatTheStationsLoaderGives) {
  struct Case {
    std::string name;
    QImage image;  // written by Qt, or (null) the bytes below
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases = {
      {"rgb.png", picture(QImage::Format_RGB32), {}},
      {"argb.png", picture(QImage::Format_ARGB32), {}},
      {"grey.png", picture(QImage::Format_Grayscale8), {}},
      {"grey16.png", picture(QImage::Format_Grayscale16), {}},
      {"rgb16bit.png", picture(QImage::Format_RGBX64), {}},
      {"rgba16bit.png", picture(QImage::Format_RGBA64), {}},
      {"palette.png", picture(QImage::Format_Indexed8), {}},
      {"mono.png", picture(QImage::Format_Mono), {}},
      {"rgb.jpg", picture(QImage::Format_RGB32), {}},
      {"grey.jpg", picture(QImage::Format_Grayscale8), {}},
      {"rgb.bmp", picture(QImage::Format_RGB32), {}},
      {"palette.bmp", picture(QImage::Format_Indexed8), {}},
      {"mono.bmp", picture(QImage::Format_Mono), {}},
      {"argb.bmp", picture(QImage::Format_ARGB32), {}},
      {"rgb.tiff", picture(QImage::Format_RGB32), {}},
      {"grey.tif", picture(QImage::Format_Grayscale8), {}},
      {"rgb555.bmp", {}, bmp(3, 2, 16, 0, {}, {}, {0x1F, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0, 0, 0xFF, 0x7F, 0x00, 0x00, 0x10, 0x42, 0, 0})},
      {"rgb565.bmp", {}, bmp(2, 1, 16, 3, {0xF800, 0x07E0, 0x001F}, {}, {0x1F, 0xF8, 0xE0, 0x07})},
      // RLE8: a run of 3, a literal of 3, end of line, a delta, end of picture.
      {"rle8.bmp", {}, bmp(6, 3, 8, 1, {}, {0x000000, 0xFF0000, 0x00FF00, 0x0000FF},
                          {3, 1, 0, 3, 2, 3, 1, 0, 0, 0, 0, 2, 1, 1, 2, 3, 0, 1})},
      {"four.bmp", {}, bmp(3, 2, 4, 0, {}, {0x102030, 0xA0B0C0, 0x00FF00}, {0x01, 0x20, 0, 0, 0x12, 0x10, 0, 0})},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string p = path(c.name);
    if (!c.image.isNull())
      ASSERT_TRUE(c.image.save(QString::fromStdString(p), nullptr, 90));
    else
      write_bytes(p, c.bytes);
    EXPECT_EQ(read_picture_file(p), load_picture_file(p));
  }
  // The station's own writers, and a format recognised by its content.
  Bitmap b(41, 17);
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 41; ++x) b.set_pixel(x, y, Bgr{uint8_t(x * 6), uint8_t(y * 15), uint8_t((x % 5) * 60)});
  for (const char* name : {"s.bmp", "s.png", "s.jpg", "s.gif", "s.tiff"}) {
    SCOPED_TRACE(name);
    SaveImageByExtension(path(name), b);
    EXPECT_EQ(read_picture_file(path(name)), load_picture_file(path(name)));
  }
  fs::copy_file(path("s.png"), path("png_inside.bmp"));
  EXPECT_EQ(read_picture_file(path("png_inside.bmp")), load_picture_file(path("s.png")));
}

TEST_F(PictureReader, RefusesBadFilesNamingThem) {
  Bitmap b(40, 30);
  SaveImageByExtension(path("ok.png"), b);
  SaveImageByExtension(path("ok.jpg"), b);
  SaveImageByExtension(path("ok.bmp"), b);
  for (const char* n : {"ok.png", "ok.jpg", "ok.bmp"}) {
    const std::string cut = path(std::string("cut_") + n);
    fs::copy_file(path(n), cut);
    fs::resize_file(cut, fs::file_size(cut) / 2);
  }
  std::ofstream(path("empty.png")).flush();
  std::ofstream(path("text.png")) << "not a picture at all";
  fs::create_directory(path("folder.png"));
  write_bytes(path("huge.bmp"), bmp(40000, 2, 24, 0, {}, {}, {}));
  const std::pair<std::string, std::string> cases[] = {
      {path("missing.png"), "does not exist"},
      {path("folder.png"), "is a folder"},
      {path("empty.png"), "is empty"},
      {path("text.png"), "unknown format"},
      {path("cut_ok.png"), "cannot be decoded"},
      {path("cut_ok.jpg"), "truncated"},
      {path("cut_ok.bmp"), "truncated"},
      {path("huge.bmp"), "30000"},
      {path("ok.xyz"), "unsupported image file extension"},
  };
  for (const auto& [p, why] : cases) {
    SCOPED_TRACE(p);
    try {
      read_picture_file(p);
      ADD_FAILURE() << "read";
    } catch (const CommandError& e) {
      const std::string m = e.what();
      EXPECT_EQ(m.rfind("Image file " + p + ": ", 0), 0u) << m;
      EXPECT_NE(m.find(why), std::string::npos) << m;
    }
  }
}

}  // namespace
}  // namespace vorn
