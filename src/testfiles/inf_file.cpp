#include "testfiles/inf_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "base/errors.h"
#include "base/number_text.h"
#include "base/paths.h"
#include "testfiles/inf_lines.h"

namespace vorn {

namespace {

// The meaning of one line of `text`.
InfLine parse_line(std::string_view text, const InfLineSpan& l) {
  return parse_inf_line(text.substr(l.begin, l.end - l.begin));
}

// INF files are text of a few kilobytes; anything beyond this is no INF file.
constexpr size_t kMaxInfFile = size_t(256) << 20;

// Whole file as bytes; false when it cannot be opened or read. Only a
// regular file is read: a FIFO or a device never blocks the station (*why
// says what it is).
bool read_file(const std::string& path, std::string& out, std::string* why = nullptr) {
  return read_regular_file(path, &out, kMaxInfFile, why);
}

// Index range of the lines of the first section named `section`: the header
// line and the index one past its last line. nullopt-like: header == npos.
struct SectionRange {
  size_t header = std::string::npos;
  size_t end = 0;
};

SectionRange find_section(std::string_view text, const std::vector<InfLineSpan>& lines,
                          std::string_view section) {
  SectionRange r;
  for (size_t i = 0; i < lines.size(); ++i) {
    InfLine p = parse_line(text, lines[i]);
    if (p.kind != InfLine::Section) continue;
    if (r.header != std::string::npos) {
      r.end = i;
      return r;
    }
    if (inf_names_equal(p.name, section)) r.header = i;
  }
  if (r.header != std::string::npos) r.end = lines.size();
  return r;
}

[[noreturn]] void fail(const std::string& what, const std::string& path, int err = 0) {
  std::string msg = what + ": " + path;
  if (err) msg += std::string(" (") + std::strerror(err) + ")";
  throw CommandError(msg);
}

bool has_break_or_nul(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// A file's lines grouped by section, for edits that keep every other byte:
// block 0 holds the lines before the first section, every further block a
// section header and its lines. An edit parses the file once, whatever the
// number of entries it sets.
class InfDocument {
 public:
  explicit InfDocument(const std::string& text) {
    blocks_.emplace_back();
    for (const InfLineSpan& l : split_inf_lines(text)) {
      std::string body = text.substr(l.begin, l.end - l.begin);
      std::string end = text.substr(l.end, l.next - l.end);
      if (eol_.empty() && !end.empty()) eol_ = end;
      const InfLine p = parse_inf_line(body);
      if (p.kind == InfLine::Section) {
        blocks_.emplace_back();
        by_name_[upper(p.name)].push_back(blocks_.size() - 1);
      }
      blocks_.back().lines.push_back({std::move(body), std::move(end)});
    }
    // New lines take the file's first line end (CRLF for a new file).
    if (eol_.empty()) eol_ = "\r\n";
  }

  // The first entry of the key in the first section of the name is replaced
  // in place (the key spelled as in the file, its line end kept); else the
  // entry goes after the section's last non-blank line; else the section
  // and the entry go to the end of the file.
  void set(std::string_view section, std::string_view key, std::string_view value) {
    const std::string entry = std::string(key) + "=" + std::string(value);
    Block* b = first(section);
    if (!b) {
      if (TextLine* last = last_line(); last && last->eol.empty()) last->eol = eol_;
      Block added;
      added.lines = {{"[" + std::string(section) + "]", eol_}, {entry, eol_}};
      blocks_.push_back(std::move(added));
      by_name_[upper(section)].push_back(blocks_.size() - 1);
      return;
    }
    index(*b);
    if (auto it = b->keys.find(upper(key)); it != b->keys.end()) {
      TextLine& l = b->lines[it->second];
      l.body = std::string(parse_inf_line(l.body).name) + "=" + std::string(value);
      return;
    }
    TextLine& after = b->lines[b->last_filled];
    if (after.eol.empty()) after.eol = eol_;  // the file's last line
    b->lines.insert(b->lines.begin() + ptrdiff_t(b->last_filled + 1), {entry, eol_});
    b->keys.emplace(upper(key), ++b->last_filled);
  }

  // The first section of the name goes with every line up to the next one.
  void erase(std::string_view section) {
    if (Block* b = first(section)) b->erased = true;
  }

  std::string text() const {
    std::string out;
    for (const Block& b : blocks_)
      if (!b.erased)
        for (const TextLine& l : b.lines) out += l.body + l.eol;
    return out;
  }

 private:
  struct TextLine {
    std::string body, eol;
  };
  struct Block {
    std::vector<TextLine> lines;
    bool erased = false;
    bool indexed = false;
    // Upper-case key -> line of its first entry; the last non-blank line
    // (the header when there is none).
    std::unordered_map<std::string, size_t> keys;
    size_t last_filled = 0;
  };

  Block* first(std::string_view section) {
    const auto it = by_name_.find(upper(section));
    if (it == by_name_.end()) return nullptr;
    for (const size_t i : it->second)
      if (!blocks_[i].erased) return &blocks_[i];
    return nullptr;
  }

  TextLine* last_line() {
    for (auto b = blocks_.rbegin(); b != blocks_.rend(); ++b)
      if (!b->erased && !b->lines.empty()) return &b->lines.back();
    return nullptr;
  }

  static void index(Block& b) {
    if (b.indexed) return;
    b.indexed = true;
    for (size_t i = 1; i < b.lines.size(); ++i) {
      const InfLine p = parse_inf_line(b.lines[i].body);
      if (p.kind == InfLine::Entry) b.keys.emplace(upper(p.name), i);
      if (!trim_view(b.lines[i].body).empty()) b.last_filled = i;
    }
  }

  std::vector<Block> blocks_;
  std::unordered_map<std::string, std::vector<size_t>> by_name_;
  std::string eol_;
};

void write_all(int fd, const std::string& data, const std::string& path) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t w = ::write(fd, data.data() + done, data.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      fail("cannot write INF file", path, errno);
    }
    done += size_t(w);
  }
}

// Replaces the file at `target` by `data` through a temporary file beside it.
void replace_file(const std::string& target, const std::string& data, bool existed,
                  mode_t mode) {
  size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string tmp = (dir == "/" ? "" : dir) + "/." + base + ".tmp-XXXXXX";
  std::vector<char> name(tmp.begin(), tmp.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    if (err == ENOENT || err == ENOTDIR) fail("folder of INF file does not exist", target, err);
    fail("cannot create INF file", target, err);
  }
  const std::string tmp_name(name.data());
  try {
    if (!existed) {
      mode_t mask = ::umask(0);
      ::umask(mask);
      mode = 0666 & ~mask;
    }
    if (::fchmod(fd, mode) != 0) fail("cannot set mode of INF file", target, errno);
    write_all(fd, data, target);
    if (::fsync(fd) != 0) fail("cannot write INF file", target, errno);
    int rc = ::close(fd);
    fd = -1;
    if (rc != 0) fail("cannot write INF file", target, errno);
    if (::rename(tmp_name.c_str(), target.c_str()) != 0)
      fail("cannot replace INF file", target, errno);
  } catch (...) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp_name.c_str());
    throw;
  }
}

}  // namespace

std::string ini_read_string(const std::string& path, std::string_view section,
                            std::string_view key, std::string_view def) {
  // The profile API drops trailing blanks of the default as well.
  std::string fallback(def);
  while (!fallback.empty() && (fallback.back() == ' ' || fallback.back() == '\t'))
    fallback.pop_back();
  std::string text;
  if (!read_file(resolve_path(path), text)) return fallback;
  section = trim_view(section);
  key = trim_view(key);
  const std::vector<InfLineSpan> lines = split_inf_lines(text);
  SectionRange sec = find_section(text, lines, section);
  if (sec.header == std::string::npos) return fallback;
  for (size_t i = sec.header + 1; i < sec.end; ++i) {
    InfLine p = parse_line(text, lines[i]);
    if (p.kind == InfLine::Entry && inf_names_equal(p.name, key)) return inf_value(p.value);
  }
  return fallback;
}

double ini_read_float(const std::string& path, std::string_view section, std::string_view key,
                      double def) {
  std::string s = ini_read_string(path, section, key, "");
  if (s.empty()) return def;
  return parse_number(s).value_or(def);
}

int ini_read_integer(const std::string& path, std::string_view section, std::string_view key,
                     int def) {
  std::string s = ini_read_string(path, section, key, "");
  if (s.empty()) return def;
  return parse_int(s).value_or(def);
}

namespace {

void check_write(const std::string& path, std::string_view section, std::string_view key,
                 std::string_view value) {
  if (section.empty() || section.find(']') != std::string_view::npos || has_break_or_nul(section))
    fail("invalid INF section name \"" + std::string(section) + "\"", path);
  if (key.empty() || key.find('=') != std::string_view::npos || has_break_or_nul(key) ||
      key.front() == '[')
    fail("invalid INF key \"" + std::string(key) + "\"", path);
  if (has_break_or_nul(value)) fail("INF value with a line break or NUL refused", path);
}

// The file about to be edited: where it really is, whether it exists, its
// mode and its bytes. Throws when it cannot be read or is not writable.
struct EditTarget {
  std::string path;
  bool existed = false;
  mode_t mode = 0;
  std::string text;
};

EditTarget open_for_edit(const std::string& path) {
  EditTarget t;
  t.path = resolve_path(path);
  // Write through a symbolic link to the file it names.
  struct stat lst;
  if (::lstat(t.path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    char real[PATH_MAX];
    if (::realpath(t.path.c_str(), real) != nullptr) t.path = real;
  }
  struct stat st;
  if (::stat(t.path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) fail("INF path is not a regular file", t.path);
    if ((st.st_mode & 0222) == 0 || ::access(t.path.c_str(), W_OK) != 0)
      fail("INF file is write-protected", t.path);
    t.existed = true;
    t.mode = st.st_mode & 07777;
    std::string why;
    if (!read_file(t.path, t.text, &why)) fail("cannot read INF file (" + why + ")", t.path);
  } else if (errno != ENOENT) {
    fail("cannot open INF file", t.path, errno);
  }
  return t;
}

void store(const EditTarget& t, const std::string& out) {
  if (t.existed ? out == t.text : out.empty()) return;
  replace_file(t.path, out, t.existed, t.mode);
}

}  // namespace

void ini_write_string(const std::string& path, std::string_view section, std::string_view key,
                      std::string_view value) {
  section = trim_view(section);
  key = trim_view(key);
  check_write(path, section, key, value);
  const EditTarget t = open_for_edit(path);
  InfDocument doc(t.text);
  doc.set(section, key, value);
  store(t, doc.text());
}

void ini_erase_section(const std::string& path, std::string_view section) {
  ini_apply(path, std::vector<InfEdit>{InfEdit::erase(std::string(section))});
}

void ini_apply(const std::string& path, std::span<const InfEdit> edits) {
  for (const InfEdit& e : edits)
    if (!e.erase_section) check_write(path, trim_view(e.section), trim_view(e.key), e.value);
  const EditTarget t = open_for_edit(path);
  InfDocument doc(t.text);
  for (const InfEdit& e : edits)
    e.erase_section ? doc.erase(trim_view(e.section)) : doc.set(trim_view(e.section), trim_view(e.key), e.value);
  store(t, doc.text());
}

void ini_write_float(const std::string& path, std::string_view section, std::string_view key,
                     double value) {
  ini_write_string(path, section, key, format_number(value));
}

std::vector<std::string> ini_read_sections(const std::string& path) {
  std::vector<std::string> names;
  std::string text;
  if (!read_file(resolve_path(path), text)) return names;
  std::unordered_set<std::string> seen;
  for (const InfLineSpan& l : split_inf_lines(text)) {
    InfLine p = parse_line(text, l);
    if (p.kind != InfLine::Section) continue;
    if (seen.insert(upper(p.name)).second) names.emplace_back(p.name);
  }
  return names;
}

std::vector<std::string> ini_read_section_keys(const std::string& path, std::string_view section) {
  std::vector<std::string> keys;
  std::string text;
  if (!read_file(resolve_path(path), text)) return keys;
  section = trim_view(section);
  const std::vector<InfLineSpan> lines = split_inf_lines(text);
  SectionRange sec = find_section(text, lines, section);
  if (sec.header == std::string::npos) return keys;
  std::unordered_set<std::string> seen;
  for (size_t i = sec.header + 1; i < sec.end; ++i) {
    InfLine p = parse_line(text, lines[i]);
    if (p.kind != InfLine::Entry) continue;
    if (seen.insert(upper(p.name)).second) keys.emplace_back(p.name);
  }
  return keys;
}

}  // namespace vorn
