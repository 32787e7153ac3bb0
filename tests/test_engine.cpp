// The reverb engine: set-up, the zero-latency convolution judged against a direct convolution, the
// crossfade timeline, response hand-over and block processing.
#include "engine_fixture.h"

#include "dsp/reverb.h"
#include "plate/plate.h"
#include "plate/responses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace vornak;
using namespace enginetest;

namespace {

// One plate response at 48 kHz, shared by the file.
const Stereo& plateResponse()
{
    static const Stereo ir = [] {
        IRJob job;
        job.setup(48000.0);
        job.begin(2.0);
        job.workAll();
        return Stereo{{job.irL.begin(), job.irL.end()}, {job.irR.begin(), job.irR.end()}};
    }();
    return ir;
}

// Output indices worth checking: the start, both sides of every middle, short and long block
// boundary (where a late or early partition shows), and a random sprinkle.
std::vector<size_t> probeIndices(size_t offset, size_t total, uint32_t seed, size_t randomCount)
{
    std::vector<size_t> idx;
    for (size_t t = offset; t < std::min(total, offset + 300); ++t) idx.push_back(t);
    for (size_t b = 64; b < total; b += 64) {
        const size_t span = b % 4096 == 0 ? 3 : 1;
        for (size_t t = b - span - 1; t <= b + span && t < total; ++t) idx.push_back(t);
    }
    std::mt19937 gen(seed);
    std::uniform_int_distribution<size_t> pick(offset, total - 1);
    for (size_t i = 0; i < randomCount; ++i) idx.push_back(pick(gen));
    return idx;
}

// Largest deviation from the direct convolution at the probe indices, relative to the RMS of the
// reference there.
double relativeError(const Stereo& ir, const std::vector<float>& input, const Stereo& out,
                     const std::vector<size_t>& idx)
{
    double worst = 0.0;
    double power = 0.0;
    for (size_t t : idx) {
        const double l = direct(ir.left, input, t);
        const double r = direct(ir.right, input, t);
        power += l * l + r * r;
        worst = std::max({worst, std::fabs(out.left[t] - l), std::fabs(out.right[t] - r)});
    }
    return worst / std::sqrt(power / (2.0 * double(idx.size())));
}

// The partitioning: 64 direct taps, 3 middle partitions of 64, 31 short ones of 256 up to tap 8191,
// long ones of 4096 after.
static_assert(Reverb::DIRECT == 64 && Reverb::MID == 64 && Reverb::MID_PARTS == 3 && Reverb::SMALL_PARTS == 31);

TEST(EngineSetup, RatesResponseLengthsAndPartitions)
{
    struct Case {
        double host;
        int32_t factor;
        double rate;
        int32_t length;
        int32_t bigCount;
        int32_t ringSize;
    };
    const Case cases[] = {
        {48000, 1, 48000, 384000, 92, 92},
        {44100, 1, 44100, 352800, 85, 85},
        {96000, 2, 48000, 384000, 92, 92},
        {1000, 1, 1000, 8000, 0, 1},
        {1500, 1, 1500, 12000, 1, 1},
        {1600, 1, 1600, 12800, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        Reverb engine;
        engine.setup(c.host);
        EXPECT_EQ(engine.factor, c.factor);
        EXPECT_EQ(engine.rate, c.rate);
        EXPECT_EQ(engine.responseLength(), c.length);
        EXPECT_EQ(longPartitionCount(engine.responseLength()), c.bigCount);
        EXPECT_EQ(engine.bigRingSize, c.ringSize);
        EXPECT_EQ(engine.midRing.size(), size_t(Reverb::MID_PARTS * MID_FLOATS));
        EXPECT_EQ(engine.smallRing.rows, Reverb::SMALL_PARTS);
        EXPECT_EQ(engine.bigRing.rows, c.ringSize);
        EXPECT_EQ(engine.fadeLength, std::lround(0.1 * c.rate));
        EXPECT_EQ(engine.preDelayLine.size(), size_t(std::floor(0.25 * c.rate)) + 4);
        EXPECT_FALSE(engine.settling());
    }
}

// Activation's response: synthesised once for a rate and setting, then shared by every instance
// that asks for it while one still holds it; it plays in slot 0 with its decay.
TEST(EngineSetup, TheFirstResponseIsSharedByRateAndSetting)
{
    struct Case {
        double rate;
        double decay;
    };
    const Case cases[] = {{8000.0, 1.0}, {8000.0, 3.8}, {11025.0, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.decay << " s");
        const SharedResponse first = responseFor(c.rate, c.decay);
        EXPECT_EQ(first->rate, c.rate);
        EXPECT_EQ(first->decay, c.decay);
        EXPECT_EQ(responseFor(c.rate, c.decay), first) << "a second instance synthesised again";
        EXPECT_EQ(findResponse(c.rate, c.decay), first);
        Reverb engine = setUpEngine(c.rate);
        engine.installFirst(first);
        EXPECT_EQ(engine.slots[0], first);
        EXPECT_EQ(engine.slots[1], nullptr);
        EXPECT_DOUBLE_EQ(engine.playingDecay, c.decay);
        EXPECT_DOUBLE_EQ(engine.decayNow(), c.decay);
        EXPECT_EQ(first->partitions.big.rows, longPartitionCount(engine.responseLength()));
        EXPECT_DOUBLE_EQ(engine.bassCoef, std::exp(-2.0 * PI * 20.0 / c.rate));
    }
    // Other rates and settings get responses of their own.
    EXPECT_NE(responseFor(8000.0, 1.0), responseFor(8000.0, 1.5));
    EXPECT_NE(responseFor(8000.0, 1.0), responseFor(11025.0, 1.0));
    // The register keeps nothing alive: with its last holder a response is gone.
    {
        const SharedResponse held = responseFor(8000.0, 2.2);
        EXPECT_EQ(findResponse(8000.0, 2.2), held);
    }
    EXPECT_EQ(findResponse(8000.0, 2.2), nullptr);
}

TEST(Convolution, ShortResponseMatchesDirectConvolutionForAnyBlockSizeAndOffset)
{
    const Stereo ir = randomResponse(20000, 7);
    struct Case {
        int32_t block;
        size_t offset;
    };
    const Case cases[] = {{1, 0}, {7, 3}, {64, 255}, {256, 4095}, {1000, 4097}, {4096, 12345}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "block " << c.block << " offset " << c.offset);
        auto engine = engineWith(48000.0, ir);
        std::vector<float> input(c.offset + 50000, 0.0f);
        const std::vector<float> signal = noise(input.size() - c.offset, c.block);
        std::copy(signal.begin(), signal.end(), input.begin() + std::ptrdiff_t(c.offset));
        const Stereo out = run(*engine, input, c.block, wetOnly());
        const auto idx = probeIndices(c.offset, input.size(), 11, 400);
        EXPECT_LT(relativeError(ir, input, out, idx), 2e-6);
        for (size_t t = 0; t < c.offset; ++t) ASSERT_EQ(out.left[t], 0.0f);
    }
}

// A response with energy only in the middle partitions' taps (64..255), single taps on both sides
// of each of their edges among them: every output sample is the direct convolution, in host blocks
// whose chunks end just before, on and just after the 64-sample boundaries, and the same to the bit
// in all of them; after a clear in the middle of a block, loud history is heard no more.
TEST(Convolution, MiddlePartitionsMatchDirectConvolutionAcrossTheirBlockEdges)
{
    Stereo ir = randomResponse(256, 31);
    for (size_t k = 0; k < 64; ++k) ir.left[k] = ir.right[k] = 0.0f;
    for (size_t k : {64, 127, 128, 191, 192, 255}) {
        ir.left[k] = 2.0f;
        ir.right[k] = -1.5f;
    }
    const std::vector<float> input = noise(3000, 32);
    std::vector<size_t> every(input.size());
    for (size_t t = 0; t < every.size(); ++t) every[t] = t;
    std::vector<Stereo> outs;
    for (int32_t block : {1, 63, 64, 65, 200}) {
        SCOPED_TRACE(block);
        auto engine = engineWith(48000.0, ir);
        run(*engine, noise(1000 + size_t(block), 33, 100.0f), block, wetOnly());
        engine->clearState();
        outs.push_back(run(*engine, input, block, wetOnly()));
        EXPECT_LT(relativeError(ir, input, outs.back(), every), 2e-6);
        ASSERT_TRUE(outs.back().left == outs.front().left && outs.back().right == outs.front().right);
    }
}

TEST(Convolution, PlateResponseMatchesDirectConvolution)
{
    const Stereo& ir = plateResponse();
    ASSERT_EQ(ir.left.size(), 384000u);
    for (int32_t block : {256, 1000}) {
        SCOPED_TRACE(block);
        auto engine = engineWith(48000.0, ir);
        // Longer than the response, so every partition and the wrap of the input ring take part.
        const std::vector<float> input = noise(ir.left.size() + 9000, uint32_t(block));
        const Stereo out = run(*engine, input, block, wetOnly());
        std::vector<size_t> idx;
        for (size_t t = 0; t < 40; ++t) idx.push_back(t);
        std::mt19937 gen(5);
        std::uniform_int_distribution<size_t> pick(0, input.size() - 1);
        for (int i = 0; i < 120; ++i) idx.push_back(pick(gen));
        for (size_t t = 380000; t < input.size(); t += 997) idx.push_back(t);
        EXPECT_LT(relativeError(ir, input, out, idx), 2e-6);
    }
}

TEST(Convolution, UnitImpulseGivesEachTapAtItsOwnDelay)
{
    Stereo ir{std::vector<float>(9001, 0.0f), std::vector<float>(9001, 0.0f)};
    ir.left[0] = 0.5f;
    ir.right[0] = -0.25f;
    ir.left[300] = 0.75f;
    ir.right[300] = 0.125f;
    ir.left[9000] = -0.375f;
    ir.right[9000] = 0.625f;
    for (size_t offset : {size_t(0), size_t(1), size_t(255), size_t(4000), size_t(4096), size_t(8191)}) {
        SCOPED_TRACE(offset);
        auto engine = engineWith(48000.0, ir);
        std::vector<float> input(offset + 9300, 0.0f);
        input[offset] = 1.0f;
        const Stereo out = run(*engine, input, 1, wetOnly());
        for (size_t t = 0; t < input.size(); ++t) {
            const size_t k = t - offset;
            const bool tap = t >= offset && (k == 0 || k == 300 || k == 9000);
            const float wantL = tap ? ir.left[k] : 0.0f;
            const float wantR = tap ? ir.right[k] : 0.0f;
            ASSERT_NEAR(out.left[t], wantL, 1e-6) << "t " << t;
            ASSERT_NEAR(out.right[t], wantR, 1e-6) << "t " << t;
        }
    }
}

TEST(Convolution, SilenceAfterClearStateGivesExactZeros)
{
    auto engine = engineWith(48000.0, plateResponse(), 2.0, false);
    run(*engine, noise(20000, 3), 256, wetOnly());
    engine->clearState();
    const Stereo out = run(*engine, std::vector<float>(30000, 0.0f), 256, wetOnly());
    for (size_t t = 0; t < out.left.size(); ++t) {
        ASSERT_EQ(out.left[t], 0.0f);
        ASSERT_EQ(out.right[t], 0.0f);
    }
}

TEST(Convolution, ClearStateForgetsTheHistory)
{
    const Stereo ir = randomResponse(12000, 9);
    auto fresh = engineWith(48000.0, ir);
    auto used = engineWith(48000.0, ir);
    run(*used, noise(7777, 4), 64, wetOnly());
    used->clearState();
    const std::vector<float> input = noise(20000, 8);
    const Stereo a = run(*fresh, input, 64, wetOnly());
    const Stereo b = run(*used, input, 64, wetOnly());
    for (size_t t = 0; t < input.size(); ++t) ASSERT_NEAR(a.left[t], b.left[t], 1e-5) << t;
}

// Loud history fills every entry of both input rings; after a clear at a long-block boundary or
// in the middle of a block, the output is the convolution of the new input alone, across every
// long partition while the ring fills again.
TEST(Convolution, ClearStateAfterLoudHistoryHearsOnlyTheNewInput)
{
    const Stereo& ir = plateResponse();
    auto loud = engineWith(48000.0, ir);
    ASSERT_EQ(loud->slots[0]->partitions.big.rows, 92);
    const size_t filled = size_t(loud->bigRingSize + 1) * 4096;
    run(*loud, noise(filled, 21, 100.0f), 4096, wetOnly());
    ASSERT_EQ(loud->bigFilled, loud->bigRingSize);
    const std::vector<float> input = noise(ir.left.size() + 4096, 22);
    std::vector<size_t> idx;
    for (size_t t = 0; t < 20; ++t) idx.push_back(t);
    for (size_t b = 4096; b < input.size(); b += 4096) {
        idx.push_back(b - 1);
        idx.push_back(b);
    }
    std::mt19937 gen(23);
    std::uniform_int_distribution<size_t> pick(0, input.size() - 1);
    for (int i = 0; i < 60; ++i) idx.push_back(pick(gen));
    for (size_t extra : {size_t(0), size_t(1234)}) {
        SCOPED_TRACE(extra);
        Reverb engine = *loud;
        run(engine, noise(extra, 24, 100.0f), 1, wetOnly());
        engine.clearState();
        const Stereo out = run(engine, input, 1000, wetOnly());
        EXPECT_LT(relativeError(ir, input, out, idx), 2e-6);
    }
}

TEST(Convolution, BassCutRemovesDcAtEveryStep)
{
    Stereo ir{{1.0f}, {1.0f}};
    for (double step : {0.0, 1.0, 2.0, 3.0}) {
        SCOPED_TRACE(step);
        auto engine = engineWith(48000.0, ir, 2.0, false);
        Setting s = wetOnly();
        s.bassCut = step;
        const Stereo out = run(*engine, std::vector<float>(96000, 1.0f), 256, s);
        // A step of DC decays as p^(t + 1) with the pole p = e^-(2 pi f / r).
        const double p = std::exp(-2.0 * PI * BASSCUT[size_t(step)] / 48000.0);
        EXPECT_NEAR(out.left.front(), p, 1e-6);
        EXPECT_NEAR(out.left[480], std::pow(p, 481.0), 1e-6);
        EXPECT_NEAR(out.right[4800], std::pow(p, 4801.0), 1e-6);
        EXPECT_LT(std::fabs(out.left.back()), 1e-6);
    }
}

// The timeline of a crossfade: the new response (tap 0 = 2) fades in over the old one (tap 0 = 1)
// under a constant input, so each output sample is 1 + the fade weight.
struct FadeRig {
    std::unique_ptr<Reverb> engine = engineWith(48000.0, Stereo{{1.0f}, {1.0f}}, 2.0);
    size_t t = 0; // internal samples processed

    float step()
    {
        const float one = 1.0f;
        float l;
        float r;
        engine->process(&one, &one, &l, &r, 1, wetOnly());
        ++t;
        return l;
    }
    // Stages a response of one tap; returns what the engine hands back.
    SharedResponse stageResponse(float tap, double decay)
    {
        SharedResponse r = responseOf(*engine, Stereo{{tap}, {tap}}, decay);
        EXPECT_TRUE(engine->stage(r));
        return r;
    }
};

TEST(Crossfade, StartsTwoLongBlocksAfterTheInstallAndLastsFadeLength)
{
    FadeRig rig;
    Reverb& e = *rig.engine;
    const size_t m = 2;
    while (rig.t < m * 4096 + 7 * 256 + 10) EXPECT_EQ(rig.step(), 1.0f);
    ASSERT_EQ(e.subBlock, 7);
    EXPECT_EQ(rig.stageResponse(2.0f, 3.0), nullptr);
    rig.step(); // installed by the next block
    EXPECT_EQ(e.fadeCountdown, 2);
    EXPECT_NE(e.slots[1], nullptr);
    EXPECT_TRUE(e.settling());
    while (rig.t < (m + 2) * 4096 - 1) {
        ASSERT_EQ(rig.step(), 1.0f) << rig.t;
        ASSERT_FALSE(e.fading) << rig.t;
    }
    // The call for the last sample of long block m + 1 starts the fade with weight 0.
    EXPECT_EQ(rig.step(), 1.0f);
    EXPECT_TRUE(e.fading);
    EXPECT_EQ(e.fadePos, 1);
    EXPECT_EQ(e.fadeLength, 4800);
    float previous = 1.0f;
    for (int i = 1; i < 4800; ++i) {
        ASSERT_EQ(e.current, 0);
        const float y = rig.step();
        if (i == 1) {
            EXPECT_GT(y, 1.0f); // the first sample of long block m + 2
        }
        ASSERT_GE(y, previous) << i;
        previous = y;
        if (i == 2400) {
            EXPECT_NEAR(e.decayNow(), 2.5, 1e-3);
        }
    }
    EXPECT_FALSE(e.fading);
    EXPECT_EQ(e.current, 1);
    EXPECT_EQ(e.slots[0], nullptr);
    EXPECT_EQ(e.playingDecay, 3.0);
    EXPECT_FALSE(e.settling());
    EXPECT_EQ(rig.step(), 2.0f);
}

// However far into a long block, and into the rhythm of the long partitions' passes, a new response
// arrives, its fade is the exact raised-cosine blend of the two responses' convolutions with the
// whole input, and after it the new one's alone: the incoming slot's sums never mix in what the
// slot held before, also when a second change brings the first slot back with yet another response.
TEST(Crossfade, EachFadeBlendsTheExactConvolutionsOfBothResponses)
{
    const Stereo responses[] = {randomResponse(70000, 21), randomResponse(70000, 22), randomResponse(70000, 23)};
    struct Case {
        size_t longBlocks; // long blocks before the first install
        int32_t subBlock;
    };
    const Case cases[] = {{3, 0}, {4, 7}, {5, 14}, {5, 15}, {6, 3}, {7, 0}};
    constexpr size_t APART = 7 * 4096 + 1000; // between the two installs
    constexpr size_t FADE = 4800;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.longBlocks << " long blocks, short block " << c.subBlock);
        auto engine = engineWith(48000.0, responses[0]);
        const size_t installs[] = {c.longBlocks * 4096 + size_t(c.subBlock) * 256 + 100,
                                   c.longBlocks * 4096 + size_t(c.subBlock) * 256 + 100 + APART};
        const std::vector<float> input = noise(installs[1] + 4 * 4096 + 2 * FADE, uint32_t(c.subBlock + 1));
        Stereo out{std::vector<float>(input.size()), std::vector<float>(input.size())};
        std::vector<size_t> fadeStarts;
        for (size_t t = 0; t < input.size(); ++t) {
            for (size_t i = 0; i < 2; ++i) {
                if (t != installs[i]) continue;
                SharedResponse next = responseOf(*engine, responses[i + 1], 3.0 + double(i));
                ASSERT_TRUE(engine->stage(next));
            }
            const bool wasFading = engine->fading;
            engine->process(&input[t], &input[t], &out.left[t], &out.right[t], 1, wetOnly());
            if (engine->fading && !wasFading) fadeStarts.push_back(t);
        }
        ASSERT_EQ(fadeStarts.size(), 2u);
        ASSERT_EQ(engine->current, 0);
        ASSERT_FALSE(engine->settling());
        for (size_t i = 0; i < 2; ++i) {
            const Stereo& before = responses[i];
            const Stereo& after = responses[i + 1];
            const size_t end = i == 0 ? installs[1] : input.size();
            double worst = 0.0;
            double power = 0.0;
            size_t probes = 0;
            for (size_t t = fadeStarts[i]; t < end; t += 29, ++probes) {
                const double g = t < fadeStarts[i] + FADE ? 0.5 - 0.5 * std::cos(PI * double(t - fadeStarts[i]) / FADE) : 1.0;
                const double l = g * direct(after.left, input, t) + (1.0 - g) * direct(before.left, input, t);
                const double r = g * direct(after.right, input, t) + (1.0 - g) * direct(before.right, input, t);
                power += l * l + r * r;
                worst = std::max({worst, std::fabs(out.left[t] - l), std::fabs(out.right[t] - r)});
            }
            EXPECT_LT(worst / std::sqrt(power / (2.0 * double(probes))), 2e-6) << "change " << i + 1;
        }
    }
}

TEST(Crossfade, StagedResponseWaitsForTheRunningFadeAndNewerOnesReplaceIt)
{
    FadeRig rig;
    Reverb& e = *rig.engine;
    rig.stageResponse(2.0f, 3.0);
    rig.step();
    ASSERT_EQ(e.fadeCountdown, 2);
    const SharedResponse waiting = rig.stageResponse(3.0f, 2.5);
    EXPECT_EQ(waiting, nullptr);
    const SharedResponse replaced = rig.stageResponse(4.0f, 3.5); // a newer one replaces the one waiting
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(replaced->decay, 2.5);
    EXPECT_EQ(e.staged->decay, 3.5);
    while (e.fadeCountdown != 0 || e.fading) {
        ASSERT_NE(e.staged, nullptr);
        rig.step();
    }
    EXPECT_EQ(e.current, 1);
    EXPECT_NE(e.staged, nullptr); // installed by the next block only
    rig.step();
    EXPECT_EQ(e.staged, nullptr);
    EXPECT_EQ(e.fadeCountdown, 2);
    EXPECT_NE(e.slots[0], nullptr);
    while (e.fadeCountdown != 0 || e.fading) rig.step();
    EXPECT_EQ(e.current, 0);
    EXPECT_EQ(e.playingDecay, 3.5);
    EXPECT_EQ(rig.step(), 4.0f);
}

// A response for another rate has other partitions: the engine does not take it.
TEST(Crossfade, AResponseForAnotherRateIsNotTaken)
{
    FadeRig rig;
    const Reverb& other = setUpEngine(44100.0);
    SharedResponse foreign = responseOf(other, Stereo{{1.0f}, {1.0f}});
    EXPECT_FALSE(rig.engine->stage(foreign));
    EXPECT_NE(foreign, nullptr);
    EXPECT_EQ(rig.engine->staged, nullptr);
    EXPECT_FALSE(rig.engine->stage(foreign = nullptr));
}

} // namespace
