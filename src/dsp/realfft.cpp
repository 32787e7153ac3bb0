#include "dsp/realfft.h"

#include "dsp/vectors.h"

#include <cmath>
#include <stdexcept>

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

// With Z the half-size transform of z[m] = x[2m] + i x[2m+1] (h = n/2 points) and W = e^(-2 pi i / n),
// E = (Z[k] + conj Z[h-k]) / 2 and O = (Z[k] - conj Z[h-k]) / 2i are the spectra of the even and odd
// samples, and X[k] = E + W^k O, X[h-k] = conj(E - W^k O).
// Four bins k..k+3 at a time: their partners h-k-3..h-k are loaded as a block and reversed by the
// shuffles (the compiler cannot vectorise a backward interleaved index by itself). Bins 0..h/2-1 and
// h/2+1..h never meet, so the loads of one step never see its own stores. Z[h] must equal Z[0]: then
// step k = 0 yields X[0] and X[h] like any other pair.
void splitPass(float* a, int32_t h, const float* wr, const float* wi) noexcept
{
    using vornak::simd::f4;
    using vornak::simd::load;
    using vornak::simd::store;
    float* top = a + 2 * h;
    for (int32_t k = 0; k < h / 2; k += 4) {
        const f4 low0 = load<f4>(a + 2 * k), low1 = load<f4>(a + 2 * k + 4);
        const f4 high0 = load<f4>(top - 2 * k - 6), high1 = load<f4>(top - 2 * k - 2);
        const f4 ar = __builtin_shufflevector(low0, low1, 0, 2, 4, 6);
        const f4 ai = __builtin_shufflevector(low0, low1, 1, 3, 5, 7);
        const f4 br = __builtin_shufflevector(high1, high0, 2, 0, 6, 4);
        const f4 bi = __builtin_shufflevector(high1, high0, 3, 1, 7, 5);

        const f4 er = 0.5f * (ar + br), ei = 0.5f * (ai - bi);
        const f4 orr = 0.5f * (ai + bi), oi = 0.5f * (br - ar);
        const f4 cr = load<f4>(wr + k), ci = load<f4>(wi + k);
        const f4 tr = cr * orr - ci * oi;
        const f4 ti = cr * oi + ci * orr;

        const f4 xr = er + tr, xi = ei + ti;
        const f4 yr = er - tr, yi = ti - ei;
        store(a + 2 * k, __builtin_shufflevector(xr, xi, 0, 4, 1, 5));
        store(a + 2 * k + 4, __builtin_shufflevector(xr, xi, 2, 6, 3, 7));
        store(top - 2 * k - 2, __builtin_shufflevector(yr, yi, 1, 5, 0, 4));
        store(top - 2 * k - 6, __builtin_shufflevector(yr, yi, 3, 7, 2, 6));
    }
}

} // namespace

void forwardReal(const RealFftPlan& plan, const float* in, cf* out) noexcept
{
    const int32_t h = plan.size / 2;
    // The even and odd samples in turn are the complex values the half-size transform takes.
    forwardOfPairs(plan.half, in, out);
    out[h] = out[0]; // the half-size spectrum is periodic
    float* a = reinterpret_cast<float*>(out);
    splitPass(a, h, plan.splitReal.data(), plan.splitImag.data());
    // Bin h/2 pairs with itself and W^(h/2) = -i: X[h/2] = conj Z[h/2].
    a[h + 1] = -a[h + 1];
}
