#pragma once
// Start-up and shutdown of a running station: options, the single-instance
// lock, the shared block and station record, the message port (message
// 1280), SIGTERM/SIGINT, Timer1.
#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "station/station.h"

class QSocketNotifier;

namespace vorn {

class PortServer;
class ProgramOutput;

struct StartupOptions {
  std::string home;  // --home, else $VORN_LUMSEE_HOME, else the executable's folder
  std::string block_name = kDefaultBlockName;  // --block-name
  mode_t block_mode = 0600;                    // --block-mode (octal)
  bool headless = false;                       // --headless, or no display
  bool help = false;                           // --help
  // --command-reference: print the reference page of every code (Markdown)
  // and end; --command-help CODE: one code's reference text. Nothing starts.
  bool command_reference = false;
  std::string command_help;
  // --camera: "v4l2" (default) or "synthetic:<folder>" (the folder's
  // cameras.inf and pictures; relative to the home folder). Default
  // $VORN_LUMSEE_CAMERA.
  std::string camera;
  // --journal: "on" (the journal file in the home folder), "off", or a
  // PostgreSQL connection string the records also go to. Default
  // $VORN_LUMSEE_JOURNAL, else "on".
  std::string journal = "on";
  // --journal-keep: retention, "30d", "500MB" or "unlimited". Default
  // $VORN_LUMSEE_JOURNAL_KEEP, else unlimited.
  std::string journal_keep = "unlimited";
  // --network-camera-megapixels: pictures of the network camera (command 2)
  // with more pixels are refused from their header. Default 50, or
  // $VORN_LUMSEE_NETWORK_CAMERA_MEGAPIXELS.
  int network_camera_megapixels = 50;
  // --allow-folder (repeatable) and $VORN_LUMSEE_ALLOW_FOLDERS (folders
  // separated by ":"): absolute folders outside the home folder where names
  // from slots, list steps and INF values may lead (the path rule refuses
  // every other name outside the home folder).
  std::vector<std::string> allowed_folders;
};

// Parses the command line. On a bad option returns nullopt and sets *error.
// `exe_dir` is the default home folder.
std::optional<StartupOptions> parse_options(int argc, char** argv, const std::string& exe_dir,
                                            std::string* error);
std::string usage_text();

// True when a window can be shown: DISPLAY or WAYLAND_DISPLAY set, or a Qt
// platform chosen explicitly with QT_QPA_PLATFORM.
bool display_available();

// Exclusive flock on the block's lock file in the station's runtime folder
// (client/message_port.h); held for the life of the object, which removes
// the file again when it goes (a killed station leaves it, and the next one
// takes it over).
class InstanceLock {
 public:
  // Null when another process holds the lock, or no runtime folder
  // qualifies, or the file cannot be used; *error says which.
  static std::unique_ptr<InstanceLock> acquire(const std::string& block_name, std::string* error,
                                               bool* held_by_other);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // The runtime folder the lock is in; the message port goes beside it.
  const std::string& folder() const { return folder_; }

 private:
  InstanceLock(int fd, std::string folder, std::string path)
      : fd_(fd), folder_(std::move(folder)), path_(std::move(path)) {}
  int fd_;
  std::string folder_, path_;
};

// What a refused second station is told: the block is served already (by
// which process, when known) and how to start one on another block.
std::string second_station_hint(const std::string& block_name);

// The running station and everything around it.
class StationHost {
 public:
  StationHost(StartupOptions opts, Operator& op);
  ~StationHost();

  // Start-up in order. `make_view` is called once the station exists (the
  // window attaches itself there); in headless mode pass nothing. Returns 0
  // when the station runs, else the process exit status (the reason went to
  // the operator / stderr).
  int start(const std::function<StationView*(Station&)>& make_view = {});

  // Shutdown: Timer1 off, pending events processed. Idempotent.
  void shutdown();

  // SIGTERM / SIGINT call this (on the main thread) once start() has run.
  void set_on_signal(std::function<void()> f) { on_signal_ = std::move(f); }

  Station& station() { return *station_; }
  const StartupOptions& options() const { return opts_; }

 private:
  void open_journal(Station& st);
  void start_message_port();
  void install_signal_handlers();

  StartupOptions opts_;
  Operator& op_;
  std::unique_ptr<InstanceLock> lock_;
  std::unique_ptr<Station> station_;
  std::unique_ptr<PortServer> server_;
  std::unique_ptr<QSocketNotifier> signal_notifier_;
  std::unique_ptr<ProgramOutput> version_check_;
  std::function<void()> on_signal_;
  bool stopped_ = false;
};

}  // namespace vorn
