// The message port's listener on its own: a cap on open connections, the
// request and reply time-outs, and an accept that fails for want of file
// descriptors - over real local sockets.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "station/port_server.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

// A GUI application as the other suites of this program expect one.
void ensure_app() {
  if (QCoreApplication::instance()) return;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "test_station";
  static char* argv[] = {name, nullptr};
  new QGuiApplication(argc, argv);
}

// Processes events until `done` or `ms` have passed.
void pump(int ms, const std::function<bool()>& done = [] { return false; }) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end && !done()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

class PortServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_app();
    char tmpl[] = "/tmp/vorn-port-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    path = (dir / "port.msg").string();
  }
  void TearDown() override {
    for (int fd : clients) ::close(fd);
    fs::remove_all(dir);
  }
  // A client socket, connected (the station's queue takes it even before
  // the station accepts it).
  int connect_client() {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << std::strerror(errno);
    clients.push_back(fd);
    return fd;
  }
  static bool closed(int fd) {
    char b;
    const ssize_t r = ::recv(fd, &b, 1, MSG_DONTWAIT | MSG_PEEK);
    return r == 0 || (r < 0 && errno != EAGAIN);
  }
  // Sends a request and pumps until the reply has come (or 2 s).
  std::string ask(int fd, const std::string& request) {
    const std::string line = request + "\n";
    EXPECT_EQ(::send(fd, line.data(), line.size(), MSG_NOSIGNAL), ssize_t(line.size()));
    std::string got;
    pump(2000, [&] {
      char buf[256];
      const ssize_t r = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (r > 0) got.append(buf, size_t(r));
      return r == 0;
    });
    return got;
  }
  fs::path dir;
  std::string path;
  std::vector<int> clients;
  PortServer::Handler echo = [](const std::string& r) { return "ok " + r + "\n"; };
};

TEST_F(PortServerTest, SilentConnectionsAreCappedAndTimedOut) {
  PortServer server(echo, {4, 300, 1000});
  std::string err;
  ASSERT_TRUE(server.listen(path, &err)) << err;
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  std::vector<int> silent;
  for (int i = 0; i < 10; ++i) silent.push_back(connect_client());
  pump(100);
  EXPECT_LE(server.open_connections(), 4);
  // The oldest silent ones made room for the later ones.
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(closed(silent[size_t(i)])) << i;
  for (int i = 6; i < 10; ++i) EXPECT_FALSE(closed(silent[size_t(i)])) << i;
  // A client that speaks is served at once, silent ones or not.
  EXPECT_EQ(ask(connect_client(), "ping"), "ok ping\n");
  pump(600);
  for (int fd : silent) EXPECT_TRUE(closed(fd));
  EXPECT_EQ(server.open_connections(), 0);
  EXPECT_GE(server.dropped(), 10);
  // A request line longer than 256 bytes is refused without an answer.
  const int big = connect_client();
  const std::string junk(400, 'x');
  ASSERT_EQ(::send(big, junk.data(), junk.size(), MSG_NOSIGNAL), ssize_t(junk.size()));
  pump(200, [&] { return closed(big); });
  EXPECT_TRUE(closed(big));
  EXPECT_EQ(ask(connect_client(), "again"), "ok again\n");
}

// No descriptor left when a connection arrives: that connection is closed,
// the listener stays and serves the next one once descriptors are back.
TEST_F(PortServerTest, AcceptFailureKeepsTheListener) {
  PortServer server(echo);
  std::vector<std::string> notes;
  server.on_note = [&](const std::string& n) { notes.push_back(n); };
  std::string err;
  ASSERT_TRUE(server.listen(path, &err)) << err;
  const int early = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  rlimit old{};
  ::getrlimit(RLIMIT_NOFILE, &old);
  rlimit low = old;
  low.rlim_cur = rlim_t(early + 32);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> hog;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) hog.push_back(fd);
  ASSERT_EQ(errno, EMFILE);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  ASSERT_EQ(::connect(early, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  pump(300, [&] { return closed(early); });
  const bool dropped = closed(early);
  for (int fd : hog) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &old);
  ::close(early);
  EXPECT_TRUE(dropped) << "the waiting connection was taken off the queue and closed";
  EXPECT_TRUE(server.listening());
  ASSERT_FALSE(notes.empty());
  EXPECT_NE(notes.front().find("no file descriptor left"), std::string::npos) << notes.front();
  EXPECT_EQ(ask(connect_client(), "after"), "ok after\n");
}

}  // namespace
}  // namespace vorn
