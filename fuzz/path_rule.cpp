// Names as slots, section-list steps and INF values bring them, through the
// path rule. Each input line is one name; its first byte chooses the use
// (read, write, folder) and the scope (home folder, Test_Result), and whether
// a further folder is allowed. The home folder holds links inside and out, a
// link that leads nowhere, a FIFO, a scripts folder and Test_Result with a
// link back out. Properties of every name the rule accepts: the path is
// absolute and plain (no ".", "..", empty components), lies inside the home
// folder, Test_Result or the allowed folder as its scope says, came from a
// name without a ".." component; a path to write is no link, no script or
// module file and not in the scripts folder; a path to read opens without
// blocking. Refusals are PathRefused, naming the name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/paths.h"
#include "fuzz_target.h"

namespace {

using namespace vorn;
namespace fs = std::filesystem;

struct Layout {
  std::string home, results, outside, allowed, scripts;
  Layout() {
    const fs::path root = fuzz::scratch_dir("path_rule");
    const fs::path h = root / "home";
    std::error_code ec;
    fs::create_directories(h / "Test_Result" / "Lot", ec);
    fs::create_directories(h / "scripts", ec);
    fs::create_directories(h / "Pictures", ec);
    fs::create_directories(root / "outside", ec);
    fs::create_directories(root / "allowed" / "sub", ec);
    fuzz::write_file((h / "Demo.bmp").string(), "BM");
    fuzz::write_file((root / "outside" / "secret").string(), "secret");
    fs::create_symlink(h / "Demo.bmp", h / "link_in.bmp", ec);
    fs::create_symlink(root / "outside", h / "link_out", ec);
    fs::create_symlink(root / "allowed", h / "link_allowed", ec);
    fs::create_symlink(h, h / "Test_Result" / "to_home", ec);
    fs::create_symlink(h / "scripts", h / "Pictures" / "to_scripts", ec);
    fs::create_symlink(root / "missing", h / "dangling", ec);
    ::mkfifo((h / "fifo.bmp").c_str(), 0600);
    auto real = [](const fs::path& p) { return fs::canonical(p).string(); };
    home = real(h);
    results = real(h / "Test_Result");
    outside = real(root / "outside");
    allowed = real(root / "allowed");
    scripts = real(h / "scripts");
  }
};

bool plain_absolute(const std::string& p) {
  if (p.empty() || p.front() != '/') return false;
  if (p == "/") return true;
  if (p.back() == '/' || p.find("//") != std::string::npos) return false;
  return p.find("/./") == std::string::npos && p.find("/../") == std::string::npos &&
         !p.ends_with("/.") && !p.ends_with("/..");
}

bool has_parent_component(std::string name) {
  for (char& c : name)
    if (c == '\\') c = '/';
  size_t i = 0;
  while (i <= name.size()) {
    size_t j = name.find('/', i);
    if (j == std::string::npos) j = name.size();
    if (name.compare(i, j - i, "..") == 0 && j - i == 2) return true;
    i = j + 1;
  }
  return false;
}

void check_one(const Layout& l, const PathRule& rule, bool allowing, std::string_view line) {
  const uint8_t sel = line.empty() ? 0 : uint8_t(line.front());
  const std::string name(line.empty() ? line : line.substr(1));
  const PathUse use = sel % 3 == 0 ? PathUse::Read : sel % 3 == 1 ? PathUse::Write : PathUse::Folder;
  const PathScope scope = (sel / 3) % 2 ? PathScope::Results : PathScope::Home;
  std::string p;
  try {
    p = rule.check(name, use, scope);
  } catch (const PathRefused& e) {
    const std::string why = e.what();
    std::string shown;
    for (const char c : name) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    VORN_FUZZ_CHECK("path_rule", why.rfind("\"" + shown + "\"", 0) == 0, "refusal does not name the name: " + why);
    return;
  }
  const std::string what = "\"" + name + "\" -> " + p;
  VORN_FUZZ_CHECK("path_rule", rule.check(name, use, scope) == p, what + ": not the same twice");
  VORN_FUZZ_CHECK("path_rule", plain_absolute(p), what + ": not a plain absolute path");
  VORN_FUZZ_CHECK("path_rule", !has_parent_component(name), what + ": a \"..\" name accepted");
  bool inside = path_within(p, l.results);
  if (scope == PathScope::Home)
    inside = inside || path_within(p, l.home) || (allowing && path_within(p, l.allowed));
  VORN_FUZZ_CHECK("path_rule", inside, what + ": outside its folders");
  VORN_FUZZ_CHECK("path_rule", !path_within(p, l.outside), what + ": in the folder beside the home folder");
  if (use != PathUse::Read) {
    VORN_FUZZ_CHECK("path_rule", !path_within(p, l.scripts), what + ": written into the scripts folder");
    struct stat st;
    if (use == PathUse::Write) {
      VORN_FUZZ_CHECK("path_rule", !is_code_file_name(p), what + ": a script or module file to write");
      VORN_FUZZ_CHECK("path_rule", !(::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode)),
                      what + ": a link to write through");
    }
    return;
  }
  // Opening what was accepted never blocks (the FIFO is refused on the
  // descriptor) and yields a regular file or nothing.
  std::string why;
  UniqueFd fd(open_regular_for_reading(p, &why));
  if (fd) {
    struct stat st;
    VORN_FUZZ_CHECK("path_rule", ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode), what + ": not a regular file");
  }
}

}  // namespace

VORN_FUZZ_TARGET(path_rule) {
  static const Layout layout;
  static const PathRule plain(layout.home);
  static const PathRule allowing = [] {
    PathRule r(layout.home);
    r.allow_root(layout.allowed);
    return r;
  }();
  int n = 0;
  for (std::string_view line : fuzz::lines(fuzz::as_text(data, size))) {
    if (++n > 64) break;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const bool allow = !line.empty() && (uint8_t(line.front()) / 6) % 2;
    check_one(layout, allow ? allowing : plain, allow, line);
  }
  return 0;
}
