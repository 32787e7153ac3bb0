#pragma once
// Forward FFT of a real signal: the n/2 + 1 bins that carry its whole spectrum, for half the work
// of a complex transform of the same length.
//
// The signal is read as n/2 complex values (even samples real, odd samples imaginary), transformed
// with the half-size complex FFT, and a split pass turns that into the real signal's spectrum by
// pairing bins k and n/2 - k.
//
// Contract: a plan is built once, on the main thread at activation (it allocates and throws
// std::invalid_argument for a size it cannot serve). `forwardReal` may run on the audio thread:
// it never allocates, never locks, uses no memory beyond its output, and does not scale.
// One plan may serve any number of threads at once; each call needs its own output.

#include "dsp/fft.h"

#include <cstdint>
#include <vector>

struct RealFftPlan {
    int32_t size = 0;              // real transform size n, a power of two >= 16
    FftPlan half;                  // complex plan of size n/2
    // W^k = e^(-2 pi i k / n) for k = 0..n/4 - 1, computed in double: real parts, imaginary parts.
    std::vector<float> splitReal;
    std::vector<float> splitImag;

    RealFftPlan() = default;
    explicit RealFftPlan(int32_t n);
};

// out[k] = sum over m of in[m] exp(-2 pi i k m / n) for k = 0..n/2 (n/2 + 1 values).
// `in` holds n floats and must not overlap `out`.
void forwardReal(const RealFftPlan& plan, const float* in, cf* out) noexcept;
