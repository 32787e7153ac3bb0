#pragma once
// The middle partitions' arithmetic: 128-point complex transforms, the products of a block's input
// spectra with a response's partitions, and the inverse transform of their sum, each built for the
// processor's kernel builds (cpu/cpu.h); the loader picks the widest one this CPU runs.
//
// A spectrum is MID_FLOATS floats, the real parts of bins 0..127 and then their imaginary parts, in
// natural order. The transforms are self-sorting (Stockham), three radix-4 stages and one radix-2:
// every stage reads and writes whole vectors and no pass reorders. Nothing fuses, and every bin
// gets the same operations in the same order in every build, so every build gives the same bits.
//
// Contract: audio thread (and the partitioning, for the responses' spectra); no allocation, no
// locks; inputs and outputs must not overlap.

#include "cpu/cpu.h"

#include <cstdint>

namespace vornak {

constexpr int32_t MID_POINTS = 128;
constexpr int32_t MID_FLOATS = 2 * MID_POINTS;

// spectrum = the transform of re[0..127] + i im[0..127]; a null im stands for zeros.
void midForward(const float* re, const float* im, float* spectrum) noexcept;

// With X_q the spectrum at ring + MID_FLOATS ((first + q) mod entries) and H_q the one at
// partitions + MID_FLOATS q: y = the inverse transform of the sum over q = 0..count-1 of X_q H_q,
// added in order of q; left[i] = scale Re y[64 + i] and right[i] = scale Im y[64 + i], i = 0..63.
// With a real input block and partitions of left + i right taps, these are both channels' outputs.
void midOutput(const float* ring, int32_t entries, int32_t first, int32_t count, const float* partitions,
               float scale, float* left, float* right) noexcept;

// The same with a given build, which the CPU must be able to run.
void midForward(KernelIsa isa, const float* re, const float* im, float* spectrum) noexcept;
void midOutput(KernelIsa isa, const float* ring, int32_t entries, int32_t first, int32_t count,
               const float* partitions, float scale, float* left, float* right) noexcept;

} // namespace vornak
