/*
 * Cuts a stereo response into consecutive stretches: a head kept as plain taps, then three ranges
 * of spectra whose blocks grow along the response. The containers are sized before their rows are
 * filled, and each row depends on the response and the shared plans alone, which lets two threads
 * fill different rows at once. A response that ends early is padded with zeros.
 */
#include "dsp/partition.h"

#include "dsp/midkernel.h"
#include "dsp/twothreads.h"

#include <algorithm>

void PartitionSet::swap(PartitionSet& other) noexcept
{
    headLeft.swap(other.headLeft);
    headRight.swap(other.headRight);
    mid.swap(other.mid);
    small.swap(other.small);
    big.swap(other.big);
}

namespace vornak {

namespace {

// The stretches must meet without gap or overlap: 64 + 3 * 64 = 256 is SMALL_START, and 256 + 31 *
// 256 = 8192 is BIG_START.
constexpr int32_t HEAD_TAPS = 64;
constexpr int32_t MID_COUNT = 3;
constexpr int32_t SMALL_START = 256;
constexpr int32_t SMALL_COUNT = 31;
constexpr int32_t SMALL_SIZE = 512;
constexpr int32_t BIG_START = 8192;
constexpr int32_t BIG_SIZE = 8192;

// forwardReal writes bins 0 to n/2, hence the one extra element.
struct Scratch {
    explicit Scratch(int32_t n) : taps(size_t(n)), spectrum(size_t(n / 2 + 1)) {}
    std::vector<float> taps;
    std::vector<cf> spectrum;
};

// Both channels' taps first..first+n/2-1, zero-padded to n, transformed into row `row`.
void transformTaps(const RealFftPlan& plan, const float* const* ir, int32_t length, int32_t first, BinRows& rows,
                   int32_t row, std::vector<float>& taps, std::vector<cf>& spectrum) noexcept
{
    // Taps fill at most half the transform. With length 300, the 512-point row at first = 256
    // takes 44 taps, and the one at 512 clamps to 0.
    const int32_t available = std::clamp(length - first, 0, plan.size / 2);
    for (int32_t c = 0; c < 2; ++c) {
        if (available > 0) std::copy_n(ir[c] + first, available, taps.data());
        // The buffer is reused across channels and rows, so this also wipes the previous
        // transform's taps.
        std::fill(taps.data() + available, taps.data() + plan.size, 0.0f);
        forwardReal(plan, taps.data(), spectrum.data());
        rows.store(row, c, spectrum.data());
    }
}

// The middle partitions: taps 64 (q + 1) .. 64 (q + 2) - 1 of left + i right, zero-padded.
std::vector<float> midSpectra(const float* left, const float* right, int32_t length)
{
    std::vector<float> spectra(size_t(MID_COUNT * MID_FLOATS));
    for (int32_t q = 0; q < MID_COUNT; ++q) {
        float taps[2][MID_POINTS] = {};
        const int32_t first = HEAD_TAPS * (q + 1);
        const int32_t available = std::clamp(length - first, 0, MID_POINTS / 2);
        std::copy_n(left + first, available, taps[0]);
        std::copy_n(right + first, available, taps[1]);
        midForward(taps[0], taps[1], spectra.data() + MID_FLOATS * q);
    }
    return spectra;
}

} // namespace

// Amounts to (length - 8192) / 4096 rounded up, at least 0: 8192 gives 0, 8193 and 12288 give 1,
// 12289 gives 2.
int32_t longPartitionCount(int32_t length) noexcept
{
    // Integer division truncates toward zero; responses shorter than 4097 taps still have none.
    return std::max(0, (length - 4097) / 4096);
}

PartitionSet partition(const float* left, const float* right, int32_t length, bool twoThreads)
{
    const ConvolutionPlans& plans = convolutionPlans();
    PartitionSet set;
    set.headLeft.assign(HEAD_TAPS, 0.0f);
    set.headRight.assign(HEAD_TAPS, 0.0f);
    const int32_t head = std::clamp(length, 0, HEAD_TAPS);
    std::copy_n(left, head, set.headLeft.data());
    std::copy_n(right, head, set.headRight.data());
    set.mid = midSpectra(left, right, length);
    set.small.setup(SMALL_SIZE, SMALL_COUNT, 2);
    set.big.setup(BIG_SIZE, longPartitionCount(length), 2);

    const float* ir[2] = {left, right};
    const auto rowsOf = [&](const RealFftPlan& plan, int32_t first, int32_t step, BinRows& rows, int32_t from,
                            int32_t to, Scratch& scratch) {
        for (int32_t q = from; q < to; ++q)
            transformTaps(plan, ir, length, first + step * q, rows, q, scratch.taps, scratch.spectrum);
    };
    // Scratch for each thread, obtained before the helper starts so that nothing there can throw.
    Scratch mine(BIG_SIZE), helpers(twoThreads ? BIG_SIZE : 0);
    // With 5 long rows and two threads, half is 2: ownRows does rows 0 and 1 after the small ones,
    // the helper 2 to 4.
    const int32_t rows = set.big.rows, half = twoThreads ? rows / 2 : rows;
    const auto ownRows = [&] {
        rowsOf(plans.realSmall, SMALL_START, SMALL_SIZE / 2, set.small, 0, SMALL_COUNT, mine);
        rowsOf(plans.realBig, BIG_START, 4096, set.big, 0, half, mine);
    };
    // The two jobs write disjoint rows through separate scratch. Both capture locals by reference,
    // so both must end before the set is returned.
    if (twoThreads)
        inTwoThreads([&] { rowsOf(plans.realBig, BIG_START, 4096, set.big, half, rows, helpers); }, ownRows);
    else
        ownRows();
    return set;
}

} // namespace vornak
