// What an executive cannot make the station do through the block: turn slot
// text into code the interpreter runs, read a file's content back, or stall
// the station on a FIFO or a device. Each case drives the real station with
// qrx as a test executive would.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "station_process.h"

namespace vorn::e2e {
namespace {

namespace fs = std::filesystem;

// Each case makes its station on a copy of the demo home folder (started
// with `args`), adds its files and starts it.
class PathsE2E : public ::testing::Test {
 protected:
  StationProcess& make(std::vector<std::string> args = {}) {
    StationProcess::Options o = StationProcess::Options::not_started();
    o.extra_args = std::move(args);
    st_ = std::make_unique<StationProcess>(o);
    fs::copy(fs::path(VORN_SOURCE_DIR) / "data" / "station-home", st_->home(), fs::copy_options::recursive);
    return *st_;
  }

  ProcResult run(std::vector<std::string> args) {
    args.insert(args.begin(), "run");
    return st_->qrx(args);
  }
  // Slots 5..13 and 17 of command 21 that make it run on Demo.bmp.
  std::vector<std::string> circle(const std::string& inf, const std::string& item) {
    return {"21", "5=95", "6=20", "7=120", "8=20", "9=255", "10=255", "11=0", "12=10", "13=600",
            "14=" + inf, "15=Demo", "16=" + item, "17=1"};
  }

  std::unique_ptr<StationProcess> st_;
};

TEST_F(PathsE2E, SlotTextNeverBecomesAScriptFile) {
  StationProcess& st_ = make();
  ASSERT_TRUE(st_.start()) << st_.log();
  const fs::path marker = st_.root() / "ran";
  // A section line "[<slot 16>_Circle_inspection]" of a file named .py is a
  // Python expression: writing that file is refused, whatever names it.
  const std::string payload = "open('" + marker.string() + "','w').write('x') or _";
  for (const char* name : {"Contour_Similarity_inf.py", "traceback.py", "Test_Result/numpy.py", "cv2.so",
                           "sitecustomize.pth", "scripts/Contour_Similarity_inf.INF", "SCRIPTS/x.inf"}) {
    SCOPED_TRACE(name);
    ProcResult r = run(circle(name, payload));
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
    r = run({"20", "5=200", "6=255", "7=0", "8=255", "9=0", "10=255", "11=10", "12=" + payload,
             std::string("13=") + name, "15=0"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
  }
  EXPECT_FALSE(fs::exists(st_.home() / "Contour_Similarity_inf.py"));
  EXPECT_FALSE(fs::exists(st_.home() / "scripts")) << "no scripts folder made from a slot";
  EXPECT_FALSE(fs::exists(st_.home() / "SCRIPTS"));
  // The script files of 22_1 and 22_2 come from the scripts folder only.
  const ProcResult r = run({"22_1", "5=a", "6=b"});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("Python Code Not exist."), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(marker)) << "ran: " << slurp(marker);
}

TEST_F(PathsE2E, ScriptsImportNothingFromTheHomeFolder) {
  StationProcess& st_ = make();
  const fs::path marker = st_.root() / "imported";
  // Modules planted in the home folder (where slot-named files land) and a
  // script file there: none is run or imported by the station's scripts.
  for (const char* module : {"numpy.py", "cv2.py", "configparser.py", "traceback.py", "os.py", "stat.py"})
    st_.write_file(module, "open('" + marker.string() + "','w').write('" + module + "')\n");
  st_.write_file("multi_thread.py", "open('" + marker.string() + "','w').write('script')\n");
  ASSERT_TRUE(st_.start()) << st_.log();
  ProcResult r = run(circle("Test_Result/circle.inf", "Item"));
  EXPECT_EQ(r.status, 0) << r.err;
  // The interpreter's module path holds neither the home folder nor the
  // working directory; a failing script's traceback imports no planted
  // module either.
  st_.write_file("scripts/multi_thread.py",
                 "import os, sys\n"
                 "here = {os.path.realpath(os.getcwd()), os.path.realpath('.')}\n"
                 "print('path:', [p for p in sys.path if not p or os.path.realpath(p) in here])\n"
                 "raise ValueError('dut_path')\n");
  r = run({"22_2", "5=dut.png", "6=r.png", "7=c.png", "8=0.95", "9=1"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("Memo_test: path: []"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("ValueError: dut.png"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(marker)) << "imported: " << slurp(marker);
}

TEST_F(PathsE2E, Command17NeverRunsSlotText) {
  // Command 17 runs the script pane, which holds the script file's own text
  // after 22_1 - never the slot texts put into its placeholders.
  StationProcess& st_ = make();
  st_.write_file("scripts/Contour_Similarity_inf.py", "print('pane', 'dut_path', 'dir_path_ref')\n");
  st_.write_file("Contour_Similarity_inf.py", "print('pane', 'dut_path', 'dir_path_ref')\n");
  ASSERT_TRUE(st_.start()) << st_.log();
  ProcResult r = run({"22_1", "5=from_slot_five", "6=from_slot_six"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Memo_test: pane from_slot_five from_slot_six"), std::string::npos) << r.err;
  r = run({"17", "5=Demo"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Memo_test: pane dut_path dir_path_ref"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("from_slot"), std::string::npos) << r.err;
}

TEST_F(PathsE2E, FileContentsAreNeverEchoed) {
  StationProcess& st_ = make();
  ASSERT_TRUE(st_.start()) << st_.log();
  const std::string secret = "TOP-SECRET-LINE 4711";
  st_.write_file("notes.inf", secret + "\nkey = value\n");
  st_.write_file("notes.bmp", secret + "\n");
  st_.write_file("Test_Result/Lot/Lot.INF", secret + "\n");
  const std::vector<std::vector<std::string>> requests = {
      circle("/etc/passwd", "Item"),
      circle("notes.inf", "Item"),
      {"22", "5=95", "6=30", "7=120", "8=20", "9=255", "10=255", "11=0", "12=1000", "13=2", "14=notes.inf",
       "15=Test_Result/r", "16=Item", "17=1", "18=Demo.bmp"},
      {"1_JPG", "5=notes.bmp"},
      {"15_2", "13=notes", "14=" + secret, "15=key", "16=20"},
      {"63", "5=Lot", "6=24"},
  };
  for (const auto& req : requests) {
    SCOPED_TRACE(req.front() + " " + req[req.size() > 10 ? 10 : 1]);
    const ProcResult r = run(req);
    const std::string all = r.out + r.err;
    EXPECT_EQ(all.find(secret), std::string::npos) << all;
    EXPECT_EQ(all.find("root:"), std::string::npos) << all;
  }
  EXPECT_EQ(run(circle("/etc/passwd", "Item")).status, 1);
  const ProcResult r = run(circle("notes.inf", "Item"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("notes.inf"), std::string::npos) << "the error names the file:\n" << r.err;
}

// The lines of the station's memory from /proc: VmRSS in kB.
long rss_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// Each request answered within 8 s (none waits for a writer), with status
// 0..2, and not 0 unless `zero_ok` says the command may take the file for a
// missing one.
void expect_prompt(PathsE2E* t, const std::vector<std::vector<std::string>>& requests,
                   const std::function<ProcResult(std::vector<std::string>)>& run) {
  (void)t;
  for (const auto& req : requests) {
    SCOPED_TRACE(req.front() + " " + req[1]);
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::string> args = req;
    args.insert(args.end(), {"--timeout", "10"});
    const ProcResult r = run(args);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(8)) << r.err;
    EXPECT_TRUE(r.status >= 0 && r.status <= 2) << r.out << r.err;
    // An INF or property file that cannot be read gives its defaults.
    if (req.front() != "15_2" && req.front() != "2_2") {
      EXPECT_NE(r.status, 0) << "refused: " << r.out << r.err;
    }
  }
}

TEST_F(PathsE2E, FifosNeverStallTheStation) {
  StationProcess& st_ = make({"--camera", "synthetic:cams"});
  for (const char* f : {"fifo.INF", "fifo.inf", "fifo.bmp", "out.bmp"})
    ASSERT_EQ(::mkfifo((st_.home() / f).c_str(), 0600), 0) << f;
  st_.write_file("cams/cameras.inf", "[Lab]\nName=Lab cam\nFormats=320x240 YUYV\nFrameRate=50\n");
  ASSERT_TRUE(st_.start()) << st_.log();
  ASSERT_EQ(run({"2_1", "5=Lab", "6=yuy2"}).status, 0);
  expect_prompt(this,
                {
                    {"15_2", "13=fifo", "14=a", "15=b", "16=20"},
                    {"1_JPG", "5=fifo.bmp"},
                    {"2_2", "5=fifo.inf"},
                    circle("fifo.inf", "Item"),
                    {"21", "14=Test_Result/c.inf", "15=fifo"},
                    {"22", "14=Test_Result/r.inf", "15=Test_Result/r", "18=fifo.bmp"},
                    {"3_1_BMP", "7=out.bmp"},
                    {"20", "5=200", "6=255", "7=0", "8=255", "9=0", "10=255", "11=10", "12=LED", "13=fifo.inf",
                     "15=0"},
                },
                [&](std::vector<std::string> a) { return run(std::move(a)); });
  EXPECT_EQ(run({"0"}).status, 0);
  EXPECT_EQ(st_.stop(), 0) << "SIGTERM ends the station: nothing is stuck";
}

TEST_F(PathsE2E, AllowedFoldersHoldNoDevicesNorForeignLinks) {
  // An allowed folder that everybody may write into, holding a FIFO and a
  // link planted by someone else; /dev is allowed too, so only the file
  // checks stand between a name and a device.
  char tmpl[] = "/tmp/vorn-shared-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path scratch = tmpl;
  struct Remove {
    fs::path p;
    ~Remove() {
      std::error_code ec;
      fs::remove_all(p, ec);
    }
  } remove{scratch};
  const fs::path shared = scratch / "shared";
  fs::create_directories(shared);
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  ASSERT_EQ(::mkfifo((shared / "fifo.INF").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((shared / "fifo.bmp").c_str(), 0600), 0);
  std::ofstream(scratch / "secret.bmp") << "x";
  fs::create_symlink(scratch / "secret.bmp", shared / "planted.bmp");
  StationProcess& st_ =
      make({"--camera", "synthetic:cams", "--allow-folder", shared.string(), "--allow-folder", "/dev"});
  st_.write_file("cams/cameras.inf", "[Lab]\nName=Lab cam\nFormats=320x240 YUYV\nFrameRate=50\n");
  ASSERT_TRUE(st_.start()) << st_.log();
  ASSERT_EQ(run({"2_1", "5=Lab", "6=yuy2"}).status, 0);
  const std::string s = shared.string();
  expect_prompt(this,
                {
                    {"15_2", "13=" + s + "/fifo", "14=a", "15=b", "16=20"},
                    {"1_JPG", "5=" + s + "/fifo.bmp"},
                    {"1_JPG", "5=" + s + "/planted.bmp"},
                    {"2_2", "5=/dev/zero"},
                    circle("/dev/zero", "Item"),
                    {"21", "14=Test_Result/c.inf", "15=" + s + "/fifo"},
                    {"3_1_BMP", "7=/dev/full"},
                    {"3_1_BMP", "7=" + s + "/fifo.bmp"},
                    {"20", "5=200", "6=255", "7=0", "8=255", "9=0", "10=255", "11=10", "12=LED", "13=/dev/null",
                     "15=0"},
                },
                [&](std::vector<std::string> a) { return run(std::move(a)); });
  // What the allowed folder holds is readable and writable as in the home
  // folder.
  ASSERT_EQ(run({"1_1", "5=Demo.bmp"}).status, 0);
  ASSERT_EQ(run({"3", "6=10", "7=10", "8=100", "9=80"}).status, 0);
  ProcResult r = run({"3_1_BMP", "7=" + s + "/crop.bmp"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_regular_file(shared / "crop.bmp"));
  r = run({"1_JPG", "5=" + s + "/crop.bmp"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fs::file_size(scratch / "secret.bmp"), 1u);
  EXPECT_EQ(run({"0"}).status, 0);
  EXPECT_LT(rss_kb(st_.pid()), 1024 * 1024) << "no device was read";
  EXPECT_EQ(st_.stop(), 0);
}

}  // namespace
}  // namespace vorn::e2e
