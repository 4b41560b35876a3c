#include "measure/real_fft.h"

#include <fftw3.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace vorn {

namespace {

// Buffers from fftw_malloc, so that every array a plan runs on has the
// alignment of the arrays it was made with.
struct FftwFree {
  void operator()(void* p) const { fftw_free(p); }
};
using RealBuffer = std::unique_ptr<double[], FftwFree>;
using ComplexBuffer = std::unique_ptr<fftw_complex[], FftwFree>;

fftw_plan plan_for(int n) {
  static std::mutex mutex;
  // Kept until the process ends and never destroyed (no plan is destroyed
  // while another thread might still run one at exit).
  static auto* const plans = new std::map<int, fftw_plan>;
  const std::lock_guard<std::mutex> lock(mutex);
  auto it = plans->find(n);
  if (it != plans->end()) return it->second;
  RealBuffer in(fftw_alloc_real(size_t(n)));
  ComplexBuffer out(fftw_alloc_complex(size_t(n / 2 + 1)));
  // FFTW_ESTIMATE: no trial runs, so a plan costs microseconds and leaves
  // the arrays alone.
  const fftw_plan p = fftw_plan_dft_r2c_1d(n, in.get(), out.get(), FFTW_ESTIMATE);
  if (!p) throw std::runtime_error("FFTW could not plan a transform of length " + std::to_string(n));
  plans->emplace(n, p);
  return p;
}

}  // namespace

std::vector<std::complex<double>> real_dft(const std::vector<double>& data, int n) {
  if (n < 1) throw std::invalid_argument("real_dft: length must be positive");
  const fftw_plan plan = plan_for(n);
  RealBuffer in(fftw_alloc_real(size_t(n)));
  ComplexBuffer out(fftw_alloc_complex(size_t(n / 2 + 1)));
  const size_t m = std::min(data.size(), size_t(n));
  std::copy(data.begin(), data.begin() + long(m), in.get());
  std::fill(in.get() + m, in.get() + n, 0.0);
  fftw_execute_dft_r2c(plan, in.get(), out.get());
  std::vector<std::complex<double>> result(size_t(n / 2 + 1));
  for (size_t k = 0; k < result.size(); ++k) result[k] = {out[k][0], out[k][1]};
  return result;
}

}  // namespace vorn
