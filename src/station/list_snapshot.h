#pragma once
// One reading of the section-list file, so that a list of thousands of steps
// does not reparse the whole file sixteen times per step. Follows the INF
// reading rules of testfiles/inf_file.h (first section of a name, first entry
// of a key, letter case ignored, value trimmed, one pair of quotes removed,
// cut at NUL and at 2047 characters); the list file does not change while a
// sequence runs.
#include <string>
#include <string_view>
#include <unordered_map>

namespace vorn {

class ListSnapshot {
 public:
  // Reads `path`; a missing or unreadable file gives an empty snapshot.
  explicit ListSnapshot(const std::string& path);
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
