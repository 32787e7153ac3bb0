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

// Stage t of the transform pairs x[i] and x[i + N/2] and turns their difference by
// W^((i >> t) << t), W = e^(-2 pi i / N); the last stage's turns are all 1.
struct Twiddles {
    float re[STAGES - 1][HALF];
    float im[STAGES - 1][HALF];
};

Twiddles twiddles() noexcept
{
    Twiddles w{};
    for (int32_t t = 0; t + 1 < STAGES; ++t)
        for (int32_t i = 0; i < HALF; ++i) {
            const double a = 6.28318530717958647692 * double((i >> t) << t) / N;
            w.re[t][i] = float(std::cos(a));
            w.im[t][i] = float(-std::sin(a));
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

// One stage of the self-sorting transform (x into y), with s = 2^t: for i = q + s p (q < s),
// a = x[i] and b = x[i + N/2] go to y[q + 2 s p] = a + b and y[q + 2 s p + s] = (a - b) w_t[i].
// Runs of s of the sums and the turned differences alternate in y, so below a vector's width the
// stage interleaves them in registers.
template <typename V, int32_t T, bool Inverse>
[[gnu::always_inline]] inline void stage(const float* xr, const float* xi, float* yr, float* yi) noexcept
{
    constexpr int32_t L = LANES<V>;
    constexpr int32_t S = 1 << T;
    for (int32_t i = 0; i < HALF; i += L) {
        const V ar = load<V>(xr + i), ai = load<V>(xi + i);
        const V br = load<V>(xr + i + HALF), bi = load<V>(xi + i + HALF);
        const V sr = ar + br, si = ai + bi;
        V dr = ar - br, di = ai - bi;
        if constexpr (T + 1 < STAGES) {
            const V wr = load<V>(TWIDDLES.re[T] + i);
            const V wi = Inverse ? -load<V>(TWIDDLES.im[T] + i) : load<V>(TWIDDLES.im[T] + i);
            const V tr = dr * wr - di * wi;
            di = dr * wi + di * wr;
            dr = tr;
        }
        if constexpr (S >= L) {
            const int32_t at = i + (i & ~(S - 1));
            store(yr + at, sr);
            store(yi + at, si);
            store(yr + at + S, dr);
            store(yi + at + S, di);
        } else {
            constexpr auto lanes = std::make_integer_sequence<int32_t, L>();
            store(yr + 2 * i, zipped<S, 0>(sr, dr, lanes));
            store(yr + 2 * i + L, zipped<S, L>(sr, dr, lanes));
            store(yi + 2 * i, zipped<S, 0>(si, di, lanes));
            store(yi + 2 * i + L, zipped<S, L>(si, di, lanes));
        }
    }
}

// Every stage but the last, from x through the scratch a and b (real parts, then imaginary
// parts) in turn; returns where the last of them wrote.
template <typename V, bool Inverse, int32_t... T>
[[gnu::always_inline]] inline const float* firstStages(const float* xr, const float* xi, float* a, float* b,
                                                       std::integer_sequence<int32_t, T...>) noexcept
{
    stage<V, 0, Inverse>(xr, xi, a, a + N);
    const float* in = a;
    ((stage<V, T + 1, Inverse>(in, in + N, T % 2 == 0 ? b : a, (T % 2 == 0 ? b : a) + N), in = T % 2 == 0 ? b : a),
     ...);
    return in;
}

template <typename V, bool Inverse>
[[gnu::always_inline]] inline const float* firstStages(const float* xr, const float* xi, float* a, float* b) noexcept
{
    return firstStages<V, Inverse>(xr, xi, a, b, std::make_integer_sequence<int32_t, STAGES - 2>());
}

alignas(64) const float ZEROS[N] = {};

struct Forward {
    template <KernelIsa I>
    [[gnu::always_inline]] static void run(const float* re, const float* im, float* spectrum) noexcept
    {
        using V = simd::VectorFor<float, I>;
        alignas(64) float a[2 * N], b[2 * N];
        const float* y = firstStages<V, false>(re, im ? im : ZEROS, a, b);
        stage<V, STAGES - 1, false>(y, y + N, spectrum, spectrum + N);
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
