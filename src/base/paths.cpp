#include "base/paths.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace vorn {

static bool exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

std::string resolve_path(std::string_view path) {
  std::string p(path);
  for (char& c : p)
    if (c == '\\') c = '/';
  bool absolute = !p.empty() && p[0] == '/';
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    if (j > i) parts.emplace_back(p.substr(i, j - i));
    i = j + 1;
  }
  std::string out = absolute ? "/" : "";
  bool first = true;
  for (const std::string& part : parts) {
    std::string dir = out.empty() ? "." : out;
    std::string cand = out + (first || out == "/" ? "" : "/") + part;
    if (part != "." && part != ".." && !exists(cand)) {
      // Look for the one entry that matches ignoring case.
      if (DIR* d = ::opendir(dir.c_str())) {
        std::string match;
        int n = 0;
        while (dirent* e = ::readdir(d)) {
          if (::strcasecmp(e->d_name, part.c_str()) == 0) {
            match = e->d_name;
            ++n;
          }
        }
        ::closedir(d);
        if (n == 1) cand = out + (first || out == "/" ? "" : "/") + match;
      }
    }
    out = cand;
    first = false;
  }
  if (out.empty()) out = absolute ? "/" : ".";
  return out;
}

namespace {
// Position of the extension's dot in the last component, or npos.
size_t extension_dot(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  size_t dot = path.find_last_of('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return std::string_view::npos;
  return dot;
}
}  // namespace

std::string change_file_ext(std::string_view path, std::string_view ext) {
  std::string out(path.substr(0, std::min(extension_dot(path), path.size())));
  out.append(ext);
  return out;
}

std::string lower_extension(std::string_view path) {
  const size_t dot = extension_dot(path);
  if (dot == std::string_view::npos) return {};
  std::string e(path.substr(dot + 1));
  for (char& c : e)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return e;
}

// ---- The path rule -------------------------------------------------------------------

namespace {

std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    if (j > i) out.emplace_back(path.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

std::string join_absolute(const std::vector<std::string>& parts, size_t n) {
  if (n == 0) return "/";
  std::string out;
  for (size_t k = 0; k < n; ++k) {
    out += '/';
    out += parts[k];
  }
  return out;
}

bool iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// realpath() of the longest existing prefix, the rest appended. Empty when
// a component exists but cannot be resolved; *why then says which.
std::string real_path_or_empty(const std::string& path, std::string* why) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf)) return buf;
  const std::vector<std::string> parts = components(path);
  for (size_t k = parts.size(); k-- > 0;) {
    const std::string prefix = join_absolute(parts, k);
    if (!::realpath(prefix.c_str(), buf)) continue;
    // parts[k] is what realpath could not pass. Missing is fine (it and
    // everything after it will be created), and so is a file in a folder's
    // place (creating or opening below it fails); a symbolic link that leads
    // nowhere is not: creating through it would write where it points.
    const std::string blocked = join_absolute(parts, k + 1);
    struct stat st;
    if (::lstat(blocked.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode)) {
        if (why) *why = "passes a symbolic link that leads nowhere";
        return {};
      }
    } else if (errno != ENOENT && errno != ENOTDIR) {
      if (why) *why = std::string("cannot be resolved (") + std::strerror(errno) + ")";
      return {};
    }
    std::string out = buf;
    for (size_t r = k; r < parts.size(); ++r) {
      if (out != "/") out += '/';
      out += parts[r];
    }
    return out;
  }
  if (why) *why = "cannot be resolved";
  return {};
}

// The text names the name as given; a NUL shows as "\0" (the text is a C
// string).
[[noreturn]] void refuse(std::string_view name, const std::string& why) {
  std::string shown;
  for (const char c : name) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
  throw PathRefused("\"" + shown + "\" " + why);
}

}  // namespace

std::string real_path_of(const std::string& path) {
  std::string why;
  std::string real = real_path_or_empty(path, &why);
  if (real.empty()) throw PathRefused(path + " " + why);
  return real;
}

bool path_within(std::string_view path, std::string_view root) {
  if (root.empty()) return false;
  if (root == "/") return !path.empty() && path.front() == '/';
  return path.size() >= root.size() && path.compare(0, root.size(), root) == 0 &&
         (path.size() == root.size() || path[root.size()] == '/');
}

bool is_code_file_name(std::string_view name) {
  static const char* const kCode[] = {"py", "pyc", "pyo", "pyw", "pyz", "pyd", "so", "pth"};
  const std::string e = lower_extension(name);
  return std::any_of(std::begin(kCode), std::end(kCode), [&](const char* k) { return e == k; });
}

PathRule::PathRule(std::string home) : home_(std::move(home)) {
  while (home_.size() > 1 && home_.back() == '/') home_.pop_back();
}

void PathRule::allow_root(const std::string& folder) {
  std::string why;
  std::string real = real_path_or_empty(folder, &why);
  if (real.empty()) throw PathRefused("allowed folder " + folder + " " + why);
  roots_.push_back(std::move(real));
}

void PathRule::forbid_writes_under(const std::string& folder) {
  std::string real = real_path_or_empty(folder, nullptr);
  if (!real.empty() && real != "/") no_writes_.push_back(std::move(real));
}

std::string PathRule::scripts_folder() const { return resolve_path(home_ + "/scripts"); }

std::string PathRule::check(std::string_view name, PathUse use, PathScope scope) const {
  if (name.find('\0') != std::string_view::npos) refuse(name, "holds a NUL byte");
  std::string text(name);
  for (char& c : text)
    if (c == '\\') c = '/';
  // An empty test folder name is Test_Result itself.
  const bool results_folder = scope == PathScope::Results && use == PathUse::Folder;
  if (text.find_first_not_of(" \t") == std::string::npos && !(results_folder && text.empty()))
    refuse(name, "names no file");
  const bool absolute = !text.empty() && text.front() == '/';
  if (absolute && scope == PathScope::Results)
    refuse(name, "is an absolute path: a test folder and its files lie inside Test_Result");
  std::vector<std::string> parts;
  for (std::string& part : components(text)) {
    if (part == ".") continue;
    if (part == "..")
      refuse(name, std::string("leads out of ") + (scope == PathScope::Results ? "Test_Result" : "the home folder") +
                       ": \"..\" is refused in a file name");
    // Hidden names are never results; in the home folder they would reach
    // the places a login reads (.profile, .config, .ssh) when the home
    // folder is a user's home.
    if (part.front() == '.' && scope == PathScope::Home)
      refuse(name, "is a hidden name (a component starts with \".\"): refused");
    parts.push_back(std::move(part));
  }
  const std::string results = resolve_path(home_ + "/Test_Result");
  if (parts.empty() && !results_folder) refuse(name, "names no file");
  std::string lexical = absolute ? std::string() : (scope == PathScope::Results ? results : home_);
  for (const std::string& part : parts) {
    lexical += '/';
    lexical += part;
  }
  const std::string resolved = resolve_path(lexical.empty() ? "/" : lexical);

  std::string why;
  const std::string real = real_path_or_empty(resolved, &why);
  if (real.empty()) refuse(name, why);
  const std::string home_real = real_path_or_empty(home_, nullptr);
  const std::string results_real = real_path_or_empty(results, nullptr);
  bool inside = path_within(real, results_real);
  if (scope == PathScope::Home && !inside)
    inside = path_within(real, home_real) ||
             std::any_of(roots_.begin(), roots_.end(), [&](const std::string& r) { return path_within(real, r); });
  if (!inside) {
    if (scope == PathScope::Results) refuse(name, "leads out of Test_Result (through a symbolic link)");
    if (absolute)
      refuse(name, roots_.empty() ? "lies outside the home folder: absolute paths are refused"
                                  : "lies outside the home folder and the allowed folders");
    refuse(name, "leads out of the home folder (through a symbolic link)");
  }
  if (use == PathUse::Read) return real;

  struct stat st;
  if (use == PathUse::Write && ::lstat(resolved.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    refuse(name, "is a symbolic link: a file to be written must not be one");
  const size_t slash = real.find_last_of('/');
  const std::string_view file = std::string_view(real).substr(slash + 1);
  if (use == PathUse::Write && is_code_file_name(file))
    refuse(name, "would be a script or module file (." + lower_extension(file) +
                     "): the station never writes one");
  // The scripts folder, in any letter case (a folder "SCRIPTS" made now
  // would become the scripts folder of a later start).
  const std::string scripts_real = real_path_or_empty(scripts_folder(), nullptr);
  bool in_scripts = path_within(real, scripts_real);
  if (!in_scripts && path_within(real, home_real) && real.size() > home_real.size()) {
    const std::vector<std::string> rel = components(std::string_view(real).substr(home_real.size()));
    in_scripts = !rel.empty() && iequal(rel.front(), "scripts");
  }
  if (in_scripts) refuse(name, "lies in the scripts folder, which the station never writes");
  for (const std::string& f : no_writes_)
    if (path_within(real, f) || path_within(f, real))
      refuse(name, "lies on the interpreter's module path, which the station never writes");
  return real;
}

// ---- Opening files -------------------------------------------------------------------

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.release();
  }
  return *this;
}

namespace {

// Another user, the group or everybody may change the folder's entries.
bool others_may_write(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0) return true;
  return st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

std::string kind_text(mode_t m) {
  if (S_ISDIR(m)) return "is a folder, not a file";
  if (S_ISFIFO(m)) return "is a FIFO, not a regular file";
  if (S_ISCHR(m) || S_ISBLK(m)) return "is a device, not a regular file";
  if (S_ISSOCK(m)) return "is a socket, not a regular file";
  return "is not a regular file";
}

int open_regular(const std::string& path, int flags, std::string* why) {
  const bool nofollow = others_may_write(path);
  flags |= O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (nofollow ? O_NOFOLLOW : 0);
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int err = errno;
    if (why) {
      if (err == ENOENT)
        *why = "does not exist";
      else if (err == ELOOP && nofollow)
        *why = "is a symbolic link in a folder others may write into: not followed";
      else if (err == ENXIO)
        *why = "is a FIFO or a socket, not a regular file";
      else if (err == EISDIR)
        *why = "is a folder, not a file";
      else
        *why = std::strerror(err);
    }
    errno = err;
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = errno;
    if (why) *why = ::fstat(fd, &st) == 0 ? kind_text(st.st_mode) : std::strerror(err);
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

}  // namespace

int open_regular_for_reading(const std::string& path, std::string* why) {
  return open_regular(path, O_RDONLY, why);
}

int open_regular_for_writing(const std::string& path, std::string* why) {
  // Truncated only once it is known to be a regular file.
  const int fd = open_regular(path, O_WRONLY | O_CREAT, why);
  if (fd >= 0 && ::ftruncate(fd, 0) != 0) {
    const int err = errno;
    if (why) *why = std::strerror(err);
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

bool read_regular_file(const std::string& path, std::string* out, size_t max_bytes, std::string* why) {
  UniqueFd fd(open_regular_for_reading(path, why));
  if (!fd) return false;
  struct stat st;
  if (::fstat(fd.get(), &st) == 0 && uint64_t(st.st_size) > max_bytes) {
    if (why) *why = "is larger than " + std::to_string(max_bytes) + " bytes";
    return false;
  }
  out->clear();
  char buf[65536];
  for (;;) {
    const ssize_t r = ::read(fd.get(), buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      if (why) *why = std::strerror(errno);
      return false;
    }
    if (r == 0) break;
    if (out->size() + size_t(r) > max_bytes) {
      if (why) *why = "is larger than " + std::to_string(max_bytes) + " bytes";
      return false;
    }
    out->append(buf, size_t(r));
  }
  return true;
}

}  // namespace vorn
