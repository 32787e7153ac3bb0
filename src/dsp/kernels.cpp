#include "dsp/kernels.h"
#include "dsp/vectors.h"

#include <algorithm>
#include <utility>

namespace vornak {

namespace {

using simd::LANES;
using simd::load;
using simd::store;

constexpr int32_t IN = 2 * CHUNK;  // floats of one input chunk: re, im
constexpr int32_t OUT = 4 * CHUNK; // floats of one stereo chunk: left re, im, right re, im

struct Pass {
    float* acc[2][MAX_LEADS]; // chunk 0 of each sum
    const float* h[2];        // chunk 0, row 0 of each response
    const float* x;           // chunk 0, row 0 of the ring
    int32_t entries;
    int32_t first;
    int32_t begin;
    int32_t end;
    int32_t count;
    int32_t chunkBegin;
    int32_t chunkEnd;
};

// Sums of one lead over one band of V lanes, both channels: left re, left im, right re, right im.
template <typename V>
struct BothChannels {
    V lr{}, li{}, rr{}, ri{};

    [[gnu::always_inline]] void add(V xr, V xi, const float* h) noexcept
    {
        const V hlr = load<V>(h), hli = load<V>(h + CHUNK);
        const V hrr = load<V>(h + 2 * CHUNK), hri = load<V>(h + 3 * CHUNK);
        lr += xr * hlr - xi * hli;
        li += xr * hli + xi * hlr;
        rr += xr * hrr - xi * hri;
        ri += xr * hri + xi * hrr;
    }
    [[gnu::always_inline]] void addTo(float* a) const noexcept
    {
        store(a, load<V>(a) + lr);
        store(a + CHUNK, load<V>(a + CHUNK) + li);
        store(a + 2 * CHUNK, load<V>(a + 2 * CHUNK) + rr);
        store(a + 3 * CHUNK, load<V>(a + 3 * CHUNK) + ri);
    }
};

// The same for channel CH alone.
template <typename V, int CH>
struct OneChannel {
    V re{}, im{};

    [[gnu::always_inline]] void add(V xr, V xi, const float* h) noexcept
    {
        const V hr = load<V>(h + 2 * CHUNK * CH), hi = load<V>(h + 2 * CHUNK * CH + CHUNK);
        re += xr * hr - xi * hi;
        im += xr * hi + xi * hr;
    }
    [[gnu::always_inline]] void addTo(float* a) const noexcept
    {
        store(a + 2 * CHUNK * CH, load<V>(a + 2 * CHUNK * CH) + re);
        store(a + 2 * CHUNK * CH + CHUNK, load<V>(a + 2 * CHUNK * CH + CHUNK) + im);
    }
};

// One band of V lanes of one chunk (at `lane`), one response, the channels of S: the products of
// every entry with its partitions, added to the sums. The partitions of a chunk lie side by side
// and so do the ring's entries, so the loop streams two contiguous runs. The entries whose every
// lead has a partition come first, without a test per lead; then the last few, whose leads run
// out at the last partition.
template <typename V, int D, typename S>
[[gnu::always_inline]] inline void band(const Pass& p, int32_t c, int32_t lane, int r) noexcept
{
    const float* ring = p.x + size_t(c) * size_t(p.entries) * IN + lane;
    const float* ringEnd = ring + size_t(p.entries) * IN;
    int32_t e = p.first + p.begin;
    while (e >= p.entries) e -= p.entries;
    const float* x = ring + size_t(e) * IN;
    const float* h = p.h[r] + (size_t(c) * size_t(p.count) + size_t(p.begin)) * OUT + lane;
    S s[D];
    const int32_t whole = std::max(p.begin, std::min(p.end, p.count - (D - 1)));
    int32_t q = p.begin;
    for (; q < whole; ++q) {
        const V xr = load<V>(x), xi = load<V>(x + CHUNK);
        for (int d = 0; d < D; ++d) s[d].add(xr, xi, h + d * OUT);
        h += OUT;
        x += IN;
        if (x == ringEnd) x = ring;
    }
    for (; q < p.end; ++q) {
        const V xr = load<V>(x), xi = load<V>(x + CHUNK);
        for (int d = 0; d < D && q + d < p.count; ++d) s[d].add(xr, xi, h + d * OUT);
        h += OUT;
        x += IN;
        if (x == ringEnd) x = ring;
    }
    for (int d = 0; d < D; ++d) s[d].addTo(p.acc[r][d] + size_t(c) * OUT + lane);
}

// The Nyquist bin: real values, left and right of every partition side by side.
void nyquistBin(const Pass& p, const float* const* hNyquist, const float* xNyquist, float* const (*accNyquist)[MAX_LEADS],
                int responses, int32_t leads) noexcept
{
    for (int r = 0; r < responses; ++r) {
        int32_t e = (p.first + p.begin) % p.entries;
        for (int32_t q = p.begin; q < p.end; ++q) {
            const float x = xNyquist[e];
            for (int32_t d = 0; d < leads && q + d < p.count; ++d) {
                accNyquist[r][d][0] += x * hNyquist[r][2 * (q + d)];
                accNyquist[r][d][1] += x * hNyquist[r][2 * (q + d) + 1];
            }
            if (++e == p.entries) e = 0;
        }
    }
}

// AVX2 has 16 vector registers, and the sums of three or four leads for both channels spill from
// them; it takes one channel at a time then and streams the ring twice from the first-level cache
// (7 to 15 % faster there; the plain build measured no gain). Each sum adds its products in the
// same order either way.
template <typename V, int D>
constexpr bool BOTH_CHANNELS = LANES<V> != 8 || D <= 2;

template <typename V, int R, int D>
[[gnu::always_inline]] inline void pass(const Pass& p) noexcept
{
    for (int32_t c = p.chunkBegin; c < p.chunkEnd; ++c)
        for (int r = 0; r < R; ++r)
            for (int32_t lane = 0; lane < CHUNK; lane += LANES<V>) {
                if constexpr (BOTH_CHANNELS<V, D>) {
                    band<V, D, BothChannels<V>>(p, c, lane, r);
                } else {
                    band<V, D, OneChannel<V, 0>>(p, c, lane, r);
                    band<V, D, OneChannel<V, 1>>(p, c, lane, r);
                }
            }
}

template <typename V, int R, int... D>
[[gnu::always_inline]] inline void runLeads(const Pass& p, int32_t leads, std::integer_sequence<int, D...>) noexcept
{
    // The sums of every lead count in registers: one instance of the pass per count.
    ((leads == D + 1 ? pass<V, R, D + 1>(p) : void()), ...);
}

template <typename V>
[[gnu::always_inline]] inline void runWith(const Pass& p, int32_t responses, int32_t leads) noexcept
{
    if (responses == 1)
        runLeads<V, 1>(p, leads, std::make_integer_sequence<int, MAX_LEADS>{});
    else
        runLeads<V, 2>(p, leads, std::make_integer_sequence<int, MAX_LEADS>{});
}

struct Kernel {
    template <KernelIsa I>
    [[gnu::always_inline]] static void run(const Pass& p, int32_t responses, int32_t leads) noexcept
    {
        runWith<simd::VectorFor<float, I>>(p, responses, leads);
    }
};

using Builds = KernelBuilds<Kernel, void(const Pass&, int32_t, int32_t)>;
using Run = Builds::Fn;

Run runFor(KernelIsa isa) noexcept
{
    return Builds::of(isa);
}

void multiplyAdd(const MultiplyAdd& m, Run run) noexcept
{
    const int32_t count = m.spectra[0]->rows;
    const int32_t end = std::min(m.end, count);
    if (m.begin >= end || m.chunkBegin >= m.chunkEnd) return;
    const int32_t responses = m.spectra[1] ? 2 : 1;
    const int32_t leads = std::clamp(m.leads, 1, MAX_LEADS);
    Pass p{};
    const float* hNyquist[2] = {};
    float* accNyquist[2][MAX_LEADS] = {};
    for (int32_t r = 0; r < responses; ++r) {
        p.h[r] = m.spectra[r]->bins.data();
        hNyquist[r] = m.spectra[r]->nyquist.data();
        for (int32_t d = 0; d < leads; ++d) {
            p.acc[r][d] = m.acc[r][d]->bins.data();
            accNyquist[r][d] = m.acc[r][d]->nyquist.data();
        }
    }
    p.x = m.ring->bins.data();
    p.entries = m.ring->rows;
    p.first = m.first % p.entries;
    p.begin = m.begin;
    p.end = end;
    p.count = count;
    p.chunkBegin = m.chunkBegin;
    p.chunkEnd = std::min(m.chunkEnd, m.ring->chunks);
    run(p, responses, leads);
    if (m.chunkBegin != 0) return;
    const float* xNyquist = m.ring->nyquist.data();
    nyquistBin(p, hNyquist, xNyquist, accNyquist, responses, leads);
}

// Chosen while the library loads, before any audio thread runs.
const Run RUN = runFor(bestKernelIsa());

} // namespace

void multiplyAdd(const MultiplyAdd& m) noexcept
{
    multiplyAdd(m, RUN);
}

void multiplyAdd(const MultiplyAdd& m, KernelIsa isa) noexcept
{
    multiplyAdd(m, runFor(isa));
}

} // namespace vornak
