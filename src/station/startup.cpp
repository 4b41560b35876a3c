#include "station/startup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "acquire/camera/camera.h"
#include "acquire/camera/camera_rig.h"
#include "journal/journal.h"
#include "journal/postgres.h"
#include "journal/store.h"
#include "station/commands/camera.h"
#include "client/message_port.h"
#include "station/port_requests.h"
#include "station/port_server.h"
#include "station/commands/images.h"
#include "python/python_host.h"
#include "python/python_setup.h"
#include "station/startup_hooks.h"

namespace vorn {

namespace fs = std::filesystem;

// ---- Options -----------------------------------------------------------------

std::string usage_text() {
  return "usage: vorn_lumsee [options]\n"
         "  --home DIR          program folder (default $VORN_LUMSEE_HOME, else the\n"
         "                      executable's folder); becomes the current directory\n"
         "  --block-name NAME   shared block name (default $VORN_LUMSEE_BLOCK, else\n"
         "                      myQRXMappedFile)\n"
         "  --block-mode MODE   octal mode of the block (default 0600); an existing\n"
         "                      block of another user, or one that grants more, is\n"
         "                      refused\n"
         "  --headless          no window (automatic when there is no display)\n"
         "  --camera SETTING    v4l2 (default: the video devices) or synthetic:FOLDER\n"
         "                      (cameras described in FOLDER/cameras.inf); default\n"
         "                      $VORN_LUMSEE_CAMERA\n"
         "  --journal SETTING   on (default: every command into journal.sqlite in the\n"
         "                      home folder), off, or postgresql://... to send the\n"
         "                      records on to PostgreSQL too; default $VORN_LUMSEE_JOURNAL\n"
         "  --journal-keep KEEP retention of the journal: 30d, 500MB or unlimited\n"
         "                      (default); default $VORN_LUMSEE_JOURNAL_KEEP\n"
         "  --network-camera-megapixels N\n"
         "                      larger pictures of the network camera (command 2)\n"
         "                      are refused from their header (1..900, default 50,\n"
         "                      or $VORN_LUMSEE_NETWORK_CAMERA_MEGAPIXELS)\n"
         "  --allow-folder DIR  names from slots and lists may also lead into the\n"
         "                      absolute folder DIR (repeatable; default\n"
         "                      $VORN_LUMSEE_ALLOW_FOLDERS, folders separated by \":\")\n"
         "  --command-help CODE print what command CODE does, the slots it reads and\n"
         "                      writes and its statuses, and end (qrx help CODE asks\n"
         "                      the running station the same)\n"
         "  --command-reference print the reference of every code as Markdown\n"
         "                      (docs/commands.md) and end\n"
         "  --help              this text\n"
         "The instance lock and the message port go into $VORN_LUMSEE_RUNTIME_DIR, else\n"
         "$XDG_RUNTIME_DIR, else a private folder /tmp/vorn-lumsee-UID.\n"
         "exit status: 0 ended normally, 1 could not start (home folder missing, block\n"
         "unusable or not this user's, no runtime folder, another station serves the\n"
         "block), 64 bad options\n";
}

std::optional<StartupOptions> parse_options(int argc, char** argv, const std::string& exe_dir,
                                            std::string* error) {
  StartupOptions o;
  const char* env_home = std::getenv("VORN_LUMSEE_HOME");
  o.home = (env_home && *env_home) ? env_home : exe_dir;
  if (const char* b = std::getenv(kBlockNameVariable); b && *b && !block_file_tag(b).empty())
    o.block_name = b;
  o.headless = !display_available();
  if (const char* c = std::getenv("VORN_LUMSEE_CAMERA"); c && *c) o.camera = c;
  if (const char* j = std::getenv("VORN_LUMSEE_JOURNAL"); j && *j) o.journal = j;
  if (const char* k = std::getenv("VORN_LUMSEE_JOURNAL_KEEP"); k && *k) o.journal_keep = k;
  // 1..900 megapixels (900: the general 30000 x 30000 bound).
  auto megapixels = [](const std::string& t, int* out) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(t.c_str(), &end, 10);
    if (t.empty() || errno || *end || v < 1 || v > 900) return false;
    *out = int(v);
    return true;
  };
  if (const char* m = std::getenv("VORN_LUMSEE_NETWORK_CAMERA_MEGAPIXELS"); m && *m &&
      !megapixels(m, &o.network_camera_megapixels)) {
    if (error) *error = "VORN_LUMSEE_NETWORK_CAMERA_MEGAPIXELS: '" + std::string(m) +
                        "' is not a number of megapixels in 1..900";
    return std::nullopt;
  }
  bool folders_given = false;
  if (const char* f = std::getenv("VORN_LUMSEE_ALLOW_FOLDERS"); f && *f) {
    const std::string_view list(f);
    size_t at = 0;
    while (at <= list.size()) {
      size_t end = list.find(':', at);
      if (end == std::string_view::npos) end = list.size();
      if (end > at) o.allowed_folders.emplace_back(list.substr(at, end - at));
      at = end + 1;
    }
  }
  auto fail = [&](std::string msg) -> std::optional<StartupOptions> {
    if (error) *error = std::move(msg);
    return std::nullopt;
  };
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    std::string value;
    bool has_value = false;
    if (auto eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = a.substr(eq + 1);
      a = a.substr(0, eq);
      has_value = true;
    }
    auto take = [&](std::string* out) {
      if (has_value) {
        *out = value;
        return true;
      }
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--command-reference") {
      o.command_reference = true;
    } else if (a == "--command-help") {
      if (!take(&o.command_help) || o.command_help.empty()) return fail("--command-help needs a code");
    } else if (a == "--headless") {
      o.headless = true;
    } else if (a == "--home") {
      if (!take(&o.home) || o.home.empty()) return fail("--home needs a folder");
    } else if (a == "--block-name") {
      if (!take(&o.block_name) || block_file_tag(o.block_name).empty())
        return fail("--block-name needs a name");
    } else if (a == "--camera") {
      if (!take(&o.camera) || !valid_camera_setting(o.camera))
        return fail("--camera needs v4l2 or synthetic:<folder>");
    } else if (a == "--journal") {
      if (!take(&o.journal) ||
          (o.journal != "on" && o.journal != "off" && !is_postgres_setting(o.journal)))
        return fail("--journal needs on, off or a PostgreSQL connection string "
                    "(postgresql://...)");
    } else if (a == "--journal-keep") {
      std::optional<int64_t> days, bytes;
      if (!take(&o.journal_keep) || !parse_retention(o.journal_keep, &days, &bytes))
        return fail("--journal-keep needs days (30d), a size (500MB, 2GB) or unlimited");
    } else if (a == "--network-camera-megapixels") {
      std::string m;
      if (!take(&m) || !megapixels(m, &o.network_camera_megapixels))
        return fail("--network-camera-megapixels needs a number of megapixels in 1..900");
    } else if (a == "--allow-folder") {
      std::string dir;
      if (!take(&dir) || dir.empty() || dir.front() != '/')
        return fail("--allow-folder needs an absolute folder");
      // The command line replaces what the environment said.
      if (!folders_given) o.allowed_folders.clear();
      folders_given = true;
      o.allowed_folders.push_back(dir);
    } else if (a == "--block-mode") {
      std::string m;
      if (!take(&m) || m.empty()) return fail("--block-mode needs an octal mode");
      char* end = nullptr;
      errno = 0;
      unsigned long v = std::strtoul(m.c_str(), &end, 8);
      if (errno || *end || v > 0777 || (v & 0600) != 0600)
        return fail("--block-mode: '" + m + "' is not an octal mode of 0600..0777 with owner rw");
      o.block_mode = mode_t(v);
    } else {
      return fail("unknown option '" + std::string(argv[i]) + "'");
    }
  }
  return o;
}

bool display_available() {
  auto set = [](const char* n) {
    const char* v = std::getenv(n);
    return v && *v;
  };
  return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

// ---- Single instance ---------------------------------------------------------

std::unique_ptr<InstanceLock> InstanceLock::acquire(const std::string& block_name,
                                                    std::string* error, bool* held_by_other) {
  if (held_by_other) *held_by_other = false;
  std::string why;
  const std::string folder = runtime_dir(true, &why);
  if (folder.empty()) {
    if (error)
      *error = "no runtime folder for the instance lock and the message port: " + why +
               ". Set XDG_RUNTIME_DIR or " + kRuntimeDirVariable +
               " to a folder of this user that no other user can write.";
    return nullptr;
  }
  const std::string path = folder + "/" + lock_file_name(block_name);
  // A station that ends removes the file while holding the lock; the lock
  // taken here must be on the file the path names now, else try again.
  for (int attempt = 0; attempt < 10; ++attempt) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (error) *error = "cannot open lock file " + path + ": " + std::strerror(errno);
      return nullptr;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int e = errno;
      ::close(fd);
      if (e == EWOULDBLOCK) {
        if (held_by_other) *held_by_other = true;
        if (error) *error = "lock file " + path + " is held by another station";
      } else if (error) {
        *error = "cannot lock " + path + ": " + std::strerror(e);
      }
      return nullptr;
    }
    struct stat held {}, named {};
    if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino)
      return std::unique_ptr<InstanceLock>(new InstanceLock(fd, folder, path));
    ::close(fd);
  }
  if (error) *error = "lock file " + path + " keeps being replaced";
  return nullptr;
}

InstanceLock::~InstanceLock() {
  // Removed while still held, so no other station can hold this file then.
  struct stat held {}, named {};
  if (::fstat(fd_, &held) == 0 && ::stat(path_.c_str(), &named) == 0 &&
      held.st_dev == named.st_dev && held.st_ino == named.st_ino)
    ::unlink(path_.c_str());
  ::close(fd_);
}

// ---- Signals -------------------------------------------------------------------

namespace {

int g_signal_pipe[2] = {-1, -1};

void on_signal(int) {
  const char c = 1;
  // Nothing else is async-signal-safe here; the main loop does the rest.
  [[maybe_unused]] auto r = ::write(g_signal_pipe[1], &c, 1);
}

}  // namespace

std::string second_station_hint(const std::string& block_name) {
  std::string who;
  const StationPresence p = station_presence(block_name);
  if (p.state == Presence::Serving && p.pid > 0) who = " (process " + std::to_string(p.pid) + ")";
  return "A station" + who + " already serves block \"" + block_name +
         "\". Start another one on its own block with --block-name NAME (and drive it with "
         "qrx --block NAME).";
}

// ---- Host --------------------------------------------------------------------

StationHost::StationHost(StartupOptions opts, Operator& op) : opts_(std::move(opts)), op_(op) {}

StationHost::~StationHost() { shutdown(); }

int StationHost::start(const std::function<StationView*(Station&)>& make_view) {
  // Home folder first: every later step resolves names against it.
  std::error_code ec;
  fs::path home = fs::absolute(opts_.home, ec);
  if (ec || !fs::is_directory(home, ec)) {
    op_.message_box(BoxKind::Error, "Home folder " + opts_.home + " does not exist");
    return 1;
  }
  home = home.lexically_normal();

  // SIGTERM / SIGINT from here on end the station in an orderly way (the
  // event loop picks them up once it runs).
  install_signal_handlers();

  // Python host: interpreter, installations, version check.
  const PythonStartup python = prepare_python(op_);
  // The camera backend the setting names (the lists are filled once the
  // station exists).
  std::unique_ptr<CameraBackend> cameras;
  try {
    cameras = make_camera_backend(opts_.camera, home.string());
  } catch (const CameraError& e) {
    op_.message_box(BoxKind::Error, e.what());
    return 1;
  }

  // Single instance per block.
  std::string err;
  bool other = false;
  lock_ = InstanceLock::acquire(opts_.block_name, &err, &other);
  if (!lock_) {
    op_.message_box(BoxKind::Error,
                    other ? "Only one VORN_LUMSEE allow\n" + second_station_hint(opts_.block_name)
                          : err);
    return 1;
  }

  // Current directory := program folder; Test_Result with all missing levels
  // (a failure is not reported: later writes under it fail with status 1).
  fs::current_path(home, ec);
  if (ec) {
    op_.message_box(BoxKind::Error, "Cannot enter home folder " + home.string() + ": " +
                                        ec.message());
    return 1;
  }
  fs::create_directories(home / "Test_Result", ec);

  // Shared block and station record.
  std::unique_ptr<SharedBlock> block;
  try {
    block = SharedBlock::open(opts_.block_name, opts_.block_mode);
  } catch (const BlockRefused& e) {
    // Another user's block, or one others may have mapped: serving it would
    // let them drive this station. No service at all.
    if (!opts_.headless) std::fprintf(stderr, "vorn_lumsee: %s\n", e.what());
    op_.message_box(BoxKind::Error, e.what());
    return 1;
  } catch (const BlockError& e) {
    op_.message_box(BoxKind::Warning, e.what());
    // Without a block there is no executive to serve. A window stays up
    // (idle) so the operator sees why; a headless station has nothing to do.
    if (opts_.headless) return 1;
  }
  station_ = std::make_unique<Station>(std::move(block), op_, home.string());
  Station& st = *station_;
  // The path rule: the folders the installation allows beside the home
  // folder, and the interpreter's module path, which nothing named from
  // outside may write into.
  for (const std::string& f : opts_.allowed_folders) {
    if (f.front() != '/') {
      op_.message_box(BoxKind::Error, "allowed folder " + f + " is not an absolute path");
      return 1;
    }
    try {
      st.paths().allow_root(f);
    } catch (const PathRefused& e) {
      op_.message_box(BoxKind::Error, e.what());
      return 1;
    }
  }
  try {
    for (const std::string& p : python_module_path()) st.paths().forbid_writes_under(p);
  } catch (const PythonError&) {
    // No interpreter: no module path to keep clean.
  }
  apply_python_startup(st, python);
  open_journal(st);
  install_cameras(st, std::move(cameras));
  NetworkFeedSettings feed = st.cameras().network().settings();
  feed.max_pixels = (long long)opts_.network_camera_megapixels * 1'000'000;
  st.cameras().network().set_settings(feed);
  if (make_view) st.set_view(make_view(st));

  st.set_slot_log(true);
  st.set_test_folder("");
  st.set_ready(true);
  if (st.block_ok()) st.block().publish_station(st.station_index(), st.view().handle());
  // Working image and overlay (pen red, overlay prepared), then the trigger.
  prepare_working_images(st);
  if (st.block_ok()) st.block().set_trigger("0");

  start_message_port();

  st.Timer1().setInterval(st.timer_interval());
  st.Timer1().start();

  load_reference_tables(st);
  // "python --version" answers when it can; start-up does not wait for it.
  version_check_ = start_python_version_check(st, op_);
  return 0;
}

void StationHost::open_journal(Station& st) {
  // An environment value is checked here, where the option was not.
  const std::string& j = opts_.journal;
  if (j == "off") return;
  JournalSettings js;
  js.file = st.home_path(kJournalFileName);
  if (j != "on") {
    if (!is_postgres_setting(j)) {
      op_.message_box(BoxKind::Warning,
                      "journal: the setting is neither on, off nor a PostgreSQL connection "
                      "string; records stay in " + js.file);
    } else {
      js.postgres = j;
    }
  }
  if (!parse_retention(opts_.journal_keep, &js.keep_days, &js.keep_bytes))
    op_.message_box(BoxKind::Warning, "journal: retention '" + opts_.journal_keep +
                                          "' is not 30d, 500MB or unlimited; records are kept");
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) std::strcpy(host, "?");
  js.host = host;
  js.block = opts_.block_name;
  st.set_journal(std::make_shared<Journal>(std::move(js)));
}

void StationHost::start_message_port() {
  const std::string path = lock_->folder() + "/" + port_file_name(opts_.block_name);
  server_ = std::make_unique<PortServer>(
      [this](const std::string& line) { return answer_port_request(*station_, line); });
  server_->on_note = [this](const std::string& line) { station_->lists.Memo_test.add(line); };
  std::string err;
  if (!server_->listen(path, &err))
    station_->lists.Memo_test.add("message port " + path + " not available: " + err);
}

void StationHost::install_signal_handlers() {
  if (g_signal_pipe[0] < 0 && ::pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
  signal_notifier_ = std::make_unique<QSocketNotifier>(g_signal_pipe[0], QSocketNotifier::Read);
  QObject::connect(signal_notifier_.get(), &QSocketNotifier::activated, [this] {
    char buf[16];
    while (::read(g_signal_pipe[0], buf, sizeof buf) > 0) {
    }
    if (on_signal_)
      on_signal_();
    else
      QCoreApplication::quit();
  });
}

void StationHost::shutdown() {
  if (stopped_ || !station_) return;
  stopped_ = true;
  version_check_.reset();
  station_->Timer1().stop();
  if (QCoreApplication::instance()) QCoreApplication::processEvents();
  station_->cameras().stop_all();
  if (server_) server_->close();
}

}  // namespace vorn
