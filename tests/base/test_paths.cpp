// The path rule and the opening of files: where a name from outside may lead,
// and that nothing but a regular file is ever read or written.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "base/paths.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

// root/home (the station's home folder) beside root/outside, with links in
// and out, a link that leads nowhere, a FIFO and a scripts folder.
class PathRuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vorn-paths-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root = fs::path(tmpl);
    home = root / "home";
    outside = root / "outside";
    fs::create_directories(home / "Test_Result" / "Lot");
    fs::create_directories(home / "scripts");
    fs::create_directories(outside);
    std::ofstream(home / "Demo.bmp") << "BM";
    std::ofstream(outside / "secret.inf") << "[s]\nk=v\n";
    fs::create_symlink(home / "Demo.bmp", home / "link_in.bmp");
    fs::create_symlink(outside, home / "link_out");
    fs::create_symlink(home, home / "Test_Result" / "to_home");
    fs::create_symlink(outside / "missing", home / "dangling");
    ASSERT_EQ(::mkfifo((home / "fifo.bmp").c_str(), 0600), 0);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  fs::path root, home, outside;
};

struct RuleCase {
  const char* label;
  const char* name;
  PathUse use;
  PathScope scope;
  // Accepted: the path relative to root ("" means refused); refused: a part
  // of the reason.
  const char* accepted;
  const char* refused;
};

constexpr PathUse R = PathUse::Read, W = PathUse::Write, F = PathUse::Folder;
constexpr PathScope H = PathScope::Home, T = PathScope::Results;

const RuleCase kRuleCases[] = {
    {"plain file", "Demo.bmp", R, H, "home/Demo.bmp", nullptr},
    {"letter case of existing names", "demo.BMP", R, H, "home/Demo.bmp", nullptr},
    {"backslashes and dots", ".\\Test_Result\\.\\Lot\\x.jpg", W, H, "home/Test_Result/Lot/x.jpg", nullptr},
    {"new folders", "a/b/c", F, H, "home/a/b/c", nullptr},
    {"link inside the home folder", "link_in.bmp", R, H, "home/Demo.bmp", nullptr},
    {"test file", "Lot/Lot.INF", W, T, "home/Test_Result/Lot/Lot.INF", nullptr},
    {"hidden names inside Test_Result", "Lot/.INF", W, T, "home/Test_Result/Lot/.INF", nullptr},
    {"Test_Result itself as a folder", "", F, T, "home/Test_Result", nullptr},
    {"a file in a folder's place", "Demo.bmp/x", F, H, "home/Demo.bmp/x", nullptr},
    {"absolute name inside the home folder", "@home/Demo.bmp", R, H, "home/Demo.bmp", nullptr},

    {"parent folder", "../outside/secret.inf", R, H, nullptr, "\"..\" is refused"},
    {"parent folder further in", "Lot/../../x", W, T, nullptr, "leads out of Test_Result"},
    {"parent folder with backslashes", "a\\..\\..\\x", W, H, nullptr, "\"..\" is refused"},
    {"absolute name", "/etc/passwd", R, H, nullptr, "absolute paths are refused"},
    {"absolute device", "/dev/zero", R, H, nullptr, "outside the home folder"},
    {"absolute test folder", "/tmp/x", F, T, nullptr, "absolute path"},
    {"hidden name", ".ssh/authorized_keys", W, H, nullptr, "hidden name"},
    {"hidden folder further in", "a/.config/x", F, H, nullptr, "hidden name"},
    {"link out of the home folder", "link_out/secret.inf", R, H, nullptr, "leads out of the home folder"},
    {"link out of Test_Result", "to_home/Demo.bmp", R, T, nullptr, "leads out of Test_Result"},
    {"link that leads nowhere", "dangling", W, H, nullptr, "leads nowhere"},
    {"link that leads nowhere, as a folder", "dangling/x.bmp", W, H, nullptr, "leads nowhere"},
    {"link as the file to write", "link_in.bmp", W, H, nullptr, "symbolic link"},
    {"Python file", "Contour_Similarity_inf.py", W, H, nullptr, "script or module file (.py)"},
    {"module in a folder", "Test_Result/Lot/numpy.PY", W, H, nullptr, "(.py)"},
    {"compiled module", "x.cpython-311.pyc", W, H, nullptr, "(.pyc)"},
    {"extension module", "cv2.so", W, H, nullptr, "(.so)"},
    {"path file", "Lot/evil.pth", W, T, nullptr, "(.pth)"},
    {"scripts folder", "scripts/x.inf", W, H, nullptr, "scripts folder"},
    {"scripts folder in another case", "SCRIPTS/new/x.inf", W, H, nullptr, "scripts folder"},
    {"the scripts folder itself", "Scripts", F, H, nullptr, "scripts folder"},
    {"empty name", "", R, H, nullptr, "names no file"},
    {"blank name", "  ", W, H, nullptr, "names no file"},
    {"only dots", "./.", R, H, nullptr, "names no file"},
};

TEST_F(PathRuleTest, WhereANameMayLead) {
  const PathRule rule(home.string());
  for (const RuleCase& c : kRuleCases) {
    SCOPED_TRACE(c.label);
    std::string name = c.name;
    if (name.rfind("@home", 0) == 0) name = home.string() + name.substr(5);
    if (c.accepted) {
      EXPECT_EQ(rule.check(name, c.use, c.scope), (root / c.accepted).string());
      continue;
    }
    try {
      const std::string p = rule.check(name, c.use, c.scope);
      ADD_FAILURE() << "accepted as " << p;
    } catch (const PathRefused& e) {
      const std::string why = e.what();
      EXPECT_NE(why.find(c.refused), std::string::npos) << why;
      EXPECT_EQ(why.rfind("\"" + name + "\"", 0), 0u) << "the text names the file: " << why;
    }
  }
}

TEST_F(PathRuleTest, AllowedFoldersAndTheModulePath) {
  PathRule rule(home.string());
  const std::string secret = (outside / "secret.inf").string();
  EXPECT_THROW(rule.check(secret, PathUse::Read), PathRefused);
  rule.allow_root(outside.string());
  EXPECT_EQ(rule.check(secret, PathUse::Read), secret);
  EXPECT_EQ(rule.check("link_out/new.jpg", PathUse::Write), (outside / "new.jpg").string());
  // Test folders stay inside Test_Result whatever else is allowed.
  EXPECT_THROW(rule.check(secret, PathUse::Write, PathScope::Results), PathRefused);
  // Code is written nowhere, not even where files may go.
  EXPECT_THROW(rule.check((outside / "x.py").string(), PathUse::Write), PathRefused);

  rule.forbid_writes_under(outside.string());
  EXPECT_EQ(rule.check(secret, PathUse::Read), secret) << "reading stays allowed";
  try {
    rule.check((outside / "x.inf").string(), PathUse::Write);
    ADD_FAILURE() << "written into the module path";
  } catch (const PathRefused& e) {
    EXPECT_NE(std::string(e.what()).find("module path"), std::string::npos) << e.what();
  }
}

// ---- Opening ---------------------------------------------------------------------

// The reason an open failed, nullopt when it succeeded; a hang fails the test
// by its time-out (the call must return at once).
template <class Open>
std::optional<std::string> open_fails(Open open, const std::string& path) {
  std::string why;
  const auto t0 = std::chrono::steady_clock::now();
  UniqueFd fd(open(path, &why));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2)) << path;
  if (fd) return std::nullopt;
  return why;
}

TEST_F(PathRuleTest, OnlyRegularFilesAreOpened) {
  const std::string fifo = (home / "fifo.bmp").string();
  struct Case {
    std::string path;
    const char* reading;  // nullptr: opens
    const char* writing;
  };
  const Case cases[] = {
      {(home / "Demo.bmp").string(), nullptr, nullptr},
      {fifo, "FIFO", "FIFO"},
      {"/dev/zero", "device", "device"},
      {(home / "Test_Result").string(), "folder", "folder"},
      {(home / "none.bmp").string(), "does not exist", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto r = open_fails(open_regular_for_reading, c.path);
    if (c.reading) {
      ASSERT_TRUE(r);
      EXPECT_NE(r->find(c.reading), std::string::npos) << *r;
    } else {
      EXPECT_FALSE(r) << *r;
    }
    if (c.path == "/dev/zero") continue;  // not ours to write to
    const auto w = open_fails(open_regular_for_writing, c.path);
    if (c.writing) {
      ASSERT_TRUE(w);
      EXPECT_NE(w->find(c.writing), std::string::npos) << *w;
    } else {
      EXPECT_FALSE(w) << *w;
    }
  }
  // A FIFO with a reader waiting is refused all the same.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_TRUE(open_fails(open_regular_for_writing, fifo));
  ::close(reader);

  // Writing truncates a regular file only.
  std::string text;
  ASSERT_TRUE(read_regular_file((home / "Demo.bmp").string(), &text, 100));
  EXPECT_EQ(text, "");
  EXPECT_FALSE(read_regular_file(fifo, &text, 100));
  std::ofstream(home / "big") << std::string(200, 'x');
  std::string why;
  EXPECT_FALSE(read_regular_file((home / "big").string(), &text, 100, &why));
  EXPECT_NE(why.find("larger than 100 bytes"), std::string::npos) << why;
}

TEST_F(PathRuleTest, LinksAreNotFollowedWhereOthersMayWrite) {
  const fs::path shared = root / "shared";
  fs::create_directories(shared);
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  fs::create_symlink(outside / "secret.inf", shared / "planted.inf");
  const auto r = open_fails(open_regular_for_reading, (shared / "planted.inf").string());
  ASSERT_TRUE(r);
  EXPECT_NE(r->find("symbolic link"), std::string::npos) << *r;
  EXPECT_TRUE(open_fails(open_regular_for_writing, (shared / "planted.inf").string()));
  EXPECT_EQ(fs::file_size(outside / "secret.inf"), 8u) << "the link's target is untouched";
  // In a folder only this user writes, a link is the user's own.
  EXPECT_FALSE(open_fails(open_regular_for_reading, (home / "link_in.bmp").string()));
}

}  // namespace
}  // namespace vorn
