#include "dsp/kernels.h"

#include <immintrin.h>

#include <algorithm>

namespace vornak {

namespace {

// One multiply-add pass: one or two responses (h[1] null for one) against the same input spectra.
struct Pass {
    float* acc[2];
    const float* h[2];     // spectrum of each response's first partition
    const float* ring;
    int32_t entries;
    int32_t first;         // ring entry of partition 0, reduced modulo entries
    int32_t count;
    int32_t bins;
};

__attribute__((target("default"))) void accumulate(const Pass& p) noexcept
{
    const int32_t half = p.bins / 2;
    const auto xStride = size_t(2 * ringStride(p.bins));
    const int32_t slots = p.h[1] ? 2 : 1;
    for (int32_t s = 0; s < slots; ++s)
        for (int32_t q = 0; q < p.count; ++q) {
            const float* x = p.ring + size_t((p.first + q) % p.entries) * xStride;
            const float* h = p.h[s] + size_t(2 * q) * size_t(p.bins);
            for (int32_t b = 0; b < p.bins; ++b) {
                // Bins from half on read the mirrored lower bin, conjugated.
                const int32_t j = b < half ? b : p.bins - b;
                const float sign = b < half ? 1.0f : -1.0f;
                const float xr = x[2 * j];
                const float xi = sign * x[2 * j + 1];
                p.acc[s][2 * b] += xr * h[2 * b] - xi * h[2 * b + 1];
                p.acc[s][2 * b + 1] += xr * h[2 * b + 1] + xi * h[2 * b];
            }
        }
}

// Four bins per vector, interleaved (re, im): with x = (xr, xi) and h = (hr, hi), s1 collects
// (xr hr, xr hi) and s2 (xi hr, xi hi); the product is (s1 - s2', s1 + s2') with s2' the pairs of
// s2 swapped. A step takes lower bins j.. and their mirrors ..bins-j-1 (the conjugates of
// x[..j+1], read backwards) from the same input lines, and sums a group of partitions in
// registers.
//
// The pass is bound by memory bandwidth: each stream is prefetched a few cache lines ahead, which
// keeps the loads flowing across page boundaries where the hardware prefetcher stops.
constexpr int32_t PREFETCH_FLOATS = 512;

__attribute__((target("avx2,fma"))) inline void prefetch(const float* p) noexcept
{
    _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0);
}

__attribute__((target("avx2,fma"))) inline __m256 product(__m256 s1, __m256 s2) noexcept
{
    return _mm256_addsub_ps(s1, _mm256_permute_ps(s2, 0xB1));
}

// Four complex values from p, in reverse order.
__attribute__((target("avx2,fma"))) inline __m256 reversed(const float* p) noexcept
{
    return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(_mm256_loadu_ps(p)), 0x1B));
}

__attribute__((target("avx2,fma"))) inline void addTo(float* acc, __m256 s1, __m256 s2) noexcept
{
    _mm256_storeu_ps(acc, _mm256_add_ps(_mm256_loadu_ps(acc), product(s1, s2)));
}

// The response spectra of successive partitions lie a power of two apart, so the same bin of
// every partition falls into one L1 set: a step reads at most GROUP_ONE partitions of one response
// (GROUP_TWO of each of two), few enough for the set's ways; the accumulator is read and written
// once per group.
constexpr int32_t GROUP_ONE = 8; // one response
constexpr int32_t GROUP_TWO = 4; // two responses: both read the same bins
constexpr int32_t GROUP = GROUP_ONE;

template <int SLOTS>
struct Group {
    const float* x[GROUP];        // input half-spectra
    const float* h[SLOTS][GROUP]; // response spectra
    int32_t size;
};

template <int SLOTS>
Group<SLOTS> gather(const Pass& p, int32_t q, int32_t size) noexcept
{
    Group<SLOTS> g;
    g.size = size;
    for (int32_t k = 0; k < size; ++k) {
        const int32_t e = (p.first + q + k) % p.entries;
        g.x[k] = p.ring + size_t(e) * size_t(2 * ringStride(p.bins));
        for (int s = 0; s < SLOTS; ++s) g.h[s][k] = p.h[s] + size_t(q + k) * size_t(2 * p.bins);
    }
    return g;
}

// Lower bins j..j+4V-1 and their mirrors, for SLOTS responses. PREFETCH: this step starts a
// cache line of every stream.
template <int SLOTS, int V, bool PREFETCH>
__attribute__((target("avx2,fma"), always_inline)) inline void step(const Pass& p, const Group<SLOTS>& g,
                                                                   int32_t j) noexcept
{
    const int32_t upper = 2 * (p.bins - j - 4 * V);
    __m256 lo1[SLOTS][V], lo2[SLOTS][V], hi1[SLOTS][V], hi2[SLOTS][V];
    for (int s = 0; s < SLOTS; ++s)
        for (int v = 0; v < V; ++v) lo1[s][v] = lo2[s][v] = hi1[s][v] = hi2[s][v] = _mm256_setzero_ps();
    for (int32_t k = 0; k < g.size; ++k) {
        const float* x = g.x[k] + 2 * j;
        if (PREFETCH) prefetch(x + PREFETCH_FLOATS);
        __m256 xl[V], xh[V], rl[V], rh[V];
        for (int v = 0; v < V; ++v) {
            const __m256 xa = _mm256_loadu_ps(x + 8 * v);
            // The mirrors run backwards: upper vector V-1-v takes x[j+4v+4..j+4v+1].
            const __m256 xr = reversed(x + 8 * v + 2);
            xl[v] = _mm256_moveldup_ps(xa);
            xh[v] = _mm256_movehdup_ps(xa);
            rl[V - 1 - v] = _mm256_moveldup_ps(xr);
            rh[V - 1 - v] = _mm256_movehdup_ps(xr);
        }
        for (int s = 0; s < SLOTS; ++s) {
            const float* hs = g.h[s][k];
            if (PREFETCH) {
                prefetch(hs + 2 * j + PREFETCH_FLOATS);
                prefetch(hs + upper - PREFETCH_FLOATS);
            }
            for (int v = 0; v < V; ++v) {
                const __m256 hl = _mm256_loadu_ps(hs + 2 * j + 8 * v);
                const __m256 hu = _mm256_loadu_ps(hs + upper + 8 * v);
                lo1[s][v] = _mm256_fmadd_ps(xl[v], hl, lo1[s][v]);
                lo2[s][v] = _mm256_fmadd_ps(xh[v], hl, lo2[s][v]);
                hi1[s][v] = _mm256_fmadd_ps(rl[v], hu, hi1[s][v]);
                hi2[s][v] = _mm256_fnmadd_ps(rh[v], hu, hi2[s][v]);
            }
        }
    }
    for (int s = 0; s < SLOTS; ++s)
        for (int v = 0; v < V; ++v) {
            addTo(p.acc[s] + 2 * j + 8 * v, lo1[s][v], lo2[s][v]);
            addTo(p.acc[s] + upper + 8 * v, hi1[s][v], hi2[s][v]);
        }
}

// One response: eight bins and their mirrors per step, a cache line of each stream. Two: the
// accumulators of eight bins would not fit in the sixteen registers, so four.
__attribute__((target("avx2,fma"))) void accumulateOne(const Pass& p) noexcept
{
    for (int32_t q = 0; q < p.count; q += GROUP_ONE) {
        const Group<1> g = gather<1>(p, q, std::min(GROUP_ONE, p.count - q));
        for (int32_t j = 0; j < p.bins / 2; j += 8) step<1, 2, true>(p, g, j);
    }
}

__attribute__((target("avx2,fma"))) void accumulateTwo(const Pass& p) noexcept
{
    for (int32_t q = 0; q < p.count; q += GROUP_TWO) {
        const Group<2> g = gather<2>(p, q, std::min(GROUP_TWO, p.count - q));
        for (int32_t j = 0; j < p.bins / 2; j += 8) {
            step<2, 1, true>(p, g, j);
            step<2, 1, false>(p, g, j + 4);
        }
    }
}

__attribute__((target("avx2,fma"))) void accumulate(const Pass& p) noexcept
{
    if (p.h[1])
        accumulateTwo(p);
    else
        accumulateOne(p);
}

} // namespace

void accumulateSpectra(cf* acc, const cf* ring, int32_t entries, int32_t first, const cf* spectra,
                       int32_t count, int32_t bins) noexcept
{
    if (count <= 0) return;
    accumulate(Pass{{reinterpret_cast<float*>(acc), nullptr},
                    {reinterpret_cast<const float*>(spectra), nullptr},
                    reinterpret_cast<const float*>(ring), entries, first % entries, count, bins});
}

void accumulateSpectraPair(cf* acc0, const cf* spectra0, cf* acc1, const cf* spectra1, const cf* ring,
                           int32_t entries, int32_t first, int32_t count, int32_t bins) noexcept
{
    if (count <= 0) return;
    accumulate(Pass{{reinterpret_cast<float*>(acc0), reinterpret_cast<float*>(acc1)},
                    {reinterpret_cast<const float*>(spectra0), reinterpret_cast<const float*>(spectra1)},
                    reinterpret_cast<const float*>(ring), entries, first % entries, count, bins});
}

} // namespace vornak
