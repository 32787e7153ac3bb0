#pragma once
// The dry/wet mix and output gain of a chunk, per sample and, at a settled mix and gain, over a
// whole chunk in a build for the processor (cpu/cpu.h). Every build gives every sample the same
// operations in the same order, so the output's bits do not depend on the processor, the build or
// whether the chunk was settled.
//
// Contract: audio thread; no allocation, no locks.

#include "dsp/usable.h"

#include <cstdint>

namespace vornak {

inline float mixedSample(double wet, double dry, double mix, double gain) noexcept
{
    return float(gain * (wet * mix + dry * (1.0 - mix)));
}

// out_c[i] = mixedSample(wet_c[i], usableOrZero(in_c[i]), mix, gain) for i = 0..n-1. in1 may be
// in0 (a mono input) and the outputs may be the inputs.
void mixSettled(const float* in0, const float* in1, const double* wet0, const double* wet1, double mix, double gain,
                float* out0, float* out1, int32_t n) noexcept;

} // namespace vornak
