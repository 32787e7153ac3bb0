#include "dsp/partitioner.h"

#include <algorithm>

void PartitionSet::swap(PartitionSet& other) noexcept
{
    headLeft.swap(other.headLeft);
    headRight.swap(other.headRight);
    smallSpectra.swap(other.smallSpectra);
    bigSpectra.swap(other.bigSpectra);
    std::swap(bigCount, other.bigCount);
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
    fftSmall = FftPlan(SMALL_SIZE, 9);
    fftBig = FftPlan(BIG_SIZE, 13);
    out.headLeft.assign(HEAD_TAPS, 0.0f);
    out.headRight.assign(HEAD_TAPS, 0.0f);
    out.smallSpectra.assign(size_t(SMALL_COUNT) * SMALL_SIZE, cf());
    // Integer division truncates toward zero; responses shorter than 4097 taps still have none.
    out.bigCount = std::max(0, (len - 4097) / 4096);
    out.bigSpectra.assign(size_t(out.bigCount) * BIG_SIZE, cf());
}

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

// Packs taps first..first+n/2-1 (left real, right imaginary) into the first half of dst, zeros
// the second half and transforms it in place.
void Partitioner::transformTaps(const FftPlan& plan, int32_t first, cf* dst) const noexcept
{
    const int32_t half = plan.size / 2;
    const int32_t available = std::clamp(length - first, 0, half);
    for (int32_t j = 0; j < available; ++j)
        dst[j] = cf(irLeft[size_t(first + j)], irRight[size_t(first + j)]);
    std::fill(dst + available, dst + plan.size, cf());
    forward(plan, dst);
}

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
            transformTaps(fftSmall, HEAD_TAPS * (p + 1), out.smallSpectra.data() + size_t(p) * SMALL_SIZE);
            next = p + 1;
            budget -= SMALL_COST;
            if (next == SMALL_COUNT) {
                next = 0;
                state = 2;
            }
            if (budget <= 0) return false;
        } else {
            if (next >= out.bigCount) {
                busy = false;
                return true;
            }
            const int32_t q = next;
            transformTaps(fftBig, BIG_START + 4096 * q, out.bigSpectra.data() + size_t(q) * BIG_SIZE);
            next = q + 1;
            budget -= BIG_COST;
            if (next >= out.bigCount) {
                busy = false;
                return true;
            }
            if (budget <= 0) return false;
        }
    }
}

} // namespace vornak
