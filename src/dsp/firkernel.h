#pragma once
// The resampler's filter sums over a run of outputs, built for each of the processor's kernel builds
// (the loader picks the build for the processor), each with the vectors of its own width. A vector's
// outputs are formed side by side, each in one fixed order of operations, so an output's bits do
// not depend on where it falls in a run, and no sum needs adding across a vector. The multiply-adds
// may fuse: each build is held to a plain reference, not to the others' bits.
//
// Contract: audio thread; no allocation, no locks.

#include "dsp/kernels.h"

#include <cstdint>

namespace vornak {

// out[i] += sum over k = 0..taps-1 of c[k] x[i + k], for i = 0..n-1. Reads x[0 .. 8 ceil(n / 8) +
// taps - 2], whatever lies past the run's last sample included; writes out[0 .. n-1] only.
void correlate(const double* c, int32_t taps, const double* x, int32_t n, double* out) noexcept;
// The same with the given build, which the processor must be able to run.
void correlate(KernelIsa isa, const double* c, int32_t taps, const double* x, int32_t n, double* out) noexcept;

} // namespace vornak
