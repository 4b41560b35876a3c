// The reference of the codes: every row's text tells all its row holds
// within its width, the example request is the row's own examples, and the
// page links every code to its section.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "station/command_reference.h"
#include "station/command_registry.h"
#include "station/port_requests.h"
#include "station_fixture.h"

namespace vorn::test {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Blanks collapsed: the wrapped text compared with the row's words.
std::string words(const std::string& s) {
  std::string out;
  for (char c : s) {
    const bool blank = c == ' ' || c == '\n';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  return out;
}

size_t columns(const std::string& line) {  // UTF-8: continuation bytes take no column
  size_t n = 0;
  for (unsigned char c : line) n += (c & 0xC0) != 0x80;
  return n;
}

TEST(CommandReference, EveryRowsTextTellsWhatItsRowHolds) {
  for (const CommandRow& r : command_rows()) {
    SCOPED_TRACE(std::string(r.code));
    const std::string text = command_help_text(r, 78);
    const std::string flat = words(text);
    EXPECT_EQ(text.rfind(std::string(r.code) + "  ", 0), 0u) << text;
    for (const std::string& l : lines_of(text))
      if (l.rfind("Example", 0) != 0) {
        EXPECT_LE(columns(l), 78u) << l;
      }
    EXPECT_NE(flat.find(words(std::string(r.does.substr(1)))), std::string::npos);
    for (const SlotRead& s : r.reads) {
      EXPECT_NE(flat.find(words(std::string(s.name))), std::string::npos) << s.name;
      if (!s.range.empty()) EXPECT_NE(flat.find(words(s.range)), std::string::npos) << s.range;
      if (!s.fallback.empty()) EXPECT_NE(flat.find(words(std::string(s.fallback))), std::string::npos);
      if (!s.when_empty.empty()) EXPECT_NE(flat.find(words(std::string(s.when_empty))), std::string::npos);
    }
    for (const SlotWrite& w : r.writes) EXPECT_NE(flat.find(words(std::string(w.name))), std::string::npos);
    for (const StatusUse& s : r.statuses) EXPECT_NE(flat.find(words(std::string(s.when))), std::string::npos);
    for (std::string_view n : need_texts(r.needs)) EXPECT_NE(flat.find(words(std::string(n))), std::string::npos);
    EXPECT_EQ(flat.find("continuously") != std::string::npos, r.continuous());
    EXPECT_EQ(flat.find("not in this build") != std::string::npos, !r.built());
    // Only what the executive may post has an example request, and it sets
    // only parameter slots the row reads.
    const size_t ex = text.find("Example   qrx run " + std::string(r.code));
    EXPECT_EQ(ex != std::string::npos, r.command != nullptr);
  }
}

TEST(CommandReference, ExampleRequestsAreTheRowsExamples) {
  // The entry a slot names gets its own example: 15 writes cache entry 20.
  EXPECT_NE(command_help_text("15").find("Example   qrx run 15 14=Values 15=Value 16=20 20=0.734\n"),
            std::string::npos);
  for (const CommandRow& r : command_rows()) {
    if (!r.command) continue;
    SCOPED_TRACE(std::string(r.code));
    const CommandReference ref = command_reference(r);
    std::map<int, std::string> declared;
    for (const SlotRead& s : r.reads)
      if (s.slot) declared[s.slot] = std::string(s.example);
    std::istringstream in(ref.example);
    std::string word;
    in >> word >> word >> word;  // qrx run CODE
    while (in >> word) {
      if (word.front() == '\'') word = word.substr(1, word.size() - 2);
      const size_t eq = word.find('=');
      ASSERT_NE(eq, std::string::npos) << word;
      const int n = std::stoi(word.substr(0, eq));
      EXPECT_GE(n, 5);
      if (declared.count(n)) EXPECT_EQ(word.substr(eq + 1), declared[n]);
    }
  }
}

// A row made for the test: grouping, named entries, quoting, a status
// without write-back, a load command's status, wrapping.
TEST(CommandReference, RowFieldsAsText) {
  static void (*const body)(Station&) = [](Station&) {};
  CommandRow row{.code = "9_9",
                 .command = body,
                 .method = "a test row",
                 .does = "does a test",
                 .flags = kLoad | kContinuous,
                 .reads = {{.slot = 5, .type = SlotType::Text, .name = "camera", .example = "Logitech BRIO"},
                           {.slot = 6, .type = SlotType::Integer, .name = "entry", .example = "30"},
                           {.slot = 0, .name = "the value", .example = "it's", .named_by = 6}},
                 .writes = {{.slot = 7, .name = "same"}, {.slot = 8, .name = "same"}, {.slot = 9, .name = "same"},
                            {.slot = 0, .name = "copy", .cache_only = true, .named_by = 6}},
                 .statuses = {{-1, "no picture yet"}}};
  row.reads[1] = row.reads[1].within(1, 64);
  const std::string text = command_help_text(row, 40);
  EXPECT_NE(text.find("qrx run 9_9 '5=Logitech BRIO' 6=30 '30=it'\\''s'"), std::string::npos) << text;
  EXPECT_NE(text.find("7..9  same\n"), std::string::npos) << text;
  const std::string flat = words(text);
  EXPECT_NE(flat.find("[6] copy: the cache entry whose number slot 6 holds (the cache only)"), std::string::npos);
  EXPECT_NE(flat.find("(refused outside: status 2)"), std::string::npos) << "a load command";
  EXPECT_NE(flat.find("none no write-back, the trigger stays raised: no picture yet"), std::string::npos);
  EXPECT_NE(flat.find("2 also: a slot that is no number"), std::string::npos);
  for (const std::string& l : lines_of(text))
    if (l.rfind("Example", 0) != 0) EXPECT_LE(l.size(), 40u) << l;
  EXPECT_EQ(result_slot_list(row), "7 8 9") << "the cache-only entry is not in the block";
}

TEST(CommandReference, ResultSlotsAreWhatTheBlockGets) {
  EXPECT_EQ(result_slot_list(*find_row("9")), "6 7 8 9 10 11 12");
  EXPECT_EQ(result_slot_list(*find_row("62")), "4 5 6 7 8 9 10 11 12") << "2 and 3 every command writes";
  EXPECT_EQ(result_slot_list(*find_row("15_1")), "-") << "the cache only";
  EXPECT_EQ(result_slot_list(*find_row("0")), "-");
}

// Each row has its section, and each link of the table of contents leads to
// a heading by the rules Markdown renderers make anchors with (lower case,
// blanks to "-", "\" escapes gone).
TEST(CommandReference, PageLinksEveryCodeToItsSection) {
  const std::string page = command_reference_page();
  std::set<std::string> anchors, links;
  for (const std::string& l : lines_of(page)) {
    if (l.rfind("## ", 0) == 0) {
      std::string a;
      for (char c : l.substr(3))
        if (c != '\\') a += c == ' ' ? '-' : char(std::tolower(static_cast<unsigned char>(c)));
      EXPECT_TRUE(anchors.insert(a).second) << a;
    }
  }
  const std::regex link(R"(\]\(#([^)]+)\))");
  for (std::sregex_iterator it(page.begin(), page.end(), link), end; it != end; ++it) links.insert((*it)[1]);
  EXPECT_EQ(links, anchors);
  EXPECT_EQ(anchors.size(), command_rows().size());
}

using CommandHelpPort = StationTest;

TEST_F(CommandHelpPort, HelpAndResultSlotsOnThePort) {
  EXPECT_EQ(answer_port_request(*st, "help 14_3"), command_help_text("14_3"));
  EXPECT_EQ(answer_port_request(*st, "help 14_9").rfind("error: no code '14_9'", 0), 0u);
  EXPECT_EQ(answer_port_request(*st, "help").rfind("error: ", 0), 0u);
  EXPECT_NE(answer_port_request(*st, "codes").find("\n14_3\t1\t0\t1\t1\tAP_Cal_eSFR\t5 6 7 8 9\n"),
            std::string::npos);
}

}  // namespace
}  // namespace vorn::test
