#pragma once
// INF files: the station's INI-style text files (test parameters, reference
// values, results), read and written with the semantics of the Windows
// profile API.
//
// Format and reading rules (the line model of inf_lines.h, which the
// section-list snapshot of inf_snapshot.h reads by as well)
// - Lines end in LF, CRLF or a lone CR; the last line may lack a line end.
//   Bytes are kept as they are (8-bit text, NUL included).
// - Leading and trailing blanks of a line are ignored. A line starting with
//   "[" and holding a "]" opens a section; its name is the text up to the
//   last "]", blanks trimmed. A "[" line without "]" is an ordinary line.
// - A line with "=" holds an entry: key = text before the first "=", value =
//   text after it, blanks trimmed around both. Lines without "=" and lines
//   with an empty key are kept in the file and ignored.
// - Sections and keys are compared ignoring ASCII letter case (8-bit bytes
//   compare exactly); the section and key arguments are trimmed first.
// - Duplicates: only the first section of a name counts; within it, the
//   first entry of a key (the profile API reads and updates only the first
//   entry). Later duplicates are kept but never read or written.
// - A value loses one pair of enclosing quotes (both ends the same ' or "),
//   ends at an embedded NUL (it is a C string to the profile API) and is cut
//   to 2047 characters.
// - A missing file, section or key yields the caller's default. An entry
//   present with an empty value yields the empty text, not the default.
//   Trailing blanks of the default are dropped, as the profile API does.
//
// Writing rules
// - The first entry of the key in the first section of the name is replaced
//   in place ("key=value", the key spelled as in the file, line end kept);
//   else the key is appended after the last non-blank line of the section;
//   else "[section]" and the entry are appended at the end of the file. A
//   missing final line end is supplied before anything is appended. New lines
//   use the file's first line end (CRLF for a new file, as the profile API
//   writes). Every other line stays byte for byte.
// - A missing file is created; a missing folder is not (CommandError). A file
//   that is not writable is not replaced (CommandError).
// - The new contents go to a temporary file beside the target which is then
//   renamed over it (mode of the original kept), so a failed write leaves the
//   old file intact and readers never see a half-written file.
// - Names or values that would change the structure of the file (a line
//   break or NUL anywhere, "]" in a section, "=" in a key, an empty section or
//   key) are refused with CommandError instead of being written.
//
// Numbers are number text (number_text.h). Paths go through resolve_path
// ("\" and "/" alike, letter case of existing components ignored). Each
// call opens and closes the file; nothing is cached.
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn {

// Value of (section, key), or def when the file, section or key is missing.
std::string ini_read_string(const std::string& path, std::string_view section,
                            std::string_view key, std::string_view def);

// Value as number text; def when missing or not a number.
double ini_read_float(const std::string& path, std::string_view section, std::string_view key,
                      double def);

// Value as a decimal 32-bit integer ("12", " -3"); def when missing, not an
// integer ("1.5", "0x10") or out of range.
int ini_read_integer(const std::string& path, std::string_view section, std::string_view key,
                     int def);

// Sets (section, key) = value as described above. Throws CommandError on a
// missing folder, an unwritable file, any I/O failure, or refused names.
void ini_write_string(const std::string& path, std::string_view section, std::string_view key,
                      std::string_view value);

// Removes the first section of that name: its header and every line up to
// the next section. A missing file or section is left as it is.
void ini_erase_section(const std::string& path, std::string_view section);

// One change of a batch: set (section, key) = value, or erase a section.
struct InfEdit {
  std::string section, key, value;
  bool erase_section = false;
  static InfEdit set(std::string section, std::string key, std::string value) {
    return {std::move(section), std::move(key), std::move(value), false};
  }
  static InfEdit erase(std::string section) { return {std::move(section), {}, {}, true}; }
};

// Applies the edits in order with the effect of the single calls above, but
// reads and replaces the file once (one synchronised write instead of one per
// entry). All-or-nothing: a refused name or value anywhere in the batch
// throws CommandError before the file is touched.
void ini_apply(const std::string& path, std::span<const InfEdit> edits);

// Writes value as number text.
void ini_write_float(const std::string& path, std::string_view section, std::string_view key,
                     double value);

// Section names in file order, each name once (first spelling); empty when
// the file is missing.
std::vector<std::string> ini_read_sections(const std::string& path);

// Keys of the first section of that name in file order, each key once
// (first spelling); empty when the file or section is missing.
std::vector<std::string> ini_read_section_keys(const std::string& path, std::string_view section);

}  // namespace vorn
