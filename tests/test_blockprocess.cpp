// Block processing: mix law, output gain, smoothing, bass-cut steps, pre-delay, mono input,
// non-finite input and when a staged response is installed.
#include "engine_fixture.h"

#include "dsp/reverb.h"
#include "plate/plate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace vornak;
using namespace enginetest;

namespace {

// Drives the engine through process() with chosen settings, then checks both the samples that come
// out and the engine's own smoothing and crossfade state. Where the wet path matters, a second
// engine built the same way is stepped by hand with wetStep, or fed a reference signal, and the
// two are compared exactly. This works because both start from the same state and see the same
// history. Settings are taken at once by the first block and glide afterwards, so many tests build
// a fresh engine for each case.
constexpr double INF = std::numeric_limits<double>::infinity();

// A short random response; the tests here judge the mixing around the wet path, not the wet path.
const Stereo& response()
{
    // Built on the first call and then shared by the tests; the fixed length and seed give each
    // engine the same response, which the exact comparisons between twins rely on.
    static const Stereo ir = randomResponse(5000, 21);
    return ir;
}

TEST(BlockProcess, DryOnlyIsGainTimesInputExactly)
{
    struct Case {
        double output;
        double gain;
    };
    // The expected gain is 10^(2.4 * (output - 0.5)): 0.5 gives 1, and the ends give -24 dB and
    // +24 dB. Positions outside 0 to 1 are clamped, so -3 acts as 0, and NaN also lands at the low
    // end.
    const Case cases[] = {{0.5, 1.0}, {0.0, std::pow(10.0, -1.2)}, {1.0, std::pow(10.0, 1.2)},
                          {-3.0, std::pow(10.0, -1.2)}, {std::nan(""), std::pow(10.0, -1.2)}};
    const std::vector<float> left = noise(3000, 1);
    const std::vector<float> right = noise(3000, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        auto engine = engineWith(48000.0, response(), 2.0, false);
        Setting s;
        s.mix = 0.0;
        s.output = c.output;
        std::vector<float> out0(left.size()), out1(left.size());
        // One call on a new engine: the gain has to be in place from sample 0, since a glide would
        // fail the first comparisons.
        engine->process(left.data(), right.data(), out0.data(), out1.data(), int32_t(left.size()), s);
        EXPECT_DOUBLE_EQ(engine->gainNow, c.gain);
        for (size_t i = 0; i < left.size(); ++i) {
            // Exact equality holds only if the product is formed in double and rounded to float
            // once, and if the wet path adds nothing at mix 0.
            ASSERT_EQ(out0[i], float(c.gain * double(left[i])));
            ASSERT_EQ(out1[i], float(c.gain * double(right[i])));
        }
    }
}

TEST(BlockProcess, WetOnlyIsGainTimesTheWetPathOfTheMonoSum)
{
    const std::vector<float> left = noise(6000, 3);
    const std::vector<float> right = noise(6000, 4);
    auto engine = engineWith(48000.0, response(), 2.0, false);
    auto twin = engineWith(48000.0, response(), 2.0, false);
    Setting s;
    s.mix = 1.0;
    s.output = 0.75; // +12 dB
    const double gain = std::pow(10.0, 0.6);
    std::vector<float> out0(left.size()), out1(left.size());
    // Twelve blocks of 500 with unchanged settings, so block borders must leave no trace in the
    // output, while the twin runs sample by sample.
    for (size_t i = 0; i < left.size(); i += 500)
        engine->process(left.data() + i, right.data() + i, out0.data() + i, out1.data() + i, 500, s);
    // wetStep is given no Setting, so the pre-delay target that process() derives from one is set
    // by hand here.
    twin->preDelayTarget = 0.0;
    for (size_t i = 0; i < left.size(); ++i) {
        double wl;
        double wr;
        // The wet path is fed the average of both channels, summed in double before halving;
        // summing in float could round differently and break the exact match.
        twin->wetStep((double(left[i]) + double(right[i])) * 0.5, wl, wr);
        ASSERT_EQ(out0[i], float(gain * wl)) << i;
        ASSERT_EQ(out1[i], float(gain * wr)) << i;
    }
}

TEST(BlockProcess, MonoHostFeedsIn0ToBothDryPartsAndTheWetPath)
{
    const std::vector<float> in = noise(3000, 5);
    auto engine = engineWith(48000.0, response(), 2.0, false);
    auto twin = engineWith(48000.0, response(), 2.0, false);
    Setting s;
    s.mix = 0.25;
    s.output = 0.5;
    std::vector<float> out0(in.size()), out1(in.size());
    // A null second input means mono. The average of in0 with itself is in0, so the twin is fed
    // the plain sample. Output 0.5 is unity gain and drops out of the expected values.
    engine->process(in.data(), nullptr, out0.data(), out1.data(), int32_t(in.size()), s);
    for (size_t i = 0; i < in.size(); ++i) {
        double wl;
        double wr;
        twin->wetStep(in[i], wl, wr);
        ASSERT_EQ(out0[i], float(wl * 0.25 + double(in[i]) * 0.75)) << i;
        ASSERT_EQ(out1[i], float(double(in[i]) * 0.75 + 0.25 * wr)) << i;
    }
}

TEST(BlockProcess, OutputsMayBeTheInputBuffers)
{
    const std::vector<float> in = noise(2000, 6);
    auto a = engineWith(48000.0, response(), 2.0, false);
    auto b = engineWith(48000.0, response(), 2.0, false);
    Setting s;
    s.mix = 0.5;
    std::vector<float> out0(in.size()), out1(in.size());
    a->process(in.data(), in.data(), out0.data(), out1.data(), int32_t(in.size()), s);
    std::vector<float> io0 = in, io1 = in;
    // Here each output overwrites its own input. Both inputs of a sample must be read before
    // either output is written, or the mono sum would pick up processed samples and differ from
    // the run with separate buffers.
    b->process(io0.data(), io1.data(), io0.data(), io1.data(), int32_t(in.size()), s);
    EXPECT_EQ(io0, out0);
    EXPECT_EQ(io1, out1);
}

TEST(BlockProcess, MixAndGainGlideWithA20msTimeConstantButNotOnTheFirstBlock)
{
    auto engine = engineWith(48000.0, response(), 2.0, false);
    // 960 samples at 48 kHz are 20 ms, so each block lasts exactly one time constant.
    std::vector<float> in(960, 0.0f), out0(960), out1(960);
    Setting s;
    s.mix = 0.3;
    s.output = 0.25;
    engine->process(in.data(), in.data(), out0.data(), out1.data(), 960, s);
    EXPECT_EQ(engine->mixNow, 0.3);
    EXPECT_EQ(engine->gainNow, std::pow(10.0, -0.6));
    s.mix = 1.3; // clamped to 1
    s.output = 0.5;
    engine->process(in.data(), in.data(), out0.data(), out1.data(), 960, s);
    const double reached = 1.0 - std::exp(-1.0); // 63 % after one time constant
    // Mix goes from 0.3 towards 1 and reaches 0.3 + 0.7 * 0.632 = 0.742; gain goes from 0.251
    // towards 1 and reaches about 0.725.
    EXPECT_NEAR(engine->mixNow, 0.3 + 0.7 * reached, 1e-9);
    EXPECT_NEAR(engine->gainNow, std::pow(10.0, -0.6) + (1.0 - std::pow(10.0, -0.6)) * reached, 1e-9);
    s.mix = std::nan("");
    engine->process(in.data(), in.data(), out0.data(), out1.data(), 960, s);
    // A NaN mix pulls the value down. The comparison also proves that NaN did not get into the
    // smoother, because any comparison with NaN is false.
    EXPECT_LT(engine->mixNow, 0.3 + 0.7 * reached);
    // A later clear keeps the smoothing where it is.
    const double mix = engine->mixNow;
    engine->clearState();
    EXPECT_EQ(engine->mixNow, mix);
}

TEST(BlockProcess, BassCutPositionSelectsTheStep)
{
    struct Case {
        double position;
        int32_t step;
    };
    // The position is rounded to the nearest step and limited to 0 to 3. Halves go up: 2.5 gives
    // 3, where rounding to even would give 2. NaN selects step 0 and infinity step 3.
    const Case cases[] = {{2.5, 3}, {0.4, 0}, {7.0, 3}, {-1.0, 0}, {std::nan(""), 0}, {1.4, 1},
                          {1.6, 2}, {INF, 3}, {0.6, 1}};
    for (double host : {48000.0, 96000.0}) {
        auto engine = engineWith(host, response(), 2.0, false);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << host << " " << c.position);
            Setting s;
            s.bassCut = c.position;
            float x = 0.0f, y0, y1;
            engine->process(&x, &x, &y0, &y1, 1, s);
            EXPECT_EQ(engine->bassStepNow, c.step);
            // The coefficient depends on the engine's internal rate, not the host's. At 96 kHz one
            // host sample is only half an internal one, yet the step must already have been taken
            // over.
            EXPECT_DOUBLE_EQ(engine->bassCoef, std::exp(-2.0 * PI * BASSCUT[c.step] / engine->rate));
        }
    }
}

TEST(BlockProcess, PreDelayFollowsTheSquareLawFromTheFirstSample)
{
    struct Case {
        double position;
        double seconds;
    };
    // The delay is 0.2 s times the square of the position, so 0.5 gives 0.2 * 0.25 = 0.05 s.
    // Positions are clamped to 0 to 1, and NaN means no delay.
    const Case cases[] = {{1.0, 0.2}, {0.5, 0.05}, {0.0, 0.0}, {2.0, 0.2}, {-0.5, 0.0}, {std::nan(""), 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        auto engine = engineWith(48000.0, response(), 2.0, false);
        Setting s;
        s.preDelay = c.position;
        float x = 0.0f, y0, y1;
        engine->process(&x, &x, &y0, &y1, 1, s);
        EXPECT_NEAR(engine->preDelayTarget, c.seconds * 48000.0, 1e-9);
        EXPECT_EQ(engine->preDelayNow, engine->preDelayTarget) << "no glide after a clear";
    }
}

// A change while processing glides with a time constant of 1/24 s at every rate: 0.0005 of the
// way per sample at 48 kHz, 63 % of the way after 1/24 s.
TEST(BlockProcess, PreDelayChangeGlidesAlikeAtEveryRate)
{
    for (double host : {48000.0, 44100.0, 96000.0, 192000.0}) {
        SCOPED_TRACE(host);
        auto engine = engineWith(host, response(), 2.0, false);
        Setting s;
        const std::vector<float> silence(size_t(host / 24.0), 0.0f);
        // This run uses up the first block, where a new pre-delay would be taken without a glide;
        // only then does the change below glide.
        run(*engine, silence, 64, s);
        ASSERT_EQ(engine->preDelayNow, 0.0);
        s.preDelay = 0.5;
        const double target = 0.05 * engine->rate;
        // One internal sample takes `factor` host samples. At 48 kHz the target is 2400 samples,
        // so the first step is 2400 * 24 / 48000 = 1.2.
        run(*engine, std::vector<float>(size_t(engine->factor), 0.0f), 1, s);
        EXPECT_NEAR(engine->preDelayNow, target * 24.0 / engine->rate, 1e-9) << "one internal sample's step";
        run(*engine, std::vector<float>(silence.size() - size_t(engine->factor), 0.0f), 64, s);
        // The two runs since the change add up to 1/24 s. The tolerance covers the gap between
        // repeated steps and the exponential: at 48 kHz, 0.9995^2000 differs from exp(-1) by about
        // 0.00009.
        EXPECT_NEAR(engine->preDelayNow / target, 1.0 - std::exp(-1.0), 2e-4);
    }
}

TEST(BlockProcess, SettledPreDelayDelaysTheWetSignal)
{
    Stereo ir{{1.0f}, {0.5f}};
    auto engine = engineWith(48000.0, ir);
    Setting s = wetOnly();
    s.preDelay = 0.5; // 50 ms = 2400 samples
    run(*engine, std::vector<float>(60000, 0.0f), 4096, s);
    ASSERT_NEAR(engine->preDelayNow, 2400.0, 1e-6);
    std::vector<float> input(3000, 0.0f);
    input[100] = 1.0f;
    const Stereo out = run(*engine, input, 256, s);
    for (size_t t = 0; t < input.size(); ++t) {
        // With a one-sample response the wet output is the delayed input itself: the impulse at
        // 100 appears at 100 + 2400 = 2500, halved on the right. The convolution must therefore
        // add no latency of its own.
        ASSERT_NEAR(out.left[t], t == 2500 ? 1.0f : 0.0f, 1e-6) << t;
        ASSERT_NEAR(out.right[t], t == 2500 ? 0.5f : 0.0f, 1e-6) << t;
    }
}

struct PreDelayCase {
    double host;
    int32_t block;
    double preDelay;
};

// The engine with the case's pre-delay settled (after one silent sample) against one without a
// pre-delay fed what the delay line gives sample by sample, k + f samples back: the input k late
// (f = 0, `whole`) or interpolated between k and k + 1 late. Their wet outputs agree to the bit.
void expectSettledPreDelayIsTheDelayedInput(const PreDelayCase& c, bool whole)
{
    SCOPED_TRACE(testing::Message() << c.host << " Hz, blocks of " << c.block << ", pre-delay " << c.preDelay);
    const Stereo ir = randomResponse(600, 9);
    auto late = engineWith(c.host, ir);
    auto plain = engineWith(c.host, ir);
    Setting s = wetOnly();
    s.preDelay = c.preDelay;
    const std::vector<float> first(1, 0.0f);
    run(*late, first, 1, s);
    const double d = late->preDelayNow;
    const auto k = int64_t(d);
    const double f = d - double(k);
    ASSERT_EQ(f == 0.0, whole) << "the delay in samples: " << d;
    const size_t length = 3 * late->preDelayLine.size();
    const std::vector<float> input = noise(length, 4);
    // What the line holds: the first sample's zero, then the input.
    const auto held = [&](int64_t t) { return t >= 1 && t <= int64_t(length) ? double(input[size_t(t - 1)]) : 0.0; };
    std::vector<float> delayed(length + 1);
    for (int64_t t = 0; t <= int64_t(length); ++t)
        delayed[size_t(t)] = whole ? float(held(t - k)) : float(held(t - k) * (1.0 - f) + held(t - k - 1) * f);
    const Stereo got = run(*late, input, c.block, s);
    const Stereo want = run(*plain, delayed, c.block, wetOnly());
    for (size_t t = 0; t < length; ++t) {
        ASSERT_EQ(got.left[t], want.left[t + 1]) << t;
        ASSERT_EQ(got.right[t], want.right[t + 1]) << t;
    }
}

// A pre-delay of a whole number of samples, settled, is the input k samples late to the bit: the
// wet output is what no pre-delay gives for the input with k zeros before it, over several turns
// of the ring, in chunks that cut its end anywhere, also where the line is too short for a chunk
// to be written before it is read (very low rates).
TEST(BlockProcess, SettledWholeSamplePreDelayIsTheLateInputBitForBit)
{
    // 9600, 150 and 800 samples: 150 is shorter than a chunk, so a chunk reads what it wrote.
    const PreDelayCase cases[] = {{48000.0, 173, 1.0}, {48000.0, 256, 1.0}, {48000.0, 4096, 0.125},
                                  {4000.0, 256, 1.0}, {4000.0, 97, 1.0}};
    for (const PreDelayCase& c : cases) expectSettledPreDelayIsTheDelayedInput(c, true);
}

// A settled pre-delay of k + f samples is the input read through its interpolation to the bit: the
// wet output is what no pre-delay gives for the input interpolated sample by sample, over several
// turns of the ring, in chunks that cut its end anywhere, also where the line is too short for a
// chunk to be written before it is read (very low rates).
TEST(BlockProcess, SettledFractionalPreDelayIsTheInterpolatedInputBitForBit)
{
    // 1314.24, 9590.4, 799.2 and 199.8 samples; at 1 kHz the line holds 254.
    const PreDelayCase cases[] = {{48000.0, 173, 0.37}, {48000.0, 256, 0.9995}, {4000.0, 97, 0.9995},
                                  {1000.0, 64, 0.9995}, {1000.0, 5, 0.9995}};
    for (const PreDelayCase& c : cases) expectSettledPreDelayIsTheDelayedInput(c, false);
}

TEST(BlockProcess, NonFiniteAndAbsurdInputGivesFiniteOutputAsIfItWereZero)
{
    for (double host : {48000.0, 96000.0}) {
        SCOPED_TRACE(host);
        std::vector<float> in = noise(2048, 7);
        std::vector<float> clean = in;
        for (size_t i : {size_t(3), size_t(500), size_t(1999), size_t(1000), size_t(1001)}) clean[i] = 0.0f;
        in[3] = std::nanf("");
        in[500] = float(INF);
        in[1999] = float(-INF);
        in[1000] = 3e38f; // finite, but far beyond what the float convolution can carry
        in[1001] = -1e21f;
        auto dirty = engineWith(host, response(), 2.0, false);
        auto reference = engineWith(host, response(), 2.0, false);
        Setting s;
        // An even mix sends the bad samples through the dry and the wet part alike, so both have
        // to treat them as zero.
        s.mix = 0.5;
        std::vector<float> a0(in.size()), a1(in.size()), b0(in.size()), b1(in.size());
        dirty->process(in.data(), in.data(), a0.data(), a1.data(), int32_t(in.size()), s);
        reference->process(clean.data(), clean.data(), b0.data(), b1.data(), int32_t(in.size()), s);
        EXPECT_EQ(a0, b0);
        EXPECT_EQ(a1, b1);
        // Equality alone would accept matching infinities, so finiteness is checked as well.
        for (float v : a0) ASSERT_TRUE(std::isfinite(v));
    }
}

TEST(BlockProcess, At96kHzA512FrameBlockRuns256WetStepsAndInstallsAStagedResponseFirst)
{
    auto engine = engineWith(96000.0, response(), 2.0, false);
    ASSERT_EQ(engine->factor, 2);
    SharedResponse next = responseOf(*engine, Stereo{{1.0f}, {1.0f}}, 3.0);
    ASSERT_TRUE(engine->stage(next));
    std::vector<float> in(512, 0.0f), out0(512), out1(512);
    engine->process(in.data(), in.data(), out0.data(), out1.data(), 512, Setting{});
    // 512 host frames make 256 internal samples, which fill one short block, so its position has
    // wrapped to 0.
    EXPECT_EQ(engine->smallPos, 0);
    EXPECT_EQ(engine->subBlock, 1); // exactly one short block of 256 internal samples
    EXPECT_EQ(engine->staged, nullptr);
    EXPECT_NE(engine->slots[1], nullptr);
    EXPECT_EQ(engine->incomingDecay, 3.0);
    // Still the full countdown of two long blocks: 256 internal samples do not reach the end of a
    // 4096-sample long block.
    EXPECT_EQ(engine->fadeCountdown, 2);
    EXPECT_TRUE(engine->settling());
}

// The wet path runs over chunks cut by the host blocks and the short blocks; a fade that begins
// at the end of one and ends inside another must give, to the bit, what one-sample blocks give.
TEST(BlockProcess, AnyBlockSizeGivesWhatOneSampleBlocksGiveThroughACrossfade)
{
    const Stereo incoming = randomResponse(9000, 22);
    for (double host : {48000.0, 96000.0}) {
        // The lambda returns a value, so it uses EXPECT; gtest's ASSERT macros need a function
        // returning void.
        auto fadeWith = [&](int32_t block) {
            auto engine = engineWith(host, response(), 2.0, false);
            SharedResponse next = responseOf(*engine, incoming, 3.0);
            EXPECT_TRUE(engine->stage(next)); // installed by the first block
            // Two long blocks of countdown and the fade, at the host rate, and some more.
            const size_t frames = size_t(engine->factor) * (2 * 4096 + 4800 + 700);
            const Stereo out = run(*engine, noise(frames, 23), block, wetOnly());
            // Proves that the run was long enough for the fade to finish and the slots to swap;
            // otherwise the comparison would miss the end of the fade.
            EXPECT_EQ(engine->current, 1);
            EXPECT_FALSE(engine->settling());
            return out;
        };
        const Stereo want = fadeWith(1);
        // 333 and 1000 do not divide the 256-sample short block, so their borders fall inside it.
        // 333 is also odd, which at 96 kHz splits a pair of host samples between two calls.
        for (int32_t block : {333, 256, 64, 1000}) {
            SCOPED_TRACE(testing::Message() << host << " Hz, blocks of " << block);
            const Stereo got = fadeWith(block);
            for (size_t t = 0; t < want.left.size(); ++t) {
                ASSERT_EQ(got.left[t], want.left[t]) << t;
                ASSERT_EQ(got.right[t], want.right[t]) << t;
            }
        }
    }
}

// The engine says how many host samples remain until it would install a waiting response: calls of
// one sample install it exactly then, whether the response before it is about to fade in or fading in.
TEST(BlockProcess, AWaitingResponseIsInstalledWhenTheEngineSaysItWouldBe)
{
    for (double host : {48000.0, 96000.0}) {
        SCOPED_TRACE(host);
        auto engine = engineWith(host, response(), 2.0, false);
        std::vector<float> x(1, 0.25f), y0(1), y1(1), stretch(777, 0.25f), out0(777), out1(777);
        auto stage = [&](float level, double decay) {
            SharedResponse r = responseOf(*engine, Stereo{{level}, {level}}, decay);
            ASSERT_TRUE(engine->stage(r));
        };
        auto oneSample = [&] { engine->process(x.data(), x.data(), y0.data(), y1.data(), 1, Setting{}); };
        // 777 is no multiple of 256 and is odd, so the count of remaining samples is tested from
        // the middle of a short block and, at 96 kHz, of an internal sample.
        engine->process(stretch.data(), stretch.data(), out0.data(), out1.data(), 777, Setting{});

        stage(0.001f, 3.0);
        // Nothing is fading or about to, so the count is 0 and the very next call installs the
        // response.
        EXPECT_EQ(engine->hostSamplesUntilFree(), 0);
        oneSample();
        EXPECT_EQ(engine->staged, nullptr);
        EXPECT_EQ(engine->incomingDecay, 3.0);
        EXPECT_EQ(engine->fadeCountdown, 2);

        // A second response staged at one point of each stretch: before the fade, and within it.
        bool sawFading = false;
        for (int round = 0; round < 2; ++round) {
            // The response installed before is still waiting for its fade, so this one has to stay
            // staged until that fade is over.
            stage(0.002f * float(round + 1), 1.5 + round);
            int64_t left = engine->hostSamplesUntilFree();
            ASSERT_GT(left, 0);
            if (round == 1) {
                // Let the fade begin, then stage once more inside it.
                while (!engine->fading) oneSample();
                sawFading = true;
                // The calls made while waiting for the fade have used up host samples, so the
                // count is read again.
                left = engine->hostSamplesUntilFree();
            }
            // Each one-sample call must lower the count by exactly one while the response stays
            // staged.
            for (; left > 0; --left) {
                ASSERT_EQ(engine->hostSamplesUntilFree(), left);
                ASSERT_NE(engine->staged, nullptr);
                oneSample();
            }
            EXPECT_EQ(engine->hostSamplesUntilFree(), 0);
            EXPECT_FALSE(engine->fading);
            EXPECT_EQ(engine->fadeCountdown, 0);
            // A count of 0 means the next call installs, not that the last one did. This call also
            // starts a new countdown, which the second round relies on.
            oneSample();
            EXPECT_EQ(engine->staged, nullptr) << "the free call did not install the response";
            EXPECT_EQ(engine->incomingDecay, 1.5 + round);
        }
        EXPECT_TRUE(sawFading);
    }
}

} // namespace
