// The resampler: the choice of factor and internal rate, the filter design, and decimation plus
// interpolation around the wet path.
#include "engine_fixture.h"

#include "dsp/resampler.h"
#include "dsp/reverb.h"
#include "plate/plate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

using namespace vornak;
using namespace enginetest;

namespace {

// Checks the filter design at fixed host rates. The rows tie the columns together: rate is host /
// factor, transition is rate - 36000 and firLength is phaseTaps * factor. For 384000 that gives
// 48000, 12000 and 23 * 8 = 184.
TEST(Resampler, DesignTable)
{
    struct Case {
        double host;
        int32_t factor;
        double rate;
        double transition;
        int32_t phaseTaps;
        int32_t firLength;
    };
    const Case cases[] = {
        {88200, 2, 44100, 8100, 32, 64},    {96000, 2, 48000, 12000, 24, 48},
        {176400, 4, 44100, 8100, 32, 128},  {192000, 4, 48000, 12000, 24, 96},
        {352800, 8, 44100, 8100, 32, 256},  {384000, 8, 48000, 12000, 23, 184},
        {768000, 16, 48000, 12000, 23, 368}, {88000, 2, 44000, 8000, 32, 64},
        {1000000, 16, 62500, 26500, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        const ResamplerDesign d = designResampler(c.host);
        EXPECT_EQ(d.factor, c.factor);
        EXPECT_EQ(d.rate, c.rate);
        EXPECT_EQ(d.transition, c.transition);
        // A zero length marks a row that fixes no tap count. The sum, symmetry and product checks
        // below still run for it.
        if (c.firLength != 0) {
            EXPECT_EQ(d.phaseTaps, c.phaseTaps);
            EXPECT_EQ(d.firLength, c.firLength);
        }
        // Fatal on a mismatch, because the symmetry loop indexes fir up to firLength.
        ASSERT_EQ(d.fir.size(), size_t(d.firLength));
        EXPECT_EQ(d.firLength, d.phaseTaps * d.factor);
        // Taps that sum to 1 give a gain of one at DC. Mirrored taps give linear phase, so one
        // pass delays by (firLength - 1) / 2 samples, which the round-trip test relies on.
        EXPECT_NEAR(std::accumulate(d.fir.begin(), d.fir.end(), 0.0), 1.0, 1e-12);
        for (int32_t i = 0; i < d.firLength; ++i)
            ASSERT_NEAR(d.fir[size_t(i)], d.fir[size_t(d.firLength - 1 - i)], 1e-15) << i;
    }
}

TEST(Resampler, BelowAbout88kHzTheReverbRunsAtTheHostRate)
{
    // 87999 sits just under the 88000 row of the design table, which already gets factor 2, so the
    // two tests together pin the switch.
    for (double host : {44100.0, 48000.0, 87999.0}) {
        const ResamplerDesign d = designResampler(host);
        EXPECT_EQ(d.factor, 1);
        EXPECT_EQ(d.rate, host);
        EXPECT_TRUE(d.fir.empty());
    }
    Reverb engine;
    engine.setup(87999.0);
    EXPECT_EQ(engine.factor, 1);
    EXPECT_EQ(engine.firLength, 0);
    // 703992 is 8 * 87999: the response lasts eight seconds, counted here in host samples since
    // the factor is 1.
    EXPECT_EQ(engine.responseLength(), 703992);
}

// An engine whose wet path passes its input straight through (tap 0 = 1, bass cut the identity).
std::unique_ptr<Reverb> passThrough(double host)
{
    return engineWith(host, Stereo{{1.0f}, {1.0f}});
}

TEST(Resampler, ConstantComesBackConstant)
{
    // Each polyphase branch sums to 1 / o only approximately (within about 1e-6 relative up to
    // o = 4, 2e-5 at o = 8 and 16 with the shorter branches), except at o = 2 where the two
    // branches are mirror images.
    struct Case {
        double host;
        double tolerance;
    };
    // The design table gives 88200 and 96000 factor 2, hence their tightest bound; 192000 has
    // factor 4, 384000 has 8 and 768000 has 16.
    const Case cases[] = {{88200, 1e-7}, {96000, 1e-7}, {132000, 1e-5}, {192000, 1e-6}, {384000, 1e-5},
                          {768000, 1e-5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        auto engine = passThrough(c.host);
        const Stereo out = run(*engine, std::vector<float>(4000, 0.5f), 64, wetOnly());
        // The start is skipped because the filters are still filling. At 768000 two passes of 368
        // taps span 368 + 368 - 1 = 735 samples, well short of 2000.
        for (size_t t = 2000; t < out.left.size(); ++t) {
            ASSERT_NEAR(out.left[t], 0.5f, c.tolerance) << t;
            ASSERT_NEAR(out.right[t], 0.5f, c.tolerance) << t;
        }
    }
}

TEST(Resampler, RoundTripDelaysByFilterLengthMinusOneWhateverThePhase)
{
    struct Case {
        double host;
        size_t delay;
    };
    // Two linear-phase passes delay by twice (firLength - 1) / 2, which is firLength - 1: 48 taps
    // at 96000 give 47, and 184 taps at 384000 give 183.
    const Case cases[] = {{96000, 47}, {192000, 95}, {88200, 63}, {384000, 183}, {132000, 95}};
    for (const Case& c : cases) {
        const auto factor = size_t(designResampler(c.host).factor);
        // Starting the signal 0 to factor - 1 samples late puts its onset on each decimation phase
        // in turn. The delay must not depend on that.
        for (size_t entry = 0; entry < factor; ++entry) {
            SCOPED_TRACE(testing::Message() << c.host << " entering at phase " << entry);
            auto engine = passThrough(c.host);
            // A band-limited signal well inside the pass band (up to 15 kHz).
            std::vector<float> input(entry + 6000, 0.0f);
            for (size_t t = entry; t < input.size(); ++t) {
                // Time counts from the entry point, so the same waveform is sent whatever the
                // phase.
                const double s = double(t - entry) / c.host;
                input[t] = float(0.3 * std::sin(2 * PI * 440 * s) + 0.2 * std::sin(2 * PI * 5100 * s + 1) +
                                 0.1 * std::sin(2 * PI * 15000 * s + 2));
            }
            const Stereo out = run(*engine, input, 100, wetOnly());
            // Largest deviation from the input shifted by the given delay. Starting at 3000 leaves
            // out the onset and keeps t - delay from going below zero.
            auto error = [&](size_t delay) {
                double worst = 0.0;
                for (size_t t = 3000; t < input.size(); ++t)
                    worst = std::max(worst, std::fabs(double(out.left[t]) - input[t - delay]));
                return worst;
            };
            EXPECT_LT(error(c.delay), 2e-4);
            // Both neighbouring delays must fit badly, or the match would not prove the exact
            // sample. At 384000 one sample moves the 15 kHz part alone by up to about 0.1 * 2 * PI
            // * 15000 / 384000 = 0.025.
            EXPECT_GT(error(c.delay - 1), 1e-2);
            EXPECT_GT(error(c.delay + 1), 1e-2);
        }
    }
}

TEST(Resampler, AfterClearStateTheFirstHostSamplesOfAPeriodCarryNoWetSignal)
{
    for (double host : {96000.0, 192000.0, 768000.0}) {
        SCOPED_TRACE(host);
        auto engine = passThrough(host);
        const int32_t o = engine->factor;
        // Noise first fills the filter histories, so anything clearState left behind would show up
        // in the zeros expected below.
        run(*engine, noise(3000, 1), 64, wetOnly());
        engine->clearState();
        EXPECT_EQ(engine->phase, 0);
        const Stereo out = run(*engine, std::vector<float>(size_t(o) * 4, 1.0f), 1, wetOnly());
        // The first internal sample needs o host samples, so nothing wet can come out before index
        // o - 1. At 96000 index 0 is silent and index 1 is not; at 768000 the first 15 are silent.
        // The comparison is exact, as any residue counts as a leak.
        for (int32_t t = 0; t < o - 1; ++t) {
            EXPECT_EQ(out.left[size_t(t)], 0.0f) << t;
            EXPECT_EQ(out.right[size_t(t)], 0.0f) << t;
        }
        EXPECT_NE(out.left[size_t(o - 1)], 0.0f);
    }
}

TEST(Resampler, WetPathRunsOncePerFactorHostSamples)
{
    auto engine = passThrough(192000.0);
    run(*engine, std::vector<float>(4 * 4096 + 8, 0.0f), 333, wetOnly());
    // 16392 host samples make 4098 internal samples: one long block and two samples.
    EXPECT_EQ(engine->subBlock, 0);
    EXPECT_EQ(engine->smallPos, 2);
    // 16392 is a multiple of the factor 4, so no partly gathered internal sample is left over.
    EXPECT_EQ(engine->phase, 0);
}

} // namespace
