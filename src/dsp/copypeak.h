#pragma once
// The plug-in's stereo copies between the host's buffers and the engine's, with the largest
// magnitude found on the way (for the meters and for telling silence), in a build for the
// processor (cpu/cpu.h). A NaN counts as nothing; the peak does not depend on the build.
//
// Contract: audio thread; no allocation, no locks.

#include "cpu/cpu.h"

#include <cstdint>

namespace vornak {

// to0[i] = from0[i] and to1[i] = from1[i] for i = 0..n-1 (from1 may be from0; neither overlaps an
// output); returns the largest magnitude among them, 0 for n = 0.
float copyWithPeak(const float* from0, const float* from1, float* to0, float* to1, int32_t n) noexcept;
// The largest magnitude among a[0..n-1] and b[0..n-1].
float peakOf(const float* a, const float* b, int32_t n) noexcept;

// The same with a given build, which the processor must be able to run.
float copyWithPeak(KernelIsa isa, const float* from0, const float* from1, float* to0, float* to1, int32_t n) noexcept;

} // namespace vornak
