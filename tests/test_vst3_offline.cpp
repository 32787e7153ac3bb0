// The VST3 face bouncing a reopened session as Ardour does: the component is activated with its
// defaults, the session's state is loaded, a few blocks run in real time, and then the bounce runs
// in blocks marked offline. The bounce must be the very file an offline render of those settings
// from activation gives, every time, however late the worker answers: the adapter and the plug-in
// are linked in here, so that the worker can be slowed down on purpose.

#include <gtest/gtest.h>

#include <pluginterfaces/base/smartpointer.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "plate/worker.h"
#include "vst3_test_host.h"
#include "test_noise.h"

extern "C" {
bool ModuleEntry(void*) noexcept;
bool ModuleExit() noexcept;
Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory();
}

using namespace vst3host;

namespace {

constexpr double RATE = 16000.0;
constexpr int32 BLOCK = 500;
constexpr int32 BOUNCE = 20000; // samples: the old fault crossfaded within the first half second
// DECAY 3 s, MIX 60 %, PRE-DELAY 50 ms: none of them the default.
const std::string SESSION = "0=3\n1=0\n2=60\n3=50\n4=0\n5=0\n";

class Component {
public:
    Component()
    {
        TUID cid;
        PClassInfo info;
        EXPECT_EQ(GetPluginFactory()->getClassInfo(0, &info), kResultOk);
        std::memcpy(cid, info.cid, sizeof cid);
        IComponent* raw = nullptr;
        EXPECT_EQ(GetPluginFactory()->createInstance(cid, IComponent::iid, reinterpret_cast<void**>(&raw)), kResultOk);
        component = owned(raw);
        EXPECT_EQ(component->initialize(&app), kResultOk);
        processor = FUnknownPtr<IAudioProcessor>(component.get());
    }
    ~Component()
    {
        processor->setProcessing(false);
        component->setActive(false);
        component->terminate();
    }
    void setup(int32 mode) const
    {
        ProcessSetup setup{mode, kSample32, BLOCK, RATE};
        EXPECT_EQ(processor->setupProcessing(setup), kResultOk);
    }
    void activate() const
    {
        EXPECT_EQ(component->setActive(true), kResultOk);
        EXPECT_EQ(processor->setProcessing(true), kResultOk);
    }
    void load(const std::string& state) const
    {
        MemoryStream stream(state);
        EXPECT_EQ(component->setState(&stream), kResultOk);
    }
    // One block of noise from sample `at`, its output appended to `out` (left, then right, per block).
    // With `silentUntil`, the input is exact zeros before sample 0.
    void block(int32 mode, int64_t at, std::vector<float>* out = nullptr, int32 silentUntil = 0) const
    {
        Bus<float> in(2, BLOCK), o(2, BLOCK);
        for (int32 c = 0; c < 2; ++c)
            for (int32 i = 0; i < BLOCK; ++i)
                in.samples(c)[std::size_t(i)] = silentUntil > 0 && at + i < 0 ? 0.0f : noiseAt(at + i, c, 977u, 0.5f);
        AudioBusBuffers ib = in.buffers(), ob = o.buffers();
        ProcessData data;
        data.processMode = mode;
        data.symbolicSampleSize = kSample32;
        data.numSamples = BLOCK;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &ib;
        data.outputs = &ob;
        EXPECT_EQ(processor->process(data), kResultOk);
        if (out)
            for (int32 c = 0; c < 2; ++c)
                out->insert(out->end(), o.samples(c).begin(), o.samples(c).end());
    }
    std::vector<float> bounce() const
    {
        std::vector<float> out;
        for (int64_t at = 0; at < BOUNCE; at += BLOCK)
            block(kOffline, at, &out);
        return out;
    }

    HostApplication app;
    IPtr<IComponent> component;
    IPtr<IAudioProcessor> processor;
};

struct Module {
    Module() { EXPECT_TRUE(ModuleEntry(nullptr)); }
    ~Module()
    {
        Worker::testDelayMs.store(0);
        ModuleExit();
    }
};

long firstDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return long(i);
    return -1;
}

// The session's settings loaded before activation, rendered offline from the start.
std::vector<float> referenceBounce()
{
    const Component c;
    c.setup(kOffline);
    c.load(SESSION);
    c.activate();
    return c.bounce();
}

TEST(Vst3Bounce, AReopenedSessionBouncesItsOwnPlateFromTheFirstSampleEveryTime)
{
    const Module module;
    const std::vector<float> expected = referenceBounce();
    // Every worker speed against every number of real-time blocks before the bounce, and a host
    // that waits between those blocks (the worker then finishes the state's response in real time)
    // or does not.
    const int delays[] = {0, 3, 30, 150};
    int repetitions = 0;
    for (const int delay : delays)
        for (int realtimeBlocks = 0; realtimeBlocks <= 3; ++realtimeBlocks)
            for (const bool waits : {false, true}) {
                SCOPED_TRACE(testing::Message() << "worker delay " << delay << " ms, " << realtimeBlocks
                                                << " real-time blocks, host waits " << waits);
                Worker::testDelayMs.store(delay);
                const Component c;
                c.setup(kRealtime);
                c.activate();
                c.load(SESSION);
                for (int b = 0; b < realtimeBlocks; ++b) {
                    c.block(kRealtime, -int64_t(BLOCK) * (realtimeBlocks - b));
                    if (waits)
                        std::this_thread::sleep_for(std::chrono::milliseconds(60));
                }
                EXPECT_EQ(firstDifference(c.bounce(), expected), -1);
                ++repetitions;
            }
    EXPECT_EQ(repetitions, 32);
}

// A host may send any number of silent offline blocks ahead of the audio (Ardour's pre-roll, and
// the blocks until its transport rolls): the bounce starts at its first sound, so it is the same
// file after any lead-in, down to a lead-in that ends inside a block.
TEST(Vst3Bounce, SilentBlocksAheadOfTheAudioChangeNothing)
{
    const Module module;
    const std::vector<float> expected = referenceBounce();
    for (const int32 silent : {1, BLOCK - 1, BLOCK, 3 * BLOCK, 7 * BLOCK + 123}) {
        SCOPED_TRACE(silent);
        const Component c;
        c.setup(kRealtime);
        c.activate();
        c.load(SESSION);
        c.block(kRealtime, -BLOCK);
        // The noise shifted by `silent` samples, with exact zeros before it.
        std::vector<float> out;
        for (int64_t at = 0; at < BOUNCE + silent; at += BLOCK)
            c.block(kOffline, at - silent, &out, silent);
        // Per block left then right: the bounce's samples from `silent` on, in the reference's layout.
        std::vector<float> left, right;
        for (std::size_t b = 0; b * 2 * BLOCK < out.size(); ++b) {
            left.insert(left.end(), out.begin() + long(b * 2 * BLOCK), out.begin() + long(b * 2 * BLOCK + BLOCK));
            right.insert(right.end(), out.begin() + long(b * 2 * BLOCK + BLOCK), out.begin() + long((b + 1) * 2 * BLOCK));
        }
        EXPECT_EQ(std::vector<float>(left.begin(), left.begin() + silent), std::vector<float>(std::size_t(silent), 0.0f));
        std::vector<float> got;
        for (int64_t at = 0; at < BOUNCE; at += BLOCK) {
            got.insert(got.end(), left.begin() + silent + at, left.begin() + silent + at + BLOCK);
            got.insert(got.end(), right.begin() + silent + at, right.begin() + silent + at + BLOCK);
        }
        EXPECT_EQ(firstDifference(got, expected), -1);
    }
}

// A second bounce of the same open session, after it played on in real time, is the same file.
TEST(Vst3Bounce, BouncingAgainAfterPlayingGivesTheSameFile)
{
    const Module module;
    Worker::testDelayMs.store(20);
    const Component c;
    c.setup(kRealtime);
    c.activate();
    c.load(SESSION);
    c.block(kRealtime, 0);
    const std::vector<float> first = c.bounce();
    for (int b = 0; b < 8; ++b)
        c.block(kRealtime, b * BLOCK);
    EXPECT_EQ(firstDifference(c.bounce(), first), -1);
}

} // namespace
