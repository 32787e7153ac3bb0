#include "dsp/firkernel.h"

#include <cstring>

#pragma GCC diagnostic ignored "-Wpsabi"

namespace vornak {

namespace {

using d8 = double __attribute__((vector_size(64)));

[[gnu::always_inline]] inline d8 load(const double* p) noexcept
{
    d8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace

// Four partial sums per output (taps k mod 4) keep the additions out of each other's way.
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
void correlate(const double* c, int32_t taps, const double* x, int32_t n, double* out) noexcept
{
    for (int32_t i = 0; i < n; i += 8) {
        const double* xi = x + i;
        d8 s0 = {}, s1 = {}, s2 = {}, s3 = {};
        int32_t k = 0;
        for (; k + 4 <= taps; k += 4) {
            s0 += c[k] * load(xi + k);
            s1 += c[k + 1] * load(xi + k + 1);
            s2 += c[k + 2] * load(xi + k + 2);
            s3 += c[k + 3] * load(xi + k + 3);
        }
        for (; k < taps; ++k) s0 += c[k] * load(xi + k);
        const d8 sum = (s0 + s1) + (s2 + s3);
        const int32_t lanes = n - i < 8 ? n - i : 8;
        for (int32_t j = 0; j < lanes; ++j) out[i + j] += sum[j];
    }
}

} // namespace vornak
