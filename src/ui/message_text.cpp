/*
 * Rewrites the decimal numbers in a message line so each shows at most `digits` significant
 * digits, and leaves words, integers and short decimals as they are. shorten_numbers scans the
 * line once and uses significant to decide whether a number needs parsing and reformatting.
 */
#include "ui/message_text.h"

#include <cctype>
#include <cmath>
#include <charconv>

#include "base/number_text.h"

namespace vorn {

namespace {

bool digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Significant digits of a mantissa text ("0.000123" has 3).
int significant(std::string_view mantissa) {
  // Leading zeros are not counted until the first nonzero digit, and non-digits are skipped, so
  // "12.30" counts 4.
  int n = 0;
  bool started = false;
  for (char c : mantissa) {
    if (!digit(c)) continue;
    if (c != '0') started = true;
    if (started) ++n;
  }
  return n;
}

}  // namespace

std::string shorten_numbers(std::string_view line, int digits) {
  const char sep = decimal_separator();
  std::string out;
  out.reserve(line.size());
  size_t i = 0;
  while (i < line.size()) {
    // A number starts at a digit that does not continue a word ("Step2").
    const bool starts = digit(line[i]) && (i == 0 || !std::isalnum(static_cast<unsigned char>(line[i - 1])));
    if (!starts) {
      out += line[i++];
      continue;
    }
    size_t j = i;
    while (j < line.size() && digit(line[j])) ++j;
    // Without a separator followed by a digit, the digits are copied unchanged, so "5." is never
    // reformatted.
    if (j + 1 >= line.size() || line[j] != sep || !digit(line[j + 1])) {
      out.append(line.substr(i, j - i));  // an integer, or a digit run
      i = j;
      continue;
    }
    ++j;
    while (j < line.size() && digit(line[j])) ++j;
    const size_t mantissa_end = j;
    if (j < line.size() && (line[j] == 'E' || line[j] == 'e')) {
      size_t k = j + 1;
      if (k < line.size() && (line[k] == '-' || line[k] == '+')) ++k;
      if (k < line.size() && digit(line[k])) {
        while (k < line.size() && digit(line[k])) ++k;
        j = k;
      }
    }
    const std::string_view token = line.substr(i, j - i);
    std::optional<double> v;
    // With digits 3, "3.14159" has 6 significant digits and becomes "3.14", while "2.50" is copied
    // unchanged.
    if (significant(line.substr(i, mantissa_end - i)) > digits) v = parse_number(token);
    if (!v || !std::isfinite(*v)) {
      out.append(token);
    } else {
      char buf[64];
      const auto r = std::to_chars(buf, buf + sizeof buf, *v, std::chars_format::general, digits);
      std::string t(buf, r.ptr);
      // to_chars always writes '.', so it is swapped for the line's separator.
      for (char& c : t)
        if (c == '.') c = sep;
      out += t;
    }
    i = j;
  }
  return out;
}

}  // namespace vorn
