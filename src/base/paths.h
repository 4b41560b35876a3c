#pragma once
// Paths as they arrive in slots and INF files (".\test_result\tmp\x.jpg"),
// the one rule that every name from outside passes before the station reads
// or writes it, and the opening of files that never blocks on what is not a
// regular file.
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"

namespace vorn {

// Turns a Windows-style or POSIX path into a local one: "\" and "/" both
// separate; relative paths stay relative to the current directory (the
// station's home folder). Each component that does not exist with its exact
// spelling is replaced by the single entry of its folder that matches it
// ignoring letter case; components that match nothing keep their spelling
// (so new files and folders are created as named). A drive prefix such as
// "C:" is kept as an ordinary component name.
std::string resolve_path(std::string_view path);

// The path with the extension of its last component (from its last ".")
// replaced by `ext`, or `ext` appended when it has none:
// ("a/b.inf", "_ori.jpg") -> "a/b_ori.jpg", ("a/b", ".jpg") -> "a/b.jpg".
std::string change_file_ext(std::string_view path, std::string_view ext);

// Lower-case extension of a file name without the dot ("JPG" -> "jpg").
std::string lower_extension(std::string_view path);

// ---- The path rule -------------------------------------------------------------
//
// Every file or folder name that comes from outside - a slot, a section-list
// step, an INF value, the network - goes through PathRule::check before it is
// used:
//   - "\" and "/" separate; letter case of existing components is matched as
//     resolve_path does; "." components are dropped;
//   - ".." anywhere, a hidden component (".name"), a NUL and an empty name are
//     refused; so is an absolute name, unless it lies inside the home folder
//     or inside a further root that the installation allows (allow_root);
//   - the name is resolved through the symbolic links that exist, and the
//     real path must lie inside the home folder (or Test_Result, or an
//     allowed root); for PathScope::Results it must lie inside Test_Result,
//     so a link inside Test_Result that points elsewhere is not followed;
//   - a name to be written never ends in a symbolic link, never gets an
//     extension the interpreter loads code from (.py .pyc .pyo .pyw .pyz .pyd
//     .so .pth), and never lies in the scripts folder (<home>/scripts, any
//     letter case) or in a folder of the interpreter's module path
//     (forbid_writes_under).
// A refusal throws PathRefused, whose text names the file as given (never
// any of its content).

// A name refused by the path rule; the command ends with status 1.
struct PathRefused : CommandError {
  using CommandError::CommandError;
};

enum class PathUse {
  Read,    // a file to be read (pictures, INF files, property files)
  Write,   // a file to be created or replaced
  Folder,  // a folder to be created (with its missing parents)
};

enum class PathScope {
  Home,     // names count from the home folder
  Results,  // names count from home/Test_Result and must stay inside it
};

class PathRule {
 public:
  // `home`: the station's home folder (absolute).
  explicit PathRule(std::string home);

  // A further folder (absolute) where names may lead, for reading and
  // writing, as an installation setting allows.
  void allow_root(const std::string& folder);
  const std::vector<std::string>& allowed_roots() const { return roots_; }
  // A folder no name may write into (a folder of the interpreter's module
  // path). The scripts folder is always one.
  void forbid_writes_under(const std::string& folder);

  const std::string& home() const { return home_; }
  // <home>/scripts (in the spelling it has on disk): where the script files
  // of the station's commands are read from.
  std::string scripts_folder() const;

  // The absolute path to use for `name` (the real path: existing symbolic
  // links resolved), or PathRefused.
  std::string check(std::string_view name, PathUse use, PathScope scope = PathScope::Home) const;

 private:
  std::string home_;
  std::vector<std::string> roots_;      // real paths
  std::vector<std::string> no_writes_;  // real paths
};

// The real path of `path` (absolute, no "." or ".." components): the longest
// existing prefix through realpath(), the rest appended as it stands. Throws
// PathRefused when a component exists but cannot be resolved (a symbolic
// link that leads nowhere, a file used as a folder).
std::string real_path_of(const std::string& path);

// True when `path` is `root` or lies below it (both real paths).
bool path_within(std::string_view path, std::string_view root);

// True for the extensions of files the interpreter loads code from.
bool is_code_file_name(std::string_view name);

// ---- Opening files -----------------------------------------------------------------
//
// Opens without blocking on anything but a regular file: O_NONBLOCK at open,
// then fstat on the descriptor; a FIFO, a device, a socket or a folder is
// closed again before a byte moves. In a folder that others than this user
// may write into, a final symbolic link is not followed (O_NOFOLLOW). The
// descriptor returned is in blocking mode and closes on exec. On failure: -1
// and *why (when given) says what the file is or errno's text.

int open_regular_for_reading(const std::string& path, std::string* why = nullptr);
// Creates the file or truncates the regular file that is there (mode 0666
// less the umask for a new one).
int open_regular_for_writing(const std::string& path, std::string* why = nullptr);

// The whole regular file (at most max_bytes) into *out. False with *why on
// failure (missing, not a regular file, larger than max_bytes, read error).
bool read_regular_file(const std::string& path, std::string* out, size_t max_bytes,
                       std::string* why = nullptr);

// A descriptor closed when the object goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    const int f = fd_;
    fd_ = -1;
    return f;
  }

 private:
  int fd_ = -1;
};

}  // namespace vorn
