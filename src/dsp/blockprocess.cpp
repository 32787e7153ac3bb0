#include "dsp/reverb.h"

#include <algorithm>
#include <cmath>

#include "dsp/mixkernel.h"
#include "dsp/monosum.h"
#include "dsp/usable.h"

namespace vornak {

namespace {

constexpr double TWO_PI = 6.283185307179586;
static_assert(Reverb::HEAD <= BypassFade::CHUNK, "the bypass takes a whole chunk of the block loop");

// x clamped to [0, 1], NaN as 0.
double unit(double x) noexcept
{
    return x > 0.0 ? std::min(x, 1.0) : 0.0;
}

int32_t bassStep(double b) noexcept
{
    if (b >= 3.0) return 3;
    if (b > 0.0) return int32_t(std::lround(b));
    return 0;
}

} // namespace

// A staged response waits while another is fading in, or about to; then it goes into the empty
// slot and fades in two long-block starts later.
void Reverb::installStaged() noexcept
{
    if (!staged || fading || fadeCountdown != 0) return;
    const auto target = size_t(1 - current);
    slots[target].swap(staged);
    // Sums formed ahead with the slot's previous response must not reach the new one.
    smallAheadFrom[target] = NO_PASS;
    fadeCountdown = 2;
    fadePos = 0;
    incomingDecay = slots[target]->decay;
}

double Reverb::bassPole(int32_t step) const noexcept
{
    return std::exp(-TWO_PI * BASSCUT[step] / rate);
}

void Reverb::applySetting(const Setting& s, double& mixTarget, double& gainTarget) noexcept
{
    const int32_t k = bassStep(s.bassCut);
    if (k != bassStepNow) {
        bassStepNow = k;
        bassCoef = bassPole(k);
    }
    mixTarget = unit(s.mix);
    // The power only when the setting moves: a host that automates densely runs many stretches a block.
    if (const double output = unit(s.output); output != outputSet) {
        outputSet = output;
        gainSet = std::pow(10.0, (output - 0.5) * 48.0 / 20.0);
    }
    gainTarget = gainSet;
    if (mixNow < 0.0) {
        mixNow = mixTarget;
        gainNow = gainTarget;
    }
    const double p = unit(s.preDelay);
    preDelayTarget = 200.0 * p * p * 0.001 * rate;
    if (preDelayJump) {
        preDelayNow = preDelayTarget;
        preDelayJump = false;
    }
    const bool bypassed = s.bypass >= 0.5; // NaN reads as off
    if (bypassJump)
        bypass.jump(bypassed);
    else
        bypass.aim(bypassed);
    bypassJump = false;
}

double Reverb::takeHiddenPeak() noexcept
{
    const double peak = hiddenPeak;
    hiddenPeak = 0.0;
    return peak;
}

void Reverb::process(const float* in0, const float* in1, float* out0, float* out1, int32_t frames,
                     const Setting& s) noexcept
{
    installStaged();
    double mixTarget;
    double gainTarget;
    applySetting(s, mixTarget, gainTarget);
    const double a = mixGainStep;

    // A stretch's inputs are all read before its first output is written, so the outputs may be
    // the input buffers.
    for (int32_t start = 0; start < frames; start += HEAD) {
        const int32_t n = std::min(frames - start, HEAD);
        monoSum(in0 + start, in1 ? in1 + start : in0 + start, hostIn.data(), n);
        if (factor == 1)
            wetRun(hostIn.data(), n, hostWet[0].data(), hostWet[1].data());
        else
            resample(n);
        // Smoothing stops moving once its remaining step rounds away; then the loop is spared its
        // chains of dependent operations.
        const bool gliding = mixNow + (mixTarget - mixNow) * a != mixNow || gainNow + (gainTarget - gainNow) * a != gainNow;
        // The bypass works on the finished chunk, so that the mixing loop stays as lean as without it.
        const bool blending = bypass.blending();
        if (blending)
            bypass.keepDry(in0 + start, in1 ? in1 + start : nullptr, n);
        const float* dry1 = in1 ? in1 + start : in0 + start;
        if (gliding)
            for (int32_t i = 0; i < n; ++i) {
                const double x0 = usableOrZero(in0[start + i]);
                const double x1 = usableOrZero(dry1[i]);
                mixNow += (mixTarget - mixNow) * a;
                gainNow += (gainTarget - gainNow) * a;
                out0[start + i] = mixedSample(hostWet[0][size_t(i)], x0, mixNow, gainNow);
                out1[start + i] = mixedSample(hostWet[1][size_t(i)], x1, mixNow, gainNow);
            }
        else
            mixSettled(in0 + start, dry1, hostWet[0].data(), hostWet[1].data(), mixNow, gainNow, out0 + start,
                       out1 + start, n);
        if (blending)
            hiddenPeak = std::max(hiddenPeak, bypass.apply(out0 + start, out1 + start, n));
    }
}

} // namespace vornak
