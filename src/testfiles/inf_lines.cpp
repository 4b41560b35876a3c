#include "testfiles/inf_lines.h"

#include "base/number_text.h"

namespace vorn {

namespace {

constexpr size_t kMaxValue = 2047;

}  // namespace

std::vector<InfLineSpan> split_inf_lines(std::string_view text) {
  std::vector<InfLineSpan> lines;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    size_t j = i;
    while (j < n && text[j] != '\n' && text[j] != '\r') ++j;
    size_t k = j;
    if (k < n) k += (text[k] == '\r' && k + 1 < n && text[k + 1] == '\n') ? 2 : 1;
    lines.push_back({i, j, k});
    i = k;
  }
  return lines;
}

InfLine parse_inf_line(std::string_view body) {
  const std::string_view s = trim_view(body);
  InfLine p;
  if (!s.empty() && s.front() == '[') {
    const size_t close = s.rfind(']');
    if (close != std::string_view::npos) {
      p.kind = InfLine::Section;
      p.name = trim_view(s.substr(1, close - 1));
    }
    return p;
  }
  const size_t eq = s.find('=');
  if (eq == std::string_view::npos) return p;
  const std::string_view key = trim_view(s.substr(0, eq));
  if (key.empty()) return p;
  p.kind = InfLine::Entry;
  p.name = key;
  p.value = s.substr(eq + 1);
  return p;
}

std::string inf_value(std::string_view raw) {
  if (const size_t nul = raw.find('\0'); nul != std::string_view::npos) raw = raw.substr(0, nul);
  raw = trim_view(raw);
  if (raw.size() >= 2 && (raw.front() == '"' || raw.front() == '\'') && raw.back() == raw.front())
    raw = raw.substr(1, raw.size() - 2);
  if (raw.size() > kMaxValue) raw = raw.substr(0, kMaxValue);
  return std::string(raw);
}

bool inf_names_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = char(x - 32);
    if (y >= 'a' && y <= 'z') y = char(y - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace vorn
