#pragma once
// The partitioned convolution's hot loop, the spectral multiply-add. One implementation in
// portable vector arithmetic, built for AVX-512, AVX2/FMA and plain x86-64; the best one the
// processor runs is chosen once, while the library loads, so the library runs on any x86-64.
//
// Contract: audio thread; no allocation, no locks. Products are formed in real arithmetic.

#include "dsp/fft.h"

#include <cstdint>

namespace vornak {

// The input ring keeps only bins 0..bins/2 of each input spectrum: the input is real, so the
// upper bins are the conjugate mirror of the lower ones. An entry occupies ringStride values.
inline constexpr int32_t ringStride(int32_t bins) noexcept { return bins / 2 + 4; }

// Products one pass over the ring forms per input entry and response (see MultiplyAdd::leads).
inline constexpr int32_t MAX_LEADS = 3;

// One pass of multiply-adds: for each input entry q = begin..end-1 (X_q = ring entry
// (first + q) mod entries), each lead d = 0..leads-1 with q + d < count, and each response r (one,
// or two in a crossfade): acc[r][d][b] += X_q[b] * H_{q+d}[b] for b = 0..bins-1, where
// H_p = spectra[r] + bins * p. Lead d > 0 forms, from the spectra the pass reads anyway, the sums
// a later block will need once its input entries have moved d places down the ring.
struct MultiplyAdd {
    cf* acc[2][MAX_LEADS] = {};  // [response][lead]
    const cf* spectra[2] = {};   // partition 0 of each response; spectra[1] null for one response
    const cf* ring = nullptr;    // ringStride(bins) values per entry
    int32_t entries = 0;         // entries in the ring
    int32_t first = 0;           // ring entry of partition 0, not negative
    int32_t begin = 0;
    int32_t end = 0;
    int32_t count = 0;           // partitions of each response
    int32_t leads = 1;           // 1..MAX_LEADS
    int32_t bins = 0;            // a multiple of 16
};

void multiplyAdd(const MultiplyAdd& m) noexcept;

// The builds of the kernel, for tests and benchmarks that hold each to the same reference.
enum class KernelIsa { PLAIN, AVX2, AVX512 };
KernelIsa bestKernelIsa() noexcept;
// m with the given build, which the processor must be able to run.
void multiplyAdd(const MultiplyAdd& m, KernelIsa isa) noexcept;

} // namespace vornak
