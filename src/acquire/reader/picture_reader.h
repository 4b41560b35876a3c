#pragma once
// Picture files read without Qt, for tools that start many times a second
// (vorn_sfr): a process that links Qt spends milliseconds loading it, and
// Qt's reader loads every image plugin to recognise a file by its content.
//
// The formats are those of load_picture_file, recognised by their content
// (a ".jpeg" written as a Windows bitmap reads as one): BMP (1, 4, 8, 16,
// 24, 32 bits, palette, bit fields, RLE 4 and 8), PNG (libpng), JPEG
// (libjpeg), GIF (giflib: the first frame on its logical screen) and TIFF
// (libtiff). Pixels come out as load_picture_file gives them: grey and
// palette pictures as 24-bit pixels, alpha composed over white.
#include <string>

#include "acquire/bitmap.h"

namespace vorn {

// Decodes a picture file into a 24-bit bitmap. The size in the header is
// checked against check_picture_size() before anything is decoded. Throws
// CommandError ("Image file PATH: why") for a missing, empty, truncated or
// corrupt file, a folder, an unknown extension or format, and a variant the
// reader does not know. Safe to call from several threads at once.
Bitmap read_picture_file(const std::string& path);

}  // namespace vorn
