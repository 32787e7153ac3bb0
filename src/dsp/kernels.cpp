#include "dsp/kernels.h"

#include <immintrin.h>

namespace vornak {

namespace {

// Partitions summed per pass over the accumulator: few enough streams for the prefetchers, enough
// to keep the accumulator's own traffic small beside the spectra.
constexpr int32_t GROUP = 4;

struct Group {
    const float* x[GROUP]; // input half-spectra
    const float* h[GROUP]; // response spectra
    int32_t size;
};

Group gather(const cf* ring, int32_t entries, int32_t first, const cf* spectra, int32_t q, int32_t count,
             int32_t bins) noexcept
{
    Group g{};
    g.size = count - q < GROUP ? count - q : GROUP;
    for (int32_t k = 0; k < g.size; ++k) {
        int32_t e = first + q + k;
        e %= entries;
        g.x[k] = reinterpret_cast<const float*>(ring + size_t(e) * size_t(ringStride(bins)));
        g.h[k] = reinterpret_cast<const float*>(spectra + size_t(q + k) * size_t(bins));
    }
    return g;
}

__attribute__((target("default"))) void accumulateGroup(float* acc, const Group& g, int32_t bins) noexcept
{
    const int32_t half = bins / 2;
    for (int32_t b = 0; b < bins; ++b) {
        // Bins from half on read the mirrored lower bin, conjugated.
        const int32_t j = b < half ? b : bins - b;
        const float sign = b < half ? 1.0f : -1.0f;
        float re = 0.0f;
        float im = 0.0f;
        for (int32_t k = 0; k < g.size; ++k) {
            const float xr = g.x[k][2 * j];
            const float xi = sign * g.x[k][2 * j + 1];
            const float hr = g.h[k][2 * b];
            const float hi = g.h[k][2 * b + 1];
            re += xr * hr - xi * hi;
            im += xr * hi + xi * hr;
        }
        acc[2 * b] += re;
        acc[2 * b + 1] += im;
    }
}

// Eight bins per step, interleaved (re, im): with x = (xr, xi) and h = (hr, hi), s1 collects
// (xr hr, xr hi) and s2 (xi hr, xi hi); the product is (s1 - s2', s1 + s2') with s2' the pairs of
// s2 swapped. The loop is bound by memory bandwidth: each stream is prefetched a few cache lines
// ahead, which keeps the loads flowing across page boundaries where the hardware prefetcher stops.
constexpr int32_t PREFETCH_FLOATS = 512;

__attribute__((target("avx2,fma"))) inline void prefetch(const float* p) noexcept
{
    _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0);
}

__attribute__((target("avx2,fma"))) inline __m256 product(__m256 s1, __m256 s2) noexcept
{
    return _mm256_addsub_ps(s1, _mm256_permute_ps(s2, 0xB1));
}

// Four complex values from p, in reverse order and conjugated through the caller's sign choice.
__attribute__((target("avx2,fma"))) inline __m256 reversed(const float* p) noexcept
{
    return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(_mm256_loadu_ps(p)), 0x1B));
}

__attribute__((target("avx2,fma"))) void accumulateGroup(float* acc, const Group& g, int32_t bins) noexcept
{
    const int32_t half = bins / 2;
    for (int32_t b = 0; b < half; b += 8) {
        __m256 s1a = _mm256_setzero_ps(), s2a = _mm256_setzero_ps();
        __m256 s1b = _mm256_setzero_ps(), s2b = _mm256_setzero_ps();
        for (int32_t k = 0; k < g.size; ++k) {
            const float* x = g.x[k] + 2 * b;
            const float* h = g.h[k] + 2 * b;
            prefetch(x + PREFETCH_FLOATS);
            prefetch(h + PREFETCH_FLOATS);
            const __m256 xa = _mm256_loadu_ps(x), xb = _mm256_loadu_ps(x + 8);
            const __m256 ha = _mm256_loadu_ps(h), hb = _mm256_loadu_ps(h + 8);
            s1a = _mm256_fmadd_ps(_mm256_moveldup_ps(xa), ha, s1a);
            s2a = _mm256_fmadd_ps(_mm256_movehdup_ps(xa), ha, s2a);
            s1b = _mm256_fmadd_ps(_mm256_moveldup_ps(xb), hb, s1b);
            s2b = _mm256_fmadd_ps(_mm256_movehdup_ps(xb), hb, s2b);
        }
        _mm256_storeu_ps(acc + 2 * b, _mm256_add_ps(_mm256_loadu_ps(acc + 2 * b), product(s1a, s2a)));
        _mm256_storeu_ps(acc + 2 * b + 8, _mm256_add_ps(_mm256_loadu_ps(acc + 2 * b + 8), product(s1b, s2b)));
    }
    // Bins half..bins-1 take the conjugates of bins half..1, read backwards: bins b..b+3 come from
    // j+3..j with j = bins - b - 3, bins b+4..b+7 from j-1..j-4.
    for (int32_t b = half; b < bins; b += 8) {
        const int32_t j = bins - b - 3;
        __m256 s1a = _mm256_setzero_ps(), s2a = _mm256_setzero_ps();
        __m256 s1b = _mm256_setzero_ps(), s2b = _mm256_setzero_ps();
        for (int32_t k = 0; k < g.size; ++k) {
            const float* x = g.x[k] + 2 * j;
            const float* h = g.h[k] + 2 * b;
            prefetch(x - PREFETCH_FLOATS);
            prefetch(h + PREFETCH_FLOATS);
            const __m256 xa = reversed(x), xb = reversed(x - 8);
            const __m256 ha = _mm256_loadu_ps(h), hb = _mm256_loadu_ps(h + 8);
            s1a = _mm256_fmadd_ps(_mm256_moveldup_ps(xa), ha, s1a);
            s2a = _mm256_fnmadd_ps(_mm256_movehdup_ps(xa), ha, s2a);
            s1b = _mm256_fmadd_ps(_mm256_moveldup_ps(xb), hb, s1b);
            s2b = _mm256_fnmadd_ps(_mm256_movehdup_ps(xb), hb, s2b);
        }
        _mm256_storeu_ps(acc + 2 * b, _mm256_add_ps(_mm256_loadu_ps(acc + 2 * b), product(s1a, s2a)));
        _mm256_storeu_ps(acc + 2 * b + 8, _mm256_add_ps(_mm256_loadu_ps(acc + 2 * b + 8), product(s1b, s2b)));
    }
}

__attribute__((target("default"))) void dot256(const float* line, float newest, const float* hl, const float* hr,
                                               float& left, float& right) noexcept
{
    // Eight partial sums per channel keep the adds independent.
    float l[8] = {hl[0] * newest};
    float r[8] = {hr[0] * newest};
    for (int32_t i = 1; i < 8; ++i) {
        l[i] = hl[i] * line[i];
        r[i] = hr[i] * line[i];
    }
    for (int32_t j = 8; j < 256; j += 8)
        for (int32_t i = 0; i < 8; ++i) {
            l[i] += hl[j + i] * line[j + i];
            r[i] += hr[j + i] * line[j + i];
        }
    left = ((l[0] + l[1]) + (l[2] + l[3])) + ((l[4] + l[5]) + (l[6] + l[7]));
    right = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
}

__attribute__((target("avx2,fma"))) float horizontalSum(__m256 v) noexcept
{
    __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    s = _mm_add_ps(s, _mm_movehl_ps(s, s));
    s = _mm_add_ss(s, _mm_movehdup_ps(s));
    return _mm_cvtss_f32(s);
}

__attribute__((target("avx2,fma"))) void dot256(const float* line, float newest, const float* hl, const float* hr,
                                                float& left, float& right) noexcept
{
    __m256 l0 = _mm256_setzero_ps(), l1 = _mm256_setzero_ps();
    __m256 r0 = _mm256_setzero_ps(), r1 = _mm256_setzero_ps();
    for (int32_t j = 0; j < 256; j += 16) {
        __m256 u0 = _mm256_loadu_ps(line + j);
        if (j == 0) u0 = _mm256_blend_ps(u0, _mm256_set1_ps(newest), 1);
        const __m256 u1 = _mm256_loadu_ps(line + j + 8);
        l0 = _mm256_fmadd_ps(_mm256_loadu_ps(hl + j), u0, l0);
        l1 = _mm256_fmadd_ps(_mm256_loadu_ps(hl + j + 8), u1, l1);
        r0 = _mm256_fmadd_ps(_mm256_loadu_ps(hr + j), u0, r0);
        r1 = _mm256_fmadd_ps(_mm256_loadu_ps(hr + j + 8), u1, r1);
    }
    left = horizontalSum(_mm256_add_ps(l0, l1));
    right = horizontalSum(_mm256_add_ps(r0, r1));
}

// g++ 12's extract intrinsic seeds its unused pass-through operand with an "undefined" vector and
// then warns about it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
__attribute__((target("avx512f"))) float horizontalSum(__m512 v) noexcept
{
    const __m256 upper = _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(v), 1));
    const __m256 s8 = _mm256_add_ps(_mm512_castps512_ps256(v), upper);
    __m128 s = _mm_add_ps(_mm256_castps256_ps128(s8), _mm256_extractf128_ps(s8, 1));
    s = _mm_add_ps(s, _mm_movehl_ps(s, s));
    s = _mm_add_ss(s, _mm_movehdup_ps(s));
    return _mm_cvtss_f32(s);
}
#pragma GCC diagnostic pop

// The head's loads, not its multiply-adds, bound it: wider registers halve them.
__attribute__((target("avx512f"))) void dot256(const float* line, float newest, const float* hl, const float* hr,
                                               float& left, float& right) noexcept
{
    __m512 l0 = _mm512_setzero_ps(), l1 = _mm512_setzero_ps();
    __m512 r0 = _mm512_setzero_ps(), r1 = _mm512_setzero_ps();
    for (int32_t j = 0; j < 256; j += 32) {
        __m512 u0 = _mm512_loadu_ps(line + j);
        if (j == 0) u0 = _mm512_mask_mov_ps(u0, 1, _mm512_set1_ps(newest));
        const __m512 u1 = _mm512_loadu_ps(line + j + 16);
        l0 = _mm512_fmadd_ps(_mm512_loadu_ps(hl + j), u0, l0);
        l1 = _mm512_fmadd_ps(_mm512_loadu_ps(hl + j + 16), u1, l1);
        r0 = _mm512_fmadd_ps(_mm512_loadu_ps(hr + j), u0, r0);
        r1 = _mm512_fmadd_ps(_mm512_loadu_ps(hr + j + 16), u1, r1);
    }
    left = horizontalSum(_mm512_add_ps(l0, l1));
    right = horizontalSum(_mm512_add_ps(r0, r1));
}

} // namespace

void accumulateSpectra(cf* acc, const cf* ring, int32_t entries, int32_t first, const cf* spectra,
                       int32_t count, int32_t bins) noexcept
{
    float* a = reinterpret_cast<float*>(acc);
    for (int32_t q = 0; q < count; q += GROUP)
        accumulateGroup(a, gather(ring, entries, first, spectra, q, count, bins), bins);
}

void headDot(const float* line, float newest, const float* headLeft, const float* headRight, float& left,
             float& right) noexcept
{
    dot256(line, newest, headLeft, headRight, left, right);
}

} // namespace vornak
