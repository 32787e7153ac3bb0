#include "dsp/kernels.h"
#include "dsp/vectors.h"

#include <algorithm>
#include <utility>

namespace vornak {

namespace {

// Complex values, (re, im) interleaved, as many as the instruction set's registers hold.
using simd::f16;
using simd::f4;
using simd::f8;
using simd::LANES;
using simd::load;
using simd::store;

template <typename V>
constexpr int32_t BINS = LANES<V> / 2;

template <typename V, size_t... I>
[[gnu::always_inline]] inline V reals(V v, std::index_sequence<I...>) noexcept
{
    return __builtin_shufflevector(v, v, int(I & ~size_t(1))...);
}

template <typename V, size_t... I>
[[gnu::always_inline]] inline V imaginaries(V v, std::index_sequence<I...>) noexcept
{
    return __builtin_shufflevector(v, v, int(I | 1)...);
}

// The complex values in reverse order.
template <typename V, size_t... I>
[[gnu::always_inline]] inline V reversed(V v, std::index_sequence<I...>) noexcept
{
    return __builtin_shufflevector(v, v, int((sizeof...(I) - 2 - (I & ~size_t(1))) | (I & 1))...);
}

template <typename V, size_t... I>
[[gnu::always_inline]] inline V swapped(V v, std::index_sequence<I...>) noexcept
{
    return __builtin_shufflevector(v, v, int(I ^ 1)...);
}

template <typename V>
using Lanes = std::make_index_sequence<size_t(LANES<V>)>;

// With x = (xr, xi) and h = (hr, hi), s1 collects (xr hr, xr hi) and s2 (xi hr, xi hi); the
// product is (s1.re - s2.im, s1.im + s2.re).
template <typename V>
[[gnu::always_inline]] inline V product(V s1, V s2) noexcept
{
    V sign;
    for (int32_t i = 0; i < LANES<V>; ++i) sign[i] = i % 2 ? 1.0f : -1.0f;
    return s1 + sign * swapped(s2, Lanes<V>{});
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
constexpr int32_t GROUP = R == 1 ? 8 : 6;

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

// Lower bins j..j+w-1 and their mirrors bins-j-w..bins-j-1 (w = BINS<V>), whose input values are
// the conjugates of bins j+1..j+w read backwards from the same lines, for response r. A second
// response runs after the first over the same input lines, then in L1: with the sums of both in
// registers at once, they would not fit.
template <typename V, int R, int D>
[[gnu::always_inline]] inline void respond(const Pass& p, const Group<R, D>& g, int32_t j, int r) noexcept
{
    const int32_t lower = 2 * j;
    const int32_t upper = 2 * (p.bins - j - BINS<V>);
    V lo1[D] = {}, lo2[D] = {}, hi1[D] = {}, hi2[D] = {};
    for (int32_t k = 0; k < g.size; ++k) {
        const float* x = g.x[k] + lower;
        const V xa = load<V>(x);
        const V xm = reversed(load<V>(x + 2), Lanes<V>{});
        const V xl = reals(xa, Lanes<V>{}), xh = imaginaries(xa, Lanes<V>{});
        const V ml = reals(xm, Lanes<V>{}), mh = imaginaries(xm, Lanes<V>{});
        for (int d = 0; d < D; ++d) {
            if (d >= g.leads[k]) break;
            const float* h = g.h[r][k + d];
            const V hl = load<V>(h + lower);
            const V hu = load<V>(h + upper);
            lo1[d] += xl * hl;
            lo2[d] += xh * hl;
            hi1[d] += ml * hu;
            hi2[d] -= mh * hu;
        }
    }
    for (int d = 0; d < D; ++d) {
        float* acc = p.acc[r][d];
        store(acc + lower, load<V>(acc + lower) + product(lo1[d], lo2[d]));
        store(acc + upper, load<V>(acc + upper) + product(hi1[d], hi2[d]));
    }
}

template <typename V, int R, int D>
[[gnu::always_inline]] inline void step(const Pass& p, const Group<R, D>& g, int32_t j) noexcept
{
    const int32_t lower = 2 * j;
    const int32_t upper = 2 * (p.bins - j - BINS<V>);
    for (int32_t i = 0; i < g.partitions; ++i)
        for (int r = 0; r < R; ++r) {
            prefetch(g.h[r][i] + lower + PREFETCH_FLOATS);
            prefetch(g.h[r][i] + upper - PREFETCH_FLOATS);
        }
    for (int32_t k = 0; k < g.size; ++k) prefetch(g.x[k] + lower + PREFETCH_FLOATS);
    for (int r = 0; r < R; ++r) respond<V, R, D>(p, g, j, r);
}

template <typename V, int R, int D>
[[gnu::always_inline]] inline void pass(const Pass& p) noexcept
{
    for (int32_t q = p.begin; q < p.end; q += GROUP<R>) {
        const Group<R, D> g = gather<R, D>(p, q, std::min(GROUP<R>, p.end - q));
        // The prefetches run one cache line per stream and step.
        for (int32_t j = 0; j < p.bins / 2; j += BINS<V>) step<V, R, D>(p, g, j);
    }
}

template <typename V>
[[gnu::always_inline]] inline void runWith(const Pass& p, int32_t responses, int32_t leads) noexcept
{
    static_assert(MAX_LEADS == 3);
    switch (4 * responses + leads) {
    case 5: pass<V, 1, 1>(p); break;
    case 6: pass<V, 1, 2>(p); break;
    case 7: pass<V, 1, 3>(p); break;
    case 9: pass<V, 2, 1>(p); break;
    case 10: pass<V, 2, 2>(p); break;
    default: pass<V, 2, 3>(p); break;
    }
}

using Run = void (*)(const Pass&, int32_t, int32_t) noexcept;

__attribute__((target("arch=x86-64-v4"))) void runAvx512(const Pass& p, int32_t responses, int32_t leads) noexcept
{
    runWith<f16>(p, responses, leads);
}

__attribute__((target("arch=x86-64-v3"))) void runAvx2(const Pass& p, int32_t responses, int32_t leads) noexcept
{
    runWith<f8>(p, responses, leads);
}

void runPlain(const Pass& p, int32_t responses, int32_t leads) noexcept
{
    runWith<f4>(p, responses, leads);
}

Run runFor(KernelIsa isa) noexcept
{
    switch (isa) {
    case KernelIsa::AVX512: return runAvx512;
    case KernelIsa::AVX2: return runAvx2;
    default: return runPlain;
    }
}

void multiplyAdd(const MultiplyAdd& m, Run run) noexcept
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

// Chosen while the library loads, before any audio thread runs.
const Run RUN = runFor(bestKernelIsa());

} // namespace

KernelIsa bestKernelIsa() noexcept
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports("x86-64-v4")) return KernelIsa::AVX512;
    if (__builtin_cpu_supports("x86-64-v3")) return KernelIsa::AVX2;
    return KernelIsa::PLAIN;
}

void multiplyAdd(const MultiplyAdd& m) noexcept
{
    multiplyAdd(m, RUN);
}

void multiplyAdd(const MultiplyAdd& m, KernelIsa isa) noexcept
{
    multiplyAdd(m, runFor(isa));
}

} // namespace vornak
