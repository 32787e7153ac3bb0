#include "dsp/kernels.h"
#include "dsp/midkernel.h"
#include "dsp/reverb.h"

#include <algorithm>

namespace vornak {

namespace {

constexpr float SMALL_SCALE = 1.0f / 512.0f;
constexpr float BIG_SCALE = 1.0f / 8192.0f;

// The input entries begin..end-1 and the chunks chunkBegin..chunkEnd-1 of one pass against the
// spectra of each slot taking part, with `leads` sums per slot: the two slots share one pass over
// the ring when they ask for the same.
struct Share {
    int32_t begin = 0;
    int32_t end = 0;
    int32_t leads = 1;
    int32_t chunkBegin = 0;
    int32_t chunkEnd = 0;
    bool operator==(const Share&) const = default;
};

template <typename Spectra, typename Sums>
void multiplyAdd(const bool* part, const Share* shares, const BinRows& ring, int32_t newest, Spectra spectra,
                 Sums sums) noexcept
{
    auto passFor = [&](size_t k) {
        MultiplyAdd m;
        m.ring = &ring;
        m.first = newest;
        m.begin = shares[k].begin;
        m.end = shares[k].end;
        m.leads = shares[k].leads;
        m.chunkBegin = shares[k].chunkBegin;
        m.chunkEnd = shares[k].chunkEnd;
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

} // namespace

// Both channels of a slot's summed spectrum through one complex inverse transform.
void Reverb::inverseOf(const BinRows& sums, const FftPlan& plan, float scale, Channels& out) noexcept
{
    packStereo(sums, 0, packed.data());
    inverseSecondHalf(plan, packed.data(), work.data(), scale, out[0].data(), out[1].data());
}

// The middle partitions: so few and so small that every block sums them all, from the spectrum
// of the last two middle blocks as smallIn holds them.
void Reverb::midStep(const bool* part) noexcept
{
    midNewest = (midNewest + MID_PARTS - 1) % MID_PARTS;
    float* newest = midRing.data() + MID_FLOATS * midNewest;
    midForward(smallIn.data() + HEAD + smallPos - MID_FFT, nullptr, newest);
    midFilled = std::min(midFilled + 1, MID_PARTS);
    for (size_t k = 0; k < 2; ++k)
        if (part[k])
            midOutput(midRing.data(), MID_PARTS, midNewest, midFilled, slots[k]->partitions.mid.data(),
                      1.0f / float(MID_FFT), midOut[k][0].data(), midOut[k][1].data());
}

void Reverb::blockStep(const bool* part) noexcept
{
    smallNewest = (smallNewest + SMALL_PARTS - 1) % SMALL_PARTS;
    forwardReal(plans->realSmall, smallIn.data(), work.data());
    smallRing.store(smallNewest, 0, work.data());
    smallFilled = std::min(smallFilled + 1, SMALL_PARTS);

    shortPartitions(part);
    for (size_t k = 0; k < 2; ++k)
        if (part[k]) inverseOf(smallAcc[k], plans->small, SMALL_SCALE, smallOut[k]);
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
        inverseOf(bigAcc[k], plans->big, BIG_SCALE, bigNext[k]);
        if (!catchingUp(k)) aheadFrom[k] = bigWhole[k] ? bigPhase : NO_PASS;
    }
    bigPhase = (bigPhase + 1) % LEADS;
    subBlock = 0;
    longBlockStep();
}

// The short partitions' sums (1.5 MB a second at 48 kHz, from the second-level cache) in cycles
// of SMALL_LEADS short blocks, as the long partitions do: the cycle's first block reads every
// entry and partition and forms, besides its own sum, what each later block of the cycle needs of
// today's entries; those then add only the entries that came since, with the first partitions. A
// slot that joins within a cycle makes a full pass for the rest of it. The cycles keep to the
// long block, so that its last short block, the one with the long block's transforms, never makes
// a full pass.
void Reverb::shortPartitions(const bool* part) noexcept
{
    const int32_t phase = subBlock % SMALL_LEADS;
    Share shares[2];
    for (size_t k = 0; k < 2; ++k) {
        if (!part[k]) {
            smallAheadFrom[k] = NO_PASS;
            continue;
        }
        if (phase == 0 || smallAheadFrom[k] == NO_PASS) {
            const int32_t leads = SMALL_LEADS - phase;
            smallAcc[k].clear();
            for (int32_t d = 1; d < leads; ++d) smallAhead[k][size_t(d - 1)].clear();
            smallAheadFrom[k] = phase;
            shares[k] = Share{0, smallFilled, leads, 0, smallRing.chunks};
            continue;
        }
        const int32_t since = phase - smallAheadFrom[k];
        smallAcc[k].swap(smallAhead[k][size_t(since - 1)]);
        shares[k] = Share{0, since, 1, 0, smallRing.chunks};
    }
    multiplyAdd(part, shares, smallRing, smallNewest, [this](size_t k) { return &slots[k]->partitions.small; },
                [this](size_t k, int32_t lead) { return lead == 0 ? &smallAcc[k] : &smallAhead[k][size_t(lead - 1)]; });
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
        bigAcc[k].clear();
        for (int32_t d = 1; d < LEADS - bigPhase; ++d) bigAhead[k][size_t(d - 1)].clear();
    }
}

// A full pass over the long partitions reads every response spectrum and every input spectrum
// (9 MB at 48 kHz), and the memory system, not the arithmetic, sets its pace. So a full pass also
// forms, from the spectra it reads anyway, what the following long blocks up to the end of a cycle
// of LEADS blocks need of today's input entries; those blocks then only add their few new entries,
// in their first short block. Every cycle starts with a full pass; a slot that joins within a
// cycle makes one in its first whole long block. Full passes are spread evenly over the first 15
// short blocks by bands of bins, each band with all its partitions.
void Reverb::longPartitions(const bool* part) noexcept
{
    if (subBlock == 0) startLongBlock(part);
    const int32_t count = slots[size_t(current)]->partitions.big.rows;
    const int32_t chunks = bigRing.chunks;
    const int32_t split = (chunks + SUBBLOCKS - 2) / (SUBBLOCKS - 1);
    const int32_t chunkBegin = std::min(chunks, subBlock * split);
    // Entries not written since the history was cleared would only add zeros.
    const Share full{0, std::min(count, bigFilled), LEADS - bigPhase, chunkBegin, std::min(chunks, chunkBegin + split)};
    Share shares[2];
    for (size_t k = 0; k < 2; ++k)
        shares[k] = catchingUp(k) ? Share{0, subBlock == 0 ? sinceFullPass(k) : 0, 1, 0, chunks} : full;
    multiplyAdd(part, shares, bigRing, bigNewest, [this](size_t k) { return &slots[k]->partitions.big; },
                [this](size_t k, int32_t lead) { return lead == 0 ? &bigAcc[k] : &bigAhead[k][size_t(lead - 1)]; });
}

void Reverb::longBlockStep() noexcept
{
    bigNewest = (bigNewest + bigRingSize - 1) % bigRingSize;
    forwardReal(plans->realBig, bigIn.data(), work.data());
    bigRing.store(bigNewest, 0, work.data());
    bigFilled = std::min(bigFilled + 1, bigRingSize);
    std::copy_n(bigIn.data() + LONG, LONG, bigIn.data());
    std::swap(bigOut, bigNext);
}

} // namespace vornak
