#include "block/shared_block.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vorn {

std::string shm_object_name(const std::string& name) {
  return (!name.empty() && name[0] == '/') ? name : "/" + name;
}

namespace {

std::string octal(mode_t m) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04o", unsigned(m & 07777));
  return buf;
}

// Why an existing object is not this station's to serve; empty when it is.
std::string foreign_block_reason(const struct stat& st, mode_t mode) {
  if (st.st_uid != ::geteuid())
    return "belongs to uid " + std::to_string(st.st_uid) + ", not to this station's user (uid " +
           std::to_string(::geteuid()) + ")";
  if (!S_ISREG(st.st_mode)) return "is not a shared-memory object";
  const mode_t extra = st.st_mode & 07777 & ~mode;
  if (extra)
    return "has mode " + octal(st.st_mode) + ", which grants more than the configured mode " +
           octal(mode) + " (--block-mode)";
  if ((st.st_mode & 0070) && st.st_gid != ::getegid())
    return "gives group " + std::to_string(st.st_gid) + " access, not this station's group " +
           std::to_string(::getegid());
  return {};
}

}  // namespace

std::unique_ptr<SharedBlock> SharedBlock::in_memory() {
  std::unique_ptr<SharedBlock> b(new SharedBlock());
  b->own_.reset(new uint8_t[kBlockSize]());
  b->data_ = b->own_.get();
  b->name_ = "(private)";
  return b;
}

std::unique_ptr<SharedBlock> SharedBlock::open(const std::string& name, mode_t mode, bool create) {
  const std::string obj = shm_object_name(name);
  bool created = false;
  int fd = -1;
  if (create) {
    fd = ::shm_open(obj.c_str(), O_RDWR | O_CREAT | O_EXCL, mode);
    if (fd >= 0) created = true;
    else if (errno != EEXIST)
      throw BlockError("Could not create file map (" + obj + ": " + std::strerror(errno) + ")");
  }
  if (fd < 0) {
    fd = ::shm_open(obj.c_str(), O_RDWR, 0);
    if (fd < 0) throw BlockError("Could not create file map (" + obj + ": " + std::strerror(errno) + ")");
  }
  if (created) {
    if (::fchmod(fd, mode) != 0 || ::ftruncate(fd, off_t(kBlockSize)) != 0) {
      int e = errno;
      ::close(fd);
      ::shm_unlink(obj.c_str());
      throw BlockError("Could not create file map (" + obj + ": " + std::strerror(e) + ")");
    }
  } else {
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      int e = errno;
      ::close(fd);
      throw BlockError("Could not create file map (" + obj + ": " + std::strerror(e) + ")");
    }
    if (create) {
      const std::string why = foreign_block_reason(st, mode);
      if (!why.empty()) {
        ::close(fd);
        throw BlockRefused("Shared block " + obj + " " + why +
                           ": refusing to serve it. Remove it (rm /dev/shm" + obj +
                           ") or start the station with another --block-name.");
      }
      // Narrower than configured (an earlier run with another --block-mode):
      // the configured mode holds from now on.
      if ((st.st_mode & 07777) != mode) ::fchmod(fd, mode);
    }
    if (size_t(st.st_size) != kBlockSize) {
      ::close(fd);
      throw BlockError("Shared block " + obj + " has " + std::to_string(st.st_size) +
                       " bytes, expected " + std::to_string(kBlockSize) + "; refusing to use it");
    }
  }
  void* p = ::mmap(nullptr, kBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  int e = errno;
  ::close(fd);
  if (p == MAP_FAILED) throw BlockError(std::string("MapFilePointer is nil (") + std::strerror(e) + ")");
  std::unique_ptr<SharedBlock> b(new SharedBlock());
  b->data_ = static_cast<uint8_t*>(p);
  b->name_ = name;
  b->shared_ = true;
  return b;
}

bool SharedBlock::unlink(const std::string& name) {
  return ::shm_unlink(shm_object_name(name).c_str()) == 0;
}

SharedBlock::~SharedBlock() {
  if (shared_ && data_) ::munmap(data_, kBlockSize);
}

static std::string read_text(const uint8_t* p, size_t max) {
  const void* z = std::memchr(p, 0, max);
  size_t n = z ? size_t(static_cast<const uint8_t*>(z) - p) : max;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// Copies at most max_len bytes of text to p and ends them with a NUL.
static void write_text(uint8_t* p, std::string_view text, size_t max_len) {
  const size_t len = std::min(text.size(), max_len);
  std::memcpy(p, text.data(), len);
  p[len] = 0;
}

static void check_slot(int n) {
  if (n < 1 || n > kSlotCount) throw std::out_of_range("slot " + std::to_string(n) + " outside 1..64");
}

static void check_station(int s) {
  if (s < 1 || s > kStationCount)
    throw std::out_of_range("station " + std::to_string(s) + " outside 1..8");
}

std::string SharedBlock::read_slot(int n) const {
  check_slot(n);
  return read_text(data_ + slot_offset(n), kSlotSize);
}

void SharedBlock::write_slot(int n, std::string_view text) {
  check_slot(n);
  write_text(data_ + slot_offset(n), text, kSlotSize - 1);
}

void SharedBlock::set_trigger(std::string_view value) {
  uint8_t* p = data_ + slot_offset(1);
  std::memset(p, 0, kSlotSize);
  std::memcpy(p, value.data(), std::min(value.size(), kSlotSize - 1));
}

void SharedBlock::write_elapsed(std::string_view text) {
  write_text(data_ + slot_offset(2), text, 254);
}

std::string SharedBlock::read_private(int s) const {
  check_station(s);
  return read_text(data_ + private_offset(s), kPrivateSize);
}

void SharedBlock::write_private(int s, std::string_view text) {
  check_station(s);
  write_text(data_ + private_offset(s), text, kPrivateSize - 1);
}

void SharedBlock::publish_station(int s, uint32_t handle) {
  check_station(s);
  data_[station_number_offset(s)] = uint8_t(s);
  uint8_t* h = data_ + station_handle_offset(s);
  for (int i = 0; i < 4; ++i) h[i] = uint8_t(handle >> (8 * i));
}

uint8_t SharedBlock::station_number(int s) const {
  check_station(s);
  return data_[station_number_offset(s)];
}

uint32_t SharedBlock::station_handle(int s) const {
  check_station(s);
  const uint8_t* h = data_ + station_handle_offset(s);
  return uint32_t(h[0]) | uint32_t(h[1]) << 8 | uint32_t(h[2]) << 16 | uint32_t(h[3]) << 24;
}

}  // namespace vorn
