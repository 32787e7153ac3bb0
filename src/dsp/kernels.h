#pragma once
// The partitioned convolution's hot loop, the spectral multiply-add, in a plain version and an
// AVX2/FMA version chosen once per process by the loader (function multi-versioning), so the
// library runs on any x86-64.
//
// Contract: audio thread; no allocation, no locks. Products are formed in real arithmetic.

#include "dsp/fft.h"

#include <cstdint>

namespace vornak {

// The input ring keeps only bins 0..bins/2 of each input spectrum: the input is real, so the
// upper bins are the conjugate mirror of the lower ones. An entry occupies ringStride values.
inline constexpr int32_t ringStride(int32_t bins) noexcept { return bins / 2 + 4; }

// acc[b] += sum over q = 0..count-1 of X_q[b] * H_q[b] for b = 0..bins-1, where X_q is the input
// spectrum in ring entry (first + q) mod entries and H_q = spectra + bins q. bins is a multiple of 16.
void accumulateSpectra(cf* acc, const cf* ring, int32_t entries, int32_t first, const cf* spectra,
                       int32_t count, int32_t bins) noexcept;

// The same for two responses against the same input spectra (a crossfade), in one pass over the
// ring: acc0 takes spectra0's products, acc1 spectra1's.
void accumulateSpectraPair(cf* acc0, const cf* spectra0, cf* acc1, const cf* spectra1, const cf* ring,
                           int32_t entries, int32_t first, int32_t count, int32_t bins) noexcept;

} // namespace vornak
