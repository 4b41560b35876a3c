#include "station/command_reference.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <set>

#include "base/number_text.h"

namespace vorn {

namespace {

std::string str(std::string_view s) { return std::string(s); }

// A slot text as a shell word: quoted when it holds anything but the
// characters a shell leaves alone.
std::string shell_word(const std::string& s) {
  const bool plain = !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("_./:=+-,@%").find(c) != std::string_view::npos;
  });
  if (plain) return s;
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string read_details(const SlotRead& r, bool load) {
  std::string d = str(slot_type_text(r.type));
  if (r.refused_outside())
    d += ", " + r.range + " (refused outside: status " + (load ? "2" : "1") + ")";
  else if (!r.range.empty())
    d += "; " + r.range;
  if (!r.when_empty.empty()) d += "; empty: " + str(r.when_empty);
  if (!r.fallback.empty()) d += "; empty or unreadable: " + str(r.fallback);
  if (r.named_by) d += "; the cache entry whose number slot " + std::to_string(r.named_by) + " holds";
  if (!r.example.empty()) d += "; e.g. " + str(r.example);
  return d;
}

std::string write_details(const SlotWrite& w) {
  if (w.named_by)
    return "the cache entry whose number slot " + std::to_string(w.named_by) + " holds (the cache only)";
  if (w.cache_only) return "the cache only (later steps read it), not the block";
  if (w.block_only) return "the block only";
  return "";
}

// Consecutive slots of the same name and details become one line "a..b".
std::vector<ReferenceSlot> grouped(std::vector<std::pair<int, ReferenceSlot>> lines) {
  std::vector<ReferenceSlot> out;
  int first = 0, last = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    auto& [n, line] = lines[i];
    const bool joins = i > 0 && n > 0 && n == last + 1 && !out.empty() && out.back().name == line.name &&
                       out.back().details == line.details;
    if (joins) {
      last = n;
      out.back().slot = std::to_string(first) + ".." + std::to_string(last);
      continue;
    }
    first = last = n > 0 ? n : -100;  // an entry named by a slot joins nothing
    out.push_back(std::move(line));
  }
  return out;
}

std::string slot_label(int slot, int named_by) {
  return named_by ? "[" + std::to_string(named_by) + "]" : std::to_string(slot);
}

std::string example_line(const CommandRow& row) {
  if (!row.command) return "";
  std::string line = "qrx run " + shell_word(str(row.code));
  for (const SlotRead& r : row.reads) {
    if (r.example.empty()) continue;
    int slot = r.slot;
    if (r.named_by) {
      // The entry the example of the numbering slot names.
      auto by = std::find_if(row.reads.begin(), row.reads.end(),
                             [&](const SlotRead& o) { return o.slot == r.named_by; });
      const auto n = by == row.reads.end() ? std::nullopt : parse_int(by->example);
      if (!n || *n < 5 || *n > 64) continue;
      slot = *n;
    }
    if (slot < 5) continue;
    line += " " + shell_word(std::to_string(slot) + "=" + str(r.example));
  }
  return line;
}

// Words of `text` into lines of at most `width` columns, the first after
// `first`, the rest after `indent` blanks.
std::string wrap(const std::string& first, const std::string& text, size_t indent, size_t width) {
  std::string out = first, line_word;
  size_t column = first.size();
  bool line_empty = true;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t j = i;
    while (j < text.size() && text[j] != ' ') ++j;
    if (j == i) break;
    const std::string word = text.substr(i, j - i);
    if (!line_empty && column + 1 + word.size() > width) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
      line_empty = true;
    }
    if (!line_empty) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    line_empty = false;
    i = j;
  }
  return out + "\n";
}

std::string pad(std::string s, size_t n) {
  if (s.size() < n) s.resize(n, ' ');
  return s;
}

// Markdown table cell: no line breaks.
std::string cell(std::string s) {
  std::replace(s.begin(), s.end(), '\n', ' ');
  return s;
}

// Markdown text: characters that would start markup or a tag escaped.
std::string md(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '*' || c == '_' || c == '`' || c == '|') out += std::string("\\") + c;
    else out += c;
  }
  return out;
}

}  // namespace

CommandReference command_reference(const CommandRow& row) {
  CommandReference ref;
  ref.code = str(row.code);
  ref.title = str(row.method);
  ref.does = str(row.does);
  if (!ref.does.empty() && ref.does.back() != '.') ref.does += '.';
  if (!ref.does.empty()) ref.does[0] = char(std::toupper(static_cast<unsigned char>(ref.does[0])));

  if (row.command && row.step)
    ref.runs.push_back("a request of the executive (slot 4) and a section-list step");
  else if (row.command)
    ref.runs.push_back("a request of the executive (slot 4); no section-list step runs it");
  else
    ref.runs.push_back("a section-list step only (Test_Function_List.INF, command 61); the executive cannot "
                       "post it");
  if (row.continuous())
    ref.runs.push_back("continuously: again on every tick while slot 1 is \"1\" and slot 4 holds the code; "
                       "qrx run answers after the first completed tick, qrx set 1 0 stops it");
  if (row.has(kRunsPython)) ref.runs.push_back("a script in the embedded Python interpreter");
  if (row.has(kFolderToSlot5)) ref.runs.push_back("as a step: cache entry 5 := the test folder name first");
  if (!row.built())
    ref.runs.push_back("not in this build: it ends with status 1 and \"" + ref.code +
                       ": not available in this build\"");

  for (std::string_view n : need_texts(row.needs)) ref.needs.push_back(str(n));

  std::vector<std::pair<int, ReferenceSlot>> reads, writes;
  for (const SlotRead& r : row.reads)
    reads.push_back({r.slot, {slot_label(r.slot, r.named_by), str(r.name), read_details(r, row.load())}});
  ref.reads = grouped(std::move(reads));
  if (row.command) {
    writes.push_back({0, {"2", "elapsed seconds",
                          row.has(kFixedElapsed) ? "written as \"%2.3f\" (3 decimals)" : ""}});
    writes.push_back({0, {"3", "status", ""}});
  }
  for (const SlotWrite& w : row.writes)
    writes.push_back(
        {w.named_by ? 0 : w.slot, {slot_label(w.slot, w.named_by), str(w.name), write_details(w)}});
  ref.writes = grouped(std::move(writes));

  if (row.command) ref.statuses.push_back({"0", "done"});
  for (const StatusUse& s : row.statuses) {
    if (s.status < 0)
      ref.statuses.push_back({"none", "no write-back, the trigger stays raised: " + str(s.when)});
    else
      ref.statuses.push_back({std::to_string(s.status), str(s.when)});
  }
  ref.statuses.push_back({row.load() ? "2" : "1",
                          row.command ? "also: a slot that is no number, a name the path rule refuses, any "
                                        "other failure"
                                      : "a failing step ends the list with this status (a slot that is no "
                                        "number, a name the path rule refuses, any other failure)"});
  ref.example = example_line(row);
  return ref;
}

std::string command_help_text(const CommandRow& row, size_t width) {
  const CommandReference ref = command_reference(row);
  constexpr size_t kHead = 10;  // the section names' column
  std::string out = wrap(ref.code + "  ", ref.title, ref.code.size() + 2, width);
  out += wrap("  ", ref.does, 2, width);
  auto section = [&](const char* name, const std::vector<std::string>& items) {
    std::string head = pad(name, kHead);
    for (const std::string& item : items) {
      out += wrap(head, item, kHead, width);
      head = std::string(kHead, ' ');
    }
  };
  auto slots = [&](const char* name, const std::vector<ReferenceSlot>& lines) {
    if (lines.empty()) {
      out += pad(name, kHead) + "no slot\n";
      return;
    }
    size_t label = 0;
    for (const ReferenceSlot& s : lines) label = std::max(label, s.slot.size());
    std::string head = pad(name, kHead);
    for (const ReferenceSlot& s : lines) {
      const std::string text = s.details.empty() ? s.name : s.name + ": " + s.details;
      out += wrap(head + pad(s.slot, label + 2), text, kHead + label + 2, width);
      head = std::string(kHead, ' ');
    }
  };
  section("Runs as", ref.runs);
  if (!ref.needs.empty()) section("Needs", ref.needs);
  slots("Reads", ref.reads);
  slots("Writes", ref.writes);
  std::vector<ReferenceSlot> statuses;
  for (const auto& [s, when] : ref.statuses) statuses.push_back({s, when, ""});
  slots("Statuses", statuses);
  if (!ref.example.empty()) out += pad("Example", kHead) + ref.example + "\n";
  return out;
}

std::string command_help_text(std::string_view code, size_t width) {
  const CommandRow* row = find_row(code);
  return row ? command_help_text(*row, width) : std::string();
}

std::string result_slot_list(const CommandRow& row) {
  std::set<int> slots;
  for (const SlotWrite& w : row.writes)
    if (!w.cache_only && w.slot > 3) slots.insert(w.slot);
  std::string out;
  for (int n : slots) out += (out.empty() ? "" : " ") + std::to_string(n);
  return out.empty() ? "-" : out;
}

std::string command_reference_page() {
  std::string out =
      "# Command reference\n"
      "\n"
      "<!-- Generated from the station's command registry by\n"
      "     build/src/vorn_lumsee --command-reference > docs/commands.md\n"
      "     Do not edit: the test command_reference_page compares it with the registry. -->\n"
      "\n"
      "Every code the station runs: what it does, what must come first, the slots it reads and writes,\n"
      "its statuses and a request that does its work. The same text, code by code: `qrx help CODE`,\n"
      "`Block.help(code)` of the Python client, and the tooltips of the window's menu entries and of the\n"
      "Debug Screen's slot 4.\n"
      "\n"
      "The executive writes the parameters, the code into slot 4 and \"1\" into slot 1; the station runs\n"
      "the command, writes its results, the elapsed seconds into slot 2 and the status into slot 3, and\n"
      "lowers slot 1 to \"0\". Slots a command does not name keep what they held. A slot written as\n"
      "[n] is the cache entry whose number slot n holds. Section-list steps (`Test_Function_List.INF`,\n"
      "run by code 61) take their values from the list's `QRX_G_S_Mem1`..`16` keys and write into the\n"
      "slot cache; the list's end writes the block.\n"
      "\n"
      "| Code | What it does | Runs as |\n"
      "|---|---|---|\n";
  for (const CommandRow& row : command_rows()) {
    std::string runs = row.command ? (row.step ? "request, step" : "request") : "step only";
    if (row.continuous()) runs += ", continuous";
    if (!row.built()) runs += ", not in this build";
    std::string anchor = "code-" + str(row.code);
    std::transform(anchor.begin(), anchor.end(), anchor.begin(),
                   [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); });
    out += "| [" + md(str(row.code)) + "](#" + anchor + ") | " + cell(md(str(row.does))) + " | " + runs +
           " |\n";
  }
  for (const CommandRow& row : command_rows()) {
    const CommandReference ref = command_reference(row);
    out += "\n## Code " + md(ref.code) + "\n\n**" + md(ref.title) + "**. " + md(ref.does) + "\n\n";
    for (const std::string& r : ref.runs) out += "- Runs as " + md(r) + ".\n";
    for (const std::string& n : ref.needs) out += "- Needs " + md(n) + ".\n";
    auto table = [&](const char* what, const std::vector<ReferenceSlot>& lines) {
      if (lines.empty()) {
        out += "\n" + std::string(what) + ": no slot.\n";
        return;
      }
      out += "\n| " + std::string(what) + " | Slot holds | Details |\n|---|---|---|\n";
      for (const ReferenceSlot& s : lines)
        out += "| " + cell(md(s.slot)) + " | " + cell(md(s.name)) + " | " + cell(md(s.details)) + " |\n";
    };
    table("Reads", ref.reads);
    table("Writes", ref.writes);
    out += "\n| Status | When |\n|---|---|\n";
    for (const auto& [s, when] : ref.statuses) out += "| " + s + " | " + cell(md(when)) + " |\n";
    if (!ref.example.empty()) out += "\n```sh\n" + ref.example + "\n```\n";
  }
  return out;
}

}  // namespace vorn
