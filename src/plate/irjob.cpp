#include "plate/irjob.h"

#include "dsp/plans.h"
#include "dsp/twothreads.h"
#include "plate/irkernels.h"
#include "plate/modalenergy.h"
#include "plate/subsonic.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace vornak {

namespace {

constexpr double RESPONSE_SECONDS = 8.0;
constexpr double EARLY_SECONDS = 0.12;     // time-domain early part
constexpr double CROSSFADE_SECONDS = 0.1;  // the spectral tail takes over from here to the early part's end
constexpr double FADE_OUT_SECONDS = 7.0;   // the last second fades to silence
constexpr double FFT_HEADROOM = 1.07;      // keeps the tail's circular wrap-around out of the response
constexpr int64_t UNLIMITED = std::numeric_limits<int64_t>::max();
// The transforms this code runs: at least 8 points (the inverse in two threads works on quarters of
// the halves) and at most what its 32-bit indices hold.
constexpr int64_t MIN_TRANSFORM = 8;
constexpr int64_t MAX_TRANSFORM = int64_t(1) << 30;
// A unit of tail work takes about this many times as long as a unit of early work.
constexpr double TAIL_UNIT_COST = 2.3;
// The rate whose response keeps its level as it always had: normalising per sample there is the
// same as normalising per unit of time.
constexpr double REFERENCE_RATE = 48000.0;

} // namespace

int32_t IRJob::lengthAt(double sampleRate) noexcept
{
    return int32_t(std::lround(RESPONSE_SECONDS * sampleRate));
}

void IRJob::setup(double sampleRate)
{
    // Refused before anything is allocated: a rate whose response needs a transform this code
    // cannot run (a rate of a few hertz, a NaN, gigahertz).
    if (!(sampleRate > 0.0) || RESPONSE_SECONDS * sampleRate * FFT_HEADROOM > double(MAX_TRANSFORM))
        throw std::invalid_argument("no response can be synthesised at this rate");
    const int32_t samples = lengthAt(sampleRate);
    const int64_t w = int64_t(samples * FFT_HEADROOM);
    int32_t n = 1;
    if (w > 1) {
        n = 2;
        while (n < w) n *= 2;
    }
    if (n < MIN_TRANSFORM)
        throw std::invalid_argument("no response can be synthesised at this rate");
    rate = sampleRate;
    modeSet = vornak::modeSet(plate);
    const std::vector<Resonance>& resonances = modeSet->resonances;
    heldResonances = int32_t(std::lower_bound(resonances.begin(), resonances.end(), 0.5 * rate,
                                              [](const Resonance& r, double f) { return r.freq < f; }) -
                             resonances.begin());
    length = samples;
    fftSize = n;
    earlyLength = int32_t(std::lround(EARLY_SECONDS * rate));
    fft = &planOfSize(n);
    spectrum.assign(size_t(n), cf(0.0f, 0.0f));
    earlyL.assign(size_t(earlyLength), 0.0);
    earlyR.assign(size_t(earlyLength), 0.0);
    irL.assign(size_t(length), 0.0f);
    irR.assign(size_t(length), 0.0f);
    state = 0;
}

void IRJob::begin(double T) noexcept
{
    decay = T;
    damper = damperForDecay(plate, T);
    state = 1;
    cursor = 0;
    std::fill(spectrum.begin(), spectrum.end(), cf(0.0f, 0.0f));
    std::fill(earlyL.begin(), earlyL.end(), 0.0);
    std::fill(earlyR.begin(), earlyR.end(), 0.0);
}

bool IRJob::work(int64_t budget) noexcept
{
    while (budget > 0) {
        switch (state) {
        case 1: earlyStep(budget); break;
        case 2: tailStep(budget); break;
        case 3: bitReverseStep(budget); break;
        case 4: butterflyStep(budget); break;
        case 5: composeStep(budget); break;
        default: return state == 6;
        }
    }
    return state == 6;
}

void IRJob::workAll()
{
    if (state != 1) {
        work(UNLIMITED);
        return;
    }
    const int32_t split = tailSplit();
    int64_t budget = UNLIMITED;
    inTwoThreads([this, split] { addTails(split, fftSize / 2); },
                 [this, split, &budget] {
                     earlyStep(budget);
                     addTails(0, split);
                 });
    state = 3;
    // Three phases, each complete on both threads before the next (see dsp/fft.h); an 8-second
    // response at any rate has a transform far above the 8 points they need.
    cf* data = spectrum.data();
    const FftPlan& plan = *fft;
    for (const auto phase : {bitReversePart, inverseWithinHalf, inverseJoinPart})
        inTwoThreads([&plan, data, phase] { phase(plan, data, 1); }, [&plan, data, phase] { phase(plan, data, 0); });
    compose();
    inTwoThreads([this] { finish(irR); }, [this] { finish(irL); });
    state = 6;
}

// Each bin and its mirror are written by one thread only, with the resonances in list order, so a
// bin's sum is formed exactly as one thread forms it.
void IRJob::addTails(int32_t from, int32_t to) noexcept
{
    for (const Resonance& r : modeSet->resonances)
        addTailSpectrum(plate, damper, rate, fftSize, r, spectrum.data(), from, to);
}

// The bin below which this thread's share of the tail, with the whole early part, is about half
// the work. Bands overlap, so each resonance's cost is counted at its centre.
int32_t IRJob::tailSplit() const noexcept
{
    double tail = 0.0;
    for (const Resonance& r : modeSet->resonances) {
        const TailBand b = tailBand(plate, damper, rate, fftSize, r);
        tail += TAIL_UNIT_COST * double(std::max(0, b.hi - b.lo + 1));
    }
    const double early = double(heldResonances) * earlyLength / 4.0; // both in bins of tail work
    double below = 0.0;
    for (const Resonance& r : modeSet->resonances) {
        if (early + below >= tail - below) return int32_t(double(r.freq) * fftSize / rate);
        const TailBand b = tailBand(plate, damper, rate, fftSize, r);
        below += TAIL_UNIT_COST * double(std::max(0, b.hi - b.lo + 1));
    }
    return fftSize / 2;
}

// Resonances go in groups of EARLY_GROUP counted from the first, and a group always completes, so
// the groups (and with them every sum) are the same however the work is sliced.
void IRJob::earlyStep(int64_t& budget) noexcept
{
    const int32_t count = heldResonances;
    while (budget > 0 && cursor < count) {
        const int32_t n = std::min(EARLY_GROUP, count - cursor);
        addEarlyGroup(plate, damper, rate, modeSet->resonances.data() + cursor, n, earlyL.data(), earlyR.data(),
                      earlyLength);
        cursor += n;
        budget -= int64_t(n) * earlyLength;
    }
    if (cursor >= count) {
        state = 2;
        cursor = 0;
    }
}

void IRJob::tailStep(int64_t& budget) noexcept
{
    const int32_t count = int32_t(modeSet->resonances.size());
    while (budget > 0 && cursor < count) {
        const TailBand band =
            addTailSpectrum(plate, damper, rate, fftSize, modeSet->resonances[size_t(cursor)], spectrum.data());
        ++cursor;
        // A resonance far above the Nyquist frequency has no bins and costs nothing (never a refund).
        budget -= std::max<int64_t>(0, 4 * (int64_t(band.hi) - band.lo) + 4);
    }
    if (cursor >= count) state = 3;
}

void IRJob::bitReverseStep(int64_t& budget) noexcept
{
    bitReverse(*fft, spectrum.data());
    budget -= fftSize;
    state = 4;
}

// The unnormalised inverse transform's butterflies, all stages at once (a few milliseconds).
void IRJob::butterflyStep(int64_t& budget) noexcept
{
    inverseOfReordered(*fft, spectrum.data());
    budget -= int64_t(fftSize) * fft->bits;
    state = 5;
}

void IRJob::composeStep(int64_t& budget) noexcept
{
    compose();
    finish(irL);
    finish(irR);
    state = 6;
    budget -= 4 * int64_t(length);
}

// The early part, the crossfade to the spectral tail and the fade-out into irL and irR, and the
// normalisation gain for them.
void IRJob::compose() noexcept
{
    const int32_t crossStart = int32_t(std::lround(CROSSFADE_SECONDS * rate));
    const int32_t fadeStart = int32_t(std::lround(FADE_OUT_SECONDS * rate));
    const int32_t earlyEnd = std::min(earlyLength, length);
    const float invN = 1.0f / float(fftSize);
    const auto tail = [&](int32_t j, bool right) {
        const cf v = spectrum[size_t(j)];
        return double((right ? v.imag() : v.real()) * invN);
    };

    double energy = 0.0;
    for (int32_t j = 0; j < length; ++j) {
        double left, right;
        if (j < earlyEnd && j < crossStart) {
            left = earlyL[size_t(j)];
            right = earlyR[size_t(j)];
        } else if (j < earlyEnd) {
            const double t = 0.5 - 0.5 * std::cos((j - crossStart) * PI / (earlyLength - crossStart));
            const double u = 1.0 - t;
            left = earlyL[size_t(j)] * u + tail(j, false) * t;
            right = u * earlyR[size_t(j)] + t * tail(j, true);
        } else {
            left = tail(j, false);
            right = tail(j, true);
        }
        if (j >= fadeStart) {
            const double fade = 0.5 * std::cos((j - fadeStart) * PI / (length - fadeStart)) + 0.5;
            left *= fade;
            right *= fade;
        }
        irL[size_t(j)] = float(left);
        irR[size_t(j)] = float(right);
        energy += (left * left + right * right) * 0.5;
    }

    // A sample at a higher rate spans less time, so it carries proportionally less of the response.
    gain = std::sqrt(std::sqrt(0.5 * decay) / referenceEnergy(energy)) * (REFERENCE_RATE / rate);
}

// The energy the response would have at the reference rate with every mode: the measured energy
// scaled by the ratio of the rates, raised by the share of the modes left out above the Nyquist
// frequency.
double IRJob::referenceEnergy(double energy) const noexcept
{
    double e = energy * (REFERENCE_RATE / rate);
    if (heldResonances < int32_t(modeSet->resonances.size())) {
        const ResponseWindow window{FADE_OUT_SECONDS, RESPONSE_SECONDS};
        const double all = modalEnergy(plate, damper, modeSet->modes, INFINITY, window);
        const double held = modalEnergy(plate, damper, modeSet->modes, 0.5 * rate, window);
        if (held > 0.0) e *= all / held;
    }
    return std::max(e, 1e-30);
}

// Scales a channel to the normalised level and takes the subsonic band out, in double from the
// composed samples.
void IRJob::finish(LargeVector<float>& ir) const noexcept
{
    if (!subsonicCut) {
        for (float& v : ir) v = float(v * gain);
        return;
    }
    SubsonicCut cut(rate);
    for (float& v : ir) v = float(cut(v) * gain);
}

} // namespace vornak
