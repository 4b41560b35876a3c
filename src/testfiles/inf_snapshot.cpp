#include "testfiles/inf_snapshot.h"

#include "base/number_text.h"
#include "base/paths.h"
#include "testfiles/inf_lines.h"

namespace vorn {

InfSnapshot::InfSnapshot(const std::string& path) {
  // A regular file only, as every INF file (a FIFO would stall the list).
  std::string text;
  if (!read_regular_file(path, &text, size_t(256) << 20)) return;
  Section* current = nullptr;  // null: before any section, or in a duplicate
  for (const InfLineSpan& l : split_inf_lines(text)) {
    const InfLine line = parse_inf_line(std::string_view(text).substr(l.begin, l.end - l.begin));
    if (line.kind == InfLine::Section) {
      auto [it, fresh] = sections_.try_emplace(upper(line.name));
      current = fresh ? &it->second : nullptr;
    } else if (line.kind == InfLine::Entry && current) {
      auto [e, fresh] = current->try_emplace(upper(line.name));
      if (fresh) e->second = inf_value(line.value);
    }
  }
}

std::string InfSnapshot::read(std::string_view section, std::string_view key,
                              std::string_view def) const {
  auto it = sections_.find(upper(trim_view(section)));
  if (it == sections_.end()) return std::string(def);
  auto e = it->second.find(upper(trim_view(key)));
  return e == it->second.end() ? std::string(def) : e->second;
}

}  // namespace vorn
