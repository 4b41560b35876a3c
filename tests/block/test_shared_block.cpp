#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "block/shared_block.h"

using namespace vorn;

namespace {
std::string unique_name() { return "vorn_test_block_" + std::to_string(::getpid()); }

struct BlockFixture : ::testing::Test {
  std::string name = unique_name();
  void SetUp() override { SharedBlock::unlink(name); }
  void TearDown() override { SharedBlock::unlink(name); }
};
}  // namespace

TEST_F(BlockFixture, SlotWrittenInChildIsReadInParentAtExactOffset) {
  auto block = SharedBlock::open(name);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto child = SharedBlock::open(name, 0600, false);
    child->write_slot(64, "written by child");
    child->write_slot(7, "7!");
    _exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(block->read_slot(64), "written by child");
  EXPECT_EQ(std::memcmp(block->data() + 23424, "written by child", 17), 0);
  EXPECT_EQ(std::memcmp(block->data() + 8832, "7!\0", 3), 0);
  for (size_t i = 0; i < kBlockSize; ++i) {
    if (i >= 23424 || (i >= 8832 && i < 8835)) continue;
    ASSERT_EQ(block->data()[i], 0) << "byte " << i;
  }
}

TEST_F(BlockFixture, SlotWithoutNulReadsAs256Characters) {
  auto block = SharedBlock::open(name);
  std::memset(block->data() + slot_offset(5), 'x', 256);
  EXPECT_EQ(block->read_slot(5), std::string(256, 'x'));
  EXPECT_EQ(block->read_slot(6), "");
}

TEST_F(BlockFixture, TriggerOverwritesWholeSlotAndElapsedIsBounded) {
  auto block = SharedBlock::open(name);
  std::memset(block->data() + slot_offset(1), 'z', 256);
  block->set_trigger("0");
  EXPECT_EQ(block->data()[7296], '0');
  for (int i = 7297; i < 7552; ++i) ASSERT_EQ(block->data()[i], 0);
  block->write_elapsed(std::string(400, '9'));
  EXPECT_EQ(block->read_slot(2).size(), 254u);
}

TEST_F(BlockFixture, StationRecordIsLittleEndian) {
  auto block = SharedBlock::open(name);
  block->publish_station(1, 0x11223344u);
  EXPECT_EQ(block->data()[1088], 1);
  EXPECT_EQ(block->data()[1092], 0x44);
  EXPECT_EQ(block->data()[1095], 0x11);
  EXPECT_EQ(block->station_handle(1), 0x11223344u);
  block->write_private(1, "private");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block->data() + 1352)), "private");
}

TEST_F(BlockFixture, ExistingObjectOfOtherSizeIsRefusedNotResized) {
  int fd = ::shm_open(shm_object_name(name).c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 4096), 0);
  EXPECT_THROW(SharedBlock::open(name), BlockError);
  struct stat st;
  ::fstat(fd, &st);
  EXPECT_EQ(st.st_size, 4096);
  ::close(fd);
}

TEST_F(BlockFixture, NewObjectGetsRequestedModeAndOpeningMissingFails) {
  EXPECT_THROW(SharedBlock::open(name, 0600, false), BlockError);
  mode_t old = ::umask(0);
  auto block = SharedBlock::open(name, 0600);
  ::umask(old);
  int fd = ::shm_open(shm_object_name(name).c_str(), O_RDONLY, 0);
  struct stat st;
  ::fstat(fd, &st);
  ::close(fd);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The station's own block: an existing object is served only when it is
// this user's and grants nothing beyond the configured mode. The other user
// is real: the object is handed to `nobody` with fchown (the tests run as
// root; as another user they create it with the mode alone).
TEST_F(BlockFixture, StationRefusesAnotherUsersOrAWiderBlock) {
  const uid_t nobody = 65534;
  struct Case {
    const char* what;
    mode_t existing;
    bool foreign_owner, foreign_group;
    mode_t configured;
    bool served;
  } cases[] = {
      {"own, 0600", 0600, false, false, 0600, true},
      {"own, narrower than a group setting", 0600, false, false, 0660, true},
      {"own, group mode configured", 0660, false, false, 0660, true},
      {"own, world-writable", 0666, false, false, 0600, false},
      {"own, group-readable", 0640, false, false, 0600, false},
      {"own, executable bit", 0700, false, false, 0600, false},
      {"own, set-group-id", 02660, false, false, 0660, false},
      {"another user's, 0666", 0666, true, false, 0666, false},
      {"another user's, 0600", 0600, true, false, 0600, false},
      {"own, another group's 0660", 0660, false, true, 0660, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SharedBlock::unlink(name);
    const int fd = ::shm_open(shm_object_name(name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t(kBlockSize)), 0);
    if (c.foreign_owner || c.foreign_group) {
      if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the block to another user";
      ASSERT_EQ(::fchown(fd, c.foreign_owner ? nobody : ::geteuid(),
                         c.foreign_group ? nobody : ::getegid()),
                0);
    }
    ASSERT_EQ(::fchmod(fd, c.existing), 0);
    // What the other side left in the block stays readable to the station.
    auto* p = static_cast<char*>(
        ::mmap(nullptr, kBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    std::strcpy(p + slot_offset(9), "left");
    ::munmap(p, kBlockSize);
    if (c.served) {
      std::unique_ptr<SharedBlock> b;
      ASSERT_NO_THROW(b = SharedBlock::open(name, c.configured));
      EXPECT_EQ(b->read_slot(9), "left");
      struct stat st;
      ::fstat(fd, &st);
      EXPECT_EQ(st.st_mode & 07777, c.configured) << "the configured mode holds";
    } else {
      try {
        SharedBlock::open(name, c.configured);
        ADD_FAILURE() << "served";
      } catch (const BlockRefused& e) {
        EXPECT_NE(std::string(e.what()).find("refusing to serve it"), std::string::npos);
      }
      // A client (qrx, an executive of the group) is not the station: it may
      // open what it finds.
      EXPECT_NO_THROW(SharedBlock::open(name, 0600, false));
      struct stat st;
      ::fstat(fd, &st);
      EXPECT_EQ(st.st_mode & 07777, c.existing) << "left as it was";
    }
    ::close(fd);
  }
}
