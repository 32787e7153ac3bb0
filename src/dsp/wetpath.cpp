#include "dsp/kernels.h"
#include "dsp/reverb.h"
#include "plate/plate.h"

#include <algorithm>
#include <cmath>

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

} // namespace

float Reverb::preDelayStep(double x) noexcept
{
    const int32_t size = int32_t(preDelayLine.size());
    preDelayLine[size_t(preDelayWrite)] = float(x);
    preDelayNow += (preDelayTarget - preDelayNow) * 0.0005 * factor;
    const double d = std::min(preDelayNow, double(size - 3));
    const auto k = int32_t(d);
    const double f = d - k;
    int32_t i0 = preDelayWrite - k;
    if (i0 < 0) i0 += size;
    int32_t i1 = i0 - 1;
    if (i1 < 0) i1 += size;
    const auto u = float(double(preDelayLine[size_t(i0)]) * (1.0 - f) + double(preDelayLine[size_t(i1)]) * f);
    if (++preDelayWrite == size) preDelayWrite = 0;
    return u;
}

void Reverb::wetStep(double x, double& left, double& right) noexcept
{
    const float u = preDelayStep(x);

    // The other slot takes part from its install until its fade has ended.
    const int32_t other = 1 - current;
    bool part[2];
    part[current] = slotLoaded[size_t(current)];
    part[other] = (fading || fadeCountdown != 0) && slotLoaded[size_t(other)];

    headPos = (headPos + HEAD - 1) & (HEAD - 1);
    float yLeft[2] = {0.0f, 0.0f};
    float yRight[2] = {0.0f, 0.0f};
    const size_t bigIndex = size_t(HEAD * subBlock + smallPos);
    for (size_t k = 0; k < 2; ++k) {
        if (!part[k]) continue;
        headDot(headLine.data() + headPos, u, slots[k].headLeft.data(), slots[k].headRight.data(), yLeft[k],
                yRight[k]);
        yLeft[k] += smallOut[k][0][size_t(smallPos)];
        yLeft[k] += bigOut[k][0][bigIndex];
        yRight[k] += smallOut[k][1][size_t(smallPos)];
        yRight[k] += bigOut[k][1][bigIndex];
    }

    headLine[size_t(headPos)] = headLine[size_t(headPos + HEAD)] = u;
    smallIn[size_t(HEAD + smallPos)] = u;
    bigIn[size_t(LONG) + bigIndex] = u;
    if (smallPos == HEAD - 1) {
        smallPos = 0;
        blockStep(part);
        // A fade begins on the call that completes the second long block after the install, so
        // every part of the new slot's output comes from complete history from the next call on.
        if (fadeCountdown != 0 && subBlock == 0 && --fadeCountdown == 0) fading = true;
    } else {
        ++smallPos;
    }

    double l = yLeft[current];
    double r = yRight[current];
    if (fading) {
        const double g = 0.5 - 0.5 * std::cos(PI * fadePos / fadeLength);
        l = g * yLeft[other] + (1.0 - g) * l;
        r = g * yRight[other] + (1.0 - g) * r;
        if (++fadePos >= fadeLength) {
            fading = false;
            slotLoaded[size_t(current)] = false;
            current = other;
            playingDecay = incomingDecay;
        }
    }
    bassCut(l, r);
    left = l;
    right = r;
}

void Reverb::bassCut(double& left, double& right) noexcept
{
    double* io[2] = {&left, &right};
    for (int c = 0; c < 2; ++c) {
        const double x = *io[c];
        double y = bassCoef * (bassY1[c] + x - bassX1[c]);
        bassX1[c] = x;
        // Flushes what would otherwise decay into denormals.
        if (!(std::fabs(y) > 1e-30)) y = 0.0;
        bassY1[c] = y;
        *io[c] = y;
    }
}

void Reverb::blockStep(const bool* part) noexcept
{
    for (size_t i = 0; i < size_t(SMALL_FFT); ++i) smallWork[i] = cf(smallIn[i], 0.0f);
    forward(fftSmall, smallWork.data());
    smallNewest = (smallNewest + SMALL_PARTS - 1) % SMALL_PARTS;
    keepHalf(smallWork, smallRing.data() + size_t(smallNewest) * size_t(ringStride(SMALL_FFT)));

    for (size_t k = 0; k < 2; ++k) {
        if (!part[k]) continue;
        std::vector<cf>& acc = smallAcc[k];
        std::fill(acc.begin(), acc.end(), cf());
        accumulateSpectra(acc.data(), smallRing.data(), SMALL_PARTS, smallNewest, slots[k].smallSpectra.data(),
                          SMALL_PARTS, SMALL_FFT);
        inverse(fftSmall, acc.data());
        takeOutput(acc, SMALL_SCALE, smallOut[k][0], smallOut[k][1]);
    }
    std::copy_n(smallIn.data() + HEAD, HEAD, smallIn.data());

    if (subBlock < SUBBLOCKS - 1) {
        for (size_t k = 0; k < 2; ++k) {
            if (!part[k]) continue;
            std::vector<cf>& acc = bigAcc[k];
            if (subBlock == 0) std::fill(acc.begin(), acc.end(), cf());
            // The long partitions are spread evenly over the first 15 short blocks.
            const int32_t count = slots[k].bigCount;
            const int32_t share = (count + SUBBLOCKS - 2) / (SUBBLOCKS - 1);
            const int32_t begin = std::min(count, subBlock * share);
            const int32_t end = std::min(count, begin + share);
            accumulateSpectra(acc.data(), bigRing.data(), bigRingSize, bigNewest + begin,
                              slots[k].bigSpectra.data() + size_t(begin) * BIG_FFT, end - begin, BIG_FFT);
        }
        ++subBlock;
        return;
    }
    for (size_t k = 0; k < 2; ++k) {
        if (!part[k]) continue;
        inverse(fftBig, bigAcc[k].data());
        takeOutput(bigAcc[k], BIG_SCALE, bigNext[k][0], bigNext[k][1]);
    }
    subBlock = 0;
    longBlockStep();
}

void Reverb::longBlockStep() noexcept
{
    for (size_t i = 0; i < size_t(BIG_FFT); ++i) bigWork[i] = cf(bigIn[i], 0.0f);
    forward(fftBig, bigWork.data());
    bigNewest = (bigNewest + bigRingSize - 1) % bigRingSize;
    keepHalf(bigWork, bigRing.data() + size_t(bigNewest) * size_t(ringStride(BIG_FFT)));
    std::copy_n(bigIn.data() + LONG, LONG, bigIn.data());
    std::swap(bigOut, bigNext);
}

} // namespace vornak
