// Activation and deactivation through the plug-in object, with the glue linked in so that the
// instance record can be inspected and allocations made by the calling thread can be made to fail.
// Running out of memory is the one exception the audio callback can meet (growing its scratch
// buffers for an oversized block), so that is how its exception path is reached: exceptions
// cannot be thrown into the plug-in through the host's C callbacks.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <new>
#include <thread>

#include "clap_test_host.h"
#include "dsp/reverb.h"
#include "plate/worker.h"
#include "plugin/factory.h"
#include "plugin/gui_queue.h"
#include "plugin/param_table.h"
#include "plugin/activation.h"
#include "plugin/plugin.h"

using namespace testhost;

// ---- Allocation failures on request, for the thread that asks for them

namespace {

thread_local bool watching = false; // allocations on this thread are counted
thread_local long seen = 0;         // allocations counted since the watch began
thread_local long failAt = 0;       // the counted allocation that throws; 0 for none

void* allocate(size_t n, size_t alignment)
{
    if (watching && ++seen == failAt)
        throw std::bad_alloc();
    n = n ? n : 1;
    void* p = alignment > alignof(std::max_align_t) ? std::aligned_alloc(alignment, (n + alignment - 1) / alignment * alignment)
                                                     : std::malloc(n);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void* allocateNoThrow(size_t n, size_t alignment) noexcept
{
    try {
        return allocate(n, alignment);
    } catch (...) {
        return nullptr;
    }
}

// Counts this thread's allocations while it lives and makes the failAt-th of them throw.
class Watch {
public:
    explicit Watch(long failing = 0)
    {
        seen = 0;
        failAt = failing;
        watching = true;
    }
    ~Watch() { watching = false; }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    long count() const { return seen; }
    bool failed() const { return failAt > 0 && seen >= failAt; }
};

} // namespace

#define VISIBLE __attribute__((visibility("default")))
constexpr size_t PLAIN_ALIGN = alignof(std::max_align_t);
VISIBLE void* operator new(size_t n) { return allocate(n, PLAIN_ALIGN); }
VISIBLE void* operator new[](size_t n) { return allocate(n, PLAIN_ALIGN); }
VISIBLE void* operator new(size_t n, std::align_val_t a) { return allocate(n, size_t(a)); }
VISIBLE void* operator new[](size_t n, std::align_val_t a) { return allocate(n, size_t(a)); }
VISIBLE void* operator new(size_t n, const std::nothrow_t&) noexcept { return allocateNoThrow(n, PLAIN_ALIGN); }
VISIBLE void* operator new[](size_t n, const std::nothrow_t&) noexcept { return allocateNoThrow(n, PLAIN_ALIGN); }
VISIBLE void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateNoThrow(n, size_t(a)); }
VISIBLE void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateNoThrow(n, size_t(a)); }
VISIBLE void operator delete(void* p) noexcept { std::free(p); }
VISIBLE void operator delete[](void* p) noexcept { std::free(p); }
VISIBLE void operator delete(void* p, size_t) noexcept { std::free(p); }
VISIBLE void operator delete[](void* p, size_t) noexcept { std::free(p); }
VISIBLE void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
VISIBLE void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
VISIBLE void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
VISIBLE void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }
VISIBLE void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
VISIBLE void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
VISIBLE void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
VISIBLE void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

constexpr double RATE = 11025.0;
constexpr uint32_t MAX_FRAMES = 256;
constexpr float DIRT = 7.0f;

class Activation : public ::testing::Test {
protected:
    Host host;
    std::unique_ptr<Instance> owned = fresh();
    Instance& inst = *owned;
    Plugin& p = record(inst.plugin());
    const clap_plugin_t* pl = inst.plugin();

    std::unique_ptr<Instance> fresh() { return std::make_unique<Instance>(FACTORY.create_plugin(&FACTORY, host.clap(), PLUGIN_ID)); }

    bool activate(double rate = RATE, uint32_t maxFrames = MAX_FRAMES) { return pl->activate(pl, rate, 1, maxFrames); }

    // Processes one block of loud noise-like input; returns the largest output magnitude, or
    // infinity when an output sample is not finite.
    double loudBlock(uint32_t frames = MAX_FRAMES)
    {
        AudioBus<float> in(2, frames), out(2, frames, DIRT);
        for (uint32_t i = 0; i < frames; ++i)
            in.channel(0)[i] = in.channel(1)[i] = (i % 7 == 0) ? 0.8f : -0.1f;
        EXPECT_EQ(inst.process({frames, {in.clap()}, {out.clap()}, nullptr, nullptr}), CLAP_PROCESS_CONTINUE);
        double peak = 0.0;
        for (uint32_t c = 0; c < 2; ++c)
            for (float x : out.samples(c))
                peak = std::isfinite(x) ? std::max(peak, double(std::fabs(x))) : INFINITY;
        return peak;
    }

    // One block of loud input in 32-bit or 64-bit buffers gives exactly zero on every output.
    // When `failing` is set, that allocation made by the plug-in during the block fails.
    bool silentBlock(bool wide, uint32_t frames = MAX_FRAMES, long failing = 0)
    {
        AudioBus<float> in32(2, frames, 0.5f), out32(2, frames, DIRT);
        AudioBus<double> in64(2, frames, 0.5), out64(2, frames, DIRT);
        const Block block = wide ? Block{frames, {in64.clap()}, {out64.clap()}, nullptr, nullptr}
                                 : Block{frames, {in32.clap()}, {out32.clap()}, nullptr, nullptr};
        clap_process_status status;
        bool failed;
        {
            const Watch watch(failing);
            status = inst.process(block);
            failed = watch.failed();
        }
        EXPECT_EQ(failed, failing > 0) << "the allocation that was made to fail";
        EXPECT_EQ(status, CLAP_PROCESS_CONTINUE);
        for (uint32_t c = 0; c < 2; ++c)
            if (wide ? out64.samples(c) != std::vector<double>(frames, 0.0) : out32.samples(c) != std::vector<float>(frames, 0.0f))
                return false;
        return true;
    }
    void expectSilence(const char* what)
    {
        EXPECT_TRUE(silentBlock(false)) << what << ", 32-bit";
        EXPECT_TRUE(silentBlock(true)) << what << ", 64-bit";
    }

    void expectInactive(const char* what)
    {
        EXPECT_FALSE(p.active.load()) << what;
        EXPECT_EQ(p.engine, nullptr) << what;
        EXPECT_EQ(p.worker, nullptr) << what;
        expectSilence(what);
    }
};

TEST_F(Activation, ActivatingAgainReplacesEngineAndWorker)
{
    ASSERT_TRUE(activate());
    EXPECT_GT(loudBlock(), 0.1);
    ASSERT_TRUE(activate(22050.0, 512));
    EXPECT_TRUE(p.active.load());
    EXPECT_EQ(p.sampleRate, 22050.0);
    EXPECT_EQ(p.engine->hostRate, 22050.0);
    EXPECT_EQ(p.engine->responseLength(), 8 * 22050);
    for (const auto* v : {&p.scratchInL, &p.scratchInR, &p.scratchOutL, &p.scratchOutR})
        EXPECT_EQ(v->size(), PIECE_FRAMES);
    // The engine plays the shared response for its rate; the worker holds it too, and keeps no
    // synthesis job while nothing is being synthesised.
    ASSERT_NE(p.engine->slots[0], nullptr);
    EXPECT_EQ(p.engine->slots[0]->rate, 22050.0);
    EXPECT_EQ(p.worker->held[0].load(), p.engine->slots[0].get());
    EXPECT_EQ(p.worker->job, nullptr);
    const double out = loudBlock(512);
    EXPECT_GT(out, 0.1);
    EXPECT_TRUE(std::isfinite(out));
    // The first engine and worker are gone: the leak checker of the sanitizer build would say.
}

TEST_F(Activation, DeactivationSilencesButEventsAndTheEditorQueueStillFlow)
{
    pl->deactivate(pl); // never activated: nothing to stop
    expectInactive("deactivated before any activation");
    ASSERT_TRUE(activate());
    EXPECT_GT(loudBlock(), 0.1);
    pl->deactivate(pl);
    pl->deactivate(pl);
    expectInactive("after deactivation");

    editorSetValue(p, PARAM_PREDELAY, 50.0);
    InputEvents events;
    events.addParamValue(PARAM_MIX, 64.0);
    OutputEvents sent;
    AudioBus<double> in(2, 32, 0.5), out(2, 32, DIRT);
    EXPECT_EQ(inst.process({32, {in.clap()}, {out.clap()}, events.clap(), sent.clap()}), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(out.samples(0), std::vector<double>(32, 0.0));
    EXPECT_EQ(inst.paramValue(PARAM_MIX), 64.0);
    ASSERT_EQ(sent.params().size(), 3u) << "gesture begin, value, end";
    EXPECT_EQ(sent.params()[1].param, clap_id(PARAM_PREDELAY));
    EXPECT_EQ(sent.params()[1].value, 50.0);

    ASSERT_TRUE(activate());
    EXPECT_GT(loudBlock(), 0.1);
}

// A DECAY set while inactive is the one the first response is built for; the worker starts from
// it and synthesises nothing while it stays.
TEST_F(Activation, ParametersSetWhileInactiveAreUsedWithoutASecondSynthesis)
{
    struct Way {
        const char* what;
        bool (*set)(Instance&, double);
    };
    const Way ways[] = {
        {"parameter flush",
         [](Instance& inst, double decay) {
             InputEvents events;
             events.addParamValue(PARAM_DECAY, decay);
             inst.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS)->flush(inst.plugin(), events.clap(), nullptr);
             return true;
         }},
        {"state load", [](Instance& inst, double decay) {
             return inst.loadState("0=" + std::to_string(decay) + "\n1=0\n2=30\n3=0\n4=0\n");
         }},
    };
    double decay = 2.5;
    for (const Way& way : ways) {
        decay += 0.25;
        ASSERT_TRUE(way.set(inst, decay)) << way.what;
        ASSERT_TRUE(activate()) << way.what;
        EXPECT_EQ(p.engine->playingDecay, decay) << way.what;
        EXPECT_EQ(p.engineDecay.load(), decay) << way.what;
        EXPECT_EQ(p.worker->requestedDecay.load(), decay) << way.what;
        // Longer than the worker's idle and settle waits together; blocks keep coming meanwhile,
        // each passing the decay on as a request.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
        while (std::chrono::steady_clock::now() < until) {
            loudBlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(p.worker->started.load(), 0) << way.what;
        EXPECT_FALSE(p.damperMoving.load()) << way.what;
        pl->deactivate(pl);
    }
}

// Allocations all through activation fail in turn, each on a fresh instance (a reused one keeps
// its scratch buffers): activation reports false and leaves nothing behind (the sanitizer build
// checks for leaks), the instance gives silence, and the next activation works.
// Activation with the response another instance plays (found in the register) and with one it must
// synthesise (a rate nobody plays): whichever allocation fails, the instance is left inactive and
// can be activated later.
TEST_F(Activation, AFailedActivationLeavesTheInstanceInactiveAndActivatable)
{
    ASSERT_TRUE(activate()); // this instance keeps the response at RATE registered
    for (double rate : {RATE, 8000.0}) {
        SCOPED_TRACE(rate);
        long allocations = 0;
        {
            const std::unique_ptr<Instance> probe = fresh();
            const Watch watch;
            ASSERT_TRUE(probe->plugin()->activate(probe->plugin(), rate, 1, MAX_FRAMES));
            allocations = watch.count();
        }
        ASSERT_GT(allocations, 8);
        // The engine record first, the engine's tables and the response, the worker, and last the
        // four scratch buffers.
        for (long failing : {1L, 5L, allocations / 2, allocations - 6, allocations - 3, allocations}) {
            const std::unique_ptr<Instance> other = fresh();
            const clap_plugin_t* plugin = other->plugin();
            const Plugin& q = record(plugin);
            bool activated;
            bool failed;
            {
                const Watch watch(failing);
                activated = plugin->activate(plugin, rate, 1, MAX_FRAMES);
                failed = watch.failed();
            }
            EXPECT_FALSE(activated) << "allocation " << failing << " of " << allocations;
            ASSERT_TRUE(failed) << "allocation " << failing << " of " << allocations;
            EXPECT_FALSE(q.active.load()) << failing;
            EXPECT_EQ(q.engine, nullptr) << failing;
            EXPECT_EQ(q.worker, nullptr) << failing;
            AudioBus<float> in(2, MAX_FRAMES, 0.5f), out(2, MAX_FRAMES, DIRT);
            EXPECT_EQ(other->process({MAX_FRAMES, {in.clap()}, {out.clap()}, nullptr, nullptr}), CLAP_PROCESS_CONTINUE);
            EXPECT_EQ(out.samples(1), std::vector<float>(MAX_FRAMES, 0.0f)) << failing;
            if (failing == allocations) {
                EXPECT_TRUE(plugin->activate(plugin, rate, 1, MAX_FRAMES));
                EXPECT_TRUE(q.active.load());
            }
        }
    }
}

// A block longer than announced needs no memory: it runs in pieces of the scratch buffers, which
// keep their size, and plays even while every allocation would fail.
TEST_F(Activation, LongerBlocksThanAnnouncedNeedNoMemory)
{
    ASSERT_TRUE(activate());
    for (long failing = 1; failing <= 4; ++failing) {
        const uint32_t longer = uint32_t(failing) * 5000 + 7;
        AudioBus<float> in(2, longer, 0.5f), out(2, longer, DIRT);
        const Block block{longer, {in.clap()}, {out.clap()}, nullptr, nullptr};
        long allocations = 0;
        clap_process_status status = CLAP_PROCESS_ERROR;
        {
            const Watch watch(1);
            status = inst.process(block);
            allocations = watch.count();
        }
        EXPECT_EQ(status, CLAP_PROCESS_CONTINUE);
        EXPECT_EQ(allocations, 0) << longer;
        float peak = 0.0f;
        for (uint32_t c = 0; c < 2; ++c)
            for (float x : out.samples(c))
                peak = std::isfinite(x) ? std::max(peak, std::fabs(x)) : INFINITY;
        EXPECT_GT(peak, 0.1f) << longer;
        EXPECT_TRUE(std::isfinite(peak)) << longer;
        for (const auto* v : {&p.scratchInL, &p.scratchInR, &p.scratchOutL, &p.scratchOutR})
            EXPECT_EQ(v->size(), PIECE_FRAMES);
    }
}

} // namespace
