// The path rule's cost per name, beside the cost of the file operation it
// guards (one INF read of a typical result file): the rule resolves every
// component through realpath().
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>

#include "base/paths.h"
#include "testfiles/inf_file.h"

namespace {

struct TempHome {
  TempHome() {
    char tmpl[] = "/tmp/vorn_bench_paths_XXXXXX";
    home = ::mkdtemp(tmpl);
    std::system(("mkdir -p '" + home + "/Test_Result/Lot_0815'").c_str());
    inf = home + "/Test_Result/Lot_0815/Lot_0815.INF";
    for (int i = 0; i < 200; ++i)
      vorn::ini_write_string(inf, "Section" + std::to_string(i / 20), "Key" + std::to_string(i),
                             std::to_string(i * 0.5));
  }
  ~TempHome() { std::system(("rm -rf '" + home + "'").c_str()); }
  std::string home, inf;
};

void BM_RuleResultFile(benchmark::State& state) {
  TempHome h;
  const vorn::PathRule rule(h.home);
  for (auto _ : state)
    benchmark::DoNotOptimize(rule.check("Lot_0815/Lot_0815.INF", vorn::PathUse::Write, vorn::PathScope::Results));
}
BENCHMARK(BM_RuleResultFile);

void BM_RuleNewPicture(benchmark::State& state) {
  TempHome h;
  const vorn::PathRule rule(h.home);
  for (auto _ : state)
    benchmark::DoNotOptimize(rule.check("Test_Result\\Lot_0815\\new\\crop.jpg", vorn::PathUse::Write));
}
BENCHMARK(BM_RuleNewPicture);

void BM_InfReadGuarded(benchmark::State& state) {
  TempHome h;
  const vorn::PathRule rule(h.home);
  for (auto _ : state) {
    const std::string p = rule.check("Lot_0815/Lot_0815.INF", vorn::PathUse::Read, vorn::PathScope::Results);
    benchmark::DoNotOptimize(vorn::ini_read_float(p, "section9", "key199", 0));
  }
}
BENCHMARK(BM_InfReadGuarded);

void BM_InfReadAlone(benchmark::State& state) {
  TempHome h;
  for (auto _ : state) benchmark::DoNotOptimize(vorn::ini_read_float(h.inf, "section9", "key199", 0));
}
BENCHMARK(BM_InfReadAlone);

}  // namespace

BENCHMARK_MAIN();
