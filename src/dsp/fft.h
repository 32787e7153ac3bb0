#pragma once
// Radix-2 complex FFT on 32-bit floats, as the convolution and the partitioner use it.
//
// Contract: a plan is built once, on the main thread at activation (it allocates); the transforms
// run in place on any one thread at a time, never allocate, never lock, and do not scale.

#include <complex>
#include <cstdint>
#include <vector>

using cf = std::complex<float>;

struct FftPlan {
    int32_t size = 0;            // transform size n, a power of two
    int32_t bits = 0;            // log2 n
    std::vector<int32_t> reverse; // reverse[i] = i with its `bits` low bits reversed
    std::vector<cf> twiddle;     // n/2 entries, (cos, -sin)(2 pi k / n), computed in double

    FftPlan() = default;
    FftPlan(int32_t n, int32_t bits);
};

// X[k] = sum x[m] exp(-2 pi i k m / n), in place.
void forward(const FftPlan& plan, cf* data) noexcept;
// Unscaled inverse: forward with conjugated twiddles; forward then inverse gives n times the input.
void inverse(const FftPlan& plan, cf* data) noexcept;
