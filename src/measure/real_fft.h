#pragma once
// Discrete Fourier transform of real data through FFTW. Plans are made once
// per length and kept for the life of the process; making a plan is guarded
// (FFTW's planner is not thread-safe), running one is not, so transforms may
// run on several threads at once.
#include <complex>
#include <vector>

namespace vorn {

// Bins 0..n/2 of the DFT of `data` zero-padded (or cut) to length n:
// X(k) = sum_j data[j] exp(-2 pi i j k / n). Throws std::invalid_argument
// for n < 1.
std::vector<std::complex<double>> real_dft(const std::vector<double>& data, int n);

}  // namespace vorn
