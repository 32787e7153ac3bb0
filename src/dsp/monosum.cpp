/*
 * Averages two float inputs into a double buffer, passing each sample through usableOrZero before
 * the sum.
 */
#include "dsp/monosum.h"

#include "cpu/cpu.h"
#include "dsp/usable.h"

namespace vornak {

VORNAK_KERNEL_CLONES
void monoSum(const float* in0, const float* in1, double* out, int32_t n) noexcept
{
    for (int32_t i = 0; i < n; ++i) out[i] = (usableOrZero(in0[i]) + usableOrZero(in1[i])) * 0.5;
}

} // namespace vornak
