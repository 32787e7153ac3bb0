#include "dsp/headkernel.h"
#include "dsp/vectors.h"

#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vornak {

namespace {

// Each version computes outputs side by side, one per lane: a tap is broadcast and multiplied into
// the run of inputs it meets, so there is no horizontal sum and a loaded input serves both
// channels. The even and the odd taps go to separate sums, which halves the chains of dependent
// additions; a group of several vectors keeps enough of them in flight.

// One form in portable vector arithmetic, built for each vector width; only x86-64's AVX2 build
// fuses its multiply-adds. x86-64's AVX-512 build has a form of its own (below).
using simd::LANES;
using simd::load;
using simd::store;

template <typename Vec, int32_t V>
[[gnu::always_inline]] inline void narrowGroup(const float* x, const float* hl, const float* hr, float* l,
                                               float* r) noexcept
{
    constexpr int32_t N = LANES<Vec>;
    Vec le[V] = {}, lo[V] = {}, re[V] = {}, ro[V] = {};
    for (int32_t j = 0; j < HEAD_TAPS; j += 2) {
        const float a0 = hl[j], b0 = hr[j], a1 = hl[j + 1], b1 = hr[j + 1];
#pragma GCC unroll 4
        for (int32_t v = 0; v < V; ++v) {
            const Vec u0 = load<Vec>(x + N * v - j);
            const Vec u1 = load<Vec>(x + N * v - j - 1);
            le[v] += a0 * u0;
            re[v] += b0 * u0;
            lo[v] += a1 * u1;
            ro[v] += b1 * u1;
        }
    }
#pragma GCC unroll 4
    for (int32_t v = 0; v < V; ++v) {
        store(l + N * v, le[v] + lo[v]);
        store(r + N * v, re[v] + ro[v]);
    }
}

template <typename Vec>
[[gnu::always_inline]] inline void narrowRun(const float* x, int32_t count, const float* hl, const float* hr, float* l,
                                             float* r) noexcept
{
    constexpr int32_t N = LANES<Vec>;
    int32_t i = 0;
    for (; i + 2 * N <= count; i += 2 * N) narrowGroup<Vec, 2>(x + i, hl, hr, l + i, r + i);
    for (; i < count; i += N) narrowGroup<Vec, 1>(x + i, hl, hr, l + i, r + i);
}

struct Kernel {
    template <KernelIsa I>
    [[gnu::always_inline]] static void run(const float* x, int32_t count, const float* hl, const float* hr, float* l,
                                           float* r) noexcept
    {
        narrowRun<simd::VectorFor<float, I>>(x, count, hl, hr, l, r);
    }
};

#if defined(__x86_64__)
// AVX-512 reads the inputs from an aligned copy, as two aligned vectors per run of 16 outputs
// and 16 taps; each tap's shifted run of inputs is cut from them in a register. Unaligned loads at
// every tap would straddle cache lines 15 times in 16 and bind the kernel.
#define VORNAK_AVX512 __attribute__((target("avx512f"), always_inline)) inline

// g++ 12's align intrinsic seeds its unused pass-through operand with an "undefined" vector and
// then warns about it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// x[16 k - M + lane], lane = 0..15, from older = x[16 k - 16 ..] and newer = x[16 k ..].
template <int32_t M>
VORNAK_AVX512 __m512 shifted(__m512 older, __m512 newer) noexcept
{
    if constexpr (M == 0)
        return newer;
    else
        return _mm512_castsi512_ps(
            _mm512_alignr_epi32(_mm512_castps_si512(newer), _mm512_castps_si512(older), 16 - M));
}

template <int32_t V>
struct Sums512 {
    __m512 le[V], lo[V], re[V], ro[V]; // left and right, even and odd taps
};

// Taps M and M + 1 of a block of 16 (hl and hr point to its first), q[v] and q[v + 1] the aligned
// inputs around output vector v.
template <int32_t V, int32_t M>
VORNAK_AVX512 void tapPair(Sums512<V>& s, const __m512* q, const float* hl, const float* hr) noexcept
{
    const __m512 a0 = _mm512_set1_ps(hl[M]);
    const __m512 b0 = _mm512_set1_ps(hr[M]);
    const __m512 a1 = _mm512_set1_ps(hl[M + 1]);
    const __m512 b1 = _mm512_set1_ps(hr[M + 1]);
#pragma GCC unroll 4
    for (int32_t v = 0; v < V; ++v) {
        const __m512 u0 = shifted<M>(q[v], q[v + 1]);
        const __m512 u1 = shifted<M + 1>(q[v], q[v + 1]);
        s.le[v] = _mm512_fmadd_ps(a0, u0, s.le[v]);
        s.re[v] = _mm512_fmadd_ps(b0, u0, s.re[v]);
        s.lo[v] = _mm512_fmadd_ps(a1, u1, s.lo[v]);
        s.ro[v] = _mm512_fmadd_ps(b1, u1, s.ro[v]);
    }
}

template <int32_t V, int32_t... P>
VORNAK_AVX512 void tapBlock(Sums512<V>& s, const __m512* q, const float* hl, const float* hr,
                            std::integer_sequence<int32_t, P...>) noexcept
{
    (tapPair<V, 2 * P>(s, q, hl, hr), ...);
}

// x is 64-byte aligned.
template <int32_t V>
VORNAK_AVX512 void avx512Group(const float* x, const float* hl, const float* hr, float* l, float* r) noexcept
{
    Sums512<V> s;
#pragma GCC unroll 4
    for (int32_t v = 0; v < V; ++v) s.le[v] = s.lo[v] = s.re[v] = s.ro[v] = _mm512_setzero_ps();
    for (int32_t block = 0; block < HEAD_TAPS / 16; ++block) {
        __m512 q[V + 1];
#pragma GCC unroll 5
        for (int32_t v = 0; v <= V; ++v) q[v] = _mm512_load_ps(x + 16 * (v - 1 - block));
        tapBlock<V>(s, q, hl + 16 * block, hr + 16 * block, std::make_integer_sequence<int32_t, 8>());
    }
#pragma GCC unroll 4
    for (int32_t v = 0; v < V; ++v) {
        _mm512_storeu_ps(l + 16 * v, _mm512_add_ps(s.le[v], s.lo[v]));
        _mm512_storeu_ps(r + 16 * v, _mm512_add_ps(s.re[v], s.ro[v]));
    }
}

__attribute__((target("avx512f"))) void runAvx512(const float* line, int32_t count, const float* hl,
                                                  const float* hr, float* l, float* r) noexcept
{
    // line[1 - HEAD_TAPS .. HEAD_RUN_MAX - 1] at copy[1 ..]; copy[0] is never used.
    alignas(64) float copy[HEAD_TAPS + HEAD_RUN_MAX];
    const int32_t end = HEAD_TAPS + (count + HEAD_GRAIN - 1) / HEAD_GRAIN * HEAD_GRAIN;
    const float* oldest = line - (HEAD_TAPS - 1);
    const __m512i first = _mm512_castps_si512(_mm512_loadu_ps(oldest));
    _mm512_store_ps(copy, _mm512_castsi512_ps(_mm512_alignr_epi32(first, _mm512_setzero_si512(), 15)));
    for (int32_t k = 16; k < end; k += 16) _mm512_store_ps(copy + k, _mm512_loadu_ps(oldest + k - 1));
    const float* x = copy + HEAD_TAPS;
    int32_t i = 0;
    for (; i + 64 <= count; i += 64) avx512Group<4>(x + i, hl, hr, l + i, r + i);
    if (i + 32 <= count) {
        avx512Group<2>(x + i, hl, hr, l + i, r + i);
        i += 32;
    }
    for (; i < count; i += 16) avx512Group<1>(x + i, hl, hr, l + i, r + i);
}

// AVX2 likewise reads an aligned copy, as two aligned vectors per run of 8 outputs and 8 taps, and
// cuts each tap's run of inputs from them and the vector between them: a byte shift within each
// 128-bit half, its cross-half neighbour made once per run. Unaligned loads at every tap held the
// kernel to half its multiply-add rate.
#define VORNAK_AVX2 __attribute__((target("avx2,fma"), always_inline)) inline

// x[8 k - M + lane], lane = 0..7, from older = x[8 k - 8 ..], middle = x[8 k - 4 ..] and newer = x[8 k ..].
template <int32_t M>
VORNAK_AVX2 __m256 shifted8(__m256 older, __m256 middle, __m256 newer) noexcept
{
    if constexpr (M == 0)
        return newer;
    else if constexpr (M == 4)
        return middle;
    else if constexpr (M < 4)
        return _mm256_castsi256_ps(
            _mm256_alignr_epi8(_mm256_castps_si256(newer), _mm256_castps_si256(middle), 4 * (4 - M)));
    else
        return _mm256_castsi256_ps(
            _mm256_alignr_epi8(_mm256_castps_si256(middle), _mm256_castps_si256(older), 4 * (8 - M)));
}

template <int32_t V>
struct Sums256 {
    __m256 le[V], lo[V], re[V], ro[V]; // left and right, even and odd taps
};

template <int32_t V, int32_t M>
VORNAK_AVX2 void tapPair8(Sums256<V>& s, const __m256* q, const __m256* m, const float* hl, const float* hr) noexcept
{
    const __m256 a0 = _mm256_broadcast_ss(hl + M);
    const __m256 b0 = _mm256_broadcast_ss(hr + M);
    const __m256 a1 = _mm256_broadcast_ss(hl + M + 1);
    const __m256 b1 = _mm256_broadcast_ss(hr + M + 1);
#pragma GCC unroll 4
    for (int32_t v = 0; v < V; ++v) {
        const __m256 u0 = shifted8<M>(q[v], m[v], q[v + 1]);
        const __m256 u1 = shifted8<M + 1>(q[v], m[v], q[v + 1]);
        s.le[v] = _mm256_fmadd_ps(a0, u0, s.le[v]);
        s.re[v] = _mm256_fmadd_ps(b0, u0, s.re[v]);
        s.lo[v] = _mm256_fmadd_ps(a1, u1, s.lo[v]);
        s.ro[v] = _mm256_fmadd_ps(b1, u1, s.ro[v]);
    }
}

template <int32_t V, int32_t... P>
VORNAK_AVX2 void tapBlock8(Sums256<V>& s, const __m256* q, const __m256* m, const float* hl, const float* hr,
                           std::integer_sequence<int32_t, P...>) noexcept
{
    (tapPair8<V, 2 * P>(s, q, m, hl, hr), ...);
}

// x is 32-byte aligned.
template <int32_t V>
VORNAK_AVX2 void avx2Group(const float* x, const float* hl, const float* hr, float* l, float* r) noexcept
{
    Sums256<V> s;
#pragma GCC unroll 4
    for (int32_t v = 0; v < V; ++v) s.le[v] = s.lo[v] = s.re[v] = s.ro[v] = _mm256_setzero_ps();
    for (int32_t block = 0; block < HEAD_TAPS / 8; ++block) {
        __m256 q[V + 1], m[V];
#pragma GCC unroll 5
        for (int32_t v = 0; v <= V; ++v) q[v] = _mm256_load_ps(x + 8 * (v - 1 - block));
#pragma GCC unroll 4
        for (int32_t v = 0; v < V; ++v) m[v] = _mm256_permute2f128_ps(q[v], q[v + 1], 0x21);
        tapBlock8<V>(s, q, m, hl + 8 * block, hr + 8 * block, std::make_integer_sequence<int32_t, 4>());
    }
#pragma GCC unroll 4
    for (int32_t v = 0; v < V; ++v) {
        _mm256_storeu_ps(l + 8 * v, _mm256_add_ps(s.le[v], s.lo[v]));
        _mm256_storeu_ps(r + 8 * v, _mm256_add_ps(s.re[v], s.ro[v]));
    }
}

__attribute__((target("avx2,fma"))) void runAvx2(const float* line, int32_t count, const float* hl, const float* hr,
                                                 float* l, float* r) noexcept
{
    // line[1 - HEAD_TAPS .. HEAD_RUN_MAX - 1] at copy[1 ..]; copy[0] is never used.
    alignas(32) float copy[HEAD_TAPS + HEAD_RUN_MAX];
    const int32_t end = HEAD_TAPS + (count + HEAD_GRAIN - 1) / HEAD_GRAIN * HEAD_GRAIN;
    const float* oldest = line - (HEAD_TAPS - 1);
    copy[0] = 0.0f;
    for (int32_t k = 1; k < 8; ++k) copy[k] = oldest[k - 1];
    for (int32_t k = 8; k < end; k += 8) _mm256_store_ps(copy + k, _mm256_loadu_ps(oldest + k - 1));
    const float* x = copy + HEAD_TAPS;
    for (int32_t i = 0; i < count; i += 2 * 8) avx2Group<2>(x + i, hl, hr, l + i, r + i);
}

#undef VORNAK_AVX2
#pragma GCC diagnostic pop
#undef VORNAK_AVX512

template <>
[[gnu::always_inline]] inline void Kernel::run<KernelIsa::AVX512>(const float* x, int32_t count, const float* hl,
                                                                  const float* hr, float* l, float* r) noexcept
{
    runAvx512(x, count, hl, hr, l, r);
}

template <>
[[gnu::always_inline]] inline void Kernel::run<KernelIsa::AVX2>(const float* x, int32_t count, const float* hl,
                                                                const float* hr, float* l, float* r) noexcept
{
    runAvx2(x, count, hl, hr, l, r);
}
#endif

using Builds = KernelBuilds<Kernel, void(const float*, int32_t, const float*, const float*, float*, float*)>;

// Chosen while the library loads, before any audio thread runs.
const Builds::Fn RUN = Builds::of(bestKernelIsa());

} // namespace

void headRun(const float* line, int32_t count, const float* headLeft, const float* headRight, float* left,
             float* right) noexcept
{
    RUN(line, count, headLeft, headRight, left, right);
}

void headRun(KernelIsa isa, const float* line, int32_t count, const float* headLeft, const float* headRight,
             float* left, float* right) noexcept
{
    Builds::of(isa)(line, count, headLeft, headRight, left, right);
}

} // namespace vornak
