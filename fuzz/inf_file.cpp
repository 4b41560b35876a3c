// INF files of any content: every section, key and value is read by the
// section-list snapshot, the first 64 also by the INF reader (string, number,
// integer), which must read the same text. Three writes follow: the first key
// of the first section replaced in place, a new key in that section, a new
// section. Properties: each written value reads back, and every other value
// of the file reads as before.
#include "testfiles/inf_file.h"

#include <map>
#include <utility>

#include "base/errors.h"
#include "fuzz_target.h"
#include "testfiles/inf_snapshot.h"

namespace {

using namespace vorn;

constexpr const char* kMissing = "<missing>";

// (upper-case section, upper-case key) -> value, as the readers give them.
using Values = std::map<std::pair<std::string, std::string>, std::string>;

std::string up(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return s;
}

// Every value, read through the section-list reader (one reading of the
// file). With `compare`, the first values are also read one by one through
// the INF reader (string, number, integer), which must give the same text.
Values read_all(const std::string& path, bool compare) {
  Values v;
  const InfSnapshot snapshot(path);
  int compared = 0;
  for (const std::string& s : ini_read_sections(path))
    for (const std::string& k : ini_read_section_keys(path, s)) {
      std::string value = snapshot.read(s, k, kMissing);
      if (compare && compared++ < 64) {
        const std::string inf = ini_read_string(path, s, k, kMissing);
        VORN_FUZZ_CHECK(
            "inf_file", inf == value,
            "[" + s + "] " + k + ": list reader \"" + value + "\", INF reader \"" + inf + "\"");
        ini_read_float(path, s, k, 0);
        ini_read_integer(path, s, k, 0);
      }
      v.emplace(std::make_pair(up(s), up(k)), std::move(value));
    }
  return v;
}

void write_and_check(const std::string& path, const std::string& section, const std::string& key) {
  const Values before = read_all(path, false);
  const std::string value = "written " + std::to_string(before.size());
  try {
    ini_write_string(path, section, key, value);
  } catch (const CommandError&) {
    return;  // refused name (a "]" in a section read from the file, ...)
  }
  VORN_FUZZ_CHECK("inf_file", ini_read_string(path, section, key, kMissing) == value,
                  "[" + section + "] " + key + " does not read back");
  Values after = read_all(path, false);
  after.erase({up(section), up(key)});
  Values expected = before;
  expected.erase({up(section), up(key)});
  for (const auto& [sk, v] : expected) {
    auto it = after.find(sk);
    VORN_FUZZ_CHECK(
        "inf_file", it != after.end() && it->second == v,
        "writing [" + section + "] " + key + " changed [" + sk.first + "] " + sk.second);
  }
  VORN_FUZZ_CHECK("inf_file", after.size() == expected.size(),
                  "writing [" + section + "] " + key + " added other keys");
}

}  // namespace

VORN_FUZZ_TARGET(inf_file) {
  static const std::string path = fuzz::scratch_dir("inf_file") + "/Fuzz.INF";
  fuzz::write_file(path, fuzz::as_text(data, size));
  read_all(path, true);
  const auto sections = ini_read_sections(path);
  if (!sections.empty()) {
    const auto keys = ini_read_section_keys(path, sections.front());
    if (!keys.empty()) write_and_check(path, sections.front(), keys.front());
    write_and_check(path, sections.front(), "FuzzKey");
  }
  write_and_check(path, "FuzzSection", "FuzzKey");
  return 0;
}
