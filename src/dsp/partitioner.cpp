/*
 * Partitions a stereo response in slices: setup sizes the buffers, start swaps a response in, and
 * repeated work calls fill out until one returns true. The position lives in state and next, so a
 * call resumes where the last one stopped. Rows are overwritten in place, so until that final true
 * out can hold parts of two responses.
 */
#include "dsp/partitioner.h"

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

} // namespace

void Partitioner::setup(int32_t len)
{
    length = len;
    next = 0;
    state = 0;
    busy = false;
    irLeft.assign(size_t(len), 0.0f);
    irRight.assign(size_t(len), 0.0f);
    // The first use of the plans builds them; fetching the pointer here keeps that cost out of
    // work.
    plans = &convolutionPlans();
    taps.assign(BIG_SIZE, 0.0f);
    spectrum.assign(BIG_SIZE / 2 + 1, cf());
    out.headLeft.assign(HEAD_TAPS, 0.0f);
    out.headRight.assign(HEAD_TAPS, 0.0f);
    out.small.setup(SMALL_SIZE, SMALL_COUNT, 2);
    // Integer division truncates toward zero; responses shorter than 4097 taps still have none.
    out.big.setup(BIG_SIZE, std::max(0, (len - 4097) / 4096), 2);
}

// Both vectors must hold length samples, as copyHeads and transformTaps read up to length without
// looking at their sizes. A job still under way is dropped.
void Partitioner::start(std::vector<float>& left, std::vector<float>& right, double responseDecay) noexcept
{
    irLeft.swap(left);
    irRight.swap(right);
    busy = true;
    next = 0;
    state = 0;
    decay = responseDecay;
}

void Partitioner::copyHeads() noexcept
{
    for (int32_t k = 0; k < HEAD_TAPS; ++k) {
        out.headLeft[size_t(k)] = k < length ? irLeft[size_t(k)] : 0.0f;
        out.headRight[size_t(k)] = k < length ? irRight[size_t(k)] : 0.0f;
    }
}

// Both channels' taps first..first+n/2-1, zero-padded to n, transformed into row `row`.
void Partitioner::transformTaps(const RealFftPlan& plan, int32_t first, SpectrumRows& rows, int32_t row) noexcept
{
    const int32_t half = plan.size / 2;
    const int32_t available = std::clamp(length - first, 0, half);
    const std::vector<float>* channels[2] = {&irLeft, &irRight};
    for (int32_t c = 0; c < 2; ++c) {
        if (available > 0) std::copy_n(channels[c]->data() + first, available, taps.data());
        std::fill(taps.data() + available, taps.data() + plan.size, 0.0f);
        forwardReal(plan, taps.data(), spectrum.data());
        rows.store(row, c, spectrum.data());
    }
}

// The budget is checked after each partition, so 10000 units buy four small ones: three leave
// 2320, and the fourth ends at -240. Copying the heads costs nothing.
bool Partitioner::work(int64_t budget) noexcept
{
    if (!busy) return true;
    if (budget <= 0) return false;
    for (;;) {
        if (state == 0) {
            copyHeads();
            next = 0;
            state = 1;
        } else if (state == 1) {
            if (next >= SMALL_COUNT) {
                next = 0;
                state = 2;
                continue;
            }
            const int32_t p = next;
            transformTaps(plans->realSmall, HEAD_TAPS * (p + 1), out.small, p);
            next = p + 1;
            budget -= SMALL_COST;
            if (next == SMALL_COUNT) {
                next = 0;
                state = 2;
            }
            if (budget <= 0) return false;
        } else {
            // Ends a job without long rows, if need be one call later: at length 8192 a budget of
            // 79360 just covers the small rows and returns false first.
            if (next >= out.big.rows) {
                busy = false;
                return true;
            }
            const int32_t q = next;
            transformTaps(plans->realBig, BIG_START + 4096 * q, out.big, q);
            next = q + 1;
            budget -= BIG_COST;
            // Tested before the budget, so the last row reports completion even when it
            // overspends.
            if (next >= out.big.rows) {
                busy = false;
                return true;
            }
            if (budget <= 0) return false;
        }
    }
}

} // namespace vornak
