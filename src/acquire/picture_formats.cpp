// The picture file extensions, apart from the Qt-based reader so that tools
// reading pictures without Qt (acquire/reader) share the list without
// linking Qt.
#include <algorithm>
#include <iterator>
#include <string>

#include "acquire/image_files.h"
#include "base/paths.h"

namespace vorn {

bool is_supported_image_extension(const std::string& path) {
  static const char* const kExt[] = {"bmp", "dib", "jpg", "jpeg", "png", "gif", "tif", "tiff"};
  const std::string e = lower_extension(path);
  return std::any_of(std::begin(kExt), std::end(kExt), [&](const char* k) { return e == k; });
}

}  // namespace vorn
