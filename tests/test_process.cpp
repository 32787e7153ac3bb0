// The audio callback with the engine running, met the way a DAW meets it. Buffer layouts are
// judged against a plain stereo 32-bit run of the same signal on the built module; idling, the
// load figure and a DECAY change are watched in the instance record through the static glue.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <thread>

#include "clap_test_host.h"
#include "dsp/reverb.h"
#include "plate/responses.h"
#include "plate/worker.h"
#include "plugin/factory.h"
#include "plugin/param_table.h"
#include "plugin/plugin.h"

using namespace testhost;

namespace {

constexpr float DIRT = 7.0f; // what the host left in its output buffers
constexpr uint32_t MAX_FRAMES = 256;

struct Stereo {
    std::vector<float> left, right;
};

std::vector<float> noise(size_t n, uint32_t seed, float level)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-level, level);
    std::vector<float> v(n);
    for (float& x : v)
        x = dist(gen);
    return v;
}

// Index of the first sample where the two differ, -1 when they are equal.
long firstDifference(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size())
        return 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return long(i);
    return -1;
}

double peak(const std::vector<double>& v)
{
    double m = 0.0;
    for (double x : v)
        m = std::max(m, std::fabs(x));
    return m;
}

// ---- Buffer layouts against the plain stereo run

// How a host hands the signal over: port widths, sample format, block sizes (cycled; 0 is a
// block of no frames) and whether the input carries NaNs and infinities where the plain run
// has zeros.
struct Layout {
    const char* what;
    uint32_t inChannels;
    bool in64;
    uint32_t outChannels;
    bool out64;
    std::vector<uint32_t> blocks;
    bool poisoned = false;
};

const Layout PLAIN{"plain stereo", 2, false, 2, false, {MAX_FRAMES}};

const Layout LAYOUTS[] = {
    {"mono input", 1, false, 2, false, {MAX_FRAMES}},
    {"mono output", 2, false, 1, false, {MAX_FRAMES}},
    {"three output channels", 2, false, 3, false, {MAX_FRAMES}},
    {"64-bit buffers", 2, true, 2, true, {MAX_FRAMES}},
    {"64-bit mono input and output", 1, true, 1, true, {MAX_FRAMES}},
    {"64-bit input, 32-bit output", 2, true, 2, false, {MAX_FRAMES}},
    {"blocks longer than announced", 2, false, 2, false, {1000, 3 * MAX_FRAMES + 5}},
    {"uneven blocks with empty ones", 2, false, 2, false, {1, 0, 255, 100, 0, 256, 17}},
    {"NaN and infinite input", 2, false, 2, false, {MAX_FRAMES}, true},
};

// Non-finite values at the places where `plain` keeps a zero.
Stereo poison(Stereo s)
{
    const float inf = std::numeric_limits<float>::infinity();
    for (size_t i = 97; i < s.left.size(); i += 997) {
        s.left[i] = std::numeric_limits<float>::quiet_NaN();
        s.right[i] = (i / 997) % 2 ? inf : -inf;
    }
    return s;
}
Stereo unpoison(Stereo s)
{
    for (size_t i = 97; i < s.left.size(); i += 997)
        s.left[i] = s.right[i] = 0.0f;
    return s;
}

using Channels = std::vector<std::vector<double>>;

// One activated instance of the built module, reset before every run; the parameters keep their
// defaults, so a run after a reset starts from exactly the state a fresh activation has.
class Layouts : public ::testing::Test {
protected:
    static constexpr double RATE = 22050.0;
    static inline Library* lib = nullptr;
    static inline Host* host = nullptr;
    static inline Instance* inst = nullptr;

    static void SetUpTestSuite()
    {
        lib = new Library;
        host = new Host;
        inst = new Instance(*lib, *host);
        ASSERT_TRUE(inst->plugin()->activate(inst->plugin(), RATE, 1, MAX_FRAMES));
        ASSERT_TRUE(inst->plugin()->start_processing(inst->plugin()));
    }
    static void TearDownTestSuite()
    {
        inst->plugin()->stop_processing(inst->plugin());
        inst->plugin()->deactivate(inst->plugin());
        delete inst;
        delete host;
        delete lib;
    }

    // A burst of noise and then the tail; the channels differ unless `mono`.
    static Stereo signal(bool mono)
    {
        const size_t burst = size_t(0.3 * RATE), total = size_t(0.6 * RATE);
        Stereo s{noise(burst, 1, 0.5f), mono ? noise(burst, 1, 0.5f) : noise(burst, 2, 0.5f)};
        s.left.resize(total, 0.0f);
        s.right.resize(total, 0.0f);
        return s;
    }

    template <typename T> static void fill(AudioBus<T>& bus, const Stereo& s, size_t from)
    {
        for (uint32_t c = 0; c < bus.channels(); ++c)
            for (size_t i = 0; i < bus.samples(c).size(); ++i)
                bus.channel(c)[i] = T(c == 0 ? s.left[from + i] : s.right[from + i]);
    }
    template <typename T> static void collect(const AudioBus<T>& bus, Channels& out)
    {
        for (uint32_t c = 0; c < bus.channels(); ++c)
            out[c].insert(out[c].end(), bus.samples(c).begin(), bus.samples(c).end());
    }

    static Channels run(const Layout& layout, const Stereo& s)
    {
        inst->plugin()->reset(inst->plugin());
        Channels out(layout.outChannels);
        size_t pos = 0;
        for (size_t b = 0; pos < s.left.size(); ++b) {
            const uint32_t frames = uint32_t(std::min<size_t>(layout.blocks[b % layout.blocks.size()], s.left.size() - pos));
            // Empty blocks still get buffers with room, so a write would show.
            const uint32_t room = std::max(frames, 8u);
            AudioBus<float> in32(layout.inChannels, room), out32(layout.outChannels, room, DIRT);
            AudioBus<double> in64(layout.inChannels, room), out64(layout.outChannels, room, DIRT);
            if (frames > 0) {
                if (layout.in64)
                    fill(in64, s, pos);
                else
                    fill(in32, s, pos);
            }
            const clap_audio_buffer_t in = layout.in64 ? in64.clap() : in32.clap();
            const clap_audio_buffer_t outBuf = layout.out64 ? out64.clap() : out32.clap();
            EXPECT_EQ(inst->process({frames, {in}, {outBuf}, nullptr, nullptr}), CLAP_PROCESS_CONTINUE);
            if (frames == 0) {
                for (uint32_t c = 0; c < layout.outChannels; ++c) {
                    EXPECT_EQ(out32.samples(c), std::vector<float>(room, DIRT)) << "an empty block wrote";
                    EXPECT_EQ(out64.samples(c), std::vector<double>(room, DIRT)) << "an empty block wrote";
                }
                continue;
            }
            Channels block(layout.outChannels);
            if (layout.out64)
                collect(out64, block);
            else
                collect(out32, block);
            for (uint32_t c = 0; c < layout.outChannels; ++c)
                out[c].insert(out[c].end(), block[c].begin(), block[c].begin() + frames);
            pos += frames;
        }
        return out;
    }

    // What the layout must deliver, derived from the plain stereo run of the same signal.
    static Channels expected(const Layout& layout, const Channels& plain)
    {
        const size_t n = plain[0].size();
        Channels want(layout.outChannels, std::vector<double>(n, 0.0));
        for (size_t i = 0; i < n; ++i) {
            if (layout.outChannels == 1) {
                want[0][i] = double(0.5f * (float(plain[0][i]) + float(plain[1][i])));
                continue;
            }
            want[0][i] = plain[0][i];
            want[1][i] = plain[1][i];
        }
        return want;
    }
};

TEST_F(Layouts, EveryLayoutDeliversThePlainStereoResult)
{
    std::map<bool, Channels> plain;
    for (bool mono : {false, true}) {
        plain[mono] = run(PLAIN, unpoison(signal(mono)));
        const Channels& out = plain[mono];
        const size_t tail = size_t(0.35 * RATE);
        ASSERT_GT(peak({out[0].begin() + tail, out[0].end()}), 1e-3) << "the reverb tail is missing";
        ASSERT_NE(out[0], out[1]) << "the pickups should differ";
    }
    for (const Layout& layout : LAYOUTS) {
        const bool mono = layout.inChannels == 1;
        const Stereo s = layout.poisoned ? poison(signal(mono)) : unpoison(signal(mono));
        const Channels got = run(layout, s);
        const Channels want = expected(layout, plain[mono]);
        ASSERT_EQ(got.size(), want.size()) << layout.what;
        for (size_t c = 0; c < got.size(); ++c)
            EXPECT_EQ(firstDifference(got[c], want[c]), -1) << layout.what << ", channel " << c;
    }
}

TEST_F(Layouts, ResetMakesTheSameSignalSoundTheSame)
{
    // The run in between leaves a loud tail that a reset must clear.
    const Channels first = run(PLAIN, signal(false));
    run(PLAIN, signal(true));
    const Channels again = run(PLAIN, signal(false));
    EXPECT_EQ(firstDifference(first[0], again[0]), -1);
    EXPECT_EQ(firstDifference(first[1], again[1]), -1);
}

// ---- Idle: the engine parked after two silent seconds (seen in the instance record)

class Idle : public ::testing::Test {
protected:
    static constexpr double RATE = 11025.0;
    static constexpr int64_t SILENT_SAMPLES = int64_t(2.0 * RATE);

    Host host;
    Instance inst{FACTORY.create_plugin(&FACTORY, host.clap(), PLUGIN_ID)};
    Plugin& p = record(inst.plugin());

    void SetUp() override
    {
        ASSERT_TRUE(inst.plugin()->activate(inst.plugin(), RATE, 1, MAX_FRAMES));
        ASSERT_TRUE(inst.plugin()->start_processing(inst.plugin()));
    }

    // One block of MAX_FRAMES; returns its output, both channels as double, left then right.
    std::vector<double> block(const std::vector<float>& input, const clap_input_events_t* events = nullptr)
    {
        AudioBus<float> in(2, MAX_FRAMES), out(2, MAX_FRAMES, DIRT);
        std::copy(input.begin(), input.end(), in.channel(0));
        std::copy(input.begin(), input.end(), in.channel(1));
        EXPECT_EQ(inst.process({MAX_FRAMES, {in.clap()}, {out.clap()}, events, nullptr}), CLAP_PROCESS_CONTINUE);
        std::vector<double> both(out.samples(0).begin(), out.samples(0).end());
        both.insert(both.end(), out.samples(1).begin(), out.samples(1).end());
        return both;
    }
    std::vector<double> silentBlock(const clap_input_events_t* events = nullptr)
    {
        return block(std::vector<float>(MAX_FRAMES, 0.0f), events);
    }
    // A block of silence except one sample of the given level.
    std::vector<double> blip(float level, uint32_t at = MAX_FRAMES - 1)
    {
        std::vector<float> input(MAX_FRAMES, 0.0f);
        input[at] = level;
        return block(input);
    }

    // Loud noise, then silence until the instance parks. Checks that it parks at exactly the
    // block that completes two seconds of silent input and silent output.
    void goIdle()
    {
        const std::vector<float> loud = noise(MAX_FRAMES, 7, 0.9f);
        for (int b = 0; b < 8; ++b)
            block(loud);
        ASSERT_FALSE(p.idle.load());
        EXPECT_GT(p.cpuLoad.load(), 0.0);
        int64_t quiet = 0; // samples since the last block with output at or above 3e-5
        for (int b = 0; b < int(20 * RATE / MAX_FRAMES); ++b) {
            const double out = peak(silentBlock());
            quiet = out >= 3e-5 ? 0 : quiet + MAX_FRAMES;
            if (quiet < SILENT_SAMPLES) {
                ASSERT_FALSE(p.idle.load()) << "parked while the tail was audible or too early";
                continue;
            }
            ASSERT_TRUE(p.idle.load()) << "not parked after two silent seconds";
            EXPECT_EQ(p.cpuLoad.load(), 0.0);
            return;
        }
        FAIL() << "the tail never fell below the silence threshold";
    }
};

TEST_F(Idle, ParksAfterTwoSilentSecondsAndWakesInTheSameBlock)
{
    goIdle();
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ(peak(silentBlock()), 0.0);

    // A parameter change reaches the engine's setting but does not wake it.
    InputEvents mix;
    mix.addParamValue(PARAM_MIX, 80.0);
    EXPECT_EQ(peak(silentBlock(mix.clap())), 0.0);
    EXPECT_TRUE(p.idle.load());
    EXPECT_DOUBLE_EQ(p.setting.mix, 0.8);

    // Input just below the threshold is not heard: a running engine would pass 20 % of it dry.
    EXPECT_EQ(peak(blip(0.99e-6f)), 0.0);
    EXPECT_TRUE(p.idle.load());
    EXPECT_EQ(p.cpuLoad.load(), 0.0);

    // The first sample at the threshold runs the engine in its own block.
    const std::vector<double> woken = blip(1e-6f);
    EXPECT_FALSE(p.idle.load());
    EXPECT_GT(woken[MAX_FRAMES - 1], 1e-7) << "the waking sample is heard at once";
    EXPECT_GT(woken[2 * MAX_FRAMES - 1], 1e-7);
    EXPECT_GT(p.cpuLoad.load(), 0.0);
    for (double x : woken)
        EXPECT_TRUE(std::isfinite(x));
}

TEST_F(Idle, ResetOrStartLeavesIdle)
{
    struct Wake {
        const char* what;
        void (*call)(const clap_plugin_t*);
    };
    const Wake wakes[] = {
        {"reset", [](const clap_plugin_t* pl) { pl->reset(pl); }},
        {"start", [](const clap_plugin_t* pl) {
             pl->stop_processing(pl);
             pl->start_processing(pl);
         }},
    };
    for (const Wake& wake : wakes) {
        goIdle();
        if (HasFatalFailure())
            return;
        wake.call(inst.plugin());
        EXPECT_EQ(peak(silentBlock()), 0.0) << wake.what;
        EXPECT_FALSE(p.idle.load()) << wake.what;
    }
}

// ---- Instances at one rate and setting share a response; a change on one leaves the others alone

// Two instances sharing their response; `other` changes DECAY at once when `change` is set. Returns
// what `watched` played over `blocks` blocks (or, with blocks 0, until the change has been heard
// and 200 blocks more; `blocks` then says how many).
std::vector<float> playBesideAChange(bool change, long& blocks)
{
    constexpr double RATE = 22050.0;
    Host host;
    Instance other{FACTORY.create_plugin(&FACTORY, host.clap(), PLUGIN_ID)};
    Instance watched{FACTORY.create_plugin(&FACTORY, host.clap(), PLUGIN_ID)};
    for (Instance* inst : {&other, &watched}) {
        EXPECT_TRUE(inst->loadState("2=100\n"));
        EXPECT_TRUE(inst->plugin()->activate(inst->plugin(), RATE, 1, MAX_FRAMES));
        EXPECT_TRUE(inst->plugin()->start_processing(inst->plugin()));
    }
    Plugin& o = record(other.plugin());
    const Plugin& w = record(watched.plugin());
    const vornak::Response* shared = w.engine->slots[0].get();
    EXPECT_EQ(o.engine->slots[0].get(), shared);

    InputEvents decay;
    decay.addParamValue(PARAM_DECAY, 3.0, 40);
    const std::vector<float> input = noise(MAX_FRAMES, 31, 0.4f);
    AudioBus<float> in(2, MAX_FRAMES);
    std::copy(input.begin(), input.end(), in.channel(0));
    std::copy(input.rbegin(), input.rend(), in.channel(1));
    std::vector<float> played;
    const bool untilHeard = blocks == 0;
    long after = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (long b = 0; untilHeard ? after < 200 && std::chrono::steady_clock::now() < deadline : b < blocks; ++b) {
        AudioBus<float> outO(2, MAX_FRAMES), outW(2, MAX_FRAMES);
        other.process({MAX_FRAMES, {in.clap()}, {outO.clap()}, change && b == 0 ? decay.clap() : nullptr, nullptr});
        watched.process({MAX_FRAMES, {in.clap()}, {outW.clap()}, nullptr, nullptr});
        for (uint32_t c = 0; c < 2; ++c)
            played.insert(played.end(), outW.samples(c).begin(), outW.samples(c).end());
        if (untilHeard && o.engineDecay.load() == 3.0 && !o.engine->settling())
            ++after;
        if (untilHeard)
            blocks = b + 1;
        if (b % 16 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1)); // the workers' turn
    }
    if (change) {
        EXPECT_EQ(o.engineDecay.load(), 3.0) << "the change was never heard";
        EXPECT_NE(o.engine->slots[size_t(o.engine->current)].get(), shared);
    }
    EXPECT_EQ(w.engine->slots[size_t(w.engine->current)].get(), shared);
    return played;
}

// The instance that does not change plays exactly what it plays beside an instance that does not
// change either; each run has a response of its own, since the first run's is gone with its
// instances.
TEST(SharedResponse, ADecayChangeOnOneInstanceNeverDisturbsAnother)
{
    long blocks = 0;
    const std::vector<float> besideChange = playBesideAChange(true, blocks);
    ASSERT_GT(blocks, 200);
    const std::vector<float> besideNothing = playBesideAChange(false, blocks);
    ASSERT_EQ(besideChange.size(), besideNothing.size());
    for (size_t i = 0; i < besideChange.size(); ++i)
        ASSERT_EQ(besideChange[i], besideNothing[i]) << "sample " << i;
}

// ---- The pre-delay is exact from the first sample after activation and after a reset

// One activated, processing instance at `rate`, wet only, with the given pre-delay in ms.
struct WetInstance {
    Instance inst;
    WetInstance(Host& host, double rate, double preDelayMs)
        : inst{FACTORY.create_plugin(&FACTORY, host.clap(), PLUGIN_ID)}
    {
        EXPECT_TRUE(inst.loadState("2=100\n3=" + std::to_string(preDelayMs) + "\n"));
        EXPECT_TRUE(inst.plugin()->activate(inst.plugin(), rate, 1, MAX_FRAMES));
        EXPECT_TRUE(inst.plugin()->start_processing(inst.plugin()));
    }

    // `frames` of output for a unit hit at sample `hitAt` (none when hitAt is past the end), the
    // events in the first block.
    Stereo run(size_t frames, size_t hitAt, const clap_input_events_t* events = nullptr)
    {
        Stereo out;
        for (size_t pos = 0; pos < frames; pos += MAX_FRAMES) {
            AudioBus<float> in(2, MAX_FRAMES), bus(2, MAX_FRAMES);
            if (hitAt >= pos && hitAt < pos + MAX_FRAMES)
                in.channel(0)[hitAt - pos] = in.channel(1)[hitAt - pos] = 1.0f;
            inst.process({MAX_FRAMES, {in.clap()}, {bus.clap()}, pos == 0 ? events : nullptr, nullptr});
            out.left.insert(out.left.end(), bus.samples(0).begin(), bus.samples(0).end());
            out.right.insert(out.right.end(), bus.samples(1).begin(), bus.samples(1).end());
        }
        return out;
    }
};

long firstSound(const std::vector<float>& v)
{
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] != 0.0f)
            return long(i);
    return -1;
}

// The delayed output is the undelayed one moved by exactly `shift` samples: silence before it,
// the same onset sample and the same signal after it, to float rounding (the hit meets the
// partition boundaries elsewhere).
void expectShifted(const Stereo& delayed, const Stereo& plain, size_t shift)
{
    const long onset = firstSound(plain.left);
    ASSERT_GE(onset, 0);
    EXPECT_EQ(firstSound(delayed.left), onset + long(shift));
    EXPECT_EQ(firstSound(delayed.right), firstSound(plain.right) + long(shift));
    double peakPlain = 0.0;
    for (float x : plain.left)
        peakPlain = std::max(peakPlain, std::fabs(double(x)));
    for (size_t t = 0; t + shift < delayed.left.size(); ++t) {
        ASSERT_NEAR(delayed.left[t + shift], plain.left[t], 1e-5 * peakPlain) << t;
        ASSERT_NEAR(delayed.right[t + shift], plain.right[t], 1e-5 * peakPlain) << t;
    }
}

TEST(PreDelay, IsExactFromTheFirstHitAfterActivationAndAfterAReset)
{
    constexpr size_t HIT = 37;
    for (double rate : {48000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        Host host;
        WetInstance delayed(host, rate, 100.0), plain(host, rate, 0.0);
        const size_t frames = size_t(0.3 * rate);
        expectShifted(delayed.run(frames, HIT), plain.run(frames, HIT), size_t(0.1 * rate));
        if (HasFatalFailure())
            return;

        // A change glides while processing; a reset ends the glide at the new setting.
        InputEvents change;
        change.addParamValue(PARAM_PREDELAY, 50.0);
        delayed.run(size_t(0.02 * rate), SIZE_MAX, change.clap());
        delayed.inst.plugin()->reset(delayed.inst.plugin());
        plain.inst.plugin()->reset(plain.inst.plugin());
        expectShifted(delayed.run(frames, HIT), plain.run(frames, HIT), size_t(0.05 * rate));
    }
}

// ---- A DECAY change is synthesised, handed over, partitioned, faded in and heard

// Energy of the output between 1 and 2 seconds after an impulse, with the history cleared first.
double lateTailEnergy(Instance& inst, double rate)
{
    inst.plugin()->reset(inst.plugin());
    const uint32_t blocks = uint32_t(2.0 * rate / MAX_FRAMES);
    double energy = 0.0;
    for (uint32_t b = 0; b < blocks; ++b) {
        AudioBus<float> in(2, MAX_FRAMES), out(2, MAX_FRAMES);
        if (b == 0)
            in.channel(0)[0] = in.channel(1)[0] = 1.0f;
        inst.process({MAX_FRAMES, {in.clap()}, {out.clap()}, nullptr, nullptr});
        if (b * MAX_FRAMES >= rate)
            for (uint32_t c = 0; c < 2; ++c)
                for (float x : out.samples(c))
                    energy += double(x) * x;
    }
    return energy;
}

TEST(DecayChange, TheNewResponseIsFadedInAndHeard)
{
    constexpr double RATE = 48000.0;
    Host host;
    Instance inst{FACTORY.create_plugin(&FACTORY, host.clap(), PLUGIN_ID)};
    Plugin& p = record(inst.plugin());
    ASSERT_TRUE(inst.plugin()->activate(inst.plugin(), RATE, 1, MAX_FRAMES));
    ASSERT_TRUE(inst.plugin()->start_processing(inst.plugin()));
    const double before = lateTailEnergy(inst, RATE);
    EXPECT_FALSE(p.damperMoving.load());

    InputEvents decay;
    decay.addParamValue(PARAM_DECAY, 3.0);
    AudioBus<float> in(2, MAX_FRAMES), out(2, MAX_FRAMES);
    inst.process({MAX_FRAMES, {in.clap()}, {out.clap()}, decay.clap(), nullptr});
    EXPECT_TRUE(p.damperMoving.load()) << "the new setting is not yet heard";

    // The worker settles and synthesises in wall-clock time; the blocks meanwhile are paced only
    // to leave it the processor. Once the response is handed over, the engine owes the rest in
    // processed audio: partitioning, two long blocks and the 100 ms fade.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!p.engine->settling() && std::chrono::steady_clock::now() < deadline) {
        inst.process({MAX_FRAMES, {in.clap()}, {out.clap()}, nullptr, nullptr});
        EXPECT_TRUE(p.damperMoving.load());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(p.engine->settling()) << "no response was handed over within a minute";
    EXPECT_EQ(p.worker->started.load(), 1);

    bool faded = false;
    double lastDecay = p.engineDecay.load();
    const uint32_t blocksOwed = uint32_t(0.5 * RATE / MAX_FRAMES);
    for (uint32_t b = 0; b < blocksOwed && p.engine->settling(); ++b) {
        inst.process({MAX_FRAMES, {in.clap()}, {out.clap()}, nullptr, nullptr});
        faded = faded || p.engine->fading;
        EXPECT_GE(p.engineDecay.load(), lastDecay) << "the decay heard glides up";
        lastDecay = p.engineDecay.load();
    }
    EXPECT_TRUE(faded);
    ASSERT_FALSE(p.engine->settling()) << "the response was not faded in within half a second of audio";
    inst.process({MAX_FRAMES, {in.clap()}, {out.clap()}, nullptr, nullptr});
    EXPECT_EQ(p.engineDecay.load(), 3.0);
    EXPECT_FALSE(p.damperMoving.load());

    const double after = lateTailEnergy(inst, RATE);
    // The low modes that carry most of the late energy decay slowly either way, so the gain is
    // moderate in the broadband sum (about twice the energy between 1 and 2 s).
    EXPECT_GT(after, 1.5 * before) << "before " << before << ", after " << after;
}

// ---- One register key per DECAY setting

// The response registered for a setting (as a worker registers what it made, under the DECAY value
// it was asked for) is the one an instance activated at that setting plays, for every setting on a
// 0.01 grid. Stand-ins keep it short: activation only looks them up.
TEST(SharedResponse, EverySettingOnTheGridIsTheKeyActivationLooksUp)
{
    constexpr double RATE = 48000.0; // the engine's internal rate too
    Host host;
    int strangers = 0;
    for (int k = 100; k <= 380; ++k) {
        const double decay = k / 100.0;
        auto made = std::make_shared<vornak::Response>();
        made->rate = RATE;
        made->decay = decay;
        const vornak::SharedResponse registered = vornak::shareResponse(made);
        Instance inst{FACTORY.create_plugin(&FACTORY, host.clap(), PLUGIN_ID)};
        InputEvents set;
        set.addParamValue(PARAM_DECAY, decay);
        inst.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS)->flush(inst.plugin(), set.clap(), nullptr);
        ASSERT_TRUE(inst.plugin()->activate(inst.plugin(), RATE, 1, MAX_FRAMES));
        if (record(inst.plugin()).engine->slots[0] != registered && ++strangers <= 5)
            ADD_FAILURE() << "an instance activated at " << decay << " made its own response";
        inst.plugin()->deactivate(inst.plugin());
    }
    EXPECT_EQ(strangers, 0);
}

// The whole road for a setting whose conversion to and from the knob's position is not exact: a
// worker makes the response for a change, and an instance activated at it plays the same one.
TEST(SharedResponse, AnInstanceActivatedAtASettingAnotherMovedToPlaysItsResponse)
{
    constexpr double RATE = 8000.0; // a short synthesis
    Host host;
    Instance first{FACTORY.create_plugin(&FACTORY, host.clap(), PLUGIN_ID)};
    Plugin& p = record(first.plugin());
    ASSERT_TRUE(first.plugin()->activate(first.plugin(), RATE, 1, MAX_FRAMES));
    ASSERT_TRUE(first.plugin()->start_processing(first.plugin()));
    InputEvents change;
    change.addParamValue(PARAM_DECAY, 1.72);
    AudioBus<float> in(2, MAX_FRAMES), out(2, MAX_FRAMES);
    first.process({MAX_FRAMES, {in.clap()}, {out.clap()}, change.clap(), nullptr});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (p.engine->playingDecay != 1.72 && std::chrono::steady_clock::now() < deadline) {
        first.process({MAX_FRAMES, {in.clap()}, {out.clap()}, nullptr, nullptr});
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(p.engine->playingDecay, 1.72) << "the change was not heard within a minute";

    Instance second{FACTORY.create_plugin(&FACTORY, host.clap(), PLUGIN_ID)};
    ASSERT_TRUE(second.loadState("0=1.72\n"));
    ASSERT_TRUE(second.plugin()->activate(second.plugin(), RATE, 1, MAX_FRAMES));
    EXPECT_EQ(record(second.plugin()).engine->slots[0], p.engine->slots[size_t(p.engine->current)]);
    second.plugin()->deactivate(second.plugin());
    first.plugin()->deactivate(first.plugin());
}

// ---- A DECAY set while the host does not process is played from the first block

// Waits until the editor is shown the decay as the plate's, the damper at rest.
bool shownToTheEditor(const Plugin& p, double decay)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (p.engineDecay.load() == decay && !p.damperMoving.load())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// `blocks` of noise from the instance, left then right.
std::vector<double> play(Instance& inst, int blocks, const Plugin& p, bool& faded)
{
    std::vector<double> heard;
    for (int b = 0; b < blocks; ++b) {
        AudioBus<float> in(2, MAX_FRAMES), out(2, MAX_FRAMES);
        const std::vector<float> x = noise(MAX_FRAMES, uint32_t(b + 1), 0.3f);
        std::copy(x.begin(), x.end(), in.channel(0));
        std::copy(x.rbegin(), x.rend(), in.channel(1));
        inst.process({MAX_FRAMES, {in.clap()}, {out.clap()}, nullptr, nullptr});
        faded = faded || p.engine->fading || p.engine->settling();
        for (uint32_t c = 0; c < 2; ++c)
            heard.insert(heard.end(), out.samples(c).begin(), out.samples(c).end());
    }
    return heard;
}

// A session loaded while active and not processing (as hosts that do not process while stopped
// load one): the editor shows the new plate once it is made, and playback starts with it, sample
// for sample what an instance activated with that session plays.
TEST(SessionLoad, PlaysTheLoadedPlateFromTheFirstSampleAsIfActivatedWithIt)
{
    constexpr double RATE = 48000.0;
    const std::string session = "0=3.3\n2=60\n3=12\n";
    Host host;
    Instance loaded{FACTORY.create_plugin(&FACTORY, host.clap(), PLUGIN_ID)};
    Plugin& p = record(loaded.plugin());
    ASSERT_TRUE(loaded.plugin()->activate(loaded.plugin(), RATE, 1, MAX_FRAMES));
    ASSERT_TRUE(loaded.loadState(session));
    ASSERT_TRUE(shownToTheEditor(p, 3.3)) << "the editor never showed the loaded plate";
    ASSERT_TRUE(loaded.plugin()->start_processing(loaded.plugin()));

    Instance fresh{FACTORY.create_plugin(&FACTORY, host.clap(), PLUGIN_ID)};
    const Plugin& q = record(fresh.plugin());
    ASSERT_TRUE(fresh.loadState(session));
    ASSERT_TRUE(fresh.plugin()->activate(fresh.plugin(), RATE, 1, MAX_FRAMES));
    ASSERT_TRUE(fresh.plugin()->start_processing(fresh.plugin()));

    bool fadedLoaded = false, fadedFresh = false;
    const int blocks = int(RATE / MAX_FRAMES);
    const std::vector<double> a = play(loaded, blocks, p, fadedLoaded);
    const std::vector<double> b = play(fresh, blocks, q, fadedFresh);
    EXPECT_EQ(firstDifference(a, b), -1);
    EXPECT_GT(peak(a), 0.01);
    EXPECT_FALSE(fadedLoaded) << "a crossfade from a plate nobody heard";
    EXPECT_EQ(p.engineDecay.load(), 3.3);
}

// A DECAY flushed by the host after it stopped processing is made at once and shown, and the
// first block after the restart plays it without a crossfade.
TEST(SessionLoad, ADecaySetWhileStoppedIsPlayedFromTheFirstBlockAfterTheStart)
{
    constexpr double RATE = 48000.0;
    Host host;
    Instance inst{FACTORY.create_plugin(&FACTORY, host.clap(), PLUGIN_ID)};
    Plugin& p = record(inst.plugin());
    ASSERT_TRUE(inst.plugin()->activate(inst.plugin(), RATE, 1, MAX_FRAMES));
    ASSERT_TRUE(inst.plugin()->start_processing(inst.plugin()));
    bool faded = false;
    play(inst, 20, p, faded);
    inst.plugin()->stop_processing(inst.plugin());

    InputEvents set;
    set.addParamValue(PARAM_DECAY, 1.4);
    inst.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS)->flush(inst.plugin(), set.clap(), nullptr);
    ASSERT_TRUE(shownToTheEditor(p, 1.4)) << "the editor never showed the new plate";
    ASSERT_TRUE(inst.plugin()->start_processing(inst.plugin()));
    play(inst, 1, p, faded);
    EXPECT_EQ(p.engine->playingDecay, 1.4);
    play(inst, 40, p, faded);
    EXPECT_FALSE(faded) << "a crossfade from a plate nobody heard";
    EXPECT_EQ(p.worker->started.load(), 1);
}

// Processing starts before the response for a DECAY set while stopped is ready: the first blocks
// play the plate that was there, and the new one is crossfaded in as in any change while playing.
TEST(SessionLoad, ADecaySetWhileStoppedButNotYetMadeIsCrossfadedIn)
{
    constexpr double RATE = 48000.0;
    Host host;
    Instance inst{FACTORY.create_plugin(&FACTORY, host.clap(), PLUGIN_ID)};
    Plugin& p = record(inst.plugin());
    ASSERT_TRUE(inst.plugin()->activate(inst.plugin(), RATE, 1, MAX_FRAMES));
    InputEvents set;
    set.addParamValue(PARAM_DECAY, 2.9);
    inst.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS)->flush(inst.plugin(), set.clap(), nullptr);
    ASSERT_TRUE(inst.plugin()->start_processing(inst.plugin())); // before the settle wait is over
    bool faded = false;
    play(inst, 1, p, faded);
    EXPECT_EQ(p.engine->playingDecay, 2.0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (p.engine->playingDecay != 2.9 && std::chrono::steady_clock::now() < deadline) {
        play(inst, 1, p, faded);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(p.engine->playingDecay, 2.9);
    EXPECT_TRUE(faded) << "the plate heard at the start was replaced without a crossfade";
}

} // namespace

namespace {

// A load whose stream fails leaves the engine as it was: no parameter marked for the next block, no
// DECAY requested, nothing to synthesise or fade; the same state whole plays its values.
TEST(FailedLoad, LeavesTheEngineUntouched)
{
    Host host;
    Instance inst{FACTORY.create_plugin(&FACTORY, host.clap(), PLUGIN_ID)};
    Plugin& p = record(inst.plugin());
    const auto* state = inst.ext<clap_plugin_state_t>(CLAP_EXT_STATE);
    ASSERT_TRUE(inst.plugin()->activate(inst.plugin(), 8000.0, 1, 256));
    ASSERT_TRUE(inst.plugin()->start_processing(inst.plugin()));
    AudioBus<float> in(2, 256, 0.2f), out(2, 256);
    inst.process({256, {in.clap()}, {out.clap()}, nullptr, nullptr});
    const std::string text = "0=3.3\n2=80\n";
    for (size_t failAt : {size_t(0), size_t(3), text.size()}) {
        InputStream broken(text);
        broken.failAt = failAt;
        EXPECT_FALSE(state->load(inst.plugin(), broken.clap())) << failAt;
        EXPECT_FALSE(p.paramsDirty.load()) << failAt;
        EXPECT_EQ(p.worker->requestedDecay.load(), 2.0) << failAt;
        inst.process({256, {in.clap()}, {out.clap()}, nullptr, nullptr});
        EXPECT_FALSE(p.engine->settling()) << failAt;
        EXPECT_EQ(p.setting.mix, 0.3) << failAt;
    }
    EXPECT_TRUE(inst.loadState(text));
    EXPECT_TRUE(p.paramsDirty.load());
    EXPECT_EQ(p.worker->requestedDecay.load(), 3.3);
    inst.process({256, {in.clap()}, {out.clap()}, nullptr, nullptr});
    EXPECT_EQ(p.setting.mix, 0.8);
    inst.plugin()->deactivate(inst.plugin());
}

} // namespace
