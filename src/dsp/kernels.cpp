#include "dsp/kernels.h"

#include <algorithm>
#include <cstring>

// The vector helpers below are inlined into each clone; none crosses a call boundary, so the ABI
// notes about passing wide vectors do not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace vornak {

namespace {

// Eight complex values, (re, im) interleaved: one cache line.
using f16 = float __attribute__((vector_size(64)));
constexpr int32_t BINS_PER_STEP = 8;

[[gnu::always_inline]] inline f16 load(const float* p) noexcept
{
    f16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

[[gnu::always_inline]] inline void store(float* p, f16 v) noexcept
{
    std::memcpy(p, &v, sizeof v);
}

[[gnu::always_inline]] inline f16 reals(f16 v) noexcept
{
    return __builtin_shufflevector(v, v, 0, 0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 14, 14);
}

[[gnu::always_inline]] inline f16 imaginaries(f16 v) noexcept
{
    return __builtin_shufflevector(v, v, 1, 1, 3, 3, 5, 5, 7, 7, 9, 9, 11, 11, 13, 13, 15, 15);
}

[[gnu::always_inline]] inline f16 reversed(f16 v) noexcept
{
    return __builtin_shufflevector(v, v, 14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
}

// With x = (xr, xi) and h = (hr, hi), s1 collects (xr hr, xr hi) and s2 (xi hr, xi hi); the
// product is (s1.re - s2.im, s1.im + s2.re).
[[gnu::always_inline]] inline f16 product(f16 s1, f16 s2) noexcept
{
    const f16 sign = {-1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1};
    return s1 + sign * __builtin_shufflevector(s2, s2, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
}

// The pass is bound by memory bandwidth: every stream is prefetched a few cache lines ahead, which
// keeps the loads flowing across page boundaries where the hardware prefetcher stops.
constexpr int32_t PREFETCH_FLOATS = 512;

[[gnu::always_inline]] inline void prefetch(const float* p) noexcept
{
    __builtin_prefetch(p);
}

// The response spectra of successive partitions lie a power of two apart, so the same bin of
// every partition falls into one L1 set: a step reads the entries of one group, few enough for the
// set's ways, and reads and writes the accumulators once per group.
template <int R>
constexpr int32_t GROUP = R == 1 ? 8 : 4;

struct Pass {
    float* acc[2][MAX_LEADS];
    const float* h[2];
    const float* ring;
    int32_t entries;
    int32_t first;
    int32_t begin;
    int32_t end;
    int32_t count;
    int32_t bins;
};

// Input entries q .. q+size-1 and the response partitions they meet, q .. q+size+D-2.
template <int R, int D>
struct Group {
    const float* x[GROUP<R>];
    const float* h[R][GROUP<R> + D - 1];
    int32_t leads[GROUP<R>]; // leads of each entry that stay below count
    int32_t size;
    int32_t partitions;      // h entries that exist
};

template <int R, int D>
[[gnu::always_inline]] inline Group<R, D> gather(const Pass& p, int32_t q, int32_t size) noexcept
{
    Group<R, D> g;
    g.size = size;
    g.partitions = std::min(size + D - 1, p.count - q);
    for (int32_t k = 0; k < size; ++k) {
        const int32_t e = (p.first + q + k) % p.entries;
        g.x[k] = p.ring + size_t(e) * size_t(2 * ringStride(p.bins));
        g.leads[k] = std::min(D, p.count - (q + k));
    }
    for (int32_t i = 0; i < g.partitions; ++i)
        for (int r = 0; r < R; ++r) g.h[r][i] = p.h[r] + size_t(q + i) * size_t(2 * p.bins);
    return g;
}

// Lower bins j..j+7 and their mirrors bins-j-8..bins-j-1, whose input values are the conjugates
// of bins j+1..j+8 read backwards from the same lines.
template <int R, int D>
[[gnu::always_inline]] inline void step(const Pass& p, const Group<R, D>& g, int32_t j) noexcept
{
    const int32_t lower = 2 * j;
    const int32_t upper = 2 * (p.bins - j - BINS_PER_STEP);
    f16 lo1[R][D] = {}, lo2[R][D] = {}, hi1[R][D] = {}, hi2[R][D] = {};
    for (int32_t i = 0; i < g.partitions; ++i)
        for (int r = 0; r < R; ++r) {
            prefetch(g.h[r][i] + lower + PREFETCH_FLOATS);
            prefetch(g.h[r][i] + upper - PREFETCH_FLOATS);
        }
    for (int32_t k = 0; k < g.size; ++k) {
        const float* x = g.x[k] + lower;
        prefetch(x + PREFETCH_FLOATS);
        const f16 xa = load(x);
        const f16 xm = reversed(load(x + 2));
        const f16 xl = reals(xa), xh = imaginaries(xa), ml = reals(xm), mh = imaginaries(xm);
        for (int r = 0; r < R; ++r)
            for (int d = 0; d < D; ++d) {
                if (d >= g.leads[k]) break;
                const float* h = g.h[r][k + d];
                const f16 hl = load(h + lower);
                const f16 hu = load(h + upper);
                lo1[r][d] += xl * hl;
                lo2[r][d] += xh * hl;
                hi1[r][d] += ml * hu;
                hi2[r][d] -= mh * hu;
            }
    }
    for (int r = 0; r < R; ++r)
        for (int d = 0; d < D; ++d) {
            float* acc = p.acc[r][d];
            store(acc + lower, load(acc + lower) + product(lo1[r][d], lo2[r][d]));
            store(acc + upper, load(acc + upper) + product(hi1[r][d], hi2[r][d]));
        }
}

template <int R, int D>
[[gnu::always_inline]] inline void pass(const Pass& p) noexcept
{
    for (int32_t q = p.begin; q < p.end; q += GROUP<R>) {
        const Group<R, D> g = gather<R, D>(p, q, std::min(GROUP<R>, p.end - q));
        for (int32_t j = 0; j < p.bins / 2; j += BINS_PER_STEP) step<R, D>(p, g, j);
    }
}

__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default"))) void run(const Pass& p, int32_t responses,
                                                                                       int32_t leads) noexcept
{
    static_assert(MAX_LEADS == 3);
    switch (4 * responses + leads) {
    case 5: pass<1, 1>(p); break;
    case 6: pass<1, 2>(p); break;
    case 7: pass<1, 3>(p); break;
    case 9: pass<2, 1>(p); break;
    case 10: pass<2, 2>(p); break;
    default: pass<2, 3>(p); break;
    }
}

} // namespace

void multiplyAdd(const MultiplyAdd& m) noexcept
{
    const int32_t end = std::min(m.end, m.count);
    if (m.begin >= end) return;
    Pass p{};
    const int32_t responses = m.spectra[1] ? 2 : 1;
    for (int32_t r = 0; r < responses; ++r) {
        p.h[r] = reinterpret_cast<const float*>(m.spectra[r]);
        for (int32_t d = 0; d < m.leads; ++d) p.acc[r][d] = reinterpret_cast<float*>(m.acc[r][d]);
    }
    p.ring = reinterpret_cast<const float*>(m.ring);
    p.entries = m.entries;
    p.first = m.first % m.entries;
    p.begin = m.begin;
    p.end = end;
    p.count = m.count;
    p.bins = m.bins;
    run(p, responses, std::clamp(m.leads, 1, MAX_LEADS));
}

} // namespace vornak
