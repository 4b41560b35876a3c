// What another local user or a careless executive can do to a running
// station through the block, the instance lock and the message port: the
// real station, the real block and port, and a real second user (`nobody`,
// reached from the root that runs the tests by dropping privileges in a
// child process).
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "acquire/image_files.h"
#include "client/port_client.h"
#include "station_process.h"
#include "support/http_server.h"
#include "support/jpeg_stream.h"

namespace vorn::e2e {
namespace {

constexpr uid_t kNobody = 65534;
constexpr uid_t kDaemon = 1;  // a second system user

// Starts `f` in a child process as user `uid`; returns its process id.
pid_t start_as(uid_t uid, const std::function<bool()>& f) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);  // its own group: killing the group ends its children too
    if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 ||
        ::setresuid(uid, uid, uid) != 0)
      _exit(3);
    _exit(f() ? 0 : 1);
  }
  return pid;
}

int wait_child(pid_t pid) {
  int ws = 0;
  ::waitpid(pid, &ws, 0);
  return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
}

// Runs `f` as the user `nobody`; its exit status (0 when f returned true).
int as_nobody(const std::function<bool()>& f) { return wait_child(start_as(kNobody, f)); }

// A listening local socket at `path` that answers every request with a
// false code table; runs until killed.
[[noreturn]] void serve_false_port(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  ::unlink(path.c_str());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0)
    _exit(4);
  ::chmod(path.c_str(), 0777);
  for (;;) {
    const int c = ::accept(fd, nullptr, nullptr);
    if (c < 0) continue;
    char buf[300];
    [[maybe_unused]] auto r = ::read(c, buf, sizeof buf);
    const char reply[] = "0\t1\t0\t1\t1\tFALSE_TABLE\n";
    [[maybe_unused]] auto w = ::send(c, reply, sizeof reply - 1, MSG_NOSIGNAL);
    ::close(c);
  }
}


// A connection to the port at `path` (no request sent), or -1. Waits while
// the station's queue of waiting connections is full.
int connect_silently(const std::string& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < end) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    const int e = errno;
    ::close(fd);
    if (e != EAGAIN) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return -1;
}

// Whether the station has closed connection `fd` (end of file, or reset).
bool closed_by_station(int fd) {
  char b;
  const ssize_t r = ::recv(fd, &b, 1, MSG_DONTWAIT);
  return r == 0 || (r < 0 && errno != EAGAIN);
}

// The station's process still runs (it has not died of a signal).
bool alive(pid_t pid) {
  int ws = 0;
  return pid > 0 && ::waitpid(pid, &ws, WNOHANG) == 0;
}

class StationGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "a second user needs root";
  }
};

// Another user makes the block first, open to everybody, and waits for a
// station to serve it: the station refuses, says why and starts nothing.
TEST_F(StationGuard, BlockOfAnotherUserIsNotServed) {
  StationProcess st(StationProcess::Options::not_started());
  const std::string obj = shm_object_name(st.block_name());
  ASSERT_EQ(as_nobody([&] {
              ::umask(0);
              const int fd = ::shm_open(obj.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
              if (fd < 0 || ::ftruncate(fd, off_t(kBlockSize)) != 0) return false;
              void* p = ::mmap(nullptr, kBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
              if (p == MAP_FAILED) return false;
              std::strcpy(static_cast<char*>(p) + slot_offset(1), "1");
              std::strcpy(static_cast<char*>(p) + slot_offset(4), "17");
              return true;
            }),
            0);
  EXPECT_FALSE(st.start());
  EXPECT_EQ(st.exit_status(), 1);
  EXPECT_NE(st.log().find("belongs to uid 65534"), std::string::npos) << st.log();
  EXPECT_NE(st.log().find("refusing to serve it"), std::string::npos) << st.log();
  EXPECT_EQ(st.block().read_slot(1), "1") << "the block is not touched";
  EXPECT_EQ(st.block().station_number(1), 0);
  EXPECT_FALSE(station_listening(st.block_name()));
}

// The station's own block left open to everybody (an earlier run's mode, a
// hand-made object) is refused as well: others may still hold a mapping.
TEST_F(StationGuard, OwnBlockWiderThanTheSettingIsNotServed) {
  StationProcess st(StationProcess::Options::not_started());
  const std::string obj = shm_object_name(st.block_name());
  const int fd = ::shm_open(obj.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, off_t(kBlockSize)), 0);
  ASSERT_EQ(::fchmod(fd, 0666), 0);
  ::close(fd);
  EXPECT_FALSE(st.start());
  EXPECT_EQ(st.exit_status(), 1);
  EXPECT_NE(st.log().find("grants more than the configured mode 0600"), std::string::npos)
      << st.log();
}

// The station runs as `nobody`; `daemon`, another user, got there first: it
// holds the station's private folder name under /tmp (open to all, with a
// lock file and a port that tells lies) and, for stations that used fixed
// names in /tmp, those names as well. The station starts all the same, and
// qrx and the Python client, as `nobody`, talk to it and to nothing else.
TEST_F(StationGuard, ForeignRuntimeFilesNeitherBlockNorFoolTheStation) {
  StationProcess::Options o = StationProcess::Options::not_started();
  o.run_as = int(kNobody);
  StationProcess st(o);
  const std::string tag = block_file_tag(st.block_name());
  const std::string taken = "/tmp/vorn-lumsee-" + std::to_string(kNobody);
  std::vector<std::string> before;
  for (const auto& e : fs::directory_iterator("/tmp")) before.push_back(e.path().string());
  const bool existed = fs::exists(taken);
  if (existed) GTEST_SKIP() << taken << " is in use on this machine";
  const std::string fixed_lock = "/tmp/vorn_lumsee-" + tag + ".lock";
  const std::string fixed_port = "/tmp/vorn_lumsee-" + tag + ".msg";
  // The other user's squatter: folder, lock (held) and a lying port.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t squatter = start_as(kDaemon, [&]() -> bool {
    ::umask(0);
    if (::mkdir(taken.c_str(), 0777) != 0) return false;
    for (const std::string& lock : {taken + "/vorn_lumsee-" + tag + ".lock", fixed_lock}) {
      const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0644);
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) return false;
    }
    if (::fork() == 0) serve_false_port(fixed_port);
    if (::fork() == 0) serve_false_port(taken + "/vorn_lumsee-" + tag + ".msg");
    [[maybe_unused]] auto w = ::write(ready[1], "x", 1);
    for (;;) ::pause();
  });
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  auto cleanup = [&] {
    ::kill(-squatter, SIGKILL);
    ::kill(squatter, SIGKILL);
    wait_child(squatter);
    std::error_code ec;
    fs::remove_all(taken, ec);
    fs::remove(fixed_lock, ec);
    fs::remove(fixed_port, ec);
  };

  const bool started = st.start();
  EXPECT_TRUE(started) << st.log();
  if (started) {
    const ProcResult codes = st.qrx({"codes"});
    EXPECT_EQ(codes.status, 0) << codes.err;
    EXPECT_NE(codes.out.find("AP_Load_Image"), std::string::npos) << codes.out;
    EXPECT_EQ(codes.out.find("FALSE_TABLE"), std::string::npos) << codes.out;
    const ProcResult run = st.qrx({"run", "0", "--timeout", "10"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("3: 0"), std::string::npos) << run.out;
    const ProcResult py = st.as(
        {"/usr/bin/env", "PYTHONPATH=" VORN_SOURCE_DIR "/clients/python", "/usr/bin/python3",
         "-c",
         "import qrx\nwith qrx.Block('" + st.block_name() +
             "') as b:\n  print(sorted(c.method for c in b.codes())[:3], b.run('0').status)"});
    EXPECT_EQ(py.status, 0) << py.err;
    EXPECT_EQ(py.out.find("FALSE_TABLE"), std::string::npos) << py.out;
    EXPECT_NE(py.out.find("AP_"), std::string::npos) << py.out;
  }
  EXPECT_EQ(st.stop(), 0);
  cleanup();
  // The folder the station made beside the taken name, and nothing else.
  for (const auto& e : fs::directory_iterator("/tmp")) {
    const std::string p = e.path().string();
    if (std::find(before.begin(), before.end(), p) == before.end() &&
        p.rfind(taken + ".", 0) == 0) {
      EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_all) << p;
      std::error_code ec;
      fs::remove_all(p, ec);
    }
  }
}

// A port in a folder the client trusts but bound by another user (a folder
// that changed hands) is not believed: peer credentials tell.
TEST_F(StationGuard, PortOfAnotherUserIsNotBelieved) {
  StationProcess::Options o = StationProcess::Options::not_started();
  o.run_as = int(kNobody);
  StationProcess st(o);
  char outer[] = "/tmp/vorn-e2e-port-XXXXXX";
  ASSERT_NE(::mkdtemp(outer), nullptr);
  ::chmod(outer, 0755);
  const fs::path dir = fs::path(outer) / "run";
  fs::create_directory(dir);
  ASSERT_EQ(::chown(dir.c_str(), kDaemon, kDaemon), 0);
  const std::string tag = block_file_tag(st.block_name());
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t liar = start_as(kDaemon, [&]() -> bool {
    if (::fork() == 0) serve_false_port((dir / ("vorn_lumsee-" + tag + ".msg")).string());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    [[maybe_unused]] auto w = ::write(ready[1], "x", 1);
    for (;;) ::pause();
  });
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  // The folder then passes to the client's user, with a lock file in it.
  ASSERT_EQ(::chown(dir.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
  const std::string lock = (dir / ("vorn_lumsee-" + tag + ".lock")).string();
  const int lock_fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(::flock(lock_fd, LOCK_EX), 0) << "held: a station seems to serve the block";
  ASSERT_EQ(::fchown(lock_fd, kNobody, kNobody), 0);
  SharedBlock::open(st.block_name());
  ASSERT_EQ(::chown(("/dev/shm/" + tag).c_str(), kNobody, kNobody), 0);
  const std::string runtime = std::string(kRuntimeDirVariable) + "=" + dir.string();
  const ProcResult r =
      st.as({"/usr/bin/env", runtime, QRX_BIN, "--block", st.block_name(), "codes"});
  const ProcResult py = st.as(
      {"/usr/bin/env", runtime, "PYTHONPATH=" VORN_SOURCE_DIR "/clients/python", "/usr/bin/python3",
       "-c",
       "import qrx\ntry:\n  qrx.port_request('codes', '" + st.block_name() +
           "')\nexcept OSError as e:\n  print('refused:', e)\nelse:\n  print('believed')\n"
           "print('peer', qrx.port_peer('" + st.block_name() + "'))"});
  ::kill(-liar, SIGKILL);
  ::kill(liar, SIGKILL);
  wait_child(liar);
  ::close(lock_fd);
  fs::remove_all(outer);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(r.out.find("FALSE_TABLE"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("served by uid 1"), std::string::npos) << r.err;
  EXPECT_NE(py.out.find("refused: the message port"), std::string::npos) << py.out << py.err;
  EXPECT_NE(py.out.find("served by uid 1, not by this user"), std::string::npos) << py.out;
  EXPECT_NE(py.out.find("peer None"), std::string::npos) << py.out;
}


// 1,050 silent connections to a station limited to 1,024 descriptors (what
// systemd gives a service): the station holds only a few of them at a time,
// closes silent ones after a short wait, keeps listening, and its file
// commands and the port keep working meanwhile.
TEST(PortFlood, SilentConnectionsNeitherStarveTheStationNorCloseItsPort) {
  StationProcess::Options o;
  o.nofile = 1024;
  StationProcess st(o);
  ASSERT_TRUE(st.running()) << st.log();
  rlimit lim{};
  ::getrlimit(RLIMIT_NOFILE, &lim);
  if (lim.rlim_max < 1200) GTEST_SKIP() << "this test needs 1,200 descriptors itself";
  const rlim_t old_soft = lim.rlim_cur;
  lim.rlim_cur = std::max<rlim_t>(lim.rlim_cur, 1200);
  ::setrlimit(RLIMIT_NOFILE, &lim);
  const std::string port = message_port_path(st.block_name());
  std::vector<int> silent;
  for (int i = 0; i < 1050; ++i) {
    const int fd = connect_silently(port);
    if (fd < 0) break;
    silent.push_back(fd);
  }
  EXPECT_EQ(silent.size(), 1050u) << "the port stopped accepting";
  // With every one of them still open on this side:
  const ProcResult folder = st.qrx({"run", "52", "5=Flood", "--timeout", "20"});
  EXPECT_EQ(folder.status, 0) << folder.out << folder.err;
  EXPECT_TRUE(fs::is_directory(st.home() / "Test_Result/Flood"));
  save_bmp((st.home() / "Flood.bmp").string(), Bitmap(16, 8));
  const ProcResult load = st.qrx({"run", "1_1", "5=Flood.bmp", "--timeout", "20"});
  EXPECT_EQ(load.status, 0) << load.out << load.err;
  const ProcResult codes = st.qrx({"codes"});
  EXPECT_EQ(codes.status, 0) << codes.err;
  EXPECT_NE(codes.out.find("AP_Load_Image"), std::string::npos);
  // The silent ones are closed by the station within its request time-out.
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  size_t closed = 0;
  for (int fd : silent) closed += closed_by_station(fd) ? 1 : 0;
  EXPECT_EQ(closed, silent.size());
  for (int fd : silent) ::close(fd);
  lim.rlim_cur = old_soft;
  ::setrlimit(RLIMIT_NOFILE, &lim);
  EXPECT_EQ(st.qrx({"run", "0", "--timeout", "10"}).status, 0);
  EXPECT_TRUE(station_listening(st.block_name())) << "the listener is still there";
  EXPECT_EQ(st.stop(), 0);
}

// 2,500 unknown messages to a window station: each is answered at once
// (result 0), the error boxes wait in a queue and show one at a time, and
// the station lives on. (Modal boxes opened from the port nested inside
// each other until the stack overflowed.)
TEST(PortFlood, UnknownMessagesToAWindowStationAreQueuedNotNested) {
  StationProcess st(StationProcess::Options::offscreen_window());
  ASSERT_TRUE(st.running()) << st.log();
  const std::string port = message_port_path(st.block_name());
  std::vector<int> open;
  int answered = 0;
  auto collect = [&](int fd) {
    pollfd p{fd, POLLIN, 0};
    char buf[64];
    if (::poll(&p, 1, 100) == 1 && ::recv(fd, buf, sizeof buf, 0) > 0 && buf[0] == '0') ++answered;
    ::close(fd);
  };
  for (int i = 0; i < 2500 && alive(st.pid()); ++i) {
    const int fd = connect_silently(port);
    if (fd < 0) break;
    const std::string req = "7 " + std::to_string(-i) + "\n";
    [[maybe_unused]] auto w = ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    open.push_back(fd);
    if (open.size() >= 16) {
      collect(open.front());
      open.erase(open.begin());
    }
  }
  for (int fd : open) collect(fd);
  EXPECT_TRUE(alive(st.pid())) << st.log();
  EXPECT_GE(answered, 2400) << "answered at once, not after the operator's OK";
  const ProcResult r = st.qrx({"run", "0", "--timeout", "10"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(st.stop(), 0);
}

// ---- The network camera ----------------------------------------------------------

// Resident and peak memory of a process in MB (VmRSS, VmHWM).
struct Memory {
  long rss = 0, peak = 0;
};
Memory memory_of(pid_t pid) {
  Memory m;
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) m.rss = std::stol(line.substr(6)) / 1024;
    if (line.rfind("VmHWM:", 0) == 0) m.peak = std::stol(line.substr(6)) / 1024;
  }
  return m;
}

class NetworkCameraGuard : public ::testing::Test {
 protected:
  // Starts the live view (command 2) on `path` as an executive does.
  void live(const std::string& path) {
    st.block().write_slot(5, server.url(path));
    st.block().write_slot(6, "");
    st.block().write_slot(3, "x");
    st.block().write_slot(4, "2");
    st.block().write_slot(1, "1");
  }
  // Stops it and returns the seconds until the station ran a command again.
  double stop() {
    st.block().write_slot(1, "0");
    const auto t0 = std::chrono::steady_clock::now();
    const ProcResult r = st.qrx({"run", "0", "--timeout", "30"});
    EXPECT_EQ(r.status, 0) << r.err;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  StationProcess st;
  test_support::HttpServer server;
};

// A JPEG of a few MB that claims 12000 x 12000 pixels: refused from its
// header, so the station's memory does not move (it reached 2 GB).
TEST_F(NetworkCameraGuard, PictureBombIsRefusedFromItsHeader) {
  ASSERT_TRUE(st.running()) << st.log();
  server.route("/bomb.jpg", test_support::HttpReply::jpeg(
                                test_support::streamed_jpeg(12000, 12000, 200, 200, 200, 75)));
  const Memory before = memory_of(st.pid());
  live("/bomb.jpg");
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  const Memory during = memory_of(st.pid());
  EXPECT_LT(during.peak, before.rss + 150) << "peak " << during.peak << " MB";
  EXPECT_EQ(st.block().read_slot(3), "x") << "no picture, no write-back";
  EXPECT_NE(st.log().find("12000 x 12000 pixels is larger than the limit of 50000000 pixels"),
            std::string::npos)
      << st.log();
  EXPECT_LT(stop(), 2.0);
}

// A camera that accepts the connection and never answers holds neither the
// dispatcher nor the port: both answer at once, and the live view stops at
// once (every tick waited up to 5 s).
TEST_F(NetworkCameraGuard, HungCameraHoldsNothing) {
  ASSERT_TRUE(st.running()) << st.log();
  server.route("/hang", test_support::HttpReply::hang());
  live("/hang");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (int i = 0; i < 5; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    const ProcResult r = st.qrx({"msg", "1", "--timeout", "10"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500)) << i;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  EXPECT_LT(stop(), 1.0);
}

// After the live view of a large picture stops, the station keeps the last
// frame and its overlay, and hands the rest back to the system.
TEST_F(NetworkCameraGuard, MemoryIsReturnedWhenTheLiveViewStops) {
  ASSERT_TRUE(st.running()) << st.log();
  constexpr int kSide = 7000;  // 49 megapixels, under the limit
  server.route("/big.jpg", test_support::HttpReply::jpeg(
                               test_support::streamed_jpeg(kSide, kSide, 90, 160, 220, 75)));
  const Memory before = memory_of(st.pid());
  live("/big.jpg");
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (st.block().read_slot(3) != "0" && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(st.block().read_slot(3), "0") << st.log();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // a few more frames
  stop();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long frame_mb = long(kSide) * kSide * 3 / (1 << 20);
  const Memory after = memory_of(st.pid());
  // The working image and its overlay stay; scratch pictures, decoder
  // buffers and the frame that was on its way do not.
  EXPECT_LT(after.rss, before.rss + 2 * frame_mb + 60)
      << "before " << before.rss << " MB, after " << after.rss << " MB, frame " << frame_mb
      << " MB";
}

}  // namespace
}  // namespace vorn::e2e
