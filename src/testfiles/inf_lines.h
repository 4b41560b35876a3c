#pragma once
// The one reading of an INF file's lines that every reader shares: the INF
// reader and writer (inf_file.h) and the parsed-once snapshot of a section
// list (inf_snapshot.h). The rules are those told in inf_file.h.
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

// One physical line: its text in [begin, end), its line end (LF, CRLF or a
// lone CR; none on a last line without one) in [end, next).
struct InfLineSpan {
  size_t begin, end, next;
};

std::vector<InfLineSpan> split_inf_lines(std::string_view text);

// What a line means. A section header "[name]" (text up to the last "]",
// blanks trimmed); an entry "key=value" (key before the first "=", trimmed,
// not empty; the raw value after it); anything else is kept and ignored.
struct InfLine {
  enum Kind { Other, Section, Entry } kind = Other;
  std::string_view name;   // section name or key
  std::string_view value;  // raw text after "=" (entries only)
};

// The meaning of a line's text (without its line end); the views point into
// `body`.
InfLine parse_inf_line(std::string_view body);

// An entry's value as a reader receives it: cut at an embedded NUL, blanks
// trimmed, one pair of enclosing quotes (both ' or both ") removed, at most
// 2047 characters.
std::string inf_value(std::string_view raw);

// Section and key names compare ignoring ASCII letter case (other bytes
// exactly).
bool inf_names_equal(std::string_view a, std::string_view b);

}  // namespace vorn
