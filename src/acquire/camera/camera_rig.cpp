#include "acquire/camera/camera_rig.h"

#include <algorithm>

namespace vorn {

namespace {

// After a new frame went into the holder's picture: the control takes the
// frame's size when the size changed or the control has none.
void frame_shown(ImageHolder& image, int old_width, int old_height) {
  const Bitmap& f = image.picture;
  if (f.width() != old_width || f.height() != old_height || image.control_width <= 0 ||
      image.control_height <= 0) {
    image.control_width = f.width();
    image.control_height = f.height();
  }
  image.changed();
}

}  // namespace

void show_frame(ImageHolder& image, const Bitmap& frame) {
  const int w = image.picture.width(), h = image.picture.height();
  image.picture = frame;
  frame_shown(image, w, h);
}

void show_frame(ImageHolder& image, Bitmap&& frame) {
  const int w = image.picture.width(), h = image.picture.height();
  image.picture = std::move(frame);
  frame_shown(image, w, h);
}

CameraRig::CameraRig() = default;

CameraRig::~CameraRig() { stop_all(); }

void CameraRig::set_backend(std::unique_ptr<CameraBackend> backend) {
  stop_all();
  backend_ = std::move(backend);
  ListBox_camsinfo.clear();
  camsinfo_index = -1;
  ComboBox_CamsInfo.clear();
  kit_size_index = -1;
  fill_lists();
}

std::string CameraRig::backend_description() const {
  return backend_ ? backend_->description() : "none";
}

std::vector<CameraDevice> CameraRig::devices_now() {
  return backend_ ? backend_->devices() : std::vector<CameraDevice>{};
}

void CameraRig::fill_lists() {
  const std::vector<CameraDevice> devs = devices_now();
  std::vector<std::string> names;
  for (const CameraDevice& d : devs) names.push_back(d.name);
  const std::vector<std::string> texts = device_list_texts(names);
  ListBox_cams.clear();
  for (size_t i = 0; i < devs.size(); ++i) {
    const auto dup = std::count(names.begin(), names.begin() + ptrdiff_t(i), names[i]);
    ListBox_cams.push_back({texts[i], devs[i], int(dup)});
  }
  cams_index = -1;
  ComboBox_temp = names;
  ComboBox_Cams = names.empty() ? std::vector<std::string>{"No cameras found."} : names;
  ++revision_;
}

bool CameraRig::refresh() {
  const size_t n = devices_now().size();
  if (n == ComboBox_temp.size()) return false;
  fill_lists();
  return true;
}

std::vector<std::string> CameraRig::device_texts() const {
  std::vector<std::string> t;
  for (const DeviceEntry& e : ListBox_cams) t.push_back(e.text);
  return t;
}

const DeviceEntry& CameraRig::entry_at(int entry) const {
  if (entry < 0 || size_t(entry) >= ListBox_cams.size())
    throw CameraError(entry < 0 ? "no camera is selected"
                                : "camera list has no entry " + std::to_string(entry));
  return ListBox_cams[size_t(entry)];
}

std::vector<FormatEntry> CameraRig::webcam_sizes(int entry) {
  const DeviceEntry& e = entry_at(entry);
  if (!backend_) throw CameraError("no camera backend");
  std::vector<FormatEntry> out;
  for (const CameraFormat& f : backend_->formats(e.device)) out.push_back({format_text(f), f});
  return out;
}

void CameraRig::list_formats(int entry) {
  ListBox_camsinfo.clear();
  camsinfo_index = -1;
  ++revision_;
  ListBox_camsinfo = webcam_sizes(entry);
}

std::unique_ptr<CameraStream> CameraRig::open_stream(int entry, const std::vector<FormatEntry>& list,
                                                     int format, const char* what) {
  const DeviceEntry& e = entry_at(entry);
  if (format < 0 || size_t(format) >= list.size())
    throw CameraError(std::string("no ") + what + " is selected");
  if (!backend_) throw CameraError("no camera backend");
  return backend_->open(e.device, list[size_t(format)].format);
}

void CameraRig::open_capture(int entry, int format) {
  capture_ = open_stream(entry, ListBox_camsinfo, format, "capture format");
  ++revision_;
}

void CameraRig::close_capture() {
  capture_.reset();
  ++revision_;
}

void CameraRig::grab_capture(ImageHolder& image) {
  if (!capture_) throw CameraError("no capture camera is open (command 2_5)");
  // Straight into the picture (a failed grab leaves it as it was).
  capture_->grab(image.picture, kFirstFrameWaitMs);
  image.control_width = image.picture.width();
  image.control_height = image.picture.height();
  image.changed();
}

void CameraRig::start_webcam(int entry, int size) {
  stop_webcam();
  webcam_ = open_stream(entry, ComboBox_CamsInfo, size, "web camera size");
  webcam_->set_frame_handler([this] { webcam_frame_arrived(); });
  latest_.clear();
  ++revision_;
}

void CameraRig::stop_webcam() {
  webcam_.reset();
  ++revision_;
}

void CameraRig::webcam_frame(Bitmap& out) {
  if (!webcam_) throw CameraError("the web camera does not run (command 2_1)");
  webcam_->grab(out, kFirstFrameWaitMs);
}

void CameraRig::webcam_into(ImageHolder& image) {
  const int w = image.picture.width(), h = image.picture.height();
  webcam_frame(image.picture);
  frame_shown(image, w, h);
}

void CameraRig::webcam_frame_arrived() {
  if (!webcam_) return;
  try {
    webcam_->grab(latest_, 0);
  } catch (const CameraError&) {
    return;  // failure() tells the next command
  }
  if (!holders) return;
  if (!peak_hold) {
    show_frame(holders->Image1, latest_);
  } else {
    Bitmap& acc = holders->Image_compare.picture;
    if (acc.width() != latest_.width() || acc.height() != latest_.height())
      acc.resize(latest_.width(), latest_.height());  // starts again from black
    const size_t row_bytes = size_t(latest_.width()) * 3;
    for (int y = 0; y < latest_.height(); ++y) {
      uint8_t* a = acc.row(y);
      const uint8_t* f = latest_.row(y);
      for (size_t i = 0; i < row_bytes; ++i) a[i] = std::max(a[i], f[i]);
    }
    holders->Image_compare.changed();
    show_frame(holders->Image1, acc);
  }
  ++frames_shown_;
  if (on_frame_shown) on_frame_shown();
}

void CameraRig::stop_all() {
  capture_.reset();
  webcam_.reset();
  network_.stop();
  ++revision_;
}

}  // namespace vorn
