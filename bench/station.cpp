// Station speed: the executive's round trip of command "0" through `qrx run`
// against a real headless station (default 100 ms interval and 1 ms set by
// command 50) arriving at a random moment of the timer's period, with the
// wake-up and without it (--no-wake), the same round trip without the qrx
// process start, the cost of one idle tick, and a section list of 1,000 steps
// of code 18. Back-to-back figures of qrx and of the Python client come from
// bench/client_round_trip.py.
//
// The binaries are looked up beside this program (../src/vorn_lumsee,
// ../src/qrx) unless VORN_LUMSEE_BIN / QRX_BIN name them.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/operator.h"
#include "client/executive.h"
#include "client/port_client.h"
#include "client/message_port.h"
#include "station/station.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace vorn;

std::string binary(const char* env, const char* name) {
  if (const char* v = std::getenv(env); v && *v) return v;
  return (fs::read_symlink("/proc/self/exe").parent_path() / ".." / "src" / name).string();
}

pid_t spawn_quiet(const std::vector<std::string>& args) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("cannot start " + args[0]);
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

int wait_status(pid_t pid) {
  int ws = 0;
  ::waitpid(pid, &ws, 0);
  return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
}

// A headless station on its own block and home for the benchmarks' life.
class RunningStation {
 public:
  RunningStation() {
    char tmpl[] = "/tmp/vorn-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    home_ = tmpl;
    block_name_ = "vorn_bench_" + std::to_string(::getpid());
    pid_ = spawn_quiet({binary("VORN_LUMSEE_BIN", "vorn_lumsee"), "--headless", "--home",
                        home_.string(), "--block-name", block_name_});
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      try {
        block_ = SharedBlock::open(block_name_, 0600, false);
        if (block_->station_handle(1) == uint32_t(pid_) && block_->read_slot(1) == "0") return;
        block_.reset();
      } catch (const std::exception&) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    throw std::runtime_error("station did not start");
  }
  ~RunningStation() {
    ::kill(pid_, SIGTERM);
    wait_status(pid_);
    block_.reset();
    SharedBlock::unlink(block_name_);
    std::error_code ec;
    fs::remove(instance_lock_path(block_name_), ec);
    fs::remove_all(home_, ec);
  }
  // One `qrx run` process; its exit status.
  int qrx_run(const std::vector<std::string>& args) {
    std::vector<std::string> a{binary("QRX_BIN", "qrx"), "--block", block_name_, "run"};
    a.insert(a.end(), args.begin(), args.end());
    return wait_status(spawn_quiet(a));
  }
  SharedBlock& block() { return *block_; }
  const std::string& block_name() const { return block_name_; }

 private:
  fs::path home_;
  std::string block_name_;
  pid_t pid_ = -1;
  std::unique_ptr<SharedBlock> block_;
};

RunningStation& station() {
  static RunningStation s;
  return s;
}

void set_interval(int ms) {
  if (station().qrx_run({"50", "5=" + std::to_string(ms)}) != 0)
    throw std::runtime_error("command 50 failed");
}

// Median and mean of the samples as counters (milliseconds).
void report(benchmark::State& state, std::vector<double> ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  double sum = 0;
  for (double v : ms) sum += v;
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["mean_ms"] = sum / double(ms.size());
  state.counters["max_ms"] = ms.back();
}

// An executive's request comes at any moment of the timer's period: wait a
// random part of the interval (untimed) before each request.
void random_phase(std::mt19937& rng, int interval_ms) {
  std::uniform_real_distribution<double> d(0, interval_ms);
  std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(d(rng)));
}

// Wall time of one `qrx run 0` (process start, handshake, wake-up or tick
// wait). Arguments: interval in ms, wake-up (1) or not (0).
void BM_QrxRunRoundTrip(benchmark::State& state) {
  const int interval = int(state.range(0));
  const bool wake = state.range(1) != 0;
  set_interval(interval);
  std::mt19937 rng(42);
  std::vector<double> ms;
  std::vector<std::string> args{"0"};
  if (!wake) args.push_back("--no-wake");
  for (auto _ : state) {
    random_phase(rng, interval);
    const auto t0 = std::chrono::steady_clock::now();
    if (station().qrx_run(args) != 0) state.SkipWithError("qrx run 0 failed");
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(s);
    ms.push_back(s * 1e3);
  }
  report(state, ms);
  set_interval(100);
}
BENCHMARK(BM_QrxRunRoundTrip)
    ->Args({100, 1})
    ->Args({100, 0})
    ->Args({1, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100);

// The same handshake in-process (what the executive's own code pays).
void BM_ProtocolRoundTrip(benchmark::State& state) {
  const int interval = int(state.range(0));
  const bool wake = state.range(1) != 0;
  set_interval(interval);
  std::mt19937 rng(7);
  RunRequest req;
  req.code = "0";
  RunHooks hooks;
  if (wake)
    hooks.after_post = [](double left) { wake_station(station().block_name(), left); };
  std::vector<double> ms;
  for (auto _ : state) {
    random_phase(rng, interval);
    const auto t0 = std::chrono::steady_clock::now();
    const RunResult r = run_request(station().block(), req, hooks);
    if (r.timed_out || r.status != 0) state.SkipWithError("request failed");
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(s);
    ms.push_back(s * 1e3);
  }
  report(state, ms);
  set_interval(100);
}
BENCHMARK(BM_ProtocolRoundTrip)
    ->Args({100, 1})
    ->Args({100, 0})
    ->Args({1, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100);

// One tick that finds no request: camera refresh hook, 64 slot reads.
void BM_IdleTick(benchmark::State& state) {
  LoggingOperator op(nullptr, false);
  Station st(SharedBlock::in_memory(), op, "/tmp");
  st.set_ready(true);
  for (int n = 5; n <= 20; ++n) st.block().write_slot(n, "value " + std::to_string(n));
  st.block().set_trigger("0");
  for (auto _ : state) st.Ap_Thread();
}
BENCHMARK(BM_IdleTick)->Unit(benchmark::kMicrosecond);

// Command 61 over a list of 1,000 steps of code 18, dispatched by one tick.
void BM_SectionList1000(benchmark::State& state) {
  char tmpl[] = "/tmp/vorn-bench-list-XXXXXX";
  if (!::mkdtemp(tmpl)) {
    state.SkipWithError("mkdtemp");
    return;
  }
  const fs::path home = tmpl;
  {
    std::ofstream f(home / "Test_Function_List.INF");
    for (int k = 1; k <= 1000; ++k)
      f << "[Step" << k << "]\nQRX_G_S_Mem4=18\nQRX_G_S_Mem9=" << k << "\n";
  }
  LoggingOperator op(nullptr, false);
  Station st(SharedBlock::in_memory(), op, home.string());
  st.set_ready(true);
  for (auto _ : state) {
    st.block().write_slot(5, "T");
    st.block().write_slot(4, "61");
    st.block().write_slot(1, "1");
    st.Ap_Thread();
    if (st.block().read_slot(3) != "0") state.SkipWithError("command 61 failed");
  }
  fs::remove_all(home);
}
BENCHMARK(BM_SectionList1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
