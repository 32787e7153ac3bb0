#pragma once
// A finished response: the plate's impulse response for one internal rate and DECAY setting, in
// the partitioned form the convolution plays. Once made it never changes, so every instance that
// plays the same rate and setting can hold the same one (plate/responses.h keeps the register).
//
// Contract: made and freed on the main thread or a worker thread. The audio thread only reads a
// response and moves or swaps the pointers to it; it never drops the last one.

#include "dsp/partition.h"

#include <memory>

namespace vornak {

struct Response {
    double rate = 0.0;  // internal rate, Hz
    double decay = 2.0; // s at 500 Hz
    PartitionSet partitions;
};

using SharedResponse = std::shared_ptr<const Response>;

} // namespace vornak
