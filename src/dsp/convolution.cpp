#include "dsp/kernels.h"
#include "dsp/reverb.h"

#include <algorithm>

namespace vornak {

namespace {

constexpr float SMALL_SCALE = 1.0f / 512.0f;
constexpr float BIG_SCALE = 1.0f / 8192.0f;

// The last half of an inverse transform, scaled: left in the real part, right in the imaginary.
void takeOutput(const std::vector<cf>& spectrum, float scale, std::vector<float>& left,
                std::vector<float>& right) noexcept
{
    const size_t n = left.size();
    const cf* tail = spectrum.data() + n;
    for (size_t i = 0; i < n; ++i) {
        left[i] = tail[i].real() * scale;
        right[i] = tail[i].imag() * scale;
    }
}

// The input entries begin..end-1 of one pass against the spectra of each slot taking part, with
// `leads` sums per slot: the two slots share one pass over the ring when they ask for the same.
struct Share {
    int32_t begin = 0;
    int32_t end = 0;
    int32_t leads = 1;
    bool operator==(const Share&) const = default;
};

template <typename Spectra, typename Sums>
void multiplyAdd(const bool* part, const Share* shares, const std::vector<cf>& ring, int32_t entries, int32_t newest,
                 int32_t count, int32_t bins, Spectra spectra, Sums sums) noexcept
{
    auto passFor = [&](size_t k) {
        MultiplyAdd m;
        m.ring = ring.data();
        m.entries = entries;
        m.first = newest;
        m.begin = shares[k].begin;
        m.end = shares[k].end;
        m.count = count;
        m.leads = shares[k].leads;
        m.bins = bins;
        m.spectra[0] = spectra(k);
        for (int32_t d = 0; d < m.leads; ++d) m.acc[0][d] = sums(k, d);
        return m;
    };
    if (part[0] && part[1] && shares[0] == shares[1]) {
        MultiplyAdd m = passFor(0);
        m.spectra[1] = spectra(1);
        for (int32_t d = 0; d < m.leads; ++d) m.acc[1][d] = sums(1, d);
        vornak::multiplyAdd(m);
        return;
    }
    for (size_t k = 0; k < 2; ++k)
        if (part[k]) vornak::multiplyAdd(passFor(k));
}

void zero(std::vector<cf>& v) noexcept
{
    std::fill(v.begin(), v.end(), cf());
}

} // namespace

void Reverb::blockStep(const bool* part) noexcept
{
    smallNewest = (smallNewest + SMALL_PARTS - 1) % SMALL_PARTS;
    forwardReal(realSmall, smallIn.data(), smallRing.data() + size_t(smallNewest) * size_t(ringStride(SMALL_FFT)));
    smallFilled = std::min(smallFilled + 1, SMALL_PARTS);

    for (size_t k = 0; k < 2; ++k)
        if (part[k]) zero(smallAcc[k]);
    const Share all{0, smallFilled, 1};
    const Share shares[2] = {all, all};
    multiplyAdd(part, shares, smallRing, SMALL_PARTS, smallNewest, SMALL_PARTS, SMALL_FFT,
                [this](size_t k) { return slots[k].smallSpectra.data(); },
                [this](size_t k, int32_t) { return smallAcc[k].data(); });
    for (size_t k = 0; k < 2; ++k) {
        if (!part[k]) continue;
        inverse(partitioner.fftSmall, smallAcc[k].data());
        takeOutput(smallAcc[k], SMALL_SCALE, smallOut[k][0], smallOut[k][1]);
    }
    std::copy_n(smallIn.data() + HEAD, HEAD, smallIn.data());

    for (size_t k = 0; k < 2; ++k)
        if (!part[k]) aheadFrom[k] = NO_PASS;
    if (subBlock < SUBBLOCKS - 1) {
        longPartitions(part);
        ++subBlock;
        return;
    }
    for (size_t k = 0; k < 2; ++k) {
        if (!part[k]) continue;
        inverse(partitioner.fftBig, bigAcc[k].data());
        takeOutput(bigAcc[k], BIG_SCALE, bigNext[k][0], bigNext[k][1]);
        if (!catchingUp(k)) aheadFrom[k] = bigWhole[k] ? bigPhase : NO_PASS;
    }
    bigPhase = (bigPhase + 1) % LEADS;
    subBlock = 0;
    longBlockStep();
}

bool Reverb::catchingUp(size_t slot) const noexcept
{
    return aheadFrom[slot] != NO_PASS && bigPhase > aheadFrom[slot];
}

int32_t Reverb::sinceFullPass(size_t slot) const noexcept
{
    return bigPhase - aheadFrom[slot];
}

void Reverb::startLongBlock(const bool* part) noexcept
{
    for (size_t k = 0; k < 2; ++k) {
        bigWhole[k] = part[k];
        if (!part[k]) continue;
        if (catchingUp(k)) {
            bigAcc[k].swap(bigAhead[k][size_t(sinceFullPass(k) - 1)]);
            continue;
        }
        zero(bigAcc[k]);
        for (int32_t d = 1; d < LEADS - bigPhase; ++d) zero(bigAhead[k][size_t(d - 1)]);
    }
}

// A full pass over the long partitions reads every response spectrum and every input spectrum
// (9 MB at 48 kHz), and the memory system, not the arithmetic, sets its pace. So a full pass also
// forms, from the spectra it reads anyway, what the following long blocks up to the end of a cycle
// of LEADS blocks need of today's input entries; those blocks then only add their few new entries,
// in their first short block. Every cycle starts with a full pass; a slot that joins within a
// cycle makes one in its first whole long block. Full passes are spread evenly over the first 15
// short blocks (both slots hold responses of one length, so they share the split).
void Reverb::longPartitions(const bool* part) noexcept
{
    if (subBlock == 0) startLongBlock(part);
    const int32_t count = slots[size_t(current)].bigCount;
    const int32_t split = (count + SUBBLOCKS - 2) / (SUBBLOCKS - 1);
    const int32_t begin = std::min(count, subBlock * split);
    // Entries not written since the history was cleared would only add zeros.
    const Share full{begin, std::min({count, begin + split, bigFilled}), LEADS - bigPhase};
    Share shares[2];
    for (size_t k = 0; k < 2; ++k)
        shares[k] = catchingUp(k) ? Share{0, subBlock == 0 ? sinceFullPass(k) : 0, 1} : full;
    multiplyAdd(part, shares, bigRing, bigRingSize, bigNewest, count, BIG_FFT,
                [this](size_t k) { return slots[k].bigSpectra.data(); },
                [this](size_t k, int32_t lead) { return lead == 0 ? bigAcc[k].data() : bigAhead[k][size_t(lead - 1)].data(); });
}

void Reverb::longBlockStep() noexcept
{
    bigNewest = (bigNewest + bigRingSize - 1) % bigRingSize;
    forwardReal(realBig, bigIn.data(), bigRing.data() + size_t(bigNewest) * size_t(ringStride(BIG_FFT)));
    bigFilled = std::min(bigFilled + 1, bigRingSize);
    std::copy_n(bigIn.data() + LONG, LONG, bigIn.data());
    std::swap(bigOut, bigNext);
}

} // namespace vornak
