#include "dsp/midkernel.h"
#include "dsp/vectors.h"

#include <bit>
#include <cmath>
#include <utility>

namespace vornak {

namespace {

using simd::LANES;
using simd::load;
using simd::store;

constexpr int32_t N = MID_POINTS;
constexpr int32_t HALF = N / 2;
constexpr int32_t STAGES = std::countr_zero(uint32_t(N));
static_assert(1 << STAGES == N);

constexpr int32_t QUARTER = N / 4;
constexpr int32_t RADIX4 = STAGES / 2; // radix-4 stages, then one radix-2 stage
static_assert(STAGES % 2 == 1);

// Radix-4 stage t of the transform takes x[i + j N/4], j = 0..3, and turns its outputs 1..3 by
// W^(k ((i >> 2t) << 2t)), k = 1..3, W = e^(-2 pi i / N): real parts, then imaginary parts.
struct Twiddles {
    float w[RADIX4][3][2][QUARTER];
};

Twiddles twiddles() noexcept
{
    Twiddles w{};
    for (int32_t t = 0; t < RADIX4; ++t)
        for (int32_t k = 1; k <= 3; ++k)
            for (int32_t i = 0; i < QUARTER; ++i) {
                const double a = 6.28318530717958647692 * double(k * ((i >> (2 * t)) << (2 * t))) / N;
                w.w[t][k - 1][0][i] = float(std::cos(a));
                w.w[t][k - 1][1][i] = float(-std::sin(a));
            }
    return w;
}

// Built while the library loads, before any audio thread runs.
const Twiddles TWIDDLES = twiddles();

// Output o (0 .. 2L-1) of two vectors a, b of L lanes interleaved in runs of S: a's run, b's run,
// the next of a's, and so on.
template <int32_t S, int32_t L>
constexpr int32_t zipIndex(int32_t o) noexcept
{
    const int32_t run = o / (2 * S), r = o % (2 * S);
    return r < S ? run * S + r : L + run * S + r - S;
}

template <int32_t S, int32_t From, typename V, int32_t... K>
[[gnu::always_inline]] inline V zipped(V a, V b, std::integer_sequence<int32_t, K...>) noexcept
{
    return __builtin_shufflevector(a, b, zipIndex<S, LANES<V>>(From + K)...);
}

template <typename V>
[[gnu::always_inline]] inline void turn(V& re, V& im, const float (&w)[2][QUARTER], int32_t i, bool inverse) noexcept
{
    const V wr = load<V>(w[0] + i);
    const V wi = inverse ? -load<V>(w[1] + i) : load<V>(w[1] + i);
    const V r = re * wr - im * wi;
    im = re * wi + im * wr;
    re = r;
}

// y[4 i ..] from the four runs of s of y0..y3 taken in turn, for s below the vector width L.
template <int32_t S, typename V>
[[gnu::always_inline]] inline void interleave4(float* y, V y0, V y1, V y2, V y3) noexcept
{
    constexpr int32_t L = LANES<V>;
    constexpr auto lanes = std::make_integer_sequence<int32_t, L>();
    const V a0 = zipped<S, 0>(y0, y2, lanes), a1 = zipped<S, L>(y0, y2, lanes);
    const V b0 = zipped<S, 0>(y1, y3, lanes), b1 = zipped<S, L>(y1, y3, lanes);
    store(y, zipped<S, 0>(a0, b0, lanes));
    store(y + L, zipped<S, L>(a0, b0, lanes));
    store(y + 2 * L, zipped<S, 0>(a1, b1, lanes));
    store(y + 3 * L, zipped<S, L>(a1, b1, lanes));
}

// Radix-4 stage t of the self-sorting transform (x into y), with s = 4^t: for i = q + s p
// (q < s), a, b, c, d = x[i + j N/4] give y[q + s (4 p + k)] = W^(k p s) times the k-th output of
// the four-point transform of a, b, c, d. Below the vector width the runs of s of the four outputs
// interleave in registers.
template <typename V, int32_t T, bool Inverse>
[[gnu::always_inline]] inline void radix4(const float* xr, const float* xi, float* yr, float* yi) noexcept
{
    constexpr int32_t L = LANES<V>;
    constexpr int32_t S = 1 << (2 * T);
    for (int32_t i = 0; i < QUARTER; i += L) {
        const V ar = load<V>(xr + i), ai = load<V>(xi + i);
        const V br = load<V>(xr + i + QUARTER), bi = load<V>(xi + i + QUARTER);
        const V cr = load<V>(xr + i + 2 * QUARTER), ci = load<V>(xi + i + 2 * QUARTER);
        const V dr = load<V>(xr + i + 3 * QUARTER), di = load<V>(xi + i + 3 * QUARTER);
        const V pr = ar + cr, pi = ai + ci; // a + c
        const V mr = ar - cr, mi = ai - ci; // a - c
        const V qr = br + dr, qi = bi + di; // b + d
        const V nr = br - dr, ni = bi - di; // b - d
        V y0r = pr + qr, y0i = pi + qi;
        V y2r = pr - qr, y2i = pi - qi;
        // a - c turned by -i (b - d), and by +i: the other way round for the inverse.
        V y1r = Inverse ? mr - ni : mr + ni, y1i = Inverse ? mi + nr : mi - nr;
        V y3r = Inverse ? mr + ni : mr - ni, y3i = Inverse ? mi - nr : mi + nr;
        turn(y1r, y1i, TWIDDLES.w[T][0], i, Inverse);
        turn(y2r, y2i, TWIDDLES.w[T][1], i, Inverse);
        turn(y3r, y3i, TWIDDLES.w[T][2], i, Inverse);
        if constexpr (S >= L) {
            const int32_t at = i + 3 * (i & ~(S - 1));
            store(yr + at, y0r);
            store(yi + at, y0i);
            store(yr + at + S, y1r);
            store(yi + at + S, y1i);
            store(yr + at + 2 * S, y2r);
            store(yi + at + 2 * S, y2i);
            store(yr + at + 3 * S, y3r);
            store(yi + at + 3 * S, y3i);
        } else {
            interleave4<S>(yr + 4 * i, y0r, y1r, y2r, y3r);
            interleave4<S>(yi + 4 * i, y0i, y1i, y2i, y3i);
        }
    }
}

// The last stage, radix 2 with no turns: y[i] = x[i] + x[i + N/2], y[i + N/2] = x[i] - x[i + N/2].
template <typename V>
[[gnu::always_inline]] inline void lastStage(const float* xr, const float* xi, float* yr, float* yi) noexcept
{
    constexpr int32_t L = LANES<V>;
    for (int32_t i = 0; i < HALF; i += L) {
        const V ar = load<V>(xr + i), ai = load<V>(xi + i);
        const V br = load<V>(xr + i + HALF), bi = load<V>(xi + i + HALF);
        store(yr + i, ar + br);
        store(yi + i, ai + bi);
        store(yr + i + HALF, ar - br);
        store(yi + i + HALF, ai - bi);
    }
}

// The radix-4 stages from x through the scratch a and b (real parts, then imaginary parts) in
// turn; returns where the last of them wrote.
template <typename V, bool Inverse, int32_t... T>
[[gnu::always_inline]] inline const float* firstStages(const float* xr, const float* xi, float* a, float* b,
                                                       std::integer_sequence<int32_t, T...>) noexcept
{
    radix4<V, 0, Inverse>(xr, xi, a, a + N);
    const float* in = a;
    ((radix4<V, T + 1, Inverse>(in, in + N, T % 2 == 0 ? b : a, (T % 2 == 0 ? b : a) + N), in = T % 2 == 0 ? b : a),
     ...);
    return in;
}

template <typename V, bool Inverse>
[[gnu::always_inline]] inline const float* firstStages(const float* xr, const float* xi, float* a, float* b) noexcept
{
    return firstStages<V, Inverse>(xr, xi, a, b, std::make_integer_sequence<int32_t, RADIX4 - 1>());
}

alignas(64) const float ZEROS[N] = {};

struct Forward {
    template <KernelIsa I>
    [[gnu::always_inline]] static void run(const float* re, const float* im, float* spectrum) noexcept
    {
        using V = simd::VectorFor<float, I>;
        alignas(64) float a[2 * N], b[2 * N];
        const float* y = firstStages<V, false>(re, im ? im : ZEROS, a, b);
        lastStage<V>(y, y + N, spectrum, spectrum + N);
    }
};

struct Output {
    template <KernelIsa I>
    [[gnu::always_inline]] static void run(const float* ring, int32_t entries, int32_t first, int32_t count,
                                           const float* h, float scale, float* left, float* right) noexcept
    {
        using V = simd::VectorFor<float, I>;
        constexpr int32_t L = LANES<V>;
        alignas(64) float sum[2][N];
        for (int32_t i = 0; i < N; i += L) {
            V re{}, im{};
            int32_t e = first;
            for (int32_t q = 0; q < count; ++q) {
                const float* x = ring + MID_FLOATS * e;
                const float* p = h + MID_FLOATS * q;
                const V xr = load<V>(x + i), xi = load<V>(x + N + i);
                const V hr = load<V>(p + i), hi = load<V>(p + N + i);
                re += xr * hr - xi * hi;
                im += xr * hi + xi * hr;
                if (++e == entries) e = 0;
            }
            store(sum[0] + i, re);
            store(sum[1] + i, im);
        }
        alignas(64) float a[2 * N], b[2 * N];
        const float* y = firstStages<V, true>(sum[0], sum[1], a, b);
        // The last stage's upper half is the differences alone.
        for (int32_t i = 0; i < HALF; i += L) {
            store(left + i, (load<V>(y + i) - load<V>(y + i + HALF)) * scale);
            store(right + i, (load<V>(y + N + i) - load<V>(y + N + i + HALF)) * scale);
        }
    }
};

using ForwardBuilds = KernelBuilds<Forward, void(const float*, const float*, float*)>;
using OutputBuilds =
    KernelBuilds<Output, void(const float*, int32_t, int32_t, int32_t, const float*, float, float*, float*)>;

// Chosen while the library loads, before any audio thread runs.
const ForwardBuilds::Fn FORWARD = ForwardBuilds::of(bestKernelIsa());
const OutputBuilds::Fn OUTPUT = OutputBuilds::of(bestKernelIsa());

} // namespace

void midForward(const float* re, const float* im, float* spectrum) noexcept
{
    FORWARD(re, im, spectrum);
}

void midOutput(const float* ring, int32_t entries, int32_t first, int32_t count, const float* partitions,
               float scale, float* left, float* right) noexcept
{
    OUTPUT(ring, entries, first, count, partitions, scale, left, right);
}

void midForward(KernelIsa isa, const float* re, const float* im, float* spectrum) noexcept
{
    ForwardBuilds::of(isa)(re, im, spectrum);
}

void midOutput(KernelIsa isa, const float* ring, int32_t entries, int32_t first, int32_t count,
               const float* partitions, float scale, float* left, float* right) noexcept
{
    OutputBuilds::of(isa)(ring, entries, first, count, partitions, scale, left, right);
}

} // namespace vornak
