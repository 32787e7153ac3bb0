#include "dsp/realfft.h"

#include "dsp/vectors.h"

#include <cmath>
#include <stdexcept>
#include <utility>

namespace {

constexpr double TWO_PI = 6.28318530717958647692;

int32_t log2Of(int32_t n)
{
    int32_t b = 0;
    while ((int32_t(1) << b) < n) ++b;
    return b;
}

} // namespace

RealFftPlan::RealFftPlan(int32_t n)
{
    if (n < 16 || (n & (n - 1)) != 0) throw std::invalid_argument("real FFT size must be a power of two >= 16");
    size = n;
    half = FftPlan(n / 2, log2Of(n / 2));
    const int32_t quarter = n / 4;
    splitReal.resize(size_t(quarter));
    splitImag.resize(size_t(quarter));
    for (int32_t k = 0; k < quarter; ++k) {
        const double a = TWO_PI * k / n;
        splitReal[size_t(k)] = float(std::cos(a));
        splitImag[size_t(k)] = float(-std::sin(a));
    }
}

namespace {

// Float index j of the vector of W lanes that takes, of two vectors of interleaved complex values x
// and y (y's floats numbered after x's), the real parts (Part 0) or imaginary parts (Part 1) in
// turn: forward from x's first value, or with Reversed from y's last value down to x's first.
template <int32_t Part, bool Reversed>
constexpr int32_t partIndex(int32_t j, int32_t lanes) noexcept
{
    return 2 * (Reversed ? lanes - 1 - j : j) + Part;
}

template <int32_t Part, bool Reversed, typename V, int32_t... J>
[[gnu::always_inline]] inline V parts(V x, V y, std::integer_sequence<int32_t, J...>) noexcept
{
    return __builtin_shufflevector(x, y, partIndex<Part, Reversed>(J, vornak::simd::LANES<V>)...);
}

// Float index j of the vector of interleaved complex values (re[q], im[q]) for q = first + j / 2, or
// with Reversed q = first - j / 2 (im's lanes numbered after re's).
template <bool Reversed>
constexpr int32_t pairIndex(int32_t j, int32_t first, int32_t lanes) noexcept
{
    const int32_t lane = Reversed ? first - j / 2 : first + j / 2;
    return j % 2 == 0 ? lane : lanes + lane;
}

template <bool Reversed, int32_t First, typename V, int32_t... J>
[[gnu::always_inline]] inline V interleaved(V re, V im, std::integer_sequence<int32_t, J...>) noexcept
{
    return __builtin_shufflevector(re, im, pairIndex<Reversed>(J, First, vornak::simd::LANES<V>)...);
}

// With Z the half-size transform of z[m] = x[2m] + i x[2m+1] (h = n/2 points) and W = e^(-2 pi i / n),
// E = (Z[k] + conj Z[h-k]) / 2 and O = (Z[k] - conj Z[h-k]) / 2i are the spectra of the even and odd
// samples, and X[k] = E + W^k O, X[h-k] = conj(E - W^k O).
// A vector of bins k.. at a time: their partners h-k.. down are loaded as a block and reversed by the
// shuffles (the compiler cannot vectorise a backward interleaved index by itself). Bins 0..h/2-1 and
// h/2+1..h never meet, so the loads of one step never see its own stores. Z[h] must equal Z[0]: then
// step k = 0 yields X[0] and X[h] like any other pair. Every lane gets the same operations whatever
// the vectors' width.
template <typename V>
[[gnu::always_inline]] inline void splitPass(float* a, int32_t h, const float* wr, const float* wi) noexcept
{
    using vornak::simd::load;
    using vornak::simd::store;
    constexpr int32_t L = vornak::simd::LANES<V>;
    using Floats = std::make_integer_sequence<int32_t, L>;
    float* top = a + 2 * h;
    for (int32_t k = 0; k < h / 2; k += L) {
        const V low0 = load<V>(a + 2 * k), low1 = load<V>(a + 2 * k + L);
        // Bins h-k-L+1 .. h-k: the partners of k+L-1 .. k.
        const V high0 = load<V>(top - 2 * (k + L - 1)), high1 = load<V>(top - 2 * (k + L / 2 - 1));
        const V ar = parts<0, false>(low0, low1, Floats{}), ai = parts<1, false>(low0, low1, Floats{});
        const V br = parts<0, true>(high0, high1, Floats{}), bi = parts<1, true>(high0, high1, Floats{});

        const V er = 0.5f * (ar + br), ei = 0.5f * (ai - bi);
        const V orr = 0.5f * (ai + bi), oi = 0.5f * (br - ar);
        const V cr = load<V>(wr + k), ci = load<V>(wi + k);
        const V tr = cr * orr - ci * oi;
        const V ti = cr * oi + ci * orr;

        const V xr = er + tr, xi = ei + ti;
        const V yr = er - tr, yi = ti - ei;
        store(a + 2 * k, interleaved<false, 0>(xr, xi, Floats{}));
        store(a + 2 * k + L, interleaved<false, L / 2>(xr, xi, Floats{}));
        store(top - 2 * (k + L / 2 - 1), interleaved<true, L / 2 - 1>(yr, yi, Floats{}));
        store(top - 2 * (k + L - 1), interleaved<true, L - 1>(yr, yi, Floats{}));
    }
}

// The split pass in vectors as wide as the build's, or narrower for the smallest plans, whose h / 2
// bins are fewer than a vector holds.
struct Split {
    template <vornak::KernelIsa I>
    [[gnu::always_inline]] static void run(float* a, int32_t h, const float* wr, const float* wi) noexcept
    {
        using V = vornak::simd::VectorFor<float, I>;
        if (h / 2 % vornak::simd::LANES<V> == 0)
            splitPass<V>(a, h, wr, wi);
        else
            splitPass<vornak::simd::f4>(a, h, wr, wi);
    }
};

using SplitBuilds = vornak::KernelBuilds<Split, void(float*, int32_t, const float*, const float*)>;

// Chosen while the library loads, before any transform runs.
const SplitBuilds::Fn SPLIT = SplitBuilds::of(vornak::bestKernelIsa());

} // namespace

void forwardReal(const RealFftPlan& plan, const float* in, cf* out) noexcept
{
    const int32_t h = plan.size / 2;
    // The even and odd samples in turn are the complex values the half-size transform takes.
    forwardOfPairs(plan.half, in, out);
    out[h] = out[0]; // the half-size spectrum is periodic
    float* a = reinterpret_cast<float*>(out);
    SPLIT(a, h, plan.splitReal.data(), plan.splitImag.data());
    // Bin h/2 pairs with itself and W^(h/2) = -i: X[h/2] = conj Z[h/2].
    a[h + 1] = -a[h + 1];
}
