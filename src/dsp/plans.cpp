/*
 * Builds transform plans on first request and keeps them until the process exits, so callers may
 * hold on to the returned references.
 */
#include "dsp/plans.h"

#include <map>
#include <memory>
#include <mutex>

namespace vornak {

const ConvolutionPlans& convolutionPlans()
{
    static const ConvolutionPlans plans{FftPlan(512, 9), FftPlan(8192, 13), RealFftPlan(512), RealFftPlan(8192)};
    return plans;
}

const FftPlan& planOfSize(int32_t n)
{
    static std::mutex mutex;
    static std::map<int32_t, std::unique_ptr<const FftPlan>> plans;
    const std::lock_guard<std::mutex> lock(mutex);
    auto& plan = plans[n];
    if (!plan) {
        // Smallest bits with 2^bits >= n: 512 gives 9, 8192 gives 13.
        int32_t bits = 0;
        while ((int32_t(1) << bits) < n) ++bits;
        plan = std::make_unique<const FftPlan>(n, bits);
    }
    return *plan;
}

} // namespace vornak
