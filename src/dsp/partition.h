#pragma once
// One stereo impulse response in the partitioned form the zero-latency convolution uses, and the
// partitioning that makes it.
//
// Contract: `partition` allocates and runs on the main thread or a worker thread, never on the
// audio thread; a finished set is read only.

#include "dsp/plans.h"
#include "dsp/binrows.h"

#include <cstdint>
#include <vector>

// Each partition's spectrum is a stereo row: channel 0 left, channel 1 right.
struct PartitionSet {
    std::vector<float> headLeft;  // taps 0..63
    std::vector<float> headRight;
    // 3 spectra (dsp/midkernel.h) of taps 64..255 in blocks of 64, zero-padded to 128, left + i right
    std::vector<float> mid;
    vornak::BinRows small;   // 31 rows: 512-point spectra of taps 256..8191 in blocks of 256
    vornak::BinRows big;     // 8192-point spectra of taps 8192.. in blocks of 4096

    void swap(PartitionSet& other) noexcept;
};

namespace vornak {

// Long partitions of a response of `length` samples: (length - 4097) / 4096, at least 0.
int32_t longPartitionCount(int32_t length) noexcept;

// The partitioned form of a stereo response of `length` samples; with `twoThreads`, a helper thread
// transforms half of the long partitions (dsp/twothreads.h).
PartitionSet partition(const float* left, const float* right, int32_t length, bool twoThreads = false);

} // namespace vornak
