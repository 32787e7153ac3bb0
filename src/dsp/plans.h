#pragma once
// The transform plans of the partitioned convolution, built once per process and shared by every
// instance, engine and partitioning: they never change after construction.
//
// Contract: the first call builds them and allocates; it is made on the main thread at activation,
// before any audio thread needs them. Afterwards any thread may read them at any time.

#include "dsp/fft.h"
#include "dsp/realfft.h"

namespace vornak {

struct ConvolutionPlans {
    FftPlan small;         // 512 points: the short partitions' inverse transforms
    FftPlan big;           // 8192 points: the long partitions' inverse transforms
    RealFftPlan realSmall; // 512 points: input blocks and response partitions
    RealFftPlan realBig;   // 8192 points
};

const ConvolutionPlans& convolutionPlans();

// A complex plan of size n (a power of two), built on first use and kept for the life of the
// process; the synthesis of responses uses one per sample rate.
const FftPlan& planOfSize(int32_t n);

} // namespace vornak
