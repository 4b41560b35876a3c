#include "acquire/camera/v4l2_device.h"

#include <libv4l-plugin.h>
#include <libv4lconvert.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vorn {

bool is_capture_device(const v4l2_capability& cap) {
  const uint32_t caps =
      (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
  return (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING);
}

std::vector<CameraFormat> enumerate_formats(const DeviceIoctl& ioctl) {
  std::vector<CameraFormat> out;
  for (uint32_t i = 0; i < 64; ++i) {
    v4l2_fmtdesc fd{};
    fd.index = i;
    fd.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (ioctl(VIDIOC_ENUM_FMT, &fd) != 0) break;
    bool sized = false;
    for (uint32_t k = 0; k < 256; ++k) {
      v4l2_frmsizeenum fs{};
      fs.index = k;
      fs.pixel_format = fd.pixelformat;
      if (ioctl(VIDIOC_ENUM_FRAMESIZES, &fs) != 0) break;
      sized = true;
      if (fs.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
        out.push_back({fd.pixelformat, int(fs.discrete.width), int(fs.discrete.height)});
      } else {
        out.push_back({fd.pixelformat, int(fs.stepwise.max_width), int(fs.stepwise.max_height)});
        break;  // one range per format
      }
    }
    if (!sized) {
      v4l2_format f{};
      f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      f.fmt.pix.pixelformat = fd.pixelformat;
      f.fmt.pix.width = 30000;
      f.fmt.pix.height = 30000;
      f.fmt.pix.field = V4L2_FIELD_ANY;
      if (ioctl(VIDIOC_TRY_FMT, &f) == 0 && f.fmt.pix.pixelformat == fd.pixelformat)
        out.push_back({fd.pixelformat, int(f.fmt.pix.width), int(f.fmt.pix.height)});
    }
  }
  return out;
}

std::optional<ControlIds> v4l2_controls_of(PropertyGroup g, int index) {
  static const std::optional<ControlIds> image[kImagePropertyCount] = {
      ControlIds{V4L2_CID_BRIGHTNESS, V4L2_CID_AUTOBRIGHTNESS},
      ControlIds{V4L2_CID_CONTRAST, 0},
      ControlIds{V4L2_CID_HUE, V4L2_CID_HUE_AUTO},
      ControlIds{V4L2_CID_SATURATION, 0},
      ControlIds{V4L2_CID_SHARPNESS, 0},
      ControlIds{V4L2_CID_GAMMA, 0},
      std::nullopt,  // ColorEnable: V4L2 has no colour on/off control
      ControlIds{V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CID_AUTO_WHITE_BALANCE},
      ControlIds{V4L2_CID_BACKLIGHT_COMPENSATION, 0},
      ControlIds{V4L2_CID_GAIN, V4L2_CID_AUTOGAIN},
  };
  static const std::optional<ControlIds> control[kControlPropertyCount] = {
      ControlIds{V4L2_CID_PAN_ABSOLUTE, 0},
      ControlIds{V4L2_CID_TILT_ABSOLUTE, 0},
      std::nullopt,  // Roll: no V4L2 control
      ControlIds{V4L2_CID_ZOOM_ABSOLUTE, 0},
      ControlIds{V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CID_EXPOSURE_AUTO},
      ControlIds{V4L2_CID_IRIS_ABSOLUTE, 0},
      ControlIds{V4L2_CID_FOCUS_ABSOLUTE, V4L2_CID_FOCUS_AUTO},
  };
  if (index < 0 || index >= property_count(g)) return std::nullopt;
  return g == PropertyGroup::Image ? image[index] : control[index];
}

namespace {

std::optional<v4l2_queryctrl> query(const DeviceIoctl& ioctl, uint32_t id) {
  if (id == 0) return std::nullopt;
  v4l2_queryctrl q{};
  q.id = id;
  if (ioctl(VIDIOC_QUERYCTRL, &q) != 0 || (q.flags & V4L2_CTRL_FLAG_DISABLED)) return std::nullopt;
  return q;
}

std::optional<int32_t> get(const DeviceIoctl& ioctl, uint32_t id) {
  v4l2_control c{};
  c.id = id;
  if (ioctl(VIDIOC_G_CTRL, &c) != 0) return std::nullopt;
  return c.value;
}

bool set(const DeviceIoctl& ioctl, uint32_t id, int32_t value) {
  v4l2_control c{};
  c.id = id;
  c.value = value;
  return ioctl(VIDIOC_S_CTRL, &c) == 0;
}

// The exposure's automatic control is a menu: manual is one entry, and
// cameras offer either full automatic or aperture priority (most USB
// cameras only the latter).
bool set_automatic(const DeviceIoctl& ioctl, uint32_t id, bool on) {
  if (id != V4L2_CID_EXPOSURE_AUTO) return set(ioctl, id, on ? 1 : 0);
  if (!on) return set(ioctl, id, V4L2_EXPOSURE_MANUAL);
  return set(ioctl, id, V4L2_EXPOSURE_APERTURE_PRIORITY) || set(ioctl, id, V4L2_EXPOSURE_AUTO);
}

bool automatic_on(uint32_t id, int32_t v) {
  return id == V4L2_CID_EXPOSURE_AUTO ? v != V4L2_EXPOSURE_MANUAL : v != 0;
}

}  // namespace

std::optional<PropertySettings> read_property(const DeviceIoctl& ioctl, PropertyGroup g,
                                              int index) {
  const auto ids = v4l2_controls_of(g, index);
  if (!ids) return std::nullopt;
  const auto q = query(ioctl, ids->value);
  if (!q) return std::nullopt;
  PropertySettings s;
  s.min = q->minimum;
  s.max = q->maximum;
  s.step = q->step;
  s.def = q->default_value;
  s.value = get(ioctl, ids->value).value_or(q->default_value);
  if (query(ioctl, ids->automatic))
    if (const auto a = get(ioctl, ids->automatic)) s.auto_mode = automatic_on(ids->automatic, *a);
  return s;
}

bool write_property(const DeviceIoctl& ioctl, PropertyGroup g, int index, int value,
                    bool auto_mode) {
  const auto ids = v4l2_controls_of(g, index);
  if (!ids) return false;
  const auto q = query(ioctl, ids->value);
  if (!q) return false;
  const int32_t v = std::clamp<int32_t>(value, q->minimum, q->maximum);
  const bool has_auto = query(ioctl, ids->automatic).has_value();
  if (auto_mode) {
    // The value is what the camera returns to when automatic mode ends; a
    // camera may refuse it while its automatic control is already on.
    const bool value_set = set(ioctl, ids->value, v);
    return has_auto ? set_automatic(ioctl, ids->automatic, true) : value_set;
  }
  if (has_auto && !set_automatic(ioctl, ids->automatic, false)) return false;
  return set(ioctl, ids->value, v);
}

// ---- Conversion ------------------------------------------------------------------

namespace {

// libv4lconvert asks its device through these operations. The stand-in
// device offers BGR24 only, so the library sets up no software processing
// (and no shared state between processes); the conversion itself depends
// only on the formats passed with each frame.
void* ops_init(int) { return nullptr; }
void ops_close(void*) {}
int ops_ioctl(void*, int, unsigned long request, void* arg) {
  if (request == VIDIOC_ENUM_FMT) {
    auto* f = static_cast<v4l2_fmtdesc*>(arg);
    if (f->index == 0 && f->type == V4L2_BUF_TYPE_VIDEO_CAPTURE) {
      f->pixelformat = V4L2_PIX_FMT_BGR24;
      return 0;
    }
    errno = EINVAL;
    return -1;
  }
  errno = ENOTTY;
  return -1;
}
ssize_t ops_read(void*, int, void*, size_t) {
  errno = EIO;
  return -1;
}
ssize_t ops_write(void*, int, const void*, size_t) {
  errno = EIO;
  return -1;
}

const libv4l_dev_ops kOps = [] {
  libv4l_dev_ops o{};  // reserved entries stay null
  o.init = ops_init;
  o.close = ops_close;
  o.ioctl = ops_ioctl;
  o.read = ops_read;
  o.write = ops_write;
  return o;
}();

// Line length of a frame whose driver gave none: bytes per pixel of the
// packed formats, one byte per pixel for the luma plane of planar ones.
uint32_t natural_bytes_per_line(uint32_t code, uint32_t width) {
  switch (code) {
    case V4L2_PIX_FMT_RGB24:
    case V4L2_PIX_FMT_BGR24:
      return width * 3;
    case V4L2_PIX_FMT_RGB32:
    case V4L2_PIX_FMT_BGR32:
    case V4L2_PIX_FMT_XBGR32:
    case V4L2_PIX_FMT_ABGR32:
      return width * 4;
    case V4L2_PIX_FMT_GREY:
    case V4L2_PIX_FMT_YUV420:
    case V4L2_PIX_FMT_YVU420:
    case V4L2_PIX_FMT_NV12:
    case V4L2_PIX_FMT_NV21:
      return width;
    default:
      return width * 2;  // YUYV and its kin, RGB565; ignored by compressed formats
  }
}

// Bytes an uncompressed frame must hold, so that the library never reads
// past a short buffer (a truncated frame from a driver); 0 for the
// compressed formats, whose decoders check their own input.
size_t minimum_frame_bytes(uint32_t code, uint32_t bytes_per_line, uint32_t height) {
  switch (code) {
    case V4L2_PIX_FMT_YUV420:
    case V4L2_PIX_FMT_YVU420:
    case V4L2_PIX_FMT_NV12:
    case V4L2_PIX_FMT_NV21:
      return size_t(bytes_per_line) * height * 3 / 2;
    case V4L2_PIX_FMT_RGB24:
    case V4L2_PIX_FMT_BGR24:
    case V4L2_PIX_FMT_RGB32:
    case V4L2_PIX_FMT_BGR32:
    case V4L2_PIX_FMT_XBGR32:
    case V4L2_PIX_FMT_ABGR32:
    case V4L2_PIX_FMT_GREY:
    case V4L2_PIX_FMT_YUYV:
    case V4L2_PIX_FMT_YVYU:
    case V4L2_PIX_FMT_UYVY:
    case V4L2_PIX_FMT_VYUY:
    case V4L2_PIX_FMT_RGB565:
    case V4L2_PIX_FMT_SBGGR8:
    case V4L2_PIX_FMT_SGBRG8:
    case V4L2_PIX_FMT_SGRBG8:
    case V4L2_PIX_FMT_SRGGB8:
      return size_t(bytes_per_line) * height;
    default:
      return 0;
  }
}

}  // namespace

FrameConverter::FrameConverter() {
  data_ = v4lconvert_create_with_dev_ops(-1, nullptr, &kOps);
  if (!data_) throw CameraError("frame conversion cannot be set up (libv4lconvert)");
}

FrameConverter::~FrameConverter() {
  if (data_) v4lconvert_destroy(data_);
}

void FrameConverter::convert(const CameraFormat& format, uint32_t bytes_per_line,
                             const uint8_t* data, size_t size, Bitmap& out) {
  if (format.width <= 0 || format.height <= 0)
    throw CameraError("frame of " + std::to_string(format.width) + " x " +
                      std::to_string(format.height) + " pixels");
  check_picture_size(format.width, format.height);
  if (size > size_t(INT32_MAX)) throw CameraError("frame of " + std::to_string(size) + " bytes");
  const uint32_t w = uint32_t(format.width), h = uint32_t(format.height);
  v4l2_format src{}, dst{};
  src.type = dst.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  src.fmt.pix.width = dst.fmt.pix.width = w;
  src.fmt.pix.height = dst.fmt.pix.height = h;
  src.fmt.pix.field = dst.fmt.pix.field = V4L2_FIELD_NONE;
  src.fmt.pix.pixelformat = format.pixel_format;
  src.fmt.pix.bytesperline =
      bytes_per_line ? bytes_per_line : natural_bytes_per_line(format.pixel_format, w);
  src.fmt.pix.sizeimage = uint32_t(size);
  const size_t needed = minimum_frame_bytes(format.pixel_format, src.fmt.pix.bytesperline, h);
  if (size < needed)
    throw CameraError("frame of " + std::to_string(size) + " bytes, " +
                      subtype_name(format.pixel_format) + " needs " + std::to_string(needed));
  dst.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
  dst.fmt.pix.bytesperline = w * 3;
  dst.fmt.pix.sizeimage = w * 3 * h;
  scratch_.resize(size_t(w) * 3 * h);
  // The library reads but never writes the source.
  const int n = v4lconvert_convert(data_, &src, &dst, const_cast<uint8_t*>(data), int(size),
                                   scratch_.data(), int(scratch_.size()));
  if (n < 0)
    throw CameraError(std::string("frame cannot be converted from ") +
                      subtype_name(format.pixel_format) + ": " +
                      v4lconvert_get_error_message(data_));
  if (size_t(n) < scratch_.size())
    throw CameraError("frame conversion gave " + std::to_string(n) + " of " +
                      std::to_string(scratch_.size()) + " bytes");
  if (out.width() != format.width || out.height() != format.height)
    out.resize(format.width, format.height);
  for (uint32_t y = 0; y < h; ++y)
    std::memcpy(out.row(int(y)), scratch_.data() + size_t(y) * w * 3, size_t(w) * 3);
}

}  // namespace vorn
