/*
 * Prepares the engine, clears its signal history and exchanges the responses it plays. `setup`
 * comes first because it fixes the internal rate and response length that every later exchange is
 * checked against; `installFirst` then fills slot 0. A response offered through `stage` waits
 * beside the two slots, while `playNow` and `restart` put it straight into the playing slot. The
 * fade counters shared by these calls also yield the time until the engine is free and the decay
 * being heard.
 */
#include "dsp/reverb.h"

#include "dsp/kernels.h"
#include "dsp/resampler.h"
#include "plate/irjob.h"
#include "plate/plate.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vornak {

namespace {

template <typename T>
void zero(std::vector<T>& v) noexcept
{
    // Overwrites in place and keeps the size, so clearing on the audio thread allocates nothing.
    std::fill(v.begin(), v.end(), T());
}

void zero(Reverb::PerSlot& buffers) noexcept
{
    for (auto& slot : buffers)
        for (auto& channel : slot) zero(channel);
}

void size(Reverb::PerSlot& buffers, size_t n)
{
    for (auto& slot : buffers)
        for (auto& channel : slot) channel.assign(n, 0.0f);
}

} // namespace

void Reverb::setup(double host)
{
    hostRate = host;
    // One-pole step for a 20 ms time constant: at 48000 Hz, 1 - exp(-1/960), about 0.00104 per
    // sample.
    mixGainStep = 1.0 - std::exp(-1.0 / (0.02 * hostRate));
    ResamplerDesign design = designResampler(host);
    factor = design.factor;
    rate = design.rate;
    firLength = design.firLength;
    phaseTaps = design.phaseTaps;
    fir = std::move(design.fir);
    // Reads factor, phaseTaps and fir, so it must follow their assignment.
    sizeResampler();

    length = IRJob::lengthAt(rate);
    // At least one entry: 12288 samples give 1, 12289 give 8192 >> 12 = 2.
    bigRingSize = length <= 12288 ? 1 : (length - 4097) >> 12;

    headLine.assign(2 * HEAD, 0.0f);
    smallIn.assign(SMALL_FFT, 0.0f);
    bigIn.assign(BIG_FFT, 0.0f);
    // Zero-filled, so the audio thread never touches a fresh page of the rings.
    midRing.assign(size_t(MID_PARTS * MID_FLOATS), 0.0f);
    smallRing.setup(SMALL_FFT, SMALL_PARTS, 1);
    bigRing.setup(BIG_FFT, bigRingSize, 1);
    for (auto& acc : smallAcc) acc.setup(SMALL_FFT, 1, 2);
    for (auto& acc : bigAcc) acc.setup(BIG_FFT, 1, 2);
    for (auto& slot : bigAhead)
        for (auto& acc : slot) acc.setup(BIG_FFT, 1, 2);
    for (auto& slot : smallAhead)
        for (auto& acc : slot) acc.setup(SMALL_FFT, 1, 2);
    plans = &convolutionPlans();
    work.assign(BIG_FFT, cf());
    packed.assign(BIG_FFT, cf());
    vornak::size(midOut, MID);
    vornak::size(smallOut, HEAD);
    vornak::size(bigOut, LONG);
    vornak::size(bigNext, LONG);

    fadeLength = int32_t(std::lround(0.1 * rate));
    preDelayLine.assign(size_t(std::floor(0.25 * rate)) + 4, 0.0f);
    preDelayStep = PRE_DELAY_GLIDE / rate;
    bassCoef = bassPole(bassStepNow);
    bypass.setup(host);
}

void Reverb::installFirst(SharedResponse response) noexcept
{
    // `response` must not be null, as its decay is read next.
    slots[0].swap(response);
    playingDecay = incomingDecay = slots[0]->decay;
}

void Reverb::clearState() noexcept
{
    zero(headLine);
    zero(smallIn);
    zero(bigIn);
    zero(midOut);
    zero(smallOut);
    zero(bigOut);
    zero(bigNext);
    zero(decimLines);
    for (auto& line : wetLines) zero(line);
    std::fill(&wetPhase[0][0], &wetPhase[0][0] + 32, 0.0);
    zero(preDelayLine);
    bass = BassCut{};
    // The rings keep their old spectra: only entries written since are read.
    midFilled = smallFilled = bigFilled = 0;
    bigPhase = 0;
    aheadFrom = {NO_PASS, NO_PASS};
    smallAheadFrom = {NO_PASS, NO_PASS};
    headPos = smallPos = subBlock = 0;
    phase = 0;
    preDelayWrite = 0;
    preDelayJump = true;
    bypassJump = true;
}

// With factor 2, phase 1, fadeLength 4800 and a countdown of 1 on the last sample of a long block,
// leftInLongBlock is 1, so internal is 4800 and the result 9599.
int64_t Reverb::hostSamplesUntilFree() const noexcept
{
    int64_t internal = 0;
    if (fading) {
        internal = fadeLength - fadePos;
    } else {
        const int32_t countdown = fadeCountdown;
        if (countdown == 0) return 0;
        // The fade begins on the sample that completes the countdown's last long block, and that
        // sample is its first.
        const int64_t leftInLongBlock = LONG - (int64_t(subBlock) * HEAD + smallPos);
        internal = leftInLongBlock + int64_t(countdown - 1) * LONG + fadeLength - 1;
    }
    // The next internal sample comes with the host sample that completes the running period.
    return internal * factor - phase;
}

namespace {

bool fits(const SharedResponse& response, double rate, int32_t length) noexcept
{
    // The null test must come first. The row count is compared too, since the long partitions must
    // match this engine's length.
    return response && response->rate == rate && response->partitions.big.rows == longPartitionCount(length);
}

} // namespace

bool Reverb::stage(SharedResponse& response) noexcept
{
    if (!fits(response, rate, length)) return false;
    // A swap hands the earlier staged response back to the caller instead of releasing it here.
    staged.swap(response);
    return true;
}

bool Reverb::playNow(SharedResponse& response) noexcept
{
    if (!fits(response, rate, length)) return false;
    slots[size_t(current)].swap(response);
    playingDecay = incomingDecay = slots[size_t(current)]->decay;
    return true;
}

bool Reverb::restart(SharedResponse& response) noexcept
{
    const bool taken = fits(response, rate, length);
    if (taken) slots[size_t(current)].swap(response);
    // Played from slot 0, as after activation.
    if (current != 0) slots[0].swap(slots[1]);
    current = 0;
    // Only after the swap above: until then slot 1 may hold the playing response.
    slots[1].reset();
    staged.reset();
    fading = false;
    fadeCountdown = 0;
    fadePos = 0;
    playingDecay = incomingDecay = slots[0]->decay;
    mixNow = gainNow = -1.0;
    clearState();
    return taken;
}

bool Reverb::settling() const noexcept
{
    return staged || fading || fadeCountdown != 0;
}

// Linear in fade position: from 2 s to 4 s, sample 2400 of 4800 gives 3 s.
double Reverb::decayNow() const noexcept
{
    if (!fading) return playingDecay;
    return playingDecay + (double(fadePos) / fadeLength) * (incomingDecay - playingDecay);
}

} // namespace vornak
