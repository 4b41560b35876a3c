#include "acquire/image_holders.h"

namespace vorn {

void ImageHolder::set_auto_size(bool on) {
  auto_size = on;
  if (on) {
    control_width = picture.width();
    control_height = picture.height();
  }
  ++revision;
}

void ImageHolder::changed() {
  if (auto_size) {
    control_width = picture.width();
    control_height = picture.height();
  }
  ++revision;
}

void ImageHolder::show_one_to_one() {
  stretch = false;
  set_auto_size(true);
}

}  // namespace vorn
