#include "dsp/fft.h"

#include <cmath>
#include <utility>

FftPlan::FftPlan(int32_t n, int32_t b) : size(n), bits(b), reverse(size_t(n)), twiddle(size_t(n / 2))
{
    for (int32_t i = 0; i < n; ++i) {
        int32_t r = 0;
        for (int32_t k = 0; k < b; ++k)
            if (i & (1 << k)) r |= 1 << (b - 1 - k);
        reverse[size_t(i)] = r;
    }
    for (int32_t k = 0; k < n / 2; ++k) {
        const double a = 2.0 * 3.14159265358979323846 * k / n;
        twiddle[size_t(k)] = cf(float(std::cos(a)), float(-std::sin(a)));
    }
}

namespace {

template <bool Conjugate>
void transform(const FftPlan& plan, cf* a) noexcept
{
    const int32_t n = plan.size;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t j = plan.reverse[size_t(i)];
        if (j > i) std::swap(a[i], a[j]);
    }
    for (int32_t s = 0; s < plan.bits; ++s) {
        const int32_t half = 1 << s;
        const int32_t stride = n / (2 * half);
        for (int32_t k = 0; k < n / 2; ++k) {
            const int32_t j = k % half;
            const int32_t top = j + 2 * half * (k / half);
            const int32_t bottom = top + half;
            cf w = plan.twiddle[size_t(j * stride)];
            if constexpr (Conjugate) w = std::conj(w);
            const cf t = w * a[bottom];
            a[bottom] = a[top] - t;
            a[top] = a[top] + t;
        }
    }
}

} // namespace

void forward(const FftPlan& plan, cf* data) noexcept { transform<false>(plan, data); }
void inverse(const FftPlan& plan, cf* data) noexcept { transform<true>(plan, data); }
