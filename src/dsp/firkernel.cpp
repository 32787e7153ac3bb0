#include "dsp/firkernel.h"

#include "dsp/vectors.h"

namespace vornak {

namespace {

using simd::load;

// Four partial sums per output (taps k mod 4) keep the additions out of each other's way.
template <typename V>
struct Partials {
    V s0 = {}, s1 = {}, s2 = {}, s3 = {};

    [[gnu::always_inline]] void add4(const double* c, const double* x) noexcept
    {
        s0 += c[0] * load<V>(x);
        s1 += c[1] * load<V>(x + 1);
        s2 += c[2] * load<V>(x + 2);
        s3 += c[3] * load<V>(x + 3);
    }
    [[gnu::always_inline]] void add1(double c, const double* x) noexcept { s0 += c * load<V>(x); }
    [[gnu::always_inline]] V sum() const noexcept { return (s0 + s1) + (s2 + s3); }
};

template <typename V>
[[gnu::always_inline]] inline void addTo(double* out, V sum, int32_t lanes) noexcept
{
    if (lanes == simd::LANES<V>) {
        simd::store(out, load<V>(out) + sum);
        return;
    }
    for (int32_t j = 0; j < lanes; ++j) out[j] += sum[j];
}

// Two groups of outputs at a time share each tap and give the processor twice the independent
// chains; every output still takes its taps in the same order as in a group on its own.
template <typename V>
[[gnu::always_inline]] inline void correlateWith(const double* c, int32_t taps, const double* x, int32_t n,
                                                 double* out) noexcept
{
    constexpr int32_t w = simd::LANES<V>;
    const int32_t whole = taps / 4 * 4;
    int32_t i = 0;
    for (; i + 2 * w <= n; i += 2 * w) {
        Partials<V> a, b;
        int32_t k = 0;
        for (; k < whole; k += 4) {
            a.add4(c + k, x + i + k);
            b.add4(c + k, x + i + w + k);
        }
        for (; k < taps; ++k) {
            a.add1(c[k], x + i + k);
            b.add1(c[k], x + i + w + k);
        }
        addTo(out + i, a.sum(), w);
        addTo(out + i + w, b.sum(), w);
    }
    for (; i < n; i += w) {
        Partials<V> a;
        int32_t k = 0;
        for (; k < whole; k += 4) a.add4(c + k, x + i + k);
        for (; k < taps; ++k) a.add1(c[k], x + i + k);
        addTo(out + i, a.sum(), n - i < w ? n - i : w);
    }
}

struct Kernel {
    template <KernelIsa I>
    [[gnu::always_inline]] static void run(const double* c, int32_t taps, const double* x, int32_t n,
                                           double* out) noexcept
    {
        correlateWith<simd::VectorFor<double, I>>(c, taps, x, n, out);
    }
};

using Builds = KernelBuilds<Kernel, void(const double*, int32_t, const double*, int32_t, double*)>;
using Correlate = Builds::Fn;

Correlate correlateFor(KernelIsa isa) noexcept
{
    return Builds::of(isa);
}

// Chosen while the library loads, before any audio thread runs.
const Correlate CORRELATE = correlateFor(bestKernelIsa());

} // namespace

void correlate(const double* c, int32_t taps, const double* x, int32_t n, double* out) noexcept
{
    CORRELATE(c, taps, x, n, out);
}

void correlate(KernelIsa isa, const double* c, int32_t taps, const double* x, int32_t n, double* out) noexcept
{
    correlateFor(isa)(c, taps, x, n, out);
}

} // namespace vornak
