#include "dsp/realfft.h"

#include <cmath>
#include <cstring>
#include <emmintrin.h>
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
    const __m128 half = _mm_set1_ps(0.5f);
    float* top = a + 2 * h;
    for (int32_t k = 0; k < h / 2; k += 4) {
        const __m128 low0 = _mm_loadu_ps(a + 2 * k), low1 = _mm_loadu_ps(a + 2 * k + 4);
        const __m128 high0 = _mm_loadu_ps(top - 2 * k - 6), high1 = _mm_loadu_ps(top - 2 * k - 2);
        const __m128 ar = _mm_shuffle_ps(low0, low1, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 ai = _mm_shuffle_ps(low0, low1, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 br = _mm_shuffle_ps(high1, high0, _MM_SHUFFLE(0, 2, 0, 2));
        const __m128 bi = _mm_shuffle_ps(high1, high0, _MM_SHUFFLE(1, 3, 1, 3));

        const __m128 er = _mm_mul_ps(half, _mm_add_ps(ar, br)), ei = _mm_mul_ps(half, _mm_sub_ps(ai, bi));
        const __m128 orr = _mm_mul_ps(half, _mm_add_ps(ai, bi)), oi = _mm_mul_ps(half, _mm_sub_ps(br, ar));
        const __m128 cr = _mm_loadu_ps(wr + k), ci = _mm_loadu_ps(wi + k);
        const __m128 tr = _mm_sub_ps(_mm_mul_ps(cr, orr), _mm_mul_ps(ci, oi));
        const __m128 ti = _mm_add_ps(_mm_mul_ps(cr, oi), _mm_mul_ps(ci, orr));

        const __m128 xr = _mm_add_ps(er, tr), xi = _mm_add_ps(ei, ti);
        const __m128 yr = _mm_sub_ps(er, tr), yi = _mm_sub_ps(ti, ei);
        _mm_storeu_ps(a + 2 * k, _mm_unpacklo_ps(xr, xi));
        _mm_storeu_ps(a + 2 * k + 4, _mm_unpackhi_ps(xr, xi));
        const __m128 y01 = _mm_unpacklo_ps(yr, yi), y23 = _mm_unpackhi_ps(yr, yi);
        _mm_storeu_ps(top - 2 * k - 2, _mm_shuffle_ps(y01, y01, _MM_SHUFFLE(1, 0, 3, 2)));
        _mm_storeu_ps(top - 2 * k - 6, _mm_shuffle_ps(y23, y23, _MM_SHUFFLE(1, 0, 3, 2)));
    }
}

} // namespace

void forwardReal(const RealFftPlan& plan, const float* in, cf* out) noexcept
{
    const int32_t h = plan.size / 2;
    // A complex value is two floats, so the even/odd packing is a plain copy.
    std::memcpy(static_cast<void*>(out), in, sizeof(float) * size_t(plan.size));
    forward(plan.half, out);
    out[h] = out[0]; // the half-size spectrum is periodic
    float* a = reinterpret_cast<float*>(out);
    splitPass(a, h, plan.splitReal.data(), plan.splitImag.data());
    // Bin h/2 pairs with itself and W^(h/2) = -i: X[h/2] = conj Z[h/2].
    a[h + 1] = -a[h + 1];
}
