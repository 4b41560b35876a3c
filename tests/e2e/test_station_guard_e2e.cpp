// What another local user or a careless executive can do to a running
// station through the block, the instance lock and the message port: the
// real station, the real block and port, and a real second user (`nobody`,
// reached from the root that runs the tests by dropping privileges in a
// child process).
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstring>
#include <functional>

#include "station/executive.h"
#include "station_process.h"

namespace vorn::e2e {
namespace {

constexpr uid_t kNobody = 65534;

// Runs `f` in a child process as the user `nobody`; its exit status (0 when
// f returned true).
int as_nobody(const std::function<bool()>& f) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0)
      _exit(3);
    _exit(f() ? 0 : 1);
  }
  int ws = 0;
  ::waitpid(pid, &ws, 0);
  return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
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

}  // namespace
}  // namespace vorn::e2e
