#include "dsp/headkernel.h"

#include <immintrin.h>

namespace vornak {

namespace {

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

void headDot(const float* line, float newest, const float* headLeft, const float* headRight, float& left,
             float& right) noexcept
{
    dot256(line, newest, headLeft, headRight, left, right);
}

} // namespace vornak
