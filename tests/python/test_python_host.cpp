// The embedded interpreter as a station uses it: printed output and
// tracebacks in Memo_test, the named variables, the trap emulation, the
// installations and the start-up version check.
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <chrono>
#include <sys/stat.h>

#include <cstdlib>

#include "base/errors.h"
#include "base/fp_traps.h"
#include "python/python_host.h"
#include "python/python_setup.h"
#include "station/startup_hooks.h"
#include "station/station_fixture.h"

namespace vorn::test {
namespace {

class PythonHostTest : public StationTest {
 protected:
  // Runs a script through the station's host; the PythonError text or "".
  std::string run_script(const std::string& text, std::span<const ScriptList> lists = {}) {
    try {
      st->python.host().run(text, lists);
      return "";
    } catch (const PythonError& e) {
      return e.what();
    }
  }
  const std::vector<std::string>& memo() { return st->lists.Memo_test.lines(); }
};

using Lines = std::vector<std::string>;

TEST_F(PythonHostTest, PrintedLinesAndTracebacksGoToMemoTest) {
  EXPECT_EQ(run_script("import sys\nprint('a')\nsys.stderr.write('warn\\n')\n"
                       "print('Gr\\u00fcn \\u5206')\nprint('b\\nc', end='')\n"),
            "");
  // Windows-1252 text; the unfinished last line ends with the script.
  EXPECT_EQ(memo(), (Lines{"a", "warn", "Gr\xfcn ?", "b", "c"}));

  st->lists.Memo_test.clear();
  EXPECT_EQ(run_script("x = 1\ny = x / 0\n"), "ZeroDivisionError: division by zero");
  EXPECT_EQ(memo(), (Lines{"Traceback (most recent call last):",
                           "  File \"<string>\", line 2, in <module>",
                           "ZeroDivisionError: division by zero"}));

  // A syntax error, and a script that asks to end the process: both are
  // script failures, the station goes on.
  EXPECT_EQ(run_script("if :\n").substr(0, 12), "SyntaxError:");
  EXPECT_EQ(run_script("raise SystemExit(3)\n"), "SystemExit: 3");
}

TEST_F(PythonHostTest, ScriptsShareMainAndTheirLists) {
  EXPECT_EQ(run_script("kept = 41\n"), "");
  EXPECT_EQ(run_script("print(kept + 1)\n"), "");
  EXPECT_EQ(memo().back(), "42");

  // Lists hold what the literals would: ints for integral values.
  const std::vector<double> values{3, 0.5, -2e15};
  const ScriptList lists[] = {{"_data", &values}};
  EXPECT_EQ(run_script("print([type(v).__name__ for v in _data], _data[1])\n", lists), "");
  EXPECT_EQ(memo().back(), "['int', 'float', 'float'] 0.5");
  EXPECT_NE(run_script("1/0\n", lists), "");
  EXPECT_EQ(run_script("print('_data' in globals())\n"), "");  // gone, also after a failure
  EXPECT_EQ(memo().back(), "False");
}

TEST_F(PythonHostTest, NamedVariablesActOnAssignment) {
  // Points 0, 10 and 20 of the curve, the counter at 3.
  EXPECT_EQ(run_script("for i in range(3):\n  MTF_x.Value = i * 2\n  MTF_y.Value = 1 - i / 4\n"), "");
  EXPECT_EQ(st->python.sfr.curve_counter, 3);
  EXPECT_EQ(st->python.sfr.curve[0], (MtfPoint{0, 1}));
  EXPECT_EQ(st->python.sfr.curve[10], (MtfPoint{2, 0.75}));
  EXPECT_EQ(st->python.sfr.curve[20], (MtfPoint{4, 0.5}));
  EXPECT_EQ(st->python.sfr.curve[30], (MtfPoint{}));

  // numpy numbers arrive as number text: 15 significant digits.
  st->python.sfr.weight_count = {};
  EXPECT_EQ(run_script("import numpy as np\nWeight_par2.Value = np.float64(1/3)\n"
                       "idx_p.Value = np.int64(1)\nprint(Weight_par2.Value)\n"),
            "");
  EXPECT_EQ(st->python.sfr.weights[1][0], 0.333333333333333);
  EXPECT_EQ(st->python.sfr.segment_flag, 1);
  EXPECT_EQ(memo().back(), "0.3333333333333333");  // reading back: the value assigned

  // Text that is no number fails at that assignment.
  st->lists.Memo_test.clear();
  EXPECT_EQ(run_script("Weight_par1.Value = 0.25\nWeight_par1.Value = 'abc'\nWeight_par1.Value = 1\n"),
            "ValueError: Weight_par1.Value = abc: 'abc' is not a number");
  EXPECT_EQ(memo()[1], "  File \"<string>\", line 2, in <module>");
  EXPECT_EQ(st->python.sfr.weight_count[0], 1);
  EXPECT_EQ(run_script("idx_p.Value = 0.5\n"), "ValueError: idx_p.Value = 0.5: '0.5' is not an integer");

  // imgpath reads the picture name command 17 hands over.
  st->python.Edit_for_python = "/data/pic.bmp";
  EXPECT_EQ(run_script("print(imgpath.value)\n"), "");
  EXPECT_EQ(memo().back(), "/data/pic.bmp");
}

TEST_F(PythonHostTest, FirstScriptDisarmsTheTrapEmulation) {
  set_fp_traps_armed(true);
  EXPECT_THROW(st->exec("QRX_G_S_MEM5=1/0"), FloatError);
  EXPECT_EQ(run_script("pass\n"), "");
  EXPECT_FALSE(fp_traps_armed());
  st->exec("QRX_G_S_MEM5=1/0");
  EXPECT_EQ(slot(5), "INF");
}

// A folder that stands alone on PATH with a fake "python" and "python3.9".
class FakePath : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vorn-path-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    const char* p = std::getenv("PATH");
    old_path = p ? p : "";
    ::setenv("PATH", dir.c_str(), 1);
    script("python3.9", "");
  }
  void TearDown() override {
    ::setenv("PATH", old_path.c_str(), 1);
    fs::remove_all(dir);
  }
  void script(const std::string& name, const std::string& body) {
    const fs::path p = dir / name;
    std::ofstream(p) << "#!/bin/sh\n" << body;
    ::chmod(p.c_str(), 0755);
  }
  fs::path dir;
  std::string old_path;
};

TEST_F(FakePath, InstallationsListThePathAndTheLinkedOne) {
  int in_use = -1;
  EXPECT_EQ(python_installations(dir.string(), &in_use),
            (Lines{"Python 3.9 (64-bit)", linked_python_name()}));
  EXPECT_EQ(in_use, 1);
  EXPECT_EQ(linked_python_name(), "Python 3.11 (64-bit)");
}

TEST_F(FakePath, VersionCheckShowsItsBoxForOtherVersions) {
  const std::string box_head =
      "Python 3.7.x or\r\nPython 3.8.x or \r\nPython 3.9.x  or \r\nPython 3.10.x  not  exist; "
      "\r\nPython 3.11.x  not  exist; \r\nyour return message is ";
  const struct Case {
    const char* body;  // of the fake "python"; null: no python on PATH
    std::string answer;
    bool box;
  } cases[] = {
      {"echo 'Python 3.12.1'\n", "Python 3.12.1", true},
      {"echo 'Python 3.10.4'\nexit 3\n", "Python 3.10.4", false},  // exit code not looked at
      {"echo 'Python 2.7.18' >&2\n", "", true},                   // standard error not captured
      {nullptr, "", true},
  };
  // The check answers through the event loop.
  static int argc = 1;
  static char name[] = "test_python";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body ? c.body : "no python");
    fs::remove(dir / "python");
    if (c.body) script("python", c.body);
    LoggingOperator op(nullptr, false);
    const PythonStartup p = prepare_python(op);
    EXPECT_EQ(op.count(), 0) << "start-up does not wait for the answer";
    EXPECT_EQ(p.versions[size_t(p.in_use)], linked_python_name());
    Station st(nullptr, op, dir.string());
    const auto check = start_python_version_check(st, op);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!check->finished() && std::chrono::steady_clock::now() < deadline)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(check->finished());
    EXPECT_EQ(st.images.Label_Filename, c.answer);
    EXPECT_EQ(op.count(), c.box ? 1 : 0);
    if (c.box) {
      EXPECT_EQ(op.last_text(), box_head + c.answer);
    }
  }
  // A picture loaded before the answer keeps its name in the label; a check
  // still running when the station ends is stopped.
  script("python", "sleep 0.2; echo 'Python 3.11.2'\n");
  LoggingOperator op(nullptr, false);
  Station st(nullptr, op, dir.string());
  auto check = start_python_version_check(st, op);
  st.images.Label_Filename = "unit.bmp";
  ++st.images.picture_loads;
  while (!check->finished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(st.images.Label_Filename, "unit.bmp");
  script("python", "sleep 5\n");
  check = start_python_version_check(st, op);
  const auto t0 = std::chrono::steady_clock::now();
  check.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  EXPECT_EQ(op.count(), 0);
}

}  // namespace
}  // namespace vorn::test
