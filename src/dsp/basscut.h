#pragma once
// The bass cut, the first-order high-pass y[t] = p (y[t - 1] + x[t] - x[t - 1]) of both wet channels,
// with the crossfade's blend of the two slots folded into its input, in a build for the processor
// (cpu/cpu.h). It runs four samples at a time: each group of four, counted from the last clear, is
// formed from the output and the input before it and its own inputs alone, every sample in one
// fixed order of operations whatever the build, and a group a call leaves unfinished is kept and
// completed by the next. So the output's bits depend neither on the build nor on where calls begin
// and end. A group hands on its last output as an exact zero when that is of a magnitude of 1e-30 or
// less (or NaN): a silent input decays to exact zeros instead of denormals.
//
// Contract: audio thread; no allocation, no locks.

#include "cpu/cpu.h"

#include <cstdint>
#include <limits>

namespace vornak {

struct BassCut {
    static constexpr int32_t GROUP = 4;
    double carry[2] = {};        // output before the running group, left and right
    double before[2] = {};       // input before the running group
    double group[2][GROUP] = {}; // the running group's inputs so far
    int32_t filled = 0;          // samples of the running group so far
    // The pole the powers below were formed for: lane k of row j of `spread` is p^(k - j) for k >= j
    // and 0 below, lane k of `fromCarry` p^(k + 1).
    double pole = std::numeric_limits<double>::quiet_NaN(); // none yet
    alignas(32) double spread[GROUP][GROUP] = {};
    alignas(32) double fromCarry[GROUP] = {};
};

// The cut's input over a stretch: the playing slot's convolution, or during a fade the blend
// g incoming + (1 - g) wet, g the incoming slot's share per sample.
struct CutInput {
    const float* wet[2];
    const float* incoming[2] = {nullptr, nullptr}; // null but during a fade
    const double* share = nullptr;                 // null but during a fade
};

// left[i] and right[i], i = 0..n-1, are the cut's outputs for the stretch `in` with the pole p.
void cutBass(BassCut& state, double p, const CutInput& in, int32_t n, double* left, double* right) noexcept;
// The same with a given build, which the processor must be able to run.
void cutBass(KernelIsa isa, BassCut& state, double p, const CutInput& in, int32_t n, double* left,
             double* right) noexcept;

} // namespace vornak
