// INF file costs: a read and a replacing write on a result file of typical
// size (200 entries), each opening the file afresh as the station does.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>

#include "testfiles/inf_file.h"

namespace {

struct TempInf {
  TempInf() {
    char tmpl[] = "/tmp/vorn_bench_inf_XXXXXX";
    dir = ::mkdtemp(tmpl);
    path = dir + "/bench.INF";
    for (int i = 0; i < 200; ++i)
      vorn::ini_write_string(path, "Section" + std::to_string(i / 20), "Key" + std::to_string(i),
                             std::to_string(i * 0.5));
  }
  ~TempInf() { std::system(("rm -rf '" + dir + "'").c_str()); }
  std::string dir, path;
};

void BM_ReadFloat(benchmark::State& state) {
  TempInf f;
  for (auto _ : state)
    benchmark::DoNotOptimize(vorn::ini_read_float(f.path, "section9", "key199", 0));
}
BENCHMARK(BM_ReadFloat);

void BM_WriteFloat(benchmark::State& state) {
  TempInf f;
  double v = 0;
  for (auto _ : state) vorn::ini_write_float(f.path, "Section9", "Key199", v += 1);
}
BENCHMARK(BM_WriteFloat);

}  // namespace

BENCHMARK_MAIN();
