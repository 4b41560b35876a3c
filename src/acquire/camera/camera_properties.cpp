#include "acquire/camera/camera_properties.h"

#include <algorithm>

#include "base/message_list.h"
#include "base/number_text.h"
#include "testfiles/inf_file.h"

namespace vorn {

PropertyControl& PropertyPanel::at(PropertyGroup g, int index) {
  if (index < 0 || index >= property_count(g)) throw CameraError("no property " + std::to_string(index));
  return g == PropertyGroup::Image ? image_[size_t(index)] : control_[size_t(index)];
}

const PropertyControl& PropertyPanel::at(PropertyGroup g, int index) const {
  return const_cast<PropertyPanel*>(this)->at(g, index);
}

void PropertyPanel::read_properties(CameraStream* camera) {
  for (PropertyGroup g : {PropertyGroup::Image, PropertyGroup::Control})
    for (int i = 0; i < property_count(g); ++i) {
      PropertyControl& c = at(g, i);
      const auto s = camera ? camera->property(g, i) : std::nullopt;
      if (!s) {
        c.label_enabled = c.box_enabled = c.slider_enabled = false;
        continue;
      }
      c.label_enabled = c.box_enabled = true;
      c.min = s->min;
      c.max = s->max;
      c.frequency = s->step;
      c.position = std::clamp(s->value, s->min, s->max);
      c.box_checked = !s->auto_mode;
      // A camera control's slider follows the automatic-mode flag; an image
      // property's is usable whenever the camera has the property.
      c.slider_enabled = g == PropertyGroup::Control ? s->auto_mode : true;
    }
  touch();
}

int PropertyPanel::slider_changed(CameraStream* camera, PropertyGroup g, int index, int position) {
  PropertyControl& c = at(g, index);
  c.position = std::clamp(position, c.min, c.max);
  if (camera) camera->set_property(g, index, c.position, !c.box_checked);
  touch();
  return c.position;
}

void PropertyPanel::box_clicked(CameraStream* camera, PropertyGroup g, int index, bool checked) {
  const auto s = camera ? camera->property(g, index) : std::nullopt;
  if (!s) return;
  PropertyControl& c = at(g, index);
  c.box_checked = checked;
  c.slider_enabled = !checked;
  if (checked && g == PropertyGroup::Image) c.position = std::clamp(s->def, c.min, c.max);
  camera->set_property(g, index, s->def, !checked);
  touch();
}

void PropertyPanel::apply_property_file(CameraStream* camera, const std::string& path,
                                        MessageList* memo) {
  static constexpr std::string_view kSection = "Webcam Property";
  static constexpr int kMissing = 999;
  bool has_section = false;
  for (const std::string& s : ini_read_sections(path))
    has_section = has_section || upper(s) == upper(kSection);
  if (!has_section)
    throw CameraError(path + " has no section [" + std::string(kSection) + "]");
  // Every value first: a file with a bad entry changes nothing.
  std::array<int, kImagePropertyCount> image{};
  std::array<int, kControlPropertyCount> control{};
  for (PropertyGroup g : {PropertyGroup::Image, PropertyGroup::Control})
    for (int i = 0; i < property_count(g); ++i) {
      const std::string_view key = property_name(g, i);
      const std::string text = ini_read_string(path, kSection, key, "");
      int v = kMissing;
      if (!text.empty()) {
        const auto n = parse_int(text);
        if (!n)
          // The file and the entry, never its text: the file is named by a slot.
          throw CameraError(path + " [" + std::string(kSection) + "] " + std::string(key) +
                            ": the value is not an integer");
        v = *n;
      }
      (g == PropertyGroup::Image ? image[size_t(i)] : control[size_t(i)]) = v;
    }
  for (PropertyGroup g : {PropertyGroup::Image, PropertyGroup::Control})
    for (int i = 0; i < property_count(g); ++i) {
      PropertyControl& c = at(g, i);
      if (!camera || !camera->property(g, i)) {
        c.label_enabled = c.box_enabled = c.slider_enabled = false;
        continue;
      }
      if (g == PropertyGroup::Image && memo) memo->add("set the image");
      c.box_enabled = true;
      c.box_checked = false;
      slider_changed(camera, g, i, g == PropertyGroup::Image ? image[size_t(i)] : control[size_t(i)]);
      if (g == PropertyGroup::Control && property_name(g, i) == "Focus") c.box_enabled = false;
    }
  touch();
}

}  // namespace vorn
