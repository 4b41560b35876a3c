// The synthetic backend: cameras described in <folder>/cameras.inf, one
// section per device in list order:
//
//   [Camera1]
//   Name=Logitech BRIO                 ; friendly name (default: the section)
//   Formats=1920x1080 MJPG, 640x480 YUYV   ; width x height and V4L2 code
//   Pictures=frames/*.bmp              ; frames cycled from these files (name
//                                      ; order, at most 32); none: a moving
//                                      ; test pattern
//   FrameRate=10                       ; frames a second, 1..60
//   Disappear_after=0                  ; the camera is unplugged after this
//                                      ; many frames (0: never)
//   Brightness=-64,64,1,0,0,0          ; a property it supports: minimum,
//                                      ; maximum, step, default, value, auto
//
// Pictures of another size than the format are scaled to it (nearest
// pixel). A Brightness other than its default is added to every channel of
// the frames. The file is read again whenever it changes, so rewriting it
// plugs and unplugs cameras while the station runs; a file that cannot be
// read then lists no camera.
#include <fnmatch.h>

#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "acquire/camera/camera.h"
#include "acquire/image_files.h"
#include "base/number_text.h"
#include "base/paths.h"
#include "testfiles/inf_file.h"

namespace vorn {

namespace {

namespace fs = std::filesystem;

constexpr int kMaxPictures = 32;

struct SyntheticEntry {
  std::string id, name;
  std::vector<CameraFormat> formats;
  std::string pictures;
  int frame_rate = 10;
  int disappear_after = 0;
  std::array<std::optional<PropertySettings>, kImagePropertyCount> image;
  std::array<std::optional<PropertySettings>, kControlPropertyCount> control;

  std::optional<PropertySettings>& property(PropertyGroup g, int i) {
    return g == PropertyGroup::Image ? image[size_t(i)] : control[size_t(i)];
  }
};

[[noreturn]] void bad(const std::string& file, const std::string& section, const std::string& what) {
  throw CameraError(file + " [" + section + "]: " + what);
}

std::vector<std::string> split(const std::string& text, const char* seps) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = text.find_first_of(seps, start);
    const std::string part = trim(text.substr(start, end == std::string::npos ? end : end - start));
    if (!part.empty()) out.push_back(part);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

int int_in(const std::string& file, const std::string& section, const std::string& key,
           const std::string& text, int lo, int hi) {
  const auto v = parse_int(text);
  if (!v || *v < lo || *v > hi)
    bad(file, section, key + " '" + text + "' is not an integer of " + std::to_string(lo) + ".." +
                           std::to_string(hi));
  return *v;
}

CameraFormat parse_format(const std::string& file, const std::string& section,
                          const std::string& text) {
  // "1920x1080 MJPG"
  const auto parts = split(text, " \t");
  const size_t x = parts.empty() ? std::string::npos : parts[0].find_first_of("xX*");
  if (parts.size() != 2 || x == std::string::npos || !parse_fourcc(parts[1]))
    bad(file, section, "format '" + text + "' is not <width>x<height> <four-character code>");
  CameraFormat f;
  f.width = int_in(file, section, "width", parts[0].substr(0, x), 1, kMaxPictureSide);
  f.height = int_in(file, section, "height", parts[0].substr(x + 1), 1, kMaxPictureSide);
  f.pixel_format = *parse_fourcc(parts[1]);
  check_picture_size(f.width, f.height);
  return f;
}

std::vector<SyntheticEntry> read_entries(const std::string& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) throw CameraError("synthetic cameras: " + file + " is missing");
  std::vector<SyntheticEntry> out;
  for (const std::string& section : ini_read_sections(file)) {
    SyntheticEntry s;
    s.id = section;
    auto read = [&](std::string_view key) { return ini_read_string(file, section, key, ""); };
    s.name = read("Name");
    if (s.name.empty()) s.name = section;
    if (s.name.size() > 255) bad(file, section, "Name is longer than 255 bytes");
    for (const std::string& f : split(read("Formats"), ",;"))
      s.formats.push_back(parse_format(file, section, f));
    if (s.formats.empty()) bad(file, section, "Formats lists no format");
    s.pictures = read("Pictures");
    if (const std::string r = read("FrameRate"); !r.empty())
      s.frame_rate = int_in(file, section, "FrameRate", r, 1, 60);
    if (const std::string d = read("Disappear_after"); !d.empty())
      s.disappear_after = int_in(file, section, "Disappear_after", d, 0, 1 << 30);
    for (PropertyGroup g : {PropertyGroup::Image, PropertyGroup::Control})
      for (int i = 0; i < property_count(g); ++i) {
        const std::string key(property_name(g, i));
        const std::string t = read(key);
        if (t.empty()) continue;
        const auto v = split(t, ",");
        if (v.size() != 6) bad(file, section, key + " '" + t + "' is not min,max,step,default,value,auto");
        int n[6];
        for (int k = 0; k < 6; ++k) n[k] = int_in(file, section, key, v[size_t(k)], -(1 << 30), 1 << 30);
        if (n[0] > n[1] || n[3] < n[0] || n[3] > n[1] || n[4] < n[0] || n[4] > n[1] || n[2] < 1 ||
            (n[5] != 0 && n[5] != 1))
          bad(file, section, key + " '" + t + "' is not a consistent property");
        s.property(g, i) = PropertySettings{n[0], n[1], n[2], n[3], n[4], n[5] == 1};
      }
    out.push_back(std::move(s));
  }
  return out;
}

// The device file and what it says, read again when it changes; shared by
// the backend and its streams.
class Registry {
 public:
  explicit Registry(std::string folder)
      : folder_(std::move(folder)), file_(folder_ + "/cameras.inf") {
    entries_ = read_entries(file_);  // a bad file at start is an error
    stamp_ = stamp();
  }

  const std::string& folder() const { return folder_; }

  void reload_if_changed() {
    const auto s = stamp();
    if (s == stamp_) return;
    stamp_ = s;
    vanished_.clear();
    try {
      entries_ = read_entries(file_);
    } catch (const std::exception&) {
      entries_.clear();
    }
  }

  std::vector<CameraDevice> devices() {
    reload_if_changed();
    std::vector<CameraDevice> out;
    for (const SyntheticEntry& s : entries_)
      if (!vanished_.count(s.id)) out.push_back({s.name, s.id});
    return out;
  }

  // The device's description while it is plugged in; null once it is gone.
  SyntheticEntry* find(const CameraDevice& d) {
    reload_if_changed();
    if (vanished_.count(d.id)) return nullptr;
    for (SyntheticEntry& s : entries_)
      if (s.id == d.id && s.name == d.name) return &s;
    return nullptr;
  }

  void unplug(const std::string& id) { vanished_.insert(id); }

 private:
  std::pair<fs::file_time_type, uintmax_t> stamp() const {
    std::error_code ec;
    return {fs::last_write_time(file_, ec), fs::file_size(file_, ec)};
  }

  std::string folder_, file_;
  std::vector<SyntheticEntry> entries_;
  std::set<std::string> vanished_;
  std::pair<fs::file_time_type, uintmax_t> stamp_;
};

// Nearest-pixel scaling of `src` onto a w x h picture.
Bitmap scaled(const Bitmap& src, int w, int h) {
  if (src.width() == w && src.height() == h) return src;
  Bitmap out(w, h);
  if (src.empty()) return out;
  std::vector<int> xs(static_cast<size_t>(w), 0);
  for (int x = 0; x < w; ++x) xs[size_t(x)] = int(int64_t(x) * src.width() / w);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = src.row(int(int64_t(y) * src.height() / h));
    uint8_t* d = out.row(y);
    for (int x = 0; x < w; ++x) std::memcpy(d + 3 * x, s + 3 * xs[size_t(x)], 3);
  }
  return out;
}

std::vector<std::string> matching_files(const std::string& folder, const std::string& pattern) {
  // The pattern comes from an INF value: the path rule keeps it inside the
  // camera folder (no "..", no absolute path, no link leading out).
  const fs::path p = PathRule(folder).check(pattern, PathUse::Read);
  const fs::path dir = p.parent_path();
  const std::string leaf = p.filename().string();
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string n = it->path().filename().string();
    if (it->is_regular_file(ec) && ::fnmatch(leaf.c_str(), n.c_str(), FNM_PERIOD) == 0)
      out.push_back(it->path().string());
  }
  std::sort(out.begin(), out.end());
  if (out.size() > size_t(kMaxPictures)) out.resize(kMaxPictures);
  return out;
}

// The moving test pattern: a grey ramp, colour bars along the top, and a
// bright disc that swings from side to side.
void draw_pattern(Bitmap& b, uint64_t k) {
  const int w = b.width(), h = b.height();
  const Bgr bars[7] = {{255, 255, 255}, {0, 255, 255}, {255, 255, 0}, {0, 255, 0},
                       {255, 0, 255},   {0, 0, 255},   {255, 0, 0}};
  const int bar_h = h / 8;
  const double phase = 2 * 3.14159265358979 * double(k % 60) / 60.0;
  const int cx = w / 2 + int(std::lround(w / 4.0 * std::sin(phase)));
  const int cy = h / 2 + bar_h / 2;
  const int64_t r = std::max(1, std::min(w, h) / 6);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b.row(y);
    if (y < bar_h) {
      for (int x = 0; x < w; ++x) {
        const Bgr c = bars[size_t(int64_t(x) * 7 / w)];
        row[3 * x] = c.b, row[3 * x + 1] = c.g, row[3 * x + 2] = c.r;
      }
      continue;
    }
    for (int x = 0; x < w; ++x) {
      const int64_t dx = x - cx, dy = y - cy;
      const uint8_t v = dx * dx + dy * dy <= r * r ? 240 : uint8_t(32 + int64_t(x) * 64 / w);
      row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
    }
  }
}

class SyntheticStream : public CameraStream {
 public:
  SyntheticStream(std::shared_ptr<Registry> reg, const CameraDevice& device,
                  const CameraFormat& format)
      : reg_(std::move(reg)), device_(device), format_(format) {
    SyntheticEntry* s = reg_->find(device);
    if (!s) throw CameraError("camera " + device.name + " is not connected");
    if (std::find(s->formats.begin(), s->formats.end(), format) == s->formats.end())
      throw CameraError("camera " + device.name + " has no format " + format_text(format));
    disappear_after_ = s->disappear_after;
    if (!s->pictures.empty()) {
      std::vector<std::string> files;
      try {
        files = matching_files(reg_->folder(), s->pictures);
      } catch (const PathRefused& e) {
        throw CameraError("camera " + device.name + ": Pictures " + e.what());
      }
      for (const std::string& f : files) {
        try {
          pictures_.push_back(scaled(load_picture_file(f), format.width, format.height));
        } catch (const CommandError& e) {
          throw CameraError("camera " + device.name + ": " + e.what());
        }
      }
      if (pictures_.empty())
        throw CameraError("camera " + device.name + ": no picture matches " + s->pictures);
    } else {
      pattern_.resize(format.width, format.height);
      draw_pattern(pattern_, 0);
    }
    frames_ = 1;
    timer_.setInterval(1000 / s->frame_rate);
    QObject::connect(&timer_, &QTimer::timeout, [this] { next_frame(); });
    timer_.start();
  }

  void grab(Bitmap& frame, int) override {
    check_present();
    const Bitmap& cur = pictures_.empty() ? pattern_ : pictures_[(frames_ - 1) % pictures_.size()];
    int offset = 0;
    if (SyntheticEntry* s = reg_->find(device_); s && s->image[0])
      offset = s->image[0]->value - s->image[0]->def;
    frame = cur;
    if (offset == 0) return;
    uint8_t lut[256];
    for (int v = 0; v < 256; ++v) lut[v] = uint8_t(std::clamp(v + offset, 0, 255));
    for (int y = 0; y < frame.height(); ++y) {
      uint8_t* p = frame.row(y);
      for (int i = 0; i < 3 * frame.width(); ++i) p[i] = lut[p[i]];
    }
  }

  void set_frame_handler(std::function<void()> handler) override { handler_ = std::move(handler); }
  std::string failure() const override { return failure_; }
  const CameraDevice& device() const override { return device_; }
  const CameraFormat& format() const override { return format_; }

  std::optional<PropertySettings> property(PropertyGroup g, int index) override {
    SyntheticEntry* s = failure_.empty() ? reg_->find(device_) : nullptr;
    if (!s || index < 0 || index >= property_count(g)) return std::nullopt;
    return s->property(g, index);
  }

  bool set_property(PropertyGroup g, int index, int value, bool auto_mode) override {
    SyntheticEntry* s = failure_.empty() ? reg_->find(device_) : nullptr;
    if (!s || index < 0 || index >= property_count(g) || !s->property(g, index)) return false;
    PropertySettings& p = *s->property(g, index);
    p.value = std::clamp(value, p.min, p.max);
    p.auto_mode = auto_mode;
    return true;
  }

 private:
  void check_present() {
    if (failure_.empty() && !reg_->find(device_)) lose();
    if (!failure_.empty()) throw CameraError(failure_);
  }

  void lose() {
    failure_ = "camera " + device_.name + " was disconnected";
    timer_.stop();
  }

  void next_frame() {
    if (disappear_after_ > 0 && frames_ >= uint64_t(disappear_after_)) reg_->unplug(device_.id);
    if (!reg_->find(device_)) {
      lose();
      return;
    }
    ++frames_;
    if (pictures_.empty()) draw_pattern(pattern_, frames_ - 1);
    if (handler_) handler_();
  }

  std::shared_ptr<Registry> reg_;
  CameraDevice device_;
  CameraFormat format_;
  int disappear_after_ = 0;
  std::vector<Bitmap> pictures_;
  Bitmap pattern_;
  uint64_t frames_ = 0;  // frames made so far; the current one is frames_ - 1
  QTimer timer_;
  std::function<void()> handler_;
  std::string failure_;
};

class SyntheticBackend : public CameraBackend {
 public:
  explicit SyntheticBackend(const std::string& folder)
      : reg_(std::make_shared<Registry>(folder)) {}

  std::vector<CameraDevice> devices() override { return reg_->devices(); }

  std::vector<CameraFormat> formats(const CameraDevice& device) override {
    SyntheticEntry* s = reg_->find(device);
    if (!s) throw CameraError("camera " + device.name + " is not connected");
    return s->formats;
  }

  std::unique_ptr<CameraStream> open(const CameraDevice& device,
                                     const CameraFormat& format) override {
    return std::make_unique<SyntheticStream>(reg_, device, format);
  }

  std::string description() const override { return "synthetic (" + reg_->folder() + ")"; }

 private:
  std::shared_ptr<Registry> reg_;
};

}  // namespace

std::unique_ptr<CameraBackend> make_synthetic_backend(const std::string& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec))
    throw CameraError("synthetic cameras: folder " + folder + " does not exist");
  return std::make_unique<SyntheticBackend>(folder);
}

}  // namespace vorn
