#pragma once
// Starts the real station (`vorn_lumsee --headless`) on a temporary home
// folder and a block name of its own, and drives it with the real `qrx` as a
// test executive would. Everything is removed again when the object goes.
//
//   vorn::e2e::StationProcess st;            // starts and waits until ready
//   auto r = st.qrx({"run", "0"});           // r.status, r.out, r.err
//   st.write_file("SFR_standard.INF", "...");
//   st.block().read_slot(3);
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "client/message_port.h"
#include "block/shared_block.h"

extern char** environ;

namespace vorn::e2e {

namespace fs = std::filesystem;

struct ProcResult {
  int status = -1;  // exit status; 128 + signal when killed
  std::string out, err;
};

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Spawns argv with stdout/stderr into files; returns the pid.
inline pid_t spawn(const std::vector<std::string>& args, const fs::path& out, const fs::path& err,
                   const std::vector<std::string>& env_extra = {}) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // env_extra replaces variables of the same name.
  auto name_of = [](const std::string& e) { return e.substr(0, e.find('=')); };
  std::vector<std::string> env_store;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const auto& x : env_extra) replaced = replaced || name_of(x) == name_of(entry);
    if (!replaced) env_store.push_back(entry);
  }
  for (const auto& e : env_extra) env_store.push_back(e);
  std::vector<char*> envp;
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
  return pid;
}

// Waits for pid up to timeout_s; kills it (SIGKILL) when it takes longer.
inline int wait_exit(pid_t pid, double timeout_s) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
  int ws = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid, &ws, WNOHANG);
    if (r == pid) break;
    if (std::chrono::steady_clock::now() > end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &ws, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (WIFEXITED(ws)) return WEXITSTATUS(ws);
  if (WIFSIGNALED(ws)) return 128 + WTERMSIG(ws);
  return -1;
}

// Runs a program to its end (at most timeout_s) and collects its output.
inline ProcResult run_program(const std::vector<std::string>& args, const fs::path& scratch,
                              double timeout_s = 30) {
  static std::atomic<int> counter{0};
  const std::string tag = std::to_string(counter++);
  const fs::path out = scratch / ("out" + tag), err = scratch / ("err" + tag);
  ProcResult r;
  r.status = wait_exit(spawn(args, out, err), timeout_s);
  r.out = slurp(out);
  r.err = slurp(err);
  fs::remove(out);
  fs::remove(err);
  return r;
}

class StationProcess {
 public:
  struct Options {
    bool headless = true;
    bool start = true;                        // false: prepare home and names only
    std::vector<std::string> extra_args;      // more station options
    std::vector<std::string> env;             // more environment, "NAME=value" (replaces NAME)
    // Another user (the tests run as root): the station and qrx() run as
    // uid/gid `run_as` through setpriv, and the home folder is that user's.
    int run_as = -1;
    // A descriptor limit for the station (prlimit --nofile=N:N), 0: inherited.
    int nofile = 0;

    // Home folder and names only; start() later.
    static Options not_started() {
      Options o;
      o.start = false;
      return o;
    }
    // Window mode on Qt's offscreen platform.
    static Options offscreen_window() {
      Options o;
      o.headless = false;
      o.env = {"QT_QPA_PLATFORM=offscreen"};
      return o;
    }
  };

  StationProcess() : StationProcess(Options{}) {}
  explicit StationProcess(Options o) : opts_(std::move(o)) {
    static std::atomic<int> counter{0};
    char tmpl[] = "/tmp/vorn-e2e-XXXXXX";
    if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    root_ = tmpl;
    home_ = root_ / "home";
    fs::create_directories(home_);
    block_name_ = "vorn_e2e_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    if (opts_.run_as >= 0) {
      if (::chown(root_.c_str(), uid_t(opts_.run_as), gid_t(opts_.run_as)) != 0 ||
          ::chown(home_.c_str(), uid_t(opts_.run_as), gid_t(opts_.run_as)) != 0)
        throw std::runtime_error("cannot hand the home folder to another user");
      opts_.env.push_back("HOME=" + home_.string());
    }
    if (opts_.start) start();
  }

  ~StationProcess() {
    stop();
    block_.reset();
    SharedBlock::unlink(block_name_);
    std::error_code ec;
    if (opts_.run_as < 0) {  // another user's folders are not this process's to look in
      fs::remove(instance_lock_path(block_name_), ec);
      fs::remove(message_port_path(block_name_), ec);
    }
    fs::remove_all(root_, ec);
  }

  StationProcess(const StationProcess&) = delete;
  StationProcess& operator=(const StationProcess&) = delete;

  // Starts the station and waits (up to 10 s) until it has published its
  // record and lowered the trigger. False when it exited or never got ready.
  bool start() {
    std::vector<std::string> args = as_user();
    if (opts_.nofile > 0) {
      const std::string n = std::to_string(opts_.nofile);
      for (const std::string& a : {std::string("/usr/bin/prlimit"), "--nofile=" + n + ":" + n,
                                   std::string("--")})
        args.push_back(a);
    }
    for (const char* a : {VORN_LUMSEE_BIN, "--home"}) args.push_back(a);
    for (const std::string& a : {home_.string(), std::string("--block-name"), block_name_})
      args.push_back(a);
    if (opts_.headless) args.push_back("--headless");
    for (const auto& a : opts_.extra_args) args.push_back(a);
    // On a restart slot 1 still reads the "0" of the last station; mark it so
    // that only the new station's own "0" counts as ready (a request written
    // before the station lowers the trigger at start-up would be wiped).
    if (block_) block_->set_trigger("starting");
    pid_ = spawn(args, root_ / "station.out", root_ / "station.err", opts_.env);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      int ws = 0;
      if (::waitpid(pid_, &ws, WNOHANG) == pid_) {
        exit_status_ = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
        pid_ = -1;
        return false;
      }
      try {
        if (!block_) block_ = SharedBlock::open(block_name_, 0600, false);
        // Headless stations publish their process id as handle, windows
        // their window id.
        const uint32_t h = block_->station_handle(1);
        if (block_->station_number(1) == 1 && block_->read_slot(1) == "0" &&
            (opts_.headless ? h == uint32_t(pid_) : h != 0))
          return ready_ = true;
      } catch (const std::exception&) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // SIGTERM and wait for the exit (SIGKILL after 10 s); the exit status.
  int stop() {
    ready_ = false;
    if (pid_ <= 0) return exit_status_;
    ::kill(pid_, SIGTERM);
    exit_status_ = wait_exit(pid_, 10);
    pid_ = -1;
    return exit_status_;
  }

  // qrx --block <this block> args...
  ProcResult qrx(std::vector<std::string> args, double timeout_s = 60) {
    args.insert(args.begin(), {QRX_BIN, "--block", block_name_});
    return as(args, timeout_s);
  }

  // A program run as the station's user (see Options::run_as).
  ProcResult as(std::vector<std::string> args, double timeout_s = 60) {
    std::vector<std::string> prefix = as_user();
    args.insert(args.begin(), prefix.begin(), prefix.end());
    return run_program(args, root_, timeout_s);
  }

  // "setpriv ... --" for Options::run_as, else nothing.
  std::vector<std::string> as_user() const {
    if (opts_.run_as < 0) return {};
    const std::string id = std::to_string(opts_.run_as);
    return {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"};
  }

  // A second station on the same block and home; returns when it exits.
  ProcResult start_second(double timeout_s = 10) {
    return run_program({VORN_LUMSEE_BIN, "--headless", "--home", home_.string(), "--block-name",
                        block_name_},
                       root_, timeout_s);
  }

  void write_file(const std::string& rel, const std::string& text) {
    const fs::path p = home_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  std::string read_file(const std::string& rel) const { return slurp(home_ / rel); }

  SharedBlock& block() {
    if (!block_) block_ = SharedBlock::open(block_name_, 0600, false);
    return *block_;
  }
  const fs::path& home() const { return home_; }
  const fs::path& root() const { return root_; }
  const std::string& block_name() const { return block_name_; }
  pid_t pid() const { return pid_; }
  // Started and ready to serve (start() succeeded, not stopped since).
  bool running() const { return pid_ > 0 && ready_; }
  int exit_status() const { return exit_status_; }
  std::string log() const { return slurp(root_ / "station.err"); }

 private:
  Options opts_;
  fs::path root_, home_;
  std::string block_name_;
  pid_t pid_ = -1;
  bool ready_ = false;
  int exit_status_ = -1;
  std::unique_ptr<SharedBlock> block_;
};

}  // namespace vorn::e2e
