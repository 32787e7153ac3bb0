#include "dsp/partition.h"

#include <algorithm>

void PartitionSet::swap(PartitionSet& other) noexcept
{
    headLeft.swap(other.headLeft);
    headRight.swap(other.headRight);
    small.swap(other.small);
    big.swap(other.big);
}

namespace vornak {

namespace {

constexpr int32_t HEAD_TAPS = 256;
constexpr int32_t SMALL_COUNT = 31;
constexpr int32_t SMALL_SIZE = 512;
constexpr int32_t BIG_START = 8192;
constexpr int32_t BIG_SIZE = 8192;

// Both channels' taps first..first+n/2-1, zero-padded to n, transformed into row `row`.
void transformTaps(const RealFftPlan& plan, const float* const* ir, int32_t length, int32_t first, BinRows& rows,
                   int32_t row, std::vector<float>& taps, std::vector<cf>& spectrum) noexcept
{
    const int32_t available = std::clamp(length - first, 0, plan.size / 2);
    for (int32_t c = 0; c < 2; ++c) {
        if (available > 0) std::copy_n(ir[c] + first, available, taps.data());
        std::fill(taps.data() + available, taps.data() + plan.size, 0.0f);
        forwardReal(plan, taps.data(), spectrum.data());
        rows.store(row, c, spectrum.data());
    }
}

} // namespace

int32_t longPartitionCount(int32_t length) noexcept
{
    // Integer division truncates toward zero; responses shorter than 4097 taps still have none.
    return std::max(0, (length - 4097) / 4096);
}

PartitionSet partition(const float* left, const float* right, int32_t length)
{
    const ConvolutionPlans& plans = convolutionPlans();
    PartitionSet set;
    set.headLeft.assign(HEAD_TAPS, 0.0f);
    set.headRight.assign(HEAD_TAPS, 0.0f);
    const int32_t head = std::clamp(length, 0, HEAD_TAPS);
    std::copy_n(left, head, set.headLeft.data());
    std::copy_n(right, head, set.headRight.data());
    set.small.setup(SMALL_SIZE, SMALL_COUNT, 2);
    set.big.setup(BIG_SIZE, longPartitionCount(length), 2);

    std::vector<float> taps(BIG_SIZE);
    std::vector<cf> spectrum(BIG_SIZE / 2 + 1);
    const float* ir[2] = {left, right};
    for (int32_t p = 0; p < SMALL_COUNT; ++p)
        transformTaps(plans.realSmall, ir, length, HEAD_TAPS * (p + 1), set.small, p, taps, spectrum);
    for (int32_t q = 0; q < set.big.rows; ++q)
        transformTaps(plans.realBig, ir, length, BIG_START + 4096 * q, set.big, q, taps, spectrum);
    return set;
}

} // namespace vornak
