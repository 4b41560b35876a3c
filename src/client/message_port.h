#pragma once
// Where the station's message port and instance lock live, derived from the
// block name so that stations on different blocks never meet. Header-only:
// qrx uses it too.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace vorn {

inline std::string runtime_dir() {
  const char* x = std::getenv("XDG_RUNTIME_DIR");
  if (x && *x) return x;
  return "/tmp";
}

// Block name with "/" replaced, safe as part of a file name.
inline std::string block_file_tag(std::string name) {
  while (!name.empty() && name.front() == '/') name.erase(name.begin());
  for (char& c : name)
    if (c == '/') c = '_';
  return name;
}

// Lock file held (flock) by the one station on the block.
inline std::string instance_lock_path(const std::string& block) {
  return runtime_dir() + "/vorn_lumsee-" + block_file_tag(block) + ".lock";
}

// Local socket of message 1280 (QLocalServer full path).
inline std::string message_port_path(const std::string& block) {
  return runtime_dir() + "/vorn_lumsee-" + block_file_tag(block) + ".msg";
}

// Whether a station serves `block`: one holds the block's instance lock.
// Read from /proc/locks, so asking never takes the lock itself (a station
// starting at that moment is not turned away). Unknown when /proc/locks
// cannot be read; `pid` is the holder's process id as /proc/locks shows it.
enum class Presence { Serving, Absent, Unknown };
struct StationPresence {
  Presence state = Presence::Unknown;
  long pid = 0;
};

inline StationPresence station_presence(const std::string& block) {
  struct stat sb {};
  if (::stat(instance_lock_path(block).c_str(), &sb) != 0) return {Presence::Absent, 0};
  std::ifstream locks("/proc/locks");
  if (!locks) return {};
  char want[64];
  std::snprintf(want, sizeof want, "%02x:%02x:%lu", major(sb.st_dev), minor(sb.st_dev),
                (unsigned long)sb.st_ino);
  // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:10953643 0 EOF"; waiting requests
  // carry "->" after the number and hold nothing.
  std::string line;
  while (std::getline(locks, line)) {
    char id[16], kind[16], how[16], mode[16], dev[64];
    long pid = 0;
    if (std::sscanf(line.c_str(), "%15s %15s %15s %15s %ld %63s", id, kind, how, mode, &pid,
                    dev) != 6)
      continue;
    if (std::string(kind) == "FLOCK" && want == std::string(dev)) return {Presence::Serving, pid};
  }
  return {Presence::Absent, 0};
}

}  // namespace vorn
