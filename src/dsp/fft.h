#pragma once
// Complex FFT of power-of-two sizes on 32-bit floats, as the convolution and the partitioning use it.
//
// Contract: a plan is built once, on the main thread at activation (it allocates); the transforms
// run in place on any one thread at a time, never allocate, never lock, and do not scale.
// The first pass takes two stages (radix 4) or, when that leaves an odd number, three (radix 8),
// whose twiddles need no multiplications of their own; the other stages go two at a time
// (radix 4) over tables the plan lays out per pass, so the inner loops run over contiguous data
// and vectorise.

#include "dsp/largevector.h"

#include <complex>
#include <cstdint>
#include <vector>

using cf = std::complex<float>;

struct FftPlan {
    int32_t size = 0;             // transform size n, a power of two
    int32_t bits = 0;             // log2 n
    vornak::LargeVector<int32_t> reverse; // reverse[i] = i with its `bits` low bits reversed
    vornak::LargeVector<cf> twiddle;      // n/2 entries, (cos, -sin)(2 pi k / n), computed in double

    vornak::LargeVector<int32_t> swaps;   // pairs (i, reverse[i]) with reverse[i] > i, flattened
    // Per radix-4 pass of quarter h: real and imaginary parts of W^2j, W^j, W^3j (W = e^(-2 pi i / 4h)),
    // j = 0..h-1, one after the other; then, when a radix-2 stage is left over (2 and 8 points), its
    // n/2 twiddles as real parts followed by imaginary parts.
    vornak::LargeVector<float> passTwiddle;

    FftPlan() = default;
    FftPlan(int32_t n, int32_t bits);
};

// X[k] = sum x[m] exp(-2 pi i k m / n), in place.
void forward(const FftPlan& plan, cf* data) noexcept;
// Unscaled inverse: forward with conjugated twiddles; forward then inverse gives n times the input.
void inverse(const FftPlan& plan, cf* data) noexcept;
// The same transforms out of place: src (n values in natural order, left as they are) into dst,
// which must not overlap it. The reordering is folded into the first butterflies instead of
// taking a pass of its own, and the results have the bits of the in-place transforms.
void forward(const FftPlan& plan, const cf* src, cf* dst) noexcept;
void inverse(const FftPlan& plan, const cf* src, cf* dst) noexcept;
// The second half of `inverse(plan, src, ...)`, outputs n/2..n-1, times `scale`: real parts into re,
// imaginary parts into im (n/2 floats each), with the bits of the whole transform's values times
// scale. scratch (n values) must overlap none of the others; it is left undefined.
void inverseSecondHalf(const FftPlan& plan, const cf* src, cf* scratch, float scale, float* re, float* im) noexcept;
// `forward` of n complex values given as 2n floats, real and imaginary parts in turn.
void forwardOfPairs(const FftPlan& plan, const float* src, cf* dst) noexcept;
// The two halves of `inverse`, for a caller that runs them as separate steps: data into
// bit-reversed order, then the butterflies on data already in that order.
void bitReverse(const FftPlan& plan, cf* data) noexcept;
void inverseOfReordered(const FftPlan& plan, cf* data) noexcept;

// `inverse` cut for two threads, in three phases that each run with `part` 0 on one thread and 1 on
// the other, every phase complete on both before the next begins: the reordering, the stages
// within each half of the data (part 0 the lower half), and the stages that join the halves (each
// part half of their butterflies). The parts touch disjoint data, and together they give the bits
// of `bitReverse` and `inverseOfReordered`. For plans of 8 points or more.
void bitReversePart(const FftPlan& plan, cf* data, int32_t part) noexcept;
void inverseWithinHalf(const FftPlan& plan, cf* data, int32_t part) noexcept;
void inverseJoinPart(const FftPlan& plan, cf* data, int32_t part) noexcept;
