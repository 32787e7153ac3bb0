#include "dsp/mixkernel.h"

#include "cpu/cpu.h"

namespace vornak {

VORNAK_KERNEL_CLONES
void mixSettled(const float* in0, const float* in1, const double* wet0, const double* wet1, double mix, double gain,
                float* out0, float* out1, int32_t n) noexcept
{
    for (int32_t i = 0; i < n; ++i) {
        // Both inputs are read before either output is written: an output may be the other input.
        const double x0 = usableOrZero(in0[i]);
        const double x1 = usableOrZero(in1[i]);
        out0[i] = mixedSample(wet0[i], x0, mix, gain);
        out1[i] = mixedSample(wet1[i], x1, mix, gain);
    }
}

} // namespace vornak
