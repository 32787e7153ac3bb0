#include "dsp/headkernel.h"
#include "dsp/reverb.h"
#include "plate/plate.h"

#include <algorithm>
#include <cmath>

namespace vornak {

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
            partitioner.out.swap(slots[size_t(current)]);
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

} // namespace vornak
