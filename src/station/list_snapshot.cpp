#include "station/list_snapshot.h"

#include "base/number_text.h"
#include "base/paths.h"

namespace vorn {

namespace {

constexpr size_t kMaxValue = 2047;

std::string clean_value(std::string_view raw) {
  if (size_t nul = raw.find('\0'); nul != std::string_view::npos) raw = raw.substr(0, nul);
  raw = trim_view(raw);
  if (raw.size() >= 2 && (raw.front() == '"' || raw.front() == '\'') && raw.back() == raw.front())
    raw = raw.substr(1, raw.size() - 2);
  if (raw.size() > kMaxValue) raw = raw.substr(0, kMaxValue);
  return std::string(raw);
}

}  // namespace

ListSnapshot::ListSnapshot(const std::string& path) {
  // A regular file only, as every INF file (a FIFO would stall the list).
  std::string text;
  if (!read_regular_file(path, &text, size_t(256) << 20)) return;
  Section* current = nullptr;  // null: before any section, or in a duplicate
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    size_t j = i;
    while (j < n && text[j] != '\n' && text[j] != '\r') ++j;
    std::string_view s = trim_view(std::string_view(text).substr(i, j - i));
    i = j;
    if (i < n) i += (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') ? 2 : 1;

    if (!s.empty() && s.front() == '[') {
      const size_t close = s.rfind(']');
      if (close == std::string_view::npos) continue;
      auto [it, fresh] = sections_.try_emplace(upper(trim_view(s.substr(1, close - 1))));
      current = fresh ? &it->second : nullptr;
      continue;
    }
    if (!current) continue;
    const size_t eq = s.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trim_view(s.substr(0, eq));
    if (key.empty()) continue;
    auto [e, fresh] = current->try_emplace(upper(key));
    if (fresh) e->second = clean_value(s.substr(eq + 1));
  }
}

std::string ListSnapshot::read(std::string_view section, std::string_view key,
                               std::string_view def) const {
  auto it = sections_.find(upper(trim_view(section)));
  if (it == sections_.end()) return std::string(def);
  auto e = it->second.find(upper(trim_view(key)));
  return e == it->second.end() ? std::string(def) : e->second;
}

}  // namespace vorn
