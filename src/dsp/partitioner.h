#pragma once
// One stereo impulse response in the partitioned form the zero-latency convolution uses, and the
// resumable job that produces it in bounded slices.
//
// Contract: sized once at activation (main thread); afterwards `work` runs on the audio thread,
// never allocates, never locks, and buffers change hands only by swapping vectors.

#include "dsp/plans.h"
#include "dsp/spectra.h"

#include <cstdint>
#include <vector>

// Each partition's spectrum is a stereo row: channel 0 left, channel 1 right.
struct PartitionSet {
    std::vector<float> headLeft;  // taps 0..255
    std::vector<float> headRight;
    vornak::SpectrumRows small;   // 31 rows: 512-point spectra of taps 256..8191 in blocks of 256
    vornak::SpectrumRows big;     // 8192-point spectra of taps 8192.. in blocks of 4096

    void swap(PartitionSet& other) noexcept;
};

namespace vornak {

class Partitioner {
public:
    static constexpr int64_t SMALL_COST = 2560;  // work units of one 512-point partition
    static constexpr int64_t BIG_COST = 57344;   // work units of one 8192-point partition

    int32_t length = 0; // L, the response length
    int32_t next = 0;   // next partition to produce in the current state
    int32_t state = 0;  // 0 copy heads, 1 small partitions, 2 big partitions
    bool busy = false;  // a response is being partitioned
    double decay = 2.0; // decay (s at 500 Hz) of the response being partitioned
    std::vector<float> irLeft;
    std::vector<float> irRight;
    PartitionSet out;

    // Sizes every buffer for responses of `length` samples (main thread, allocates).
    void setup(int32_t length);
    // Takes a response of `length` samples in by exchange (the caller gets the previous buffers
    // back) and starts partitioning it. Never allocates.
    void start(std::vector<float>& left, std::vector<float>& right, double decay) noexcept;
    // Advances by at least one partition and about `budget` units (a partition is never split, so
    // a call overspends by at most one partition); true when idle or just finished. Never allocates.
    bool work(int64_t budget) noexcept;

private:
    const ConvolutionPlans* plans = nullptr;
    std::vector<float> taps;  // one channel's taps of a partition, zero-padded to the transform size
    std::vector<cf> spectrum; // their spectrum, bins 0..n/2

    void copyHeads() noexcept;
    void transformTaps(const RealFftPlan& plan, int32_t first, SpectrumRows& rows, int32_t row) noexcept;
};

} // namespace vornak
