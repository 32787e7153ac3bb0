#pragma once
// The partitioned convolution's hot loop, the spectral multiply-add. One implementation in
// portable vector arithmetic, built for each of the processor's kernel builds (cpu/cpu.h); the best
// one the processor runs is chosen once, while the library loads.
//
// Contract: audio thread; no allocation, no locks.

#include "cpu/cpu.h"
#include "dsp/binrows.h"

#include <cstdint>

namespace vornak {

// Products one pass over the ring forms per input entry and response (see MultiplyAdd::leads).
inline constexpr int32_t MAX_LEADS = 4;

// One pass of multiply-adds over the chunks chunkBegin..chunkEnd-1 (the Nyquist bin goes with
// chunk 0): for each input entry q = begin..end-1 (X_q = ring row (first + q) mod ring->rows), each
// lead d = 0..leads-1 with q + d < count, and each response r (one, or two in a crossfade):
// acc[r][d] += X_q * H_{q+d}, H_p being row p of spectra[r], left and right alike, count its rows.
// Lead d > 0 forms, from the spectra the pass reads anyway, the sums a later block will need once
// its input entries have moved d places down the ring. Each sum is added in order of q.
struct MultiplyAdd {
    BinRows* acc[2][MAX_LEADS] = {};  // [response][lead]: one stereo row each
    const BinRows* spectra[2] = {};   // stereo rows; spectra[1] null for one response
    const BinRows* ring = nullptr;    // mono rows
    int32_t first = 0;                     // ring row of partition 0, not negative
    int32_t begin = 0;
    int32_t end = 0;
    int32_t leads = 1;                     // 1..MAX_LEADS
    int32_t chunkBegin = 0;
    int32_t chunkEnd = 0;
};

void multiplyAdd(const MultiplyAdd& m) noexcept;

// m with the given build, which the processor must be able to run: for tests and benchmarks that
// hold each build to the same reference.
void multiplyAdd(const MultiplyAdd& m, KernelIsa isa) noexcept;

} // namespace vornak
