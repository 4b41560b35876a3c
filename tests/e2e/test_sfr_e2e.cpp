// The real station with its embedded interpreter: start-up with a "python"
// of another version on the search path, and slanted-edge MTF measured by a
// section list over the real block.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <thread>

#include "acquire/image_files.h"
#include "base/number_text.h"
#include "station_process.h"
#include "testcharts/slanted_edge.h"

namespace vorn::e2e {
namespace {

// A folder holding a "python" that answers "Python 3.12.1", first on PATH.
struct Python312 {
  fs::path dir;
  Python312() {
    char tmpl[] = "/tmp/vorn-py312-XXXXXX";
    if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    dir = tmpl;
    std::ofstream(dir / "python") << "#!/bin/sh\necho 'Python 3.12.1'\n";
    ::chmod((dir / "python").c_str(), 0755);
  }
  ~Python312() { fs::remove_all(dir); }
  StationProcess::Options options() const {
    StationProcess::Options o = StationProcess::Options::not_started();
    const char* path = std::getenv("PATH");
    o.env = {"PATH=" + dir.string() + ":" + (path ? path : "")};
    return o;
  }
};

TEST(SfrStation, StartsDespiteTheVersionBoxAndMeasuresMtfFromASectionList) {
  Python312 python;
  StationProcess st(python.options());
  testcharts::EdgeScene e;
  e.width = 240, e.height = 300, e.angle_deg = 6, e.sigma = 1.2;
  save_bmp((st.home() / "EDGE.bmp").string(), testcharts::slanted_edge(e));
  st.write_file("Test_Function_List.INF",
                "[Step1]\nQRX_G_S_Mem4=52\n"
                "[Step2]\nQRX_G_S_Mem4=1\n"
                "[Step3]\nQRX_G_S_Mem4=3\nQRX_G_S_Mem6=70\nQRX_G_S_Mem7=50\nQRX_G_S_Mem8=169\nQRX_G_S_Mem9=249\n"
                "[Step4]\nQRX_G_S_Mem4=14_2\n"
                "[Step5]\nQRX_G_S_Mem4=15\nQRX_G_S_Mem14=SFR\nQRX_G_S_Mem15=MTF30\nQRX_G_S_Mem16=5\n"
                "[Step6]\nQRX_G_S_Mem4=15\nQRX_G_S_Mem15=MTF50\nQRX_G_S_Mem16=6\n");
  ASSERT_TRUE(st.start()) << st.log();
  // "python --version" answers beside the event loop, soon after start-up.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (st.log().find("your return message is") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_NE(st.log().find("box: Python 3.7.x or\r\nPython 3.8.x or \r\n"), std::string::npos) << st.log();
  EXPECT_NE(st.log().find("your return message is Python 3.12.1\n"), std::string::npos) << st.log();

  const ProcResult r = st.qrx({"run", "61", "5=EDGE", "--timeout", "120"});
  ASSERT_EQ(r.status, 0) << r.out << r.err << st.log();
  EXPECT_EQ(st.block().read_slot(3), "0");
  const std::string inf = st.read_file("Test_Result/EDGE/EDGE.INF");
  const double c = std::cos(6 * std::numbers::pi / 180) * 20.01 / 21.6 * 2 * 300;
  for (const auto& [key, level] : {std::pair{"MTF30=", 0.3}, {"MTF50=", 0.5}}) {
    const size_t at = inf.find(key);
    ASSERT_NE(at, std::string::npos) << inf;
    const auto v = parse_number(inf.substr(at + 6, inf.find('\r', at) - at - 6));
    ASSERT_TRUE(v) << inf;
    EXPECT_NEAR(*v / (testcharts::edge_mtf_crossing(level, 1.2, 6) * c), 1, 0.04) << key;
  }
  // The interpreter stays loaded to the end; the station still ends cleanly.
  EXPECT_EQ(st.stop(), 0) << st.log();
}

}  // namespace
}  // namespace vorn::e2e
