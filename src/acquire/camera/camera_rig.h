#pragma once
// The station's cameras: the device and format lists the window keeps, the
// own capture stream (opened and closed by command, frames fetched on
// demand) and the web camera (frames delivered into the working image as
// they arrive, optionally as a running per-channel maximum), both over the
// same backend.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "acquire/camera/camera.h"
#include "acquire/camera/camera_properties.h"
#include "acquire/camera/network_feed.h"
#include "acquire/image_holders.h"

namespace vorn {

// An entry of the device list: its text (name, "(n)" for duplicates), the
// device and its duplicate index (0 for the first device of a name).
struct DeviceEntry {
  std::string text;
  CameraDevice device;
  int dup_index = 0;
};

// An entry of a format list: "%4d*%4d(%s)" and the format.
struct FormatEntry {
  std::string text;
  CameraFormat format;
};

class CameraRig {
 public:
  // How long a grab waits for a stream's first frame.
  static constexpr int kFirstFrameWaitMs = 2000;

  CameraRig();
  ~CameraRig();
  CameraRig(const CameraRig&) = delete;
  CameraRig& operator=(const CameraRig&) = delete;

  // Uses `backend` from now on (null: no cameras); streams of the previous
  // one are closed and the lists filled anew.
  void set_backend(std::unique_ptr<CameraBackend> backend);
  std::string backend_description() const;

  // ---- Lists ------------------------------------------------------------------
  std::vector<DeviceEntry> ListBox_cams;
  int cams_index = -1;  // selected entry, -1: none
  std::vector<std::string> ComboBox_Cams;  // the web camera's device names
  std::vector<std::string> ComboBox_temp;  // only for change detection
  std::vector<FormatEntry> ListBox_camsinfo;
  int camsinfo_index = -1;
  std::vector<FormatEntry> ComboBox_CamsInfo;  // the web camera's sizes
  int kit_size_index = -1;
  // Moves whenever a list, a selection or a stream changes.
  uint64_t revision() const { return revision_; }

  // Device list into ListBox_cams, ComboBox_Cams and ComboBox_temp
  // (start-up); the web camera's list gets "No cameras found." when empty.
  void fill_lists();
  // The list refresh of every tick: the lists are filled again only when the
  // number of devices differs from ComboBox_temp's. True when they were.
  bool refresh();
  // Texts of ListBox_cams.
  std::vector<std::string> device_texts() const;
  // Formats of ListBox_cams entry `entry` into ListBox_camsinfo (nothing
  // selected). Throws CameraError when there is no such entry or the device
  // cannot be asked; the list is then empty.
  void list_formats(int entry);

  // ---- Own capture stream ---------------------------------------------------------
  bool capture_open() const { return capture_ != nullptr; }
  // Opens ListBox_cams entry `entry` in ListBox_camsinfo's format `format`.
  void open_capture(int entry, int format);
  void close_capture();
  // The stream's current frame into the holder (picture and control size).
  // Throws CameraError without an open stream or when it fails.
  void grab_capture(ImageHolder& image);
  CameraStream* capture() { return capture_.get(); }

  // ---- Web camera ------------------------------------------------------------------
  // The sizes the web camera offers for ListBox_cams entry `entry`, as
  // format entries. Throws CameraError when the device cannot be asked.
  std::vector<FormatEntry> webcam_sizes(int entry);
  // Starts the web camera on entry `entry` in the size ComboBox_CamsInfo
  // [size] (a running one is stopped first); its frames go to `holders`.
  void start_webcam(int entry, int size);
  void stop_webcam();
  bool webcam_running() const { return webcam_ != nullptr; }
  CameraStream* webcam() { return webcam_.get(); }
  // Copy of the web camera's latest frame. Throws CameraError when it does
  // not run or has failed.
  void webcam_frame(Bitmap& out);
  // The latest frame as the holder's picture, as show_frame() does.
  void webcam_into(ImageHolder& image);
  bool peak_hold = false;
  // Where the web camera's frames go, and who repaints after each one.
  ImageHolders* holders = nullptr;
  std::function<void()> on_frame_shown;
  // A new web-camera frame: into the working image, or with peak hold into
  // Image_compare as the per-channel maximum and from there into the working
  // image. A camera that fails stops delivering.
  void webcam_frame_arrived();
  uint64_t frames_shown() const { return frames_shown_; }

  PropertyPanel properties;

  // The network camera's pictures (command 2), fetched off the dispatcher.
  NetworkFeed& network() { return network_; }

  // Both streams closed and the network camera's feed stopped (shutdown).
  void stop_all();

 private:
  std::vector<CameraDevice> devices_now();
  const DeviceEntry& entry_at(int entry) const;
  std::unique_ptr<CameraStream> open_stream(int entry, const std::vector<FormatEntry>& list,
                                            int format, const char* what);

  std::unique_ptr<CameraBackend> backend_;
  std::unique_ptr<CameraStream> capture_;
  std::unique_ptr<CameraStream> webcam_;
  Bitmap latest_;
  NetworkFeed network_;
  uint64_t revision_ = 0;
  uint64_t frames_shown_ = 0;
};

// Puts a frame into a holder as the working image: the picture, and the
// control takes the frame's size when the picture's size changed (a fitted
// view keeps its size while frames of one size follow each other).
void show_frame(ImageHolder& image, const Bitmap& frame);
// The same, taking the frame's memory over instead of copying it.
void show_frame(ImageHolder& image, Bitmap&& frame);

}  // namespace vorn
