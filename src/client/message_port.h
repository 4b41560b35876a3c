#pragma once
// Where the station's message port and instance lock live, derived from the
// block name so that stations on different blocks never meet. Header-only:
// qrx uses it too.
//
// Both live in a folder of the station's user that no other user can write
// (a runtime folder), so nobody else can take the lock first, bind the port
// first or swap either. The station takes the first of
//   1. $VORN_LUMSEE_RUNTIME_DIR (the systemd unit sets it to its
//      RuntimeDirectory, /run/vorn-lumsee/<block>);
//   2. $XDG_RUNTIME_DIR (the login session's /run/user/<uid>);
//   3. $TMPDIR (else /tmp) + /vorn-lumsee-<uid>, made with mode 0700 when
//      missing; when another user holds that name, an own folder
//      vorn-lumsee-<uid>.XXXXXX beside it (found again at the next start).
// A folder qualifies when it is a real folder (not a symbolic link) owned
// by this user, writable by nobody else, in a parent that others cannot
// rename it out of (not writable by them, or sticky like /tmp).
// A client looks in $VORN_LUMSEE_RUNTIME_DIR alone when it is set, else in
// $XDG_RUNTIME_DIR, /run/vorn-lumsee/<block> and the folders of 3., and
// takes the first that holds the block's lock file.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace vorn {

// The setting that names the runtime folder outright.
constexpr const char* kRuntimeDirVariable = "VORN_LUMSEE_RUNTIME_DIR";

// Block name with "/" replaced, safe as part of a file name.
inline std::string block_file_tag(std::string name) {
  while (!name.empty() && name.front() == '/') name.erase(name.begin());
  for (char& c : name)
    if (c == '/') c = '_';
  return name;
}

// Empty when `path` may hold this user's lock and port, else why not.
inline std::string runtime_dir_fault(const std::string& path) {
  if (path.empty() || path.front() != '/') return path + " is not an absolute path";
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return path + ": " + std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return path + " is not a folder";
  if (st.st_uid != ::geteuid())
    return path + " belongs to uid " + std::to_string(st.st_uid) + ", not to uid " +
           std::to_string(::geteuid());
  if (st.st_mode & 022) return path + " is writable by other users";
  std::string parent = path.substr(0, path.find_last_of('/'));
  if (parent.empty()) parent = "/";
  struct stat ps {};
  if (::stat(parent.c_str(), &ps) != 0) return parent + ": " + std::strerror(errno);
  if ((ps.st_mode & 022) && !(ps.st_mode & S_ISVTX) && ps.st_uid != ::geteuid())
    return path + " lies in " + parent + ", which other users may change";
  return {};
}

// $TMPDIR, else /tmp (without a trailing "/").
inline std::string temp_base() {
  const char* t = std::getenv("TMPDIR");
  std::string base = (t && *t == '/') ? t : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base;
}

// The private folders of this user under temp_base(): the plain name first,
// then the ones made beside a name another user held.
inline std::vector<std::string> temp_runtime_dirs() {
  const std::string base = temp_base();
  const std::string name = "vorn-lumsee-" + std::to_string(::geteuid());
  std::vector<std::string> out{base + "/" + name};
  if (DIR* d = ::opendir(base.c_str())) {
    std::vector<std::string> more;
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n.size() == name.size() + 7 && n.compare(0, name.size() + 1, name + ".") == 0 &&
          runtime_dir_fault(base + "/" + n).empty())
        more.push_back(base + "/" + n);
    }
    ::closedir(d);
    std::sort(more.begin(), more.end());
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

// The station's runtime folder (order above). With `create` the private
// folder under temp_base() is made when needed. Empty, with *error, when
// no folder qualifies (a setting that names an unfit folder is not
// replaced by another).
inline std::string runtime_dir(bool create = false, std::string* error = nullptr) {
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return std::string();
  };
  if (const char* v = std::getenv(kRuntimeDirVariable); v && *v) {
    const std::string fault = runtime_dir_fault(v);
    if (!fault.empty()) return fail(std::string(kRuntimeDirVariable) + ": " + fault);
    return v;
  }
  if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x && runtime_dir_fault(x).empty())
    return x;
  const std::vector<std::string> dirs = temp_runtime_dirs();
  const std::string& plain = dirs.front();
  if (create && ::mkdir(plain.c_str(), 0700) != 0 && errno != EEXIST)
    return fail("cannot make " + plain + ": " + std::strerror(errno));
  std::string fault = runtime_dir_fault(plain);
  if (fault.empty()) {
    // Made by this user earlier; the lock and the port need no readers.
    struct stat st {};
    if (create && ::lstat(plain.c_str(), &st) == 0 && (st.st_mode & 077))
      ::chmod(plain.c_str(), 0700);
    return plain;
  }
  // Another user holds the plain name: an own folder beside it.
  if (dirs.size() > 1) return dirs[1];
  if (!create) return fail(fault);
  std::string tmpl = plain + ".XXXXXX";
  if (!::mkdtemp(tmpl.data()))
    return fail(fault + "; cannot make a folder beside it: " + std::strerror(errno));
  return tmpl;
}

inline std::string lock_file_name(const std::string& block) {
  return "vorn_lumsee-" + block_file_tag(block) + ".lock";
}
inline std::string port_file_name(const std::string& block) {
  return "vorn_lumsee-" + block_file_tag(block) + ".msg";
}

// The runtime folder of the station serving `block`, as a client finds it
// (see above); when no candidate holds its lock file, the folder a station
// started now would take (empty when none qualifies).
inline std::string station_runtime_dir(const std::string& block) {
  if (const char* v = std::getenv(kRuntimeDirVariable); v && *v)
    return runtime_dir_fault(v).empty() ? std::string(v) : std::string();
  std::vector<std::string> candidates;
  if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x) candidates.push_back(x);
  candidates.push_back("/run/vorn-lumsee/" + block_file_tag(block));
  for (std::string& d : temp_runtime_dirs()) candidates.push_back(std::move(d));
  const std::string lock = lock_file_name(block);
  for (const std::string& d : candidates) {
    struct stat st {};
    if (::lstat((d + "/" + lock).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        runtime_dir_fault(d).empty())
      return d;
  }
  return runtime_dir(false);
}

// Lock file held (flock) by the one station on the block, as a client
// finds it.
inline std::string instance_lock_path(const std::string& block) {
  const std::string d = station_runtime_dir(block);
  return d.empty() ? std::string() : d + "/" + lock_file_name(block);
}

// Local socket of message 1280, as a client finds it.
inline std::string message_port_path(const std::string& block) {
  const std::string d = station_runtime_dir(block);
  return d.empty() ? std::string() : d + "/" + port_file_name(block);
}

// Whether a station serves `block`: one holds the block's instance lock.
// Read from /proc/locks, so asking never takes the lock itself (a station
// starting at that moment is not turned away). Unknown when /proc/locks
// cannot be read, or when no runtime folder of this user tells and the
// block belongs to another user (an executive of the station's group);
// `pid` is the holder's process id as /proc/locks shows it.
enum class Presence { Serving, Absent, Unknown };
struct StationPresence {
  Presence state = Presence::Unknown;
  long pid = 0;
};

inline StationPresence station_presence(const std::string& block) {
  struct stat sb {};
  const std::string lock = instance_lock_path(block);
  if (lock.empty() || ::stat(lock.c_str(), &sb) != 0) {
    struct stat bs {};
    const std::string shm = "/dev/shm/" + block_file_tag(block);
    if (::stat(shm.c_str(), &bs) == 0 && bs.st_uid != ::geteuid()) return {};
    return {Presence::Absent, 0};
  }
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
