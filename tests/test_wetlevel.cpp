// The wet path's level and band with the plate's real response: the same wet level at every host
// rate (across the resampling threshold, and at low rates that cannot hold every mode), and no
// subsonic energy, while everything above 40 Hz keeps its level in every bass-cut position.
#include "engine_fixture.h"

#include "dsp/reverb.h"
#include "plate/responses.h"
#include "plate/plate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <map>
#include <memory>

using namespace vornak;
using namespace enginetest;

namespace {

constexpr double DECAY = 2.0;

// A set-up engine at a host rate with the plate's response for DECAY 2 s, kept for copying.
const Reverb& plateEngine(double hostRate, bool subsonicCut = true)
{
    static std::map<std::pair<double, bool>, std::unique_ptr<Reverb>> engines;
    auto& engine = engines[{hostRate, subsonicCut}];
    if (!engine) {
        engine = std::make_unique<Reverb>(setUpEngine(hostRate));
        IRJob job;
        job.subsonicCut = subsonicCut;
        job.setup(engine->rate);
        job.begin(DECAY);
        job.workAll();
        engine->installFirst(partitionedResponse(job));
        engine->clearState();
    }
    return *engine;
}

// The wet output for a unit impulse at sample 0, `seconds` long, at bass-cut step `bassCut`.
Stereo impulseResponse(double hostRate, double seconds, int bassCut = 0, bool subsonicCut = true)
{
    Reverb engine = plateEngine(hostRate, subsonicCut);
    Setting s = wetOnly();
    s.bassCut = bassCut;
    std::vector<float> input(size_t(seconds * hostRate), 0.0f);
    input[0] = 1.0f;
    return run(engine, input, 4096, s);
}

// The response of one channel at f Hz over samples [from, to), as a sine there would find it.
std::complex<double> at(const std::vector<float>& h, double f, double rate, size_t from = 0, size_t to = SIZE_MAX)
{
    const std::complex<double> step = std::polar(1.0, -2.0 * PI * f / rate);
    std::complex<double> z = std::polar(1.0, -2.0 * PI * f / rate * double(from)), sum = 0.0;
    to = std::min(to, h.size());
    for (size_t n = from; n < to; ++n) {
        sum += double(h[n]) * z;
        z *= step;
        if ((n & 1023) == 0) z /= std::abs(z);
    }
    return sum;
}

// Both outputs' power at f Hz.
double powerAt(const Stereo& h, double f, double rate)
{
    return std::norm(at(h.left, f, rate)) + std::norm(at(h.right, f, rate));
}

// 40 sines from 100 Hz to `top`, spaced evenly in log frequency.
std::vector<double> sines(double top, double bottom = 100.0)
{
    std::vector<double> f;
    for (int k = 0; k < 40; ++k) f.push_back(bottom * std::pow(top / bottom, k / 39.0));
    return f;
}

// Wet power of the sines at both outputs: the level a multi-sine input would have in the wet path.
double wetPower(const Stereo& h, double rate, const std::vector<double>& freqs)
{
    double power = 0.0;
    for (double f : freqs) power += powerAt(h, f, rate);
    return power;
}

double dB(double powerRatio)
{
    return 10.0 * std::log10(powerRatio);
}

TEST(WetLevel, IsTheSameAtEveryHostRate)
{
    struct Case {
        double rate;
        double toleranceDb;
    };
    const Case cases[] = {{8000, 0.2},  {22050, 0.1},  {44100, 0.1},  {48000, 0.0},  {87999, 0.1},
                          {88000, 0.1}, {96000, 0.1}, {192000, 0.1}, {768000, 0.1}};
    // Any stretch of time holds the same signal at every rate; two seconds keep 768 kHz affordable.
    const double seconds = 2.0;
    const Stereo reference = impulseResponse(48000, seconds);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const Stereo h = c.rate == 48000 ? reference : impulseResponse(c.rate, seconds);
        // Up to 6 kHz, and separately over the top octave below 0.4 times the rate, where at low
        // rates modes above the Nyquist frequency would fold back in (the plate ends at 18 kHz).
        const double top = std::min(0.4 * c.rate, 18000.0);
        for (const std::vector<double>& freqs : {sines(std::min(top, 6000.0)), sines(top, top / 2)}) {
            const double diff = dB(wetPower(h, c.rate, freqs) / wetPower(reference, 48000, freqs));
            EXPECT_LE(std::fabs(diff), c.toleranceDb) << "wet level " << diff << " dB against 48 kHz, sines up to "
                                                      << freqs.back() << " Hz";
        }
    }
}

// Share of the energy below 20 Hz in the output 1 to 4 s after an impulse (left plus right).
double subsonicShare(const Stereo& h, double rate)
{
    const size_t from = size_t(rate), to = size_t(4 * rate);
    const int bins = 60; // 1/3 Hz apart over the three seconds: bins 0 to 59 lie below 20 Hz
    double total = 0.0;
    for (size_t n = from; n < to; ++n) {
        const double x = double(h.left[n]) + double(h.right[n]);
        total += x * x;
    }
    Stereo sum{std::vector<float>(h.left.size()), {}};
    for (size_t n = 0; n < h.left.size(); ++n) sum.left[n] = h.left[n] + h.right[n];
    // Parseval: both halves of the spectrum, each bin's power over the window length.
    double low = std::norm(at(sum.left, 0.0, rate, from, to));
    for (int k = 1; k < bins; ++k) low += 2.0 * std::norm(at(sum.left, k / 3.0, rate, from, to));
    return low / double(to - from) / total;
}

TEST(WetLevel, SubsonicBandIsRemoved)
{
    for (double rate : {48000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        const double share = subsonicShare(impulseResponse(rate, 4.1), rate);
        EXPECT_LT(share, 0.02) << "share of the energy below 20 Hz, 1 to 4 s after an impulse";
        // The plate's own response, with no more than the first-order cut, is full of it.
        EXPECT_GT(subsonicShare(impulseResponse(rate, 4.1, 0, false), rate), 0.1);
    }
}

TEST(WetLevel, AboveFortyHertzEveryBassCutPositionKeepsItsLevel)
{
    const double rate = 48000.0;
    std::vector<double> freqs;
    for (double f = 40.0; f < 18000.0; f *= 1.25) freqs.push_back(f);
    for (int position = 0; position < 4; ++position) {
        SCOPED_TRACE(position);
        const Stereo cut = impulseResponse(rate, 2.0, position);
        const Stereo plain = impulseResponse(rate, 2.0, position, false);
        for (double f : freqs) {
            const double diff = dB(powerAt(cut, f, rate) / powerAt(plain, f, rate));
            EXPECT_LE(std::fabs(diff), 0.5) << f << " Hz";
        }
    }
}

} // namespace
