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

// Four partial sums per output (taps k mod 4) keep the additions out of each other's way.
struct Partials {
    d8 s0 = {}, s1 = {}, s2 = {}, s3 = {};

    [[gnu::always_inline]] void add4(const double* c, const double* x) noexcept
    {
        s0 += c[0] * load(x);
        s1 += c[1] * load(x + 1);
        s2 += c[2] * load(x + 2);
        s3 += c[3] * load(x + 3);
    }
    [[gnu::always_inline]] d8 sum() const noexcept { return (s0 + s1) + (s2 + s3); }
};

[[gnu::always_inline]] inline void addTo(double* out, d8 sum, int32_t lanes) noexcept
{
    if (lanes == 8) {
        const d8 v = load(out) + sum;
        std::memcpy(out, &v, sizeof v);
        return;
    }
    for (int32_t j = 0; j < lanes; ++j) out[j] += sum[j];
}

} // namespace

// Two groups of eight outputs at a time share each tap and give the processor eight independent
// chains; every output still takes its taps in the same order as in a group on its own.
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
void correlate(const double* c, int32_t taps, const double* x, int32_t n, double* out) noexcept
{
    const int32_t whole = taps / 4 * 4;
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        Partials a, b;
        int32_t k = 0;
        for (; k < whole; k += 4) {
            a.add4(c + k, x + i + k);
            b.add4(c + k, x + i + 8 + k);
        }
        for (; k < taps; ++k) {
            a.s0 += c[k] * load(x + i + k);
            b.s0 += c[k] * load(x + i + 8 + k);
        }
        addTo(out + i, a.sum(), 8);
        addTo(out + i + 8, b.sum(), 8);
    }
    for (; i < n; i += 8) {
        Partials a;
        int32_t k = 0;
        for (; k < whole; k += 4) a.add4(c + k, x + i + k);
        for (; k < taps; ++k) a.s0 += c[k] * load(x + i + k);
        addTo(out + i, a.sum(), n - i < 8 ? n - i : 8);
    }
}

} // namespace vornak
