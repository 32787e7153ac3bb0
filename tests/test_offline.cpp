// Sample-accurate parameter events and offline rendering through the audio callback: the same
// automation gives the same bits at every block size and split, an offline render is the same
// file whether the host sleeps between blocks or not and however slow the worker is, and a DECAY
// change is installed at the sample the offline timeline names (plugin/offline_decay.h). The
// instance record is watched through the static glue.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "clap_test_host.h"
#include "decay_heard.h"
#include "dsp/reverb.h"
#include "plate/worker.h"
#include "plugin/factory.h"
#include "plugin/param_table.h"
#include "plugin/plugin.h"
#include "test_noise.h"

using namespace testhost;
using namespace std::chrono_literals;

namespace {

constexpr uint32_t MAX_BLOCK = 4096;

struct Point {
    int64_t sample;
    clap_id param;
    double value;
};

// The length of each block a host hands over, by block index.
using Blocks = std::function<uint32_t(size_t)>;

Blocks every(uint32_t frames)
{
    return [frames](size_t) { return frames; };
}

Blocks randomBlocks(uint32_t seed, uint32_t longest)
{
    auto gen = std::make_shared<std::mt19937>(seed);
    return [gen, longest](size_t) { return std::uniform_int_distribution<uint32_t>(1, longest)(*gen); };
}

struct Run {
    double rate;
    int64_t frames;
    std::vector<Point> automation; // in time order
    Blocks blocks;
    bool offline = true;
    std::chrono::microseconds pause{0}; // the host sleeps this long after every block
    bool slowWorker = false;
    int64_t silentUntil = 0; // the input is exact zeros before this sample
};

// The samples of one block: from, to (exclusive).
using Span = std::pair<int64_t, int64_t>;

struct Rendered {
    std::vector<float> left, right;
    std::vector<Span> installs;   // the blocks in which a response was installed
    std::vector<Span> fadeStarts; // the blocks in which a crossfade began
    std::vector<double> playing;  // per block, the decay of the response played at its end
};

void setMode(const clap_plugin_t* plugin, int32_t mode)
{
    const auto* render = static_cast<const RenderExtension*>(plugin->get_extension(plugin, "clap.render"));
    ASSERT_NE(render, nullptr);
    ASSERT_TRUE(render->set(plugin, mode));
}

// Holds the worker back after each synthesis it starts: takes its mutex while it computes and
// keeps it a while, so that the finished response waits to be handed over.
class WorkerBrake {
public:
    explicit WorkerBrake(Worker& w) : thread_([this, &w] { run(w); }) {}
    ~WorkerBrake()
    {
        done_ = true;
        thread_.join();
    }
    WorkerBrake(const WorkerBrake&) = delete;
    WorkerBrake& operator=(const WorkerBrake&) = delete;
    int braked = 0;

private:
    void run(Worker& w)
    {
        for (int32_t seen = 0; !done_; std::this_thread::sleep_for(1ms)) {
            if (!w.computing.load() || w.started.load() == seen)
                continue;
            seen = w.started.load();
            const std::lock_guard<std::mutex> lock(w.mutex);
            std::this_thread::sleep_for(150ms);
            ++braked;
        }
    }
    std::atomic<bool> done_{false};
    std::thread thread_;
};

Rendered render(const Run& r)
{
    Host host;
    Instance inst{FACTORY.create_plugin(&FACTORY, host.clap(), PLUGIN_ID)};
    Plugin& p = record(inst.plugin());
    setMode(inst.plugin(), r.offline ? RENDER_OFFLINE : RENDER_REALTIME);
    EXPECT_TRUE(inst.plugin()->activate(inst.plugin(), r.rate, 1, MAX_BLOCK));
    EXPECT_TRUE(inst.plugin()->start_processing(inst.plugin()));
    std::optional<WorkerBrake> brake;
    if (r.slowWorker)
        brake.emplace(*p.worker);

    Rendered out;
    size_t next = 0; // first automation point not yet sent
    for (int64_t pos = 0, b = 0; pos < r.frames; ++b) {
        const auto frames = uint32_t(std::min<int64_t>(r.blocks(size_t(b)), r.frames - pos));
        InputEvents events;
        for (; next < r.automation.size() && r.automation[next].sample < pos + frames; ++next)
            events.addParamValue(r.automation[next].param, r.automation[next].value,
                                 uint32_t(r.automation[next].sample - pos));
        AudioBus<float> in(2, frames), outBus(2, frames);
        for (uint32_t i = 0; i < frames; ++i)
            for (uint32_t c = 0; c < 2; ++c)
                in.channel(c)[i] = pos + i < r.silentUntil ? 0.0f : noiseAt(pos + i, int(c));
        // A block may hold the end of one fade and the install of the next response, or a whole fade.
        const vornak::Reverb& e = *p.engine;
        const double incomingBefore = e.incomingDecay;
        const bool fadingBefore = e.fading;
        const int32_t playingBefore = e.current;
        EXPECT_EQ(inst.process({frames, {in.clap()}, {outBus.clap()}, events.clap(), nullptr}), CLAP_PROCESS_CONTINUE);
        // A render's beginning plays its response at once (no install for a crossfade).
        const bool restarted = e.playingDecay == e.incomingDecay && !e.settling();
        if (e.incomingDecay != incomingBefore && !restarted)
            out.installs.push_back({pos, pos + frames});
        out.playing.push_back(e.playingDecay);
        if (!fadingBefore && (e.fading || e.current != playingBefore))
            out.fadeStarts.push_back({pos, pos + frames});
        out.left.insert(out.left.end(), outBus.samples(0).begin(), outBus.samples(0).end());
        out.right.insert(out.right.end(), outBus.samples(1).begin(), outBus.samples(1).end());
        pos += frames;
        if (r.pause.count() > 0)
            std::this_thread::sleep_for(r.pause);
    }
    if (brake) {
        EXPECT_GT(brake->braked, 0) << "the brake never held the worker back";
        brake.reset();
    }
    inst.plugin()->stop_processing(inst.plugin());
    inst.plugin()->deactivate(inst.plugin());
    return out;
}

// Index of the first sample where two renders differ, -1 when they are the same bits.
long firstDifference(const Rendered& a, const Rendered& b)
{
    if (a.left.size() != b.left.size())
        return 0;
    for (size_t i = 0; i < a.left.size(); ++i)
        if (a.left[i] != b.left[i] || a.right[i] != b.right[i])
            return long(i);
    return -1;
}

// Where the offline timeline puts the DECAY changes of an automation: what the renderer reports,
// judged here against the plug-in itself.
struct Change {
    int64_t install;
    int64_t fadeStart;
    bool operator==(const Change&) const = default;
};

void PrintTo(const Change& c, std::ostream* os)
{
    *os << "{install " << c.install << ", fade from " << c.fadeStart << "}";
}

std::vector<Change> documentedChanges(double rate, const std::vector<Point>& automation, int64_t frames,
                                      int64_t firstSound = 0)
{
    std::vector<vornaktools::ParamChange> decay;
    for (const Point& pt : automation)
        if (pt.param == PARAM_DECAY)
            decay.push_back({pt.sample, pt.param, pt.value});
    std::vector<Change> changes;
    for (const vornaktools::HeardDecay& h : vornaktools::heardDecayChanges(decay, rate, 2.0, frames, firstSound))
        changes.push_back({h.install, h.fadeStart});
    return changes;
}

// Whether each documented install and fade start fell into a block in which the render saw one.
bool seenInTheirBlocks(const Rendered& r, const std::vector<Change>& documented)
{
    auto within = [](const std::vector<Span>& seen, size_t k, int64_t sample) {
        return k < seen.size() && seen[k].first <= sample && sample < seen[k].second;
    };
    if (r.installs.size() != documented.size() || r.fadeStarts.size() != documented.size())
        return false;
    for (size_t k = 0; k < documented.size(); ++k)
        if (!within(r.installs, k, documented[k].install) || !within(r.fadeStarts, k, documented[k].fadeStart))
            return false;
    return true;
}

// The changes a render in one-sample blocks saw, to the sample.
std::vector<Change> observedChanges(const Rendered& r)
{
    std::vector<Change> changes;
    for (size_t k = 0; k < r.installs.size(); ++k)
        changes.push_back({r.installs[k].first, k < r.fadeStarts.size() ? r.fadeStarts[k].first : -1});
    return changes;
}

// Events of every parameter inside blocks, several at one sample, and DECAY requests: one restarts
// another's settle wait, one is replaced while it waits for the previous response to fade in, one
// waits and is then installed as soon as the engine is free, and one is within the change threshold.
std::vector<Point> automationAt8k()
{
    return {
        {500, PARAM_PREDELAY, 20.0}, {700, PARAM_DECAY, 3.0},      {777, PARAM_OUTPUT, -6.0},
        {1234, PARAM_MIX, 70.0},     {2000, PARAM_DECAY, 1.5},     {3000, PARAM_BASSCUT, 2.0},
        {3000, PARAM_DECAY, 2.5},    {3001, PARAM_MIX, 55.0},      {3001, PARAM_MIX, 60.0},
        {8888, PARAM_PREDELAY, 80.0}, {9000, PARAM_MIX, 40.0},     {12000, PARAM_DECAY, 1.2},
        {12100, PARAM_DECAY, 1.7},   {12345, PARAM_BASSCUT, 0.0},  {15001, PARAM_OUTPUT, 3.0},
        {15001, PARAM_DECAY, 1.7},   {19000, PARAM_MIX, 90.0},     {22000, PARAM_DECAY, 1.703},
    };
}

// The same kinds of events at 96 kHz, where the engine runs at 48 kHz behind the resampler.
std::vector<Point> automationAt96k()
{
    return {
        {2000, PARAM_PREDELAY, 30.0}, {3000, PARAM_DECAY, 3.0},    {3001, PARAM_OUTPUT, -4.5},
        {9999, PARAM_MIX, 65.0},      {15000, PARAM_BASSCUT, 3.0}, {20000, PARAM_DECAY, 1.5},
        {21000, PARAM_DECAY, 1.7},    {30001, PARAM_PREDELAY, 5.0}, {40000, PARAM_MIX, 20.0},
        {45000, PARAM_OUTPUT, 6.0},   {52000, PARAM_BASSCUT, 1.0},
    };
}

TEST(RenderExtension, HasNoHardRealtimeRequirementAndTakesBothModes)
{
    Host host;
    Instance inst{FACTORY.create_plugin(&FACTORY, host.clap(), PLUGIN_ID)};
    Plugin& p = record(inst.plugin());
    const auto* render = inst.ext<RenderExtension>("clap.render");
    ASSERT_NE(render, nullptr);
    EXPECT_FALSE(render->has_hard_realtime_requirement(inst.plugin()));

    struct Case {
        int32_t mode;
        bool accepted;
        bool offline; // the mode in force afterwards
    };
    const Case cases[] = {{RENDER_OFFLINE, true, true}, {2, false, true},   {-1, false, true},
                          {RENDER_REALTIME, true, false}, {7, false, false}, {RENDER_OFFLINE, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(render->set(inst.plugin(), c.mode), c.accepted);
        EXPECT_EQ(p.offline.load(), c.offline);
    }

    // The mode set while inactive holds from activation on; a later change from the next block.
    ASSERT_TRUE(inst.plugin()->activate(inst.plugin(), 8000.0, 1, 64));
    ASSERT_TRUE(inst.plugin()->start_processing(inst.plugin()));
    EXPECT_TRUE(p.renderingOffline);
    EXPECT_TRUE(p.worker->offline.load());
    ASSERT_TRUE(render->set(inst.plugin(), RENDER_REALTIME));
    EXPECT_TRUE(p.renderingOffline);
    AudioBus<float> in(2, 64), out(2, 64);
    inst.process({64, {in.clap()}, {out.clap()}, nullptr, nullptr});
    EXPECT_FALSE(p.renderingOffline);
    EXPECT_FALSE(p.worker->offline.load());
}

// Block sizes and splits against one-sample blocks, with events of every parameter inside blocks,
// DECAY changes included (offline), and the same without DECAY changes playing.
TEST(SampleAccurate, AnyBlockSizeOrSplitGivesWhatOneSampleBlocksGive)
{
    struct Case {
        const char* what;
        double rate;
        int64_t frames;
        std::vector<Point> automation;
        bool offline;
        size_t changes; // DECAY changes heard
    };
    std::vector<Point> withoutDecay = automationAt8k();
    std::erase_if(withoutDecay, [](const Point& pt) { return pt.param == PARAM_DECAY; });
    const Case cases[] = {
        {"offline at 8 kHz", 8000.0, 26000, automationAt8k(), true, 3},
        {"offline at 96 kHz", 96000.0, 60000, automationAt96k(), true, 2},
        {"playing, no DECAY change", 8000.0, 26000, withoutDecay, false, 0},
    };
    const std::pair<const char*, Blocks> splits[] = {
        {"7", every(7)},       {"64", every(64)},       {"256", every(256)}, {"1000", every(1000)},
        {"4096", every(4096)}, {"random", randomBlocks(5, 3000)}, {"random short", randomBlocks(6, 40)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Rendered want = render({c.rate, c.frames, c.automation, every(1), c.offline});
        const std::vector<Change> documented = c.offline ? documentedChanges(c.rate, c.automation, c.frames)
                                                         : std::vector<Change>{};
        ASSERT_EQ(documented.size(), c.changes);
        EXPECT_EQ(observedChanges(want), documented) << "installs and fades away from their documented samples";
        for (const auto& [name, blocks] : splits) {
            SCOPED_TRACE(name);
            const Rendered got = render({c.rate, c.frames, c.automation, blocks, c.offline});
            EXPECT_EQ(firstDifference(got, want), -1);
            EXPECT_TRUE(seenInTheirBlocks(got, documented));
        }
    }
}

// Each parameter's event takes effect at its own sample: the outputs of a run with the event and
// one without agree up to that sample and differ from it on.
TEST(SampleAccurate, AnEventInsideABlockTakesEffectAtItsSample)
{
    struct Case {
        clap_id param;
        double value;
    };
    const Case cases[] = {{PARAM_MIX, 80.0}, {PARAM_OUTPUT, 6.0}, {PARAM_PREDELAY, 50.0}, {PARAM_BASSCUT, 3.0}};
    const Rendered plain = render({8000.0, 3000, {}, every(1000), false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.param);
        const Rendered moved = render({8000.0, 3000, {{1500 + c.param, c.param, c.value}}, every(1000), false});
        EXPECT_EQ(firstDifference(moved, plain), long(1500 + c.param));
    }
}

// An offline render begins at its first sound: the silence before it stays exact zeros, a DECAY set
// during it is played from the sound on, and the later changes land where the renderer says, from
// the sound's sample, at every block size.
TEST(Offline, ARenderBeginsAtItsFirstSound)
{
    constexpr double RATE = 8000.0;
    constexpr int64_t FRAMES = 24000, SOUND = 1234;
    const std::vector<Point> automation = {{300, PARAM_DECAY, 3.0},  {700, PARAM_MIX, 70.0},
                                           {SOUND, PARAM_DECAY, 1.5}, {5000, PARAM_DECAY, 2.5},
                                           {5001, PARAM_PREDELAY, 40.0}};
    const std::vector<Change> documented = documentedChanges(RATE, automation, FRAMES, SOUND);
    ASSERT_EQ(documented.size(), 2u);
    EXPECT_GE(documented[0].install, SOUND + std::llround(0.12 * RATE));
    const Rendered want = render({RATE, FRAMES, automation, every(1), true, 0us, false, SOUND});
    EXPECT_EQ(observedChanges(want), documented);
    for (int64_t i = 0; i < SOUND; ++i)
        ASSERT_TRUE(want.left[size_t(i)] == 0.0f && want.right[size_t(i)] == 0.0f) << i;
    EXPECT_EQ(want.playing[size_t(SOUND) - 1], 2.0) << "the silence ran no engine";
    EXPECT_EQ(want.playing[size_t(SOUND)], 3.0) << "the sound begins on the DECAY set before it";
    for (const Blocks& blocks : {every(100), every(1234), every(4096), randomBlocks(9, 700)}) {
        const Rendered got = render({RATE, FRAMES, automation, blocks, true, 0us, false, SOUND});
        EXPECT_EQ(firstDifference(got, want), -1);
        EXPECT_TRUE(seenInTheirBlocks(got, documented));
    }
}

// An offline render with DECAY changes is the same file under a host that never sleeps, one that
// sleeps between blocks, and with a worker held back after each synthesis.
TEST(Offline, TheRenderIsTheSameWhateverTheHostsAndTheWorkersSpeed)
{
    constexpr double RATE = 22050.0;
    const std::vector<Point> automation = {{4410, PARAM_DECAY, 3.2}, {6000, PARAM_MIX, 60.0}, {19845, PARAM_DECAY, 1.2}};
    const Rendered fast = render({RATE, 33075, automation, every(256)});
    const std::vector<Change> documented = documentedChanges(RATE, automation, 33075);
    ASSERT_EQ(documented.size(), 2u);
    EXPECT_TRUE(seenInTheirBlocks(fast, documented));

    const Rendered sleeping = render({RATE, 33075, automation, every(256), true, 2ms});
    EXPECT_EQ(firstDifference(sleeping, fast), -1) << "a host that sleeps between blocks";
    const Rendered braked = render({RATE, 33075, automation, every(256), true, 0us, true});
    EXPECT_EQ(firstDifference(braked, fast), -1) << "a worker held back";
}

// Offline, the worker starts nothing on the clock and the audio thread orders at the settle sample;
// back in real time the worker follows the clock again and the callback never waits for it.
TEST(Offline, OnlyTheAudioOrdersOfflineAndTheClockRulesAgainWhenPlaying)
{
    constexpr double RATE = 8000.0;
    constexpr uint32_t FRAMES = 64;
    Host host;
    Instance inst{FACTORY.create_plugin(&FACTORY, host.clap(), PLUGIN_ID)};
    Plugin& p = record(inst.plugin());
    setMode(inst.plugin(), RENDER_OFFLINE);
    ASSERT_TRUE(inst.plugin()->activate(inst.plugin(), RATE, 1, FRAMES));
    ASSERT_TRUE(inst.plugin()->start_processing(inst.plugin()));
    AudioBus<float> in(2, FRAMES, 0.1f), out(2, FRAMES);
    auto block = [&](const clap_input_events_t* events = nullptr) {
        inst.process({FRAMES, {in.clap()}, {out.clap()}, events, nullptr});
    };

    InputEvents decay;
    decay.addParamValue(PARAM_DECAY, 3.0, 10);
    block(decay.clap());
    std::this_thread::sleep_for(400ms); // more than the settle and idle waits of a worker on the clock
    EXPECT_EQ(p.worker->started.load(), 0) << "the worker went by the clock";
    EXPECT_EQ(p.worker->ready.load(), 0);
    const int64_t settle = std::llround(0.12 * RATE);
    for (int64_t done = FRAMES; done < 10 + settle; done += FRAMES) {
        EXPECT_FALSE(p.engine->settling());
        block();
    }
    EXPECT_EQ(p.worker->started.load(), 1);
    EXPECT_TRUE(p.engine->settling()) << "the response was installed when it settled";
    EXPECT_EQ(p.engine->incomingDecay, 3.0);

    setMode(inst.plugin(), RENDER_REALTIME);
    InputEvents back;
    back.addParamValue(PARAM_DECAY, 1.5);
    block(back.clap());
    // No further block: only a worker on the clock can bring the response now.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (p.worker->ready.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(p.worker->ready.load(), 1);
    EXPECT_EQ(p.worker->result->decay, 1.5);
    inst.plugin()->deactivate(inst.plugin());
}

// An offline render plays the plate its settings ask for from its first sample, whatever came
// between activation and the render: a state loaded before or after the start of processing, blocks
// played in real time before the host switched to offline, with the worker answering late on
// purpose. Each render is the file an instance given those settings before activation renders.
TEST(Offline, ARenderStartsOnThePlateItsSettingsAskFor)
{
    constexpr double RATE = 11025.0;
    constexpr uint32_t FRAMES = 300;
    constexpr int64_t LENGTH = 9000; // the old fault crossfaded from the default plate in here
    const std::string session = "0=3.1\n2=60\n3=50\n";
    enum class Order { LoadThenStart, StartThenLoad, PlayThenSwitch, PlayLongThenSwitch };
    auto renderIn = [&](Order order, bool stateFirst, int delayMs) {
        Host host;
        Instance inst{FACTORY.create_plugin(&FACTORY, host.clap(), PLUGIN_ID)};
        const bool playsFirst = order == Order::PlayThenSwitch || order == Order::PlayLongThenSwitch;
        setMode(inst.plugin(), playsFirst ? RENDER_REALTIME : RENDER_OFFLINE);
        if (stateFirst) {
            EXPECT_TRUE(inst.loadState(session));
        }
        Worker::testDelayMs.store(delayMs);
        EXPECT_TRUE(inst.plugin()->activate(inst.plugin(), RATE, 1, FRAMES));
        if (!stateFirst && order == Order::LoadThenStart) {
            EXPECT_TRUE(inst.loadState(session));
        }
        EXPECT_TRUE(inst.plugin()->start_processing(inst.plugin()));
        if (!stateFirst && order != Order::LoadThenStart) {
            EXPECT_TRUE(inst.loadState(session));
        }
        auto block = [&](int64_t at, std::vector<float>* out) {
            AudioBus<float> in(2, FRAMES), o(2, FRAMES);
            for (uint32_t i = 0; i < FRAMES; ++i)
                for (uint32_t c = 0; c < 2; ++c)
                    in.channel(c)[i] = noiseAt(at + i, int(c));
            inst.process({FRAMES, {in.clap()}, {o.clap()}, nullptr, nullptr});
            if (out)
                for (uint32_t c = 0; c < 2; ++c)
                    out->insert(out->end(), o.samples(c).begin(), o.samples(c).end());
        };
        if (playsFirst) {
            for (int b = 0; b < (order == Order::PlayLongThenSwitch ? 20 : 2); ++b) {
                block(-1000 * (b + 1), nullptr);
                std::this_thread::sleep_for(std::chrono::milliseconds(order == Order::PlayLongThenSwitch ? 20 : 0));
            }
            setMode(inst.plugin(), RENDER_OFFLINE);
        }
        std::vector<float> out;
        for (int64_t at = 0; at < LENGTH; at += FRAMES)
            block(at, &out);
        Worker::testDelayMs.store(0);
        return out;
    };
    const std::vector<float> expected = renderIn(Order::LoadThenStart, true, 0);
    ASSERT_EQ(expected.size(), size_t(2 * LENGTH));
    struct Case {
        const char* what;
        Order order;
    };
    const Case cases[] = {{"loaded between activation and the start", Order::LoadThenStart},
                          {"loaded after the start", Order::StartThenLoad},
                          {"two blocks played first", Order::PlayThenSwitch},
                          {"played until the worker had answered", Order::PlayLongThenSwitch}};
    for (const Case& c : cases)
        for (const int delay : {0, 5, 60}) {
            SCOPED_TRACE(testing::Message() << c.what << ", worker delay " << delay << " ms");
            const std::vector<float> got = renderIn(c.order, false, delay);
            EXPECT_TRUE(got == expected);
        }
}

// A host may stop and deactivate an offline instance whose DECAY request is still settling.
TEST(Offline, DeactivationWithARequestSettlingEndsCleanly)
{
    Host host;
    Instance inst{FACTORY.create_plugin(&FACTORY, host.clap(), PLUGIN_ID)};
    Plugin& p = record(inst.plugin());
    setMode(inst.plugin(), RENDER_OFFLINE);
    ASSERT_TRUE(inst.plugin()->activate(inst.plugin(), 8000.0, 1, 256));
    ASSERT_TRUE(inst.plugin()->start_processing(inst.plugin()));
    InputEvents decay;
    decay.addParamValue(PARAM_DECAY, 3.0, 100);
    AudioBus<float> in(2, 256), out(2, 256);
    inst.process({256, {in.clap()}, {out.clap()}, decay.clap(), nullptr});
    inst.plugin()->stop_processing(inst.plugin());
    inst.plugin()->deactivate(inst.plugin());
    EXPECT_EQ(p.worker, nullptr);
    // Activated again, the instance starts from the parameter without a request pending.
    ASSERT_TRUE(inst.plugin()->activate(inst.plugin(), 8000.0, 1, 256));
    ASSERT_TRUE(inst.plugin()->start_processing(inst.plugin()));
    for (int b = 0; b < 10; ++b)
        inst.process({256, {in.clap()}, {out.clap()}, nullptr, nullptr});
    EXPECT_EQ(p.worker->started.load(), 0);
    EXPECT_NEAR(p.engine->playingDecay, 3.0, 1e-12);
}

} // namespace
