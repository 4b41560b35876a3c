// INF reader/writer on real files in a temporary folder.
#include "testfiles/inf_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/errors.h"
#include "testfiles/inf_snapshot.h"

namespace vorn {
namespace {

using namespace std::string_literals;

// A fixture that gives each test its own fresh folder under /tmp, with file_ naming t.INF inside
// it; the file itself is not created. TearDown removes the folder and everything the test left in
// it, including read-only files, symbolic links and subfolders. The parameterised suites below
// derive from it, so they get the same setup.
class InfFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX in place, which is why the template is a writable array
    // and not a literal. A null return means no folder was made, and ASSERT then stops the test
    // before dir_ is set.
    char tmpl[] = "/tmp/vorn_inf_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    file_ = dir_ + "/t.INF";
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // Binary mode writes the bytes exactly, so CR, CRLF and embedded NUL bytes (from strings built
  // with the s suffix) all reach the file.
  static void put(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f << bytes;
  }
  // Reads the whole file back byte for byte, so tests can compare exactly what a write produced,
  // line ends included.
  static std::string get(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // stat follows symbolic links and also succeeds for folders, so this answers whether anything
  // exists at the path.
  static bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
  }
  // Lists the folder's names without . and .., in readdir order. Tests compare the result with
  // just {"t.INF"} to show that a write left no temporary file behind.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir_.c_str());
    while (dirent* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    ::closedir(d);
    return names;
  }

  std::string dir_, file_;
};

// ---------------------------------------------------------------- reading

struct ReadCase {
  // Becomes the instance name through the lambda at instantiation, so it may hold only letters,
  // digits and underscores.
  const char* name;
  std::string content;
  std::string section, key;
  // The read is made with default "DEF", so this value means the key was not found.
  std::string expected;  // default is "DEF"
};

// A value of 100000 characters, far longer than the 2047 a read returns. It shows both the cut and
// that the line after the long one is still parsed.
const std::string kLong(100000, 'x');

// The read rules, case by case. Section and key match ignoring ASCII case but not 8-bit letters,
// and the first duplicate section or key wins. A NUL ends the value but not the line. Only one
// outer pair of matching quotes is stripped. A header without its ] starts no section, so the
// lines after it stay in the previous section. The section and key arguments are trimmed.
const ReadCase kReadCases[] = {
    {"Plain", "[A]\r\nk=v\r\n", "A", "k", "v"},
    {"SectionAndKeyIgnoreCase", "[Image_Size]\nWidth=640\n", "IMAGE_SIZE", "wIDTH", "640"},
    {"ArgumentsTrimmed", "[s]\nk=v\n", "  s ", " k\t", "v"},
    {"BlanksAroundEquals", "[s]\n  key   =   some value  \t\n", "s", "key", "some value"},
    {"LeadingBlanksOnHeader", "   [s]  \n\t k=v\n", "s", "k", "v"},
    {"BlanksInsideHeader", "[  s  ]\nk=v\n", "s", "k", "v"},
    {"TextAfterHeader", "[s] ; note\nk=v\n", "s", "k", "v"},
    {"DoubleQuotes", "[s]\nk=\"  q  \"\n", "s", "k", "  q  "},
    {"SingleQuotes", "[s]\nk='x'\n", "s", "k", "x"},
    {"OnePairOfQuotesOnly", "[s]\nk=\"\"x\"\"\n", "s", "k", "\"x\""},
    {"MismatchedQuotesKept", "[s]\nk=\"x'\n", "s", "k", "\"x'"},
    {"LoneQuoteKept", "[s]\nk=\"\n", "s", "k", "\""},
    {"ValueAfterFirstEquals", "[s]\nk=a=b\n", "s", "k", "a=b"},
    {"EmptyValueIsNotDefault", "[s]\nk=\n", "s", "k", ""},
    {"MissingKey", "[s]\nk=v\n", "s", "j", "DEF"},
    {"MissingSection", "[s]\nk=v\n", "t", "k", "DEF"},
    {"KeyOfOtherSection", "[s]\nk=v\n[t]\nj=w\n", "s", "j", "DEF"},
    {"KeyBeforeAnySection", "k=v\n[s]\n", "s", "k", "DEF"},
    {"CrOnlyLineEnds", "[s]\rk=v\r[t]\rk=w", "t", "k", "w"},
    {"NoFinalNewline", "[s]\nk=last", "s", "k", "last"},
    {"BlankLinesInside", "[s]\n\n\n  \nk=v\n\n", "s", "k", "v"},
    {"DuplicateSectionFirstWins", "[s]\nk=1\n[S]\nk=2\nj=3\n", "s", "k", "1"},
    {"DuplicateSectionLaterIgnored", "[s]\nk=1\n[S]\nk=2\nj=3\n", "s", "j", "DEF"},
    {"DuplicateKeyFirstWins", "[s]\nk=1\nK=2\n", "s", "k", "1"},
    {"NulEndsValue", "[s]\nk=ab\0cd\nj=x\n"s, "s", "k", "ab"},
    {"LineAfterNulReadable", "[s]\nk=ab\0cd\nj=x\n"s, "s", "j", "x"},
    {"EightBitBytesKept", "[\xc4rger]\nk=\xe9t\xe9\n", "\xc4rger", "k", "\xe9t\xe9"},
    {"EightBitNotCaseFolded", "[\xc4rger]\nk=v\n", "\xe4rger", "k", "DEF"},
    {"LongValueCut", "[s]\nk=" + kLong + "\nj=after\n", "s", "k", std::string(2047, 'x')},
    {"LineAfterLongLine", "[s]\nk=" + kLong + "\nj=after\n", "s", "j", "after"},
    {"HeaderWithoutBracketIsNoSection", "[a]\n[s\nk=v\n", "a", "k", "v"},
    {"HeaderWithoutBracketNotFound", "[a]\n[s\nk=v\n", "s", "k", "DEF"},
    {"LineWithoutEqualsIgnored", "[s]\nk\nk=v\n", "s", "k", "v"},
    {"EmptyKeyIgnored", "[s]\n=v\n", "s", "", "DEF"},
    {"EmptyFile", "", "s", "k", "DEF"},
};

class InfRead : public InfFile, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(InfRead, ReadsValueOrDefault) {
  const ReadCase& c = GetParam();
  put(file_, c.content);
  EXPECT_EQ(ini_read_string(file_, c.section, c.key, "DEF"), c.expected);
}

// Each instance is named after its case, e.g. Cases/InfRead.ReadsValueOrDefault/Plain.
INSTANTIATE_TEST_SUITE_P(Cases, InfRead, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With no file, every reader returns its default or an empty list. A string default loses its
// trailing blanks, just as a read value would.
TEST_F(InfFile, MissingFileOrFolderYieldsDefaults) {
  const std::string missing = dir_ + "/nope/x.INF";
  EXPECT_EQ(ini_read_string(missing, "s", "k", "d"), "d");
  EXPECT_EQ(ini_read_string(missing, "s", "k", "d  "), "d");  // trailing blanks of the default go
  EXPECT_EQ(ini_read_float(missing, "s", "k", 2.5), 2.5);
  EXPECT_EQ(ini_read_integer(missing, "s", "k", -7), -7);
  EXPECT_TRUE(ini_read_sections(missing).empty());
  EXPECT_TRUE(ini_read_section_keys(missing, "s").empty());
  // A folder in place of the file reads as missing.
  EXPECT_EQ(ini_read_string(dir_, "s", "k", "d"), "d");
}

// The value is trimmed and unquoted before parsing. Trailing junk ("1.5x") and empty values give
// the default. The integer reader also gives the default for 1.5-style fractions and for
// 99999999999, which is beyond 32-bit range. Section "N" finds "[n]" because case is ignored.
TEST_F(InfFile, NumbersReadWithDefaults) {
  put(file_,
      "[n]\nf=1.5\ne=1E20\nneg= -0.25 \ninf=-INF\nbad=1.5x\nempty=\ni=12\nbig=99999999999\n"
      "q=\"7\"\n");
  struct {
    const char* key;
    double f;
    int i;
  } cases[] = {
      {"f", 1.5, 99},     {"e", 1e20, 99},   {"neg", -0.25, 99}, {"bad", 99, 99},
      {"empty", 99, 99},  {"i", 12, 12},     {"big", 99999999999.0, 99},
      {"missing", 99, 99}, {"q", 7, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(ini_read_float(file_, "N", c.key, 99), c.f);
    EXPECT_EQ(ini_read_integer(file_, "N", c.key, 99), c.i);
  }
  // "-INF" parses to negative infinity. HUGE_VAL is positive infinity on IEEE platforms.
  EXPECT_EQ(ini_read_float(file_, "n", "inf", 0), -HUGE_VAL);
}

// The key before any section is not listed, and neither is the unclosed "[s". The second "[b]"
// folds into the first "[B]", keeping its first spelling, so its key "late" is never listed. The
// duplicate k2 appears once.
TEST_F(InfFile, ListsSectionsAndKeysOnceInFileOrder) {
  put(file_, "x=0\n[B]\nk2=1\nK1=2\nk2=3\n\n[a]\nz=1\n[b]\nlate=1\n[s\n");
  EXPECT_EQ(ini_read_sections(file_), (std::vector<std::string>{"B", "a"}));
  EXPECT_EQ(ini_read_section_keys(file_, "b"), (std::vector<std::string>{"k2", "K1"}));
  EXPECT_TRUE(ini_read_section_keys(file_, "none").empty());
}

// A section list is read once into a snapshot: every lookup gives what the
// reader gives.
TEST_F(InfFile, SnapshotReadsLikeTheReader) {
  // One file covers every read rule, checked over 7 section names by 16 keys. Mem1 to Mem3 and
  // Mem13 to Mem16 never appear, so they exercise the default path.
  const std::string text =
      "junk before sections\r\n"
      "  [ Step1 ]  \r\n"
      "QRX_G_S_Mem4 = 18 \r\n"
      "qrx_g_s_mem4=second\r\n"  // duplicate key: first wins
      "QRX_G_S_Mem5=\"quoted\"\n"
      "QRX_G_S_Mem6='mixed\"\n"
      "QRX_G_S_Mem7=\n"
      "=novalue\n"
      "[Step1]\r"  // duplicate section, lone CR line ends
      "QRX_G_S_Mem8=dup\r"
      "[step2\n"  // no closing bracket: not a section
      "QRX_G_S_Mem9=after broken header\n"
      "[Step2]]\n"
      "QRX_G_S_Mem10=a=b\n"
      "QRX_G_S_Mem11=" + std::string(3000, 'x') + "\n"
      "QRX_G_S_Mem12=nul" + std::string(1, '\0') + "tail\n"
      "[Step3]";
  put(file_, text);
  const InfSnapshot snap(file_);
  EXPECT_EQ(snap.section_count(), ini_read_sections(file_).size());
  // "Step2]" and "step2" probe how "[Step2]]" and the unclosed "[step2" are taken. Whatever the
  // reader decides, the snapshot must agree.
  for (const char* sec : {"Step1", "STEP1", "Step2", "Step2]", "Step3", "Step4", "step2"}) {
    for (int j = 1; j <= 16; ++j) {
      const std::string key = "QRX_G_S_Mem" + std::to_string(j);
      EXPECT_EQ(snap.read(sec, key, "<def>"), ini_read_string(file_, sec, key, "<def>"))
          << sec << " " << key;
    }
  }
}

// Backslashes act as separators, and each path component is found regardless of case. The write
// must therefore update the existing Lens7.INF, keeping its LF line ends, rather than create a
// file spelled LENS7.inf.
TEST_F(InfFile, PathsWithBackslashesAndOtherCase) {
  ASSERT_EQ(::mkdir((dir_ + "/Test_Result").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir_ + "/Test_Result/Lens7").c_str(), 0755), 0);
  put(dir_ + "/Test_Result/Lens7/Lens7.INF", "[s]\nk=v\n");
  const std::string windows = dir_ + "\\TEST_RESULT\\lens7\\LENS7.inf";
  EXPECT_EQ(ini_read_string(windows, "s", "k", ""), "v");
  ini_write_string(windows, "s", "k", "w");
  EXPECT_EQ(get(dir_ + "/Test_Result/Lens7/Lens7.INF"), "[s]\nk=w\n");
}

// ---------------------------------------------------------------- writing

struct WriteCase {
  const char* name;
  // This marker means no file is put before the write.
  std::string before;  // "<missing>" for no file
  std::string section, key, value;
  std::string after;
};

// The write rules. A new or empty file gets CRLF. Existing files keep their own line ends, line by
// line. A replaced line is rewritten as key=value in the file's spelling of the key, without the
// old blanks but with its old line end. A new key goes after the section's last non-blank line. A
// missing final newline is added before anything is appended. Every other byte is copied
// unchanged.
const WriteCase kWriteCases[] = {
    {"NewFile", "<missing>", "s", "k", "v", "[s]\r\nk=v\r\n"},
    {"EmptyFile", "", "s", "k", "v", "[s]\r\nk=v\r\n"},
    {"ReplaceInPlace", "; head\n[s]\na=1\nk=old\nb=2\n", "s", "k", "new",
     "; head\n[s]\na=1\nk=new\nb=2\n"},
    {"ReplaceKeepsKeySpellingAndLineEnd", "[S]\r\n  Key = old \r\nx=1\r\n", "s", "KEY", "new",
     "[S]\r\nKey=new\r\nx=1\r\n"},
    {"ReplaceLastLineWithoutNewline", "[s]\nk=1", "s", "k", "2", "[s]\nk=2"},
    {"AppendKeyBeforeBlankAndNextSection", "[s]\na=1\n\n[t]\nb=2\n", "s", "k", "v",
     "[s]\na=1\nk=v\n\n[t]\nb=2\n"},
    {"AppendKeyToEmptySection", "[s]\n[t]\n", "s", "k", "v", "[s]\nk=v\n[t]\n"},
    {"AppendKeyAtEndWithoutNewline", "[a]\nx=1\n[s]\ny=2", "s", "k", "v",
     "[a]\nx=1\n[s]\ny=2\nk=v\n"},
    {"AppendSectionAfterMissingNewline", "[s]\na=1", "t", "k", "v", "[s]\na=1\n[t]\nk=v\n"},
    {"AppendSectionUsesFileLineEnd", "[s]\na=1\n", "t", "k", "v", "[s]\na=1\n[t]\nk=v\n"},
    {"CrOnlyFile", "[s]\ra=1\r", "s", "k", "v", "[s]\ra=1\rk=v\r"},
    {"MixedLineEndsKept", "[a]\r\nx=1\ry=2\n[s]\nk=1\r\n", "s", "k", "2",
     "[a]\r\nx=1\ry=2\n[s]\nk=2\r\n"},
    {"DuplicateSectionWritesFirst", "[s]\nk=1\n[S]\nk=2\n", "s", "k", "9", "[s]\nk=9\n[S]\nk=2\n"},
    {"DuplicateSectionAppendsToFirst", "[s]\nk=1\n[S]\nj=2\n", "s", "j", "9",
     "[s]\nk=1\nj=9\n[S]\nj=2\n"},
    {"DuplicateKeyWritesFirst", "[s]\nk=1\nk=2\n", "s", "k", "9", "[s]\nk=9\nk=2\n"},
    {"OtherBytesKept", "[a]\nx=\0\xff\n\xe9\n[s]\nk=1\n"s, "s", "k", "2",
     "[a]\nx=\0\xff\n\xe9\n[s]\nk=2\n"s},
    {"LongLineKept", "[a]\nx=" + kLong + "\n[s]\n", "s", "k", "v",
     "[a]\nx=" + kLong + "\n[s]\nk=v\n"},
    {"ValueKeptVerbatim", "[s]\n", "s", "k", "  \"quoted\" ", "[s]\nk=  \"quoted\" \n"},
    {"NameArgumentsTrimmed", "[s]\n", " s ", " k ", "v", "[s]\nk=v\n"},
    {"SameValueLeavesFileAlone", "[s]\r\nk=v\r\n", "s", "k", "v", "[s]\r\nk=v\r\n"},
};

class InfWrite : public InfFile, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(InfWrite, EditsOnlyItsEntry) {
  const WriteCase& c = GetParam();
  if (c.before != "<missing>") put(file_, c.before);
  ini_write_string(file_, c.section, c.key, c.value);
  EXPECT_EQ(get(file_), c.after);
  EXPECT_EQ(entries(), std::vector<std::string>{"t.INF"});  // no temporary left behind
}

INSTANTIATE_TEST_SUITE_P(Cases, InfWrite, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// EXPECT_EQ demands an exact round trip, so every double listed here must read back identically,
// 0.1 and infinity included. Padding and the long value are written whole but read back trimmed
// and cut to 2047.
TEST_F(InfFile, WrittenValuesReadBack) {
  const double numbers[] = {0.1, -2.5, 1e20, 1.5e-5, 123456789012345.0, HUGE_VAL};
  for (double x : numbers) {
    SCOPED_TRACE(x);
    ini_write_float(file_, "Image_Size", "Width", x);
    EXPECT_EQ(ini_read_float(file_, "image_size", "width", 0), x);
  }
  ini_write_string(file_, "s", "k", " padded ");
  EXPECT_EQ(ini_read_string(file_, "s", "k", ""), "padded");
  ini_write_string(file_, "s", "long", kLong);
  EXPECT_EQ(ini_read_string(file_, "s", "long", "").size(), 2047u);
}

// Each refusal must throw CommandError before the file is touched. The cases are CR, LF or NUL in
// a value, = or a leading [ in a key, ] in a section, and names that are empty after trimming.
// After each attempt the file is reread to confirm it is byte-identical.
TEST_F(InfFile, RefusedWritesLeaveFileUntouched) {
  const std::string before = "[s]\nk=1\n";
  put(file_, before);
  struct {
    const char* what;
    std::string section, key, value;
  } bad[] = {
      {"line break in value", "s", "k", "a\r\n[x]\ny=1"},
      {"CR in value", "s", "k", "a\rb"},
      {"NUL in value", "s", "k", "a\0b"s},
      {"= in key", "s", "k=j", "1"},
      {"key opening a section", "s", "[t]", "1"},
      {"] in section", "s]x", "k", "1"},
      {"empty key", "s", " ", "1"},
      {"empty section", "", "k", "1"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.what);
    EXPECT_THROW(ini_write_string(file_, b.section, b.key, b.value), CommandError);
    EXPECT_EQ(get(file_), before);
  }
}

// The writer does not create missing folders, and a folder given as the target path is refused
// too.
TEST_F(InfFile, MissingFolderIsNotCreated) {
  const std::string path = dir_ + "/NoSuchTest/NoSuchTest.INF";
  EXPECT_THROW(ini_write_string(path, "s", "k", "v"), CommandError);
  EXPECT_FALSE(exists(dir_ + "/NoSuchTest"));
  EXPECT_THROW(ini_write_string(dir_, "s", "k", "v"), CommandError);  // a folder, not a file
}

TEST_F(InfFile, WriteProtectedFileFails) {
  put(file_, "[s]\nk=1\n");
  // Mode 0444 makes the file read-only, so opening it for writing fails.
  ASSERT_EQ(::chmod(file_.c_str(), 0444), 0);
  EXPECT_THROW(ini_write_string(file_, "s", "k", "2"), CommandError);
  EXPECT_EQ(get(file_), "[s]\nk=1\n");
}

// lstat checks that the link is still a link after the write. stat follows it to check that the
// target got the new text and kept mode 0640.
TEST_F(InfFile, KeepsModeAndSymbolicLink) {
  put(file_, "[s]\nk=1\n");
  ASSERT_EQ(::chmod(file_.c_str(), 0640), 0);
  const std::string link = dir_ + "/link.INF";
  ASSERT_EQ(::symlink(file_.c_str(), link.c_str()), 0);
  ini_write_string(link, "s", "k", "2");
  struct stat st;
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  // The 07777 mask drops the file-type bits of st_mode, leaving the permission, setuid, setgid and
  // sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(get(file_), "[s]\nk=2\n");
}

// A write that fails half-way (here: the file size limit is hit while the new
// contents are written) leaves the old file whole and no temporary behind.
TEST_F(InfFile, FailedWriteKeepsOldFile) {
  // 2000 lines of about 13 bytes put the file well over 8192 bytes, and so past the 4096-byte
  // limit set below. Writing the full new contents must therefore hit the limit.
  std::string before = "[s]\nk=1\n";
  for (int i = 0; i < 2000; ++i) before += "key" + std::to_string(i) + "=value\n";
  put(file_, before);
  ASSERT_GT(before.size(), 8192u);

  rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // Exceeding RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process. Ignoring the
  // signal makes the write fail with an error instead, which the test expects to surface as
  // CommandError.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // Only the soft limit is lowered, so it can be raised back later without privilege.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  bool threw = false;
  try {
    ini_write_string(file_, "s", "k", "2");
  } catch (const CommandError&) {
    threw = true;
  }
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);

  EXPECT_TRUE(threw);
  EXPECT_EQ(get(file_), before);
  EXPECT_EQ(entries(), std::vector<std::string>{"t.INF"});
}

// ---------------------------------------------------------------- batches and section erasing

struct EraseCase {
  const char* name;
  std::string before, section, after;
};

// Erasing removes the header and every line up to the next header, comments and blank lines
// included. The name is matched ignoring case, only the first of duplicate sections goes, and a
// missing section changes nothing.
const EraseCase kEraseCases[] = {
    {"Middle", "[a]\nx=1\n[s]\nk=1\n; note\n\n[t]\ny=2\n", "S", "[a]\nx=1\n[t]\ny=2\n"},
    {"LastWithoutNewline", "[a]\nx=1\n[s]\nk=1", "s", "[a]\nx=1\n"},
    {"FirstOfDuplicates", "[s]\nk=1\n[s]\nk=2\n", "s", "[s]\nk=2\n"},
    {"MissingSection", "[a]\nx=1\n", "s", "[a]\nx=1\n"},
};

class InfErase : public InfFile, public ::testing::WithParamInterface<EraseCase> {};

TEST_P(InfErase, RemovesTheSectionWithItsLines) {
  const EraseCase& c = GetParam();
  put(file_, c.before);
  ini_erase_section(file_, c.section);
  EXPECT_EQ(get(file_), c.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, InfErase, ::testing::ValuesIn(kEraseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Erasing from a file that does not exist must not create it.
TEST_F(InfFile, ErasingInAMissingFileCreatesNothing) {
  ini_erase_section(file_, "s");
  EXPECT_FALSE(exists(file_));
}

// A batch leaves the file exactly as the same calls one by one would.
TEST_F(InfFile, BatchEqualsSingleCalls) {
  // The three starting points are: no file; a CRLF file without a final newline; and an LF file
  // whose section G differs in case from the edits.
  const std::string starts[] = {"<missing>", "[g]\r\nold=1\r\n[flaw_test_1]\r\nFlaw_Cnt=3\r\n#1_Area=9\r\n[z]\r\nq=1",
                                "[G]\nValid_Number_1=5\n\n[other]\na=b\n"};
  // The edits are ordered so that order matters. flaw_test_1 is erased and then written again, g
  // is written twice under different spellings, a new section is created, and another is erased.
  const std::vector<InfEdit> edits = {
      InfEdit::set("g", "Valid_Number_1", "7"),   InfEdit::set("g", "Group_X_1", "12"),
      InfEdit::erase("flaw_test_1"),              InfEdit::set("flaw_test_1", "Flaw_Cnt", "1"),
      InfEdit::set(" G ", "valid_number_1", "8"), InfEdit::set("new", "k", " v "),
      InfEdit::erase("other"),
  };
  const std::string single = dir_ + "/single.INF";
  for (const std::string& start : starts) {
    SCOPED_TRACE(start);
    ::unlink(file_.c_str());
    ::unlink(single.c_str());
    if (start != "<missing>") put(file_, start), put(single, start);
    ini_apply(file_, edits);
    for (const InfEdit& e : edits)
      e.erase_section ? ini_erase_section(single, e.section) : ini_write_string(single, e.section, e.key, e.value);
    EXPECT_EQ(get(file_), get(single));
  }
}

TEST_F(InfFile, RefusedEditRefusesTheWholeBatch) {
  put(file_, "[s]\nk=1\n");
  // The second value holds a line break and is refused. The whole batch then throws, and even the
  // valid first edit must not reach the file.
  const std::vector<InfEdit> edits = {InfEdit::set("s", "k", "2"), InfEdit::set("s", "j", "a\nb")};
  EXPECT_THROW(ini_apply(file_, edits), CommandError);
  EXPECT_EQ(get(file_), "[s]\nk=1\n");
}

}  // namespace
}  // namespace vorn
