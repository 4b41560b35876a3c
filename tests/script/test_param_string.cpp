// Parameter strings: String_Proc, Sub_String_Proc and curly_brackets_Process.
#include "script_fixture.h"

namespace vorn::test {
namespace {

struct PsCase {
  const char* name;
  std::string input;
  std::string output;
  bool success;
  std::vector<std::string> boxes;
};

const std::string kNoEnd = "Format error: not end with \"]\"";
const std::string kNoQuote = "Can not find another \"";

class StringProcTest : public ScriptTest, public ::testing::WithParamInterface<PsCase> {};

TEST_P(StringProcTest, ProcessesTheText) {
  const PsCase& c = GetParam();
  bool ok = !c.success;
  EXPECT_EQ(engine.String_Proc(c.input, true, &ok), c.output);
  EXPECT_EQ(ok, c.success);
  EXPECT_EQ(op.texts(), c.boxes);
  for (auto& b : op.boxes) EXPECT_EQ(b.first, BoxKind::Error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StringProcTest,
    ::testing::Values(
        PsCase{"Empty", "[\"\"]", "", true, {}},
        PsCase{"One", "[\"abc\"]", "abc", true, {}},
        PsCase{"Joined", "[\"a\" + \"b\"]", "ab", true, {}},
        PsCase{"BlanksAround", "[  \"a\"+\"b\"  ]  ", "ab", true, {}},
        PsCase{"Path", "[\"C:\\data\\\" + \"img.bmp\"]", "C:\\data\\img.bmp", true, {}},
        PsCase{"DoubledQuotes", "[\"say \"\"hi\"\"\"]", "say \"hi\"", true, {}},
        PsCase{"Plain", "2_3", "2_3", true, {}},
        PsCase{"PlainEmpty", "", "", true, {}},
        PsCase{"LeadingBlank", " [\"a\"]", " [\"a\"]", true, {}},
        PsCase{"NoClosingBracket", "[\"abc\"", "", false, {kNoEnd}},
        PsCase{"NoClosingQuote", "[\"abc]", "", false, {kNoQuote}},
        PsCase{"QuoteLostMidway", "[\"a\" + \"b]", "a", false, {kNoQuote}},
        // After the missing quote, reading goes on right after the opening
        // quote, so the doubled quotes are read again as a literal.
        PsCase{"QuoteLostAfterDoubled", "[\"\"\"\"\"x]", "\"\"\"", false, {kNoQuote}},
        PsCase{"BareWord", "[abc]", "", false, {}},
        PsCase{"KeepsWhatWasRead", "[\"a\" junk \"b\"]", "a", false, {}},
        PsCase{"Lines", "[\"a\"]\r\n[\"b\"]", "a\r\nb", true, {}},
        PsCase{"LinesTrimmed", "[\"a\"]  \r\n  [\"b\"]  ", "a\r\nb", true, {}},
        PsCase{"OneLineFails", "[\"a\"]\r\n[b]\r\n[\"c\"]", "a\r\n\r\nc", false, {}},
        PsCase{"Curly", "{[\"x\"]}.bmp", "x.bmp", true, {}},
        PsCase{"CurlyPlain", "{plain}", "plain", true, {}},
        PsCase{"CurlyTwice", "{[\"a\"]}-{[\"b\"]}", "a-b", true, {}},
        PsCase{"CurlyInsideBrackets", "[\"{x}\"]", "x", true, {}},
        PsCase{"CurlyBackwards", "a}b{c", "a}b{c", true, {}},
        PsCase{"CurlyFails", "{[\"x]}", "", false, {kNoQuote}},
        PsCase{"Reference", "[\"a\" + 'name' + \"b\"]", "ab", false, {}},
        PsCase{"ReferenceFormat", "[\"a\" + 'v':0.00E+00 + \"b\"]", "ab", false, {}},
        PsCase{"EightBit", "[\"\xE9t\xE9\"]", "\xE9t\xE9", true, {}},
        PsCase{"OnlyOpen", "[", "", false, {kNoEnd}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScriptTest, SubStringProcHandlesOneLine) {
  bool ok = false;
  EXPECT_EQ(engine.Sub_String_Proc("  [\"a\"]  ", true, &ok), "  [\"a\"]  ");
  EXPECT_TRUE(ok);
  EXPECT_EQ(engine.Sub_String_Proc("[\"a\"", true, &ok), "");
  EXPECT_FALSE(ok);
  ok = true;
  EXPECT_EQ(engine.Sub_String_Proc("[\"a\" + \"b\"]", true, &ok), "ab");
  EXPECT_TRUE(ok);
  EXPECT_EQ(op.texts(), std::vector<std::string>{kNoEnd});
}

TEST_F(ScriptTest, CurlyBracketsRewriteInPlace) {
  std::string t = "{[\"a\"]}{[\"b\"]}{[bad]}{[\"c\"]}";
  EXPECT_FALSE(engine.curly_brackets_Process(t));
  EXPECT_EQ(t, "ab{[bad]}{[\"c\"]}");
  t = "pre{in{side}post}";
  EXPECT_TRUE(engine.curly_brackets_Process(t));
  EXPECT_EQ(t, "preinsidepost");  // the "{" left by the first group opens the next
}

}  // namespace
}  // namespace vorn::test
