/*
 * Walks two channels in one pass, copying them or only reading them, and returns the largest
 * magnitude met. One loop serves both jobs, its stores compiled in or out, and Copy and Peak wrap
 * it for KernelBuilds. The plain entry points call through pointers set during static
 * initialisation, so they must not be called before that has run; the overload taking an isa looks
 * its build up on each call.
 */
#include "dsp/copypeak.h"

#include "dsp/vectors.h"

#include <algorithm>
#include <cmath>

namespace vornak {

namespace {

// A magnitude is its bits without the sign; a NaN compares false and leaves the peak as it was.
template <typename V>
[[gnu::always_inline]] inline V louder(V peak, V x) noexcept
{
    using U = decltype(x < x);
    // The casts keep the bits, so clearing the top one turns -0.5 (0xbf000000) into 0.5
    // (0x3f000000).
    const V magnitude = V(U(x) & (U{} + 0x7fffffff));
    return magnitude > peak ? magnitude : peak;
}

// With COPY false the outputs are never touched and may be null.
template <typename V, bool COPY>
[[gnu::always_inline]] inline float copyRun(const float* from0, const float* from1, float* to0, float* to1,
                                        int32_t n) noexcept
{
    constexpr int32_t w = simd::LANES<V>;
    V lanes = {};
    int32_t i = 0;
    for (; i + w <= n; i += w) {
        const V a = simd::load<V>(from0 + i);
        const V b = simd::load<V>(from1 + i);
        if constexpr (COPY) {
            simd::store(to0 + i, a);
            simd::store(to1 + i, b);
        }
        lanes = louder(louder(lanes, a), b);
    }
    // The tail starts where the vectors stopped: with w = 8 and n = 19 they cover 0..15, leaving
    // 16..18.
    float peak = 0.0f;
    for (int32_t k = 0; k < w; ++k) peak = std::max(peak, lanes[k]);
    for (; i < n; ++i) {
        if constexpr (COPY) {
            to0[i] = from0[i];
            to1[i] = from1[i];
        }
        // peak must come first: std::max replaces its candidate only when that compares less, so a
        // leading NaN would stick.
        peak = std::max({peak, std::fabs(from0[i]), std::fabs(from1[i])});
    }
    return peak;
}

struct Copy {
    template <KernelIsa I>
    [[gnu::always_inline]] static float run(const float* from0, const float* from1, float* to0, float* to1,
                                            int32_t n) noexcept
    {
        return copyRun<simd::VectorFor<float, I>, true>(from0, from1, to0, to1, n);
    }
};

struct Peak {
    template <KernelIsa I>
    [[gnu::always_inline]] static float run(const float* a, const float* b, int32_t n) noexcept
    {
        return copyRun<simd::VectorFor<float, I>, false>(a, b, nullptr, nullptr, n);
    }
};

using CopyBuilds = KernelBuilds<Copy, float(const float*, const float*, float*, float*, int32_t)>;
using PeakBuilds = KernelBuilds<Peak, float(const float*, const float*, int32_t)>;

// Chosen while the library loads, before any audio thread runs.
const CopyBuilds::Fn COPY = CopyBuilds::of(bestKernelIsa());
const PeakBuilds::Fn PEAK = PeakBuilds::of(bestKernelIsa());

} // namespace

float copyWithPeak(const float* from0, const float* from1, float* to0, float* to1, int32_t n) noexcept
{
    return COPY(from0, from1, to0, to1, n);
}

float peakOf(const float* a, const float* b, int32_t n) noexcept
{
    return PEAK(a, b, n);
}

float copyWithPeak(KernelIsa isa, const float* from0, const float* from1, float* to0, float* to1, int32_t n) noexcept
{
    return CopyBuilds::of(isa)(from0, from1, to0, to1, n);
}

} // namespace vornak
