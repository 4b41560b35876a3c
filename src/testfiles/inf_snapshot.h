#pragma once
// One reading of an INF file for many lookups, so that a section list of
// thousands of steps does not reparse the whole file sixteen times per step.
// It reads by the INF file's own rules (inf_lines.h; first section of a
// name, first entry of a key), from a file that does not change while the
// snapshot is in use.
#include <string>
#include <string_view>
#include <unordered_map>

namespace vorn {

class InfSnapshot {
 public:
  // Reads `path` (a regular file only); a missing or unreadable file gives an
  // empty snapshot.
  explicit InfSnapshot(const std::string& path);
  // Value of (section, key), or def when either is missing.
  std::string read(std::string_view section, std::string_view key, std::string_view def) const;
  // Number of distinct section names.
  size_t section_count() const { return sections_.size(); }

 private:
  // Upper-case section name -> upper-case key -> value (first entry wins).
  using Section = std::unordered_map<std::string, std::string>;
  std::unordered_map<std::string, Section> sections_;
};

}  // namespace vorn
