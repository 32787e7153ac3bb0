#include "dsp/kernels.h"
#include "dsp/reverb.h"

#include <algorithm>

namespace vornak {

namespace {

constexpr float SMALL_SCALE = 1.0f / 512.0f;
constexpr float BIG_SCALE = 1.0f / 8192.0f;

// Copies bins 0..bins/2 of a real signal's spectrum into a ring entry (the rest is their mirror).
void keepHalf(const std::vector<cf>& spectrum, cf* entry) noexcept
{
    std::copy_n(spectrum.data(), spectrum.size() / 2 + 1, entry);
}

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

// Partitions begin..begin+count-1 of each taking slot against the ring; two slots share one
// pass over the ring.
template <typename Spectra>
void accumulate(const bool* part, std::array<std::vector<cf>, 2>& acc, const std::vector<cf>& ring,
                int32_t entries, int32_t newest, int32_t begin, int32_t count, int32_t bins,
                Spectra spectra) noexcept
{
    const size_t offset = size_t(begin) * size_t(bins);
    if (part[0] && part[1]) {
        accumulateSpectraPair(acc[0].data(), spectra(0) + offset, acc[1].data(), spectra(1) + offset, ring.data(),
                              entries, newest + begin, count, bins);
        return;
    }
    for (size_t k = 0; k < 2; ++k)
        if (part[k])
            accumulateSpectra(acc[k].data(), ring.data(), entries, newest + begin, spectra(k) + offset, count, bins);
}

void zero(std::vector<cf>& v) noexcept
{
    std::fill(v.begin(), v.end(), cf());
}

} // namespace

void Reverb::blockStep(const bool* part) noexcept
{
    for (size_t i = 0; i < size_t(SMALL_FFT); ++i) smallWork[i] = cf(smallIn[i], 0.0f);
    forward(partitioner.fftSmall, smallWork.data());
    smallNewest = (smallNewest + SMALL_PARTS - 1) % SMALL_PARTS;
    keepHalf(smallWork, smallRing.data() + size_t(smallNewest) * size_t(ringStride(SMALL_FFT)));
    smallFilled = std::min(smallFilled + 1, SMALL_PARTS);

    for (size_t k = 0; k < 2; ++k)
        if (part[k]) zero(smallAcc[k]);
    accumulate(part, smallAcc, smallRing, SMALL_PARTS, smallNewest, 0, smallFilled, SMALL_FFT,
               [this](size_t k) { return slots[k].smallSpectra.data(); });
    for (size_t k = 0; k < 2; ++k) {
        if (!part[k]) continue;
        inverse(partitioner.fftSmall, smallAcc[k].data());
        takeOutput(smallAcc[k], SMALL_SCALE, smallOut[k][0], smallOut[k][1]);
    }
    std::copy_n(smallIn.data() + HEAD, HEAD, smallIn.data());

    if (subBlock < SUBBLOCKS - 1) {
        if (subBlock == 0)
            for (size_t k = 0; k < 2; ++k)
                if (part[k]) zero(bigAcc[k]);
        // The long partitions are spread evenly over the first 15 short blocks (both slots hold
        // responses of one length, so they share the split).
        const int32_t count = slots[size_t(current)].bigCount;
        const int32_t share = (count + SUBBLOCKS - 2) / (SUBBLOCKS - 1);
        const int32_t begin = std::min(count, subBlock * share);
        const int32_t end = std::min(count, begin + share);
        const int32_t written = std::clamp(bigFilled - begin, 0, end - begin);
        accumulate(part, bigAcc, bigRing, bigRingSize, bigNewest, begin, written, BIG_FFT,
                   [this](size_t k) { return slots[k].bigSpectra.data(); });
        ++subBlock;
        return;
    }
    for (size_t k = 0; k < 2; ++k) {
        if (!part[k]) continue;
        inverse(partitioner.fftBig, bigAcc[k].data());
        takeOutput(bigAcc[k], BIG_SCALE, bigNext[k][0], bigNext[k][1]);
    }
    subBlock = 0;
    longBlockStep();
}

void Reverb::longBlockStep() noexcept
{
    for (size_t i = 0; i < size_t(BIG_FFT); ++i) bigWork[i] = cf(bigIn[i], 0.0f);
    forward(partitioner.fftBig, bigWork.data());
    bigNewest = (bigNewest + bigRingSize - 1) % bigRingSize;
    keepHalf(bigWork, bigRing.data() + size_t(bigNewest) * size_t(ringStride(BIG_FFT)));
    bigFilled = std::min(bigFilled + 1, bigRingSize);
    std::copy_n(bigIn.data() + LONG, LONG, bigIn.data());
    std::swap(bigOut, bigNext);
}

} // namespace vornak
