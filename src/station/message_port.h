#pragma once
// Where the station's message port and instance lock live, derived from the
// block name so that stations on different blocks never meet. Header-only:
// qrx uses it too.
#include <unistd.h>

#include <cstdlib>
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

}  // namespace vorn
