#include "dsp/plans.h"

namespace vornak {

const ConvolutionPlans& convolutionPlans()
{
    static const ConvolutionPlans plans{FftPlan(512, 9), FftPlan(8192, 13), RealFftPlan(512), RealFftPlan(8192)};
    return plans;
}

} // namespace vornak
