#include "dsp/headkernel.h"

#include <immintrin.h>

namespace vornak {

namespace {

// Each version computes outputs side by side, one per lane: a tap is broadcast and multiplied into
// the run of inputs it meets, so there is no horizontal sum and a loaded input serves both
// channels. The even and the odd taps go to separate sums, which halves the chains of dependent
// additions; a group of several vectors keeps enough of them in flight.

template <int32_t W>
void plainGroup(const float* x, const float* hl, const float* hr, float* l, float* r) noexcept
{
    float le[W] = {}, lo[W] = {}, re[W] = {}, ro[W] = {};
    for (int32_t j = 0; j < HEAD_TAPS; j += 2) {
        const float* u0 = x - j;
        const float* u1 = x - j - 1;
        for (int32_t i = 0; i < W; ++i) {
            le[i] += hl[j] * u0[i];
            re[i] += hr[j] * u0[i];
            lo[i] += hl[j + 1] * u1[i];
            ro[i] += hr[j + 1] * u1[i];
        }
    }
    for (int32_t i = 0; i < W; ++i) {
        l[i] = le[i] + lo[i];
        r[i] = re[i] + ro[i];
    }
}

void runPlain(const float* x, int32_t count, const float* hl, const float* hr, float* l, float* r) noexcept
{
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) plainGroup<8>(x + i, hl, hr, l + i, r + i);
    for (; i < count; ++i) plainGroup<1>(x + i, hl, hr, l + i, r + i);
}

template <int32_t V>
__attribute__((target("avx2,fma"))) inline void avx2Group(const float* x, const float* hl, const float* hr, float* l,
                                                          float* r) noexcept
{
    __m256 le[V], lo[V], re[V], ro[V];
#pragma GCC unroll 4
    for (int32_t v = 0; v < V; ++v) le[v] = lo[v] = re[v] = ro[v] = _mm256_setzero_ps();
    for (int32_t j = 0; j < HEAD_TAPS; j += 2) {
        const __m256 a0 = _mm256_broadcast_ss(hl + j);
        const __m256 b0 = _mm256_broadcast_ss(hr + j);
        const __m256 a1 = _mm256_broadcast_ss(hl + j + 1);
        const __m256 b1 = _mm256_broadcast_ss(hr + j + 1);
#pragma GCC unroll 4
        for (int32_t v = 0; v < V; ++v) {
            const __m256 u0 = _mm256_loadu_ps(x + 8 * v - j);
            const __m256 u1 = _mm256_loadu_ps(x + 8 * v - j - 1);
            le[v] = _mm256_fmadd_ps(a0, u0, le[v]);
            re[v] = _mm256_fmadd_ps(b0, u0, re[v]);
            lo[v] = _mm256_fmadd_ps(a1, u1, lo[v]);
            ro[v] = _mm256_fmadd_ps(b1, u1, ro[v]);
        }
    }
#pragma GCC unroll 4
    for (int32_t v = 0; v < V; ++v) {
        _mm256_storeu_ps(l + 8 * v, _mm256_add_ps(le[v], lo[v]));
        _mm256_storeu_ps(r + 8 * v, _mm256_add_ps(re[v], ro[v]));
    }
}

__attribute__((target("avx2,fma"))) void runAvx2(const float* x, int32_t count, const float* hl, const float* hr,
                                                 float* l, float* r) noexcept
{
    int32_t i = 0;
    for (; i + 16 <= count; i += 16) avx2Group<2>(x + i, hl, hr, l + i, r + i);
    for (; i < count; i += 8) avx2Group<1>(x + i, hl, hr, l + i, r + i);
}

template <int32_t V>
__attribute__((target("avx512f"))) inline void avx512Group(const float* x, const float* hl, const float* hr, float* l,
                                                           float* r) noexcept
{
    __m512 le[V], lo[V], re[V], ro[V];
#pragma GCC unroll 4
    for (int32_t v = 0; v < V; ++v) le[v] = lo[v] = re[v] = ro[v] = _mm512_setzero_ps();
    for (int32_t j = 0; j < HEAD_TAPS; j += 2) {
        const __m512 a0 = _mm512_set1_ps(hl[j]);
        const __m512 b0 = _mm512_set1_ps(hr[j]);
        const __m512 a1 = _mm512_set1_ps(hl[j + 1]);
        const __m512 b1 = _mm512_set1_ps(hr[j + 1]);
#pragma GCC unroll 4
        for (int32_t v = 0; v < V; ++v) {
            const __m512 u0 = _mm512_loadu_ps(x + 16 * v - j);
            const __m512 u1 = _mm512_loadu_ps(x + 16 * v - j - 1);
            le[v] = _mm512_fmadd_ps(a0, u0, le[v]);
            re[v] = _mm512_fmadd_ps(b0, u0, re[v]);
            lo[v] = _mm512_fmadd_ps(a1, u1, lo[v]);
            ro[v] = _mm512_fmadd_ps(b1, u1, ro[v]);
        }
    }
#pragma GCC unroll 4
    for (int32_t v = 0; v < V; ++v) {
        _mm512_storeu_ps(l + 16 * v, _mm512_add_ps(le[v], lo[v]));
        _mm512_storeu_ps(r + 16 * v, _mm512_add_ps(re[v], ro[v]));
    }
}

__attribute__((target("avx512f"))) void runAvx512(const float* x, int32_t count, const float* hl, const float* hr,
                                                  float* l, float* r) noexcept
{
    int32_t i = 0;
    for (; i + 64 <= count; i += 64) avx512Group<4>(x + i, hl, hr, l + i, r + i);
    if (i + 32 <= count) {
        avx512Group<2>(x + i, hl, hr, l + i, r + i);
        i += 32;
    }
    for (; i < count; i += 16) avx512Group<1>(x + i, hl, hr, l + i, r + i);
}

__attribute__((target("default"))) void chosen(const float* x, int32_t count, const float* hl, const float* hr,
                                               float* l, float* r) noexcept
{
    runPlain(x, count, hl, hr, l, r);
}

__attribute__((target("avx2,fma"))) void chosen(const float* x, int32_t count, const float* hl, const float* hr,
                                                float* l, float* r) noexcept
{
    runAvx2(x, count, hl, hr, l, r);
}

__attribute__((target("avx512f"))) void chosen(const float* x, int32_t count, const float* hl, const float* hr,
                                               float* l, float* r) noexcept
{
    runAvx512(x, count, hl, hr, l, r);
}

} // namespace

void headRun(const float* line, int32_t count, const float* headLeft, const float* headRight, float* left,
             float* right) noexcept
{
    chosen(line, count, headLeft, headRight, left, right);
}

bool headVersionRuns(HeadVersion version) noexcept
{
    switch (version) {
    case HeadVersion::plain: return true;
    case HeadVersion::avx2: return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case HeadVersion::avx512: return __builtin_cpu_supports("avx512f");
    }
    return false;
}

void headRunWith(HeadVersion version, const float* line, int32_t count, const float* headLeft,
                 const float* headRight, float* left, float* right) noexcept
{
    switch (version) {
    case HeadVersion::plain: runPlain(line, count, headLeft, headRight, left, right); break;
    case HeadVersion::avx2: runAvx2(line, count, headLeft, headRight, left, right); break;
    case HeadVersion::avx512: runAvx512(line, count, headLeft, headRight, left, right); break;
    }
}

} // namespace vornak
