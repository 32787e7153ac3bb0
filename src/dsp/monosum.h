#pragma once
// The wet path's input: the mean of the host's two channels, each read as the engine reads a host's
// sample (dsp/usable.h), over a whole stretch in a build for the processor (cpu/cpu.h). Every build
// gives every sample the same operations, so the bits do not depend on the processor.
//
// Contract: audio thread; no allocation, no locks.

#include <cstdint>

namespace vornak {

// out[i] = (usableOrZero(in0[i]) + usableOrZero(in1[i])) * 0.5 for i = 0..n-1; in1 may be in0 (a mono
// input, whose mean is in0 itself).
void monoSum(const float* in0, const float* in1, double* out, int32_t n) noexcept;

} // namespace vornak
