#pragma once
// The convolution's direct head over a run of consecutive outputs, built for each of the processor's
// kernel builds (cpu/cpu.h); `headRun` takes the one the loader chose for this CPU.
//
// Contract: audio thread; no allocation, no locks.

#include "cpu/cpu.h"

#include <cstdint>

namespace vornak {

constexpr int32_t HEAD_TAPS = 64;
constexpr int32_t HEAD_RUN_MAX = 64; // outputs per run
constexpr int32_t HEAD_GRAIN = 16;    // outputs are computed in whole grains

// For i = 0..count-1 (1 <= count <= HEAD_RUN_MAX): left[i] = sum over j = 0..HEAD_TAPS-1 of headLeft[j] *
// line[i - j], right[i] likewise with headRight. The run reads line[1-HEAD_TAPS .. g-1] and writes left
// and right [0 .. g - 1], g being count rounded up to HEAD_GRAIN; the outputs past count are
// meaningless. Each output is summed in one fixed order, the even taps and the odd taps apart and
// then together, whatever count and its place in the run: a run gives, bit for bit, what its
// outputs computed one at a time give.
void headRun(const float* line, int32_t count, const float* headLeft, const float* headRight, float* left,
             float* right) noexcept;

// `headRun` with a given build, which the CPU must be able to run.
void headRun(KernelIsa isa, const float* line, int32_t count, const float* headLeft, const float* headRight,
             float* left, float* right) noexcept;

} // namespace vornak
