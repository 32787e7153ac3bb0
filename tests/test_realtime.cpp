// The audio callback never obtains or releases memory: the C allocation functions are replaced in
// this executable (operator new and delete reach them too) and count the calls made on the audio
// thread while it is inside the callback. The run covers noise, parameter events in every block,
// editor gestures between blocks, parking after silence, events while parked, a DECAY change with
// its hand-over, partitioning and crossfade; and the VST3 face's block around it while the main
// thread sets values, saves and loads. Nor does any audio-thread call enter the kernel: a seccomp
// filter on the audio thread traps every system call. Not for the sanitizer builds, which bring
// allocators and system calls of their own.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>
#include <thread>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <csignal>
#include <cstddef>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>


#include "clap_test_host.h"
#include "vst3_test_host.h"
#include "lv2_direct.h"
#include "dsp/reverb.h"
#include "plate/worker.h"
#include "plugin/factory.h"
#include "plugin/gui_queue.h"
#include "plugin/param_table.h"
#include "plugin/plugin.h"

using namespace testhost;

extern "C" {
void* __libc_malloc(size_t);
void __libc_free(void*);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void* __libc_valloc(size_t);
void* __libc_pvalloc(size_t);
}

namespace {

thread_local bool inCallback = false; // set on the audio thread only around the callback
std::atomic<long> obtained{0};
std::atomic<long> released{0};

void* obtain(void* p) noexcept
{
    if (inCallback)
        obtained.fetch_add(1, std::memory_order_relaxed);
    return p;
}

} // namespace

#define VISIBLE __attribute__((visibility("default")))
extern "C" {
VISIBLE void* malloc(size_t n) noexcept { return obtain(__libc_malloc(n)); }
VISIBLE void* calloc(size_t n, size_t size) noexcept { return obtain(__libc_calloc(n, size)); }
VISIBLE void* realloc(void* p, size_t n) noexcept
{
    if (inCallback && p)
        released.fetch_add(1, std::memory_order_relaxed);
    return obtain(__libc_realloc(p, n));
}
VISIBLE void free(void* p) noexcept
{
    if (inCallback && p)
        released.fetch_add(1, std::memory_order_relaxed);
    __libc_free(p);
}
VISIBLE void* memalign(size_t alignment, size_t n) noexcept { return obtain(__libc_memalign(alignment, n)); }
VISIBLE void* aligned_alloc(size_t alignment, size_t n) noexcept { return obtain(__libc_memalign(alignment, n)); }
VISIBLE void* valloc(size_t n) noexcept { return obtain(__libc_valloc(n)); }
VISIBLE void* pvalloc(size_t n) noexcept { return obtain(__libc_pvalloc(n)); }
VISIBLE int posix_memalign(void** out, size_t alignment, size_t n) noexcept
{
    void* p = obtain(__libc_memalign(alignment, n));
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}
}

namespace {

constexpr double RATE = 48000.0;
constexpr uint32_t FRAMES = 256;

struct Counts {
    long obtained = 0;
    long released = 0;
};

Counts take()
{
    return {obtained.exchange(0), released.exchange(0)};
}

// A host's output list that keeps nothing, so that the events the plug-in sends make the host
// obtain no memory inside the counted calls.
struct CountingOutput {
    long received = 0;
    clap_output_events_t list{this, [](const clap_output_events_t* l, const clap_event_header_t*) {
                                  ++static_cast<CountingOutput*>(l->ctx)->received;
                                  return true;
                              }};
    const clap_output_events_t* clap() const { return &list; }
};

TEST(RealTime, TheCounterSeesAllocationsOnTheAudioThread)
{
    take();
    std::thread([] {
        inCallback = true;
        auto* v = new std::vector<int>(100);
        void* p = std::malloc(10);
        asm volatile("" : : "r"(v), "r"(p) : "memory"); // keep the pairs from being optimised away
        delete v;
        std::free(p);
        inCallback = false;
        (void)std::vector<int>(5); // not counted
    }).join();
    const Counts c = take();
    EXPECT_EQ(c.obtained, 3);
    EXPECT_EQ(c.released, 3);
}

// What the audio thread saw, gathered outside the counted calls.
struct Seen {
    Counts firstBlock;
    Counts later;
    double seconds = 0.0;     // audio processed
    bool parked = false;      // the engine went idle
    bool faded = false;       // a crossfade ran
    double loudest = 0.0;     // output peak
    double parkedAt = 0.0;    // seconds of audio when the engine parked
    double changedAt = 0.0;   // seconds of audio when DECAY changed
};

TEST(RealTime, TheCallbackNeitherObtainsNorReleasesMemory)
{
    Host host;
    Instance inst{FACTORY.create_plugin(&FACTORY, host.clap(), PLUGIN_ID)};
    Plugin& p = record(inst.plugin());
    ASSERT_TRUE(inst.plugin()->activate(inst.plugin(), RATE, 1, FRAMES));
    ASSERT_TRUE(inst.plugin()->start_processing(inst.plugin()));

    // Everything the blocks use is made here: buffers, noise, event lists.
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> dist(-0.3f, 0.3f);
    std::vector<std::vector<float>> noise(16, std::vector<float>(FRAMES));
    for (auto& block : noise)
        for (float& x : block)
            x = dist(gen);
    const std::vector<float> silence(FRAMES, 0.0f);
    InputEvents mixA, mixB, decay;
    mixA.addParamValue(PARAM_MIX, 30.0);
    mixB.addParamValue(PARAM_MIX, 31.0, 100);
    decay.addParamValue(PARAM_DECAY, 3.0, 17);
    decay.addParamValue(PARAM_MIX, 30.0, 200);
    CountingOutput toHost;
    AudioBus<float> in(2, FRAMES), out(2, FRAMES);
    Block block{FRAMES, {in.clap()}, {out.clap()}, nullptr, toHost.clap()};

    Seen run;
    std::thread audio([&] {
        const auto wallLimit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        enum { NOISE, SILENCE, PARKED, CHANGED } phase = NOISE;
        long parkedBlocks = 0;
        for (long b = 0;; ++b) {
            run.seconds = double(b) * FRAMES / RATE;
            if (phase == NOISE && run.seconds >= 2.0)
                phase = SILENCE;
            const bool loud = phase == NOISE || phase == CHANGED;
            const std::vector<float>& input = loud ? noise[size_t(b) % noise.size()] : silence;
            std::copy(input.begin(), input.end(), in.channel(0));
            std::copy(input.rbegin(), input.rend(), in.channel(1));
            // Events in every block except while waiting for the engine to park (each one
            // restarts the silence count); so are the editor's knob drags between blocks.
            block.in = phase == SILENCE ? nullptr : (b % 2 ? mixA.clap() : mixB.clap());
            if (loud) {
                editorGesture(p, PARAM_OUTPUT, true);
                editorSetValue(p, PARAM_OUTPUT, -double(b % 5));
                editorSetValue(p, PARAM_OUTPUT, -double(b % 5) - 0.5);
                editorGesture(p, PARAM_OUTPUT, false);
            }
            if (phase == PARKED && ++parkedBlocks == long(0.5 * RATE / FRAMES)) {
                phase = CHANGED;
                block.in = decay.clap();
                run.changedAt = run.seconds;
            }

            inCallback = true;
            inst.process(block);
            inCallback = false;

            const Counts c = take();
            Counts& into = b == 0 ? run.firstBlock : run.later;
            into.obtained += c.obtained;
            into.released += c.released;
            for (uint32_t ch = 0; ch < 2; ++ch)
                for (float x : out.samples(ch))
                    run.loudest = std::max(run.loudest, double(std::fabs(x)));
            run.faded = run.faded || p.engine->fading;
            if (phase == SILENCE && p.idle.load()) {
                phase = PARKED;
                run.parked = true;
                run.parkedAt = run.seconds;
            }
            const bool heard = run.faded && !p.engine->settling() && p.engineDecay.load() == 3.0;
            if ((run.seconds >= 20.0 && heard) || std::chrono::steady_clock::now() > wallLimit ||
                (phase == SILENCE && run.seconds > 15.0))
                break;
        }
    });
    audio.join();

    EXPECT_EQ(run.later.obtained, 0) << "allocations after the first block";
    EXPECT_EQ(run.later.released, 0) << "releases after the first block";
    EXPECT_EQ(run.firstBlock.obtained, 0) << "allocations in the first block";
    EXPECT_EQ(run.firstBlock.released, 0) << "releases in the first block";
    EXPECT_TRUE(run.parked) << "the engine never parked";
    EXPECT_TRUE(run.faded) << "the new response was never faded in";
    EXPECT_GE(run.seconds, 20.0);
    EXPECT_GT(run.loudest, 0.05);
    EXPECT_EQ(p.engineDecay.load(), 3.0);
    EXPECT_GT(toHost.received, 0) << "the editor's drags never reached the host";

    // No exception either for blocks far longer than announced: they run in pieces.
    constexpr uint32_t LONGEST = 40 * FRAMES + 3;
    AudioBus<float> longIn(2, LONGEST, 0.1f), longOut(2, LONGEST);
    const Block longer{LONGEST, {longIn.clap()}, {longOut.clap()}, nullptr, nullptr};
    inCallback = true;
    inst.process(longer);
    inCallback = false;
    const Counts growth = take();
    EXPECT_EQ(growth.obtained, 0);
    EXPECT_EQ(growth.released, 0);
    std::printf("parked at %.2f s, DECAY changed at %.2f s, %.2f s of audio processed\n", run.parkedAt,
                run.changedAt, run.seconds);
}

// A component driven as a VST3 host drives it, processing at 48 kHz in blocks of FRAMES.
struct Vst3Processing {
    vst3host::Module module;
    Steinberg::IPtr<Steinberg::Vst::IComponent> component;
    Steinberg::FUnknownPtr<Steinberg::Vst::IAudioProcessor> processor;
    Steinberg::FUnknownPtr<Steinberg::Vst::IEditController> controller;
    vst3host::HostApplication app;

    Vst3Processing()
    {
        using namespace Steinberg;
        using namespace Steinberg::Vst;
        IPtr<IPluginFactory> factory = module.factory();
        PClassInfo info;
        EXPECT_EQ(factory->getClassInfo(0, &info), kResultOk);
        IComponent* raw = nullptr;
        EXPECT_EQ(factory->createInstance(info.cid, IComponent::iid, reinterpret_cast<void**>(&raw)), kResultOk);
        component = owned(raw);
        EXPECT_EQ(component->initialize(&app), kResultOk);
        processor = FUnknownPtr<IAudioProcessor>(component.get());
        controller = FUnknownPtr<IEditController>(component.get());
        ProcessSetup setup{kRealtime, kSample32, int32(FRAMES), RATE};
        EXPECT_EQ(processor->setupProcessing(setup), kResultOk);
        EXPECT_EQ(component->setActive(true), kResultOk);
        EXPECT_EQ(processor->setProcessing(true), kResultOk);
    }
    ~Vst3Processing()
    {
        processor->setProcessing(false);
        component->setActive(false);
        component->terminate();
    }

    // What a host's main thread does beside playback: values set through the controller, saves
    // (undo points, autosaves) and the odd load, until `stop`.
    void mainThreadWork(const std::atomic<bool>& stop)
    {
        for (int i = 0; !stop.load(); ++i) {
            controller->setParamNormalized(4, 0.5 + (i % 7) * 0.01);
            vst3host::MemoryStream saved;
            component->getState(&saved);
            if (i % 5 == 4) {
                vst3host::MemoryStream project("2=35\n4=-3\n");
                component->setState(&project);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    }
};

// The VST3 adapter's part of a block: the host's parameter queues turned into events, values the
// host set through the controller since the last block put ahead of them, and the output's
// silence flags from a look at every sample; meanwhile the main thread sets values, saves and loads.
TEST(RealTime, TheVst3BlockNeitherObtainsNorReleasesMemory)
{
    using namespace Steinberg;
    using namespace Steinberg::Vst;
    Vst3Processing vst;
    vst3host::Bus<float> in(2, int32(FRAMES)), out(2, int32(FRAMES));
    vst3host::ParamChanges automation;
    automation.add(2).points = {{0, 0.3}, {100, 0.35}, {200, 0.3}};
    automation.add(1).points = {{10, 0.5}};
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> dist(-0.3f, 0.3f);
    Counts seen;
    int silentBlocks = 0;
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        for (int b = 0; b < 400; ++b) {
            const bool loud = (b / 20) % 2 == 1;
            for (int32 c = 0; c < 2; ++c)
                for (float& x : in.samples(c))
                    x = loud ? dist(gen) : 0.0f;
            AudioBusBuffers ib = in.buffers(), ob = out.buffers();
            ProcessData data;
            data.processMode = kRealtime;
            data.symbolicSampleSize = kSample32;
            data.numSamples = int32(FRAMES);
            data.numInputs = data.numOutputs = 1;
            data.inputs = &ib;
            data.outputs = &ob;
            data.inputParameterChanges = b % 2 ? &automation : nullptr;
            take();
            inCallback = true;
            const tresult result = vst.processor->process(data);
            inCallback = false;
            const Counts c = take();
            EXPECT_EQ(result, kResultOk);
            seen.obtained += c.obtained;
            seen.released += c.released;
            silentBlocks += ob.silenceFlags == 3;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        stop = true;
    });
    vst.mainThreadWork(stop);
    audio.join();
    EXPECT_EQ(seen.obtained, 0);
    EXPECT_EQ(seen.released, 0);
    EXPECT_GT(silentBlocks, 0) << "the silence flags were never looked at";
}

// Two instances play one shared response; each then changes DECAY, the second to the value the
// first moved to (so it takes the first's new response from the register), and the first back
// again. Responses change hands and are let go of by both engines, and still the audio thread
// neither obtains nor frees memory.
TEST(RealTime, SharedResponsesChangeHandsWithoutTheAudioThreadFreeingOne)
{
    Host host;
    Instance a{FACTORY.create_plugin(&FACTORY, host.clap(), PLUGIN_ID)};
    Instance b{FACTORY.create_plugin(&FACTORY, host.clap(), PLUGIN_ID)};
    Plugin& pa = record(a.plugin());
    Plugin& pb = record(b.plugin());
    for (Instance* inst : {&a, &b}) {
        ASSERT_TRUE(inst->plugin()->activate(inst->plugin(), RATE, 1, FRAMES));
        ASSERT_TRUE(inst->plugin()->start_processing(inst->plugin()));
    }
    ASSERT_EQ(pa.engine->slots[0], pb.engine->slots[0]) << "one response for one rate and setting";

    struct Step {
        Plugin* who;
        double decay;
    };
    const Step steps[] = {{&pa, 3.0}, {&pb, 3.0}, {&pa, 2.0}};
    InputEvents changes[3];
    for (size_t i = 0; i < 3; ++i)
        changes[i].addParamValue(PARAM_DECAY, steps[i].decay, 5);
    std::vector<float> noise(FRAMES);
    std::mt19937 gen(9);
    std::uniform_real_distribution<float> dist(-0.3f, 0.3f);
    for (float& x : noise)
        x = dist(gen);
    AudioBus<float> in(2, FRAMES), out(2, FRAMES);
    std::copy(noise.begin(), noise.end(), in.channel(0));
    std::copy(noise.begin(), noise.end(), in.channel(1));

    Counts seen;
    size_t done = 0;
    std::thread audio([&] {
        const auto wallLimit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool sent = false;
        for (long blk = 1; done < 3 && std::chrono::steady_clock::now() < wallLimit; ++blk) {
            const Step& step = steps[done];
            for (Instance* inst : {&a, &b}) {
                const bool send = !sent && &record(inst->plugin()) == step.who;
                const Block block{FRAMES, {in.clap()}, {out.clap()}, send ? changes[done].clap() : nullptr, nullptr};
                inCallback = true;
                inst->process(block);
                inCallback = false;
                const Counts c = take();
                seen.obtained += c.obtained;
                seen.released += c.released;
                sent = sent || send;
            }
            const Plugin& p = *step.who;
            if (sent && !p.engine->settling() && p.engineDecay.load() == step.decay && p.worker->ready.load() == 0) {
                ++done;
                sent = false;
            }
            if (blk % 64 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1)); // the workers' turn
        }
    });
    audio.join();
    EXPECT_EQ(done, 3u) << "not every change was heard within a minute";
    EXPECT_EQ(seen.obtained, 0);
    EXPECT_EQ(seen.released, 0);
    EXPECT_EQ(pa.engineDecay.load(), 2.0);
    EXPECT_EQ(pb.engineDecay.load(), 3.0);
    for (Instance* inst : {&a, &b})
        inst->plugin()->deactivate(inst->plugin());
}

// Rendering offline the callback waits for the worker where a DECAY request settles, and stages
// and installs the response at once; none of that obtains memory either.
TEST(RealTime, OfflineTheCallbackNeitherObtainsNorReleasesMemoryWhileItWaits)
{
    Host host;
    Instance inst{FACTORY.create_plugin(&FACTORY, host.clap(), PLUGIN_ID)};
    Plugin& p = record(inst.plugin());
    const auto* render = inst.ext<RenderExtension>("clap.render");
    ASSERT_NE(render, nullptr);
    ASSERT_TRUE(render->set(inst.plugin(), RENDER_OFFLINE));
    ASSERT_TRUE(inst.plugin()->activate(inst.plugin(), RATE, 1, FRAMES));
    ASSERT_TRUE(inst.plugin()->start_processing(inst.plugin()));

    InputEvents up, down, mix;
    up.addParamValue(PARAM_DECAY, 3.0, 17);
    down.addParamValue(PARAM_DECAY, 1.5, 100);
    mix.addParamValue(PARAM_MIX, 40.0, 3);
    mix.addParamValue(PARAM_MIX, 45.0, 200);
    std::vector<float> input(FRAMES);
    for (size_t i = 0; i < FRAMES; ++i)
        input[i] = float(i % 50) / 50.0f - 0.5f;
    AudioBus<float> in(2, FRAMES), out(2, FRAMES);
    std::copy(input.begin(), input.end(), in.channel(0));
    std::copy(input.begin(), input.end(), in.channel(1));
    Block block{FRAMES, {in.clap()}, {out.clap()}, nullptr, nullptr};

    Counts seen;
    int installs = 0;
    std::thread audio([&] {
        double incoming = p.engine->incomingDecay;
        // Three seconds: a change at the start, another after one and a half.
        for (long b = 0; b < long(3.0 * RATE / FRAMES); ++b) {
            block.in = b == 1 ? up.clap() : b == long(1.5 * RATE / FRAMES) ? down.clap() : b % 3 ? nullptr : mix.clap();
            inCallback = true;
            inst.process(block);
            inCallback = false;
            const Counts c = take();
            seen.obtained += c.obtained;
            seen.released += c.released;
            installs += p.engine->incomingDecay != incoming;
            incoming = p.engine->incomingDecay;
        }
    });
    audio.join();
    EXPECT_EQ(installs, 2);
    EXPECT_EQ(p.engineDecay.load(), 1.5);
    EXPECT_EQ(seen.obtained, 0);
    EXPECT_EQ(seen.released, 0);
}

// ---- No system call on the audio thread

// Makes a system call from one known instruction, which the filter lets through: the trap handler
// carries out the calls it traps, so that the thread works on as before, only watched.
extern "C" long passThrough(long nr, long a1, long a2, long a3, long a4, long a5, long a6);
extern "C" char passThroughReturn[]; // the instruction after its system call
#if defined(__x86_64__)
constexpr uint32_t SECCOMP_ARCH = AUDIT_ARCH_X86_64;
asm(R"(
    .text
    .globl passThrough
    .type passThrough, @function
passThrough:
    mov %rdi, %rax
    mov %rsi, %rdi
    mov %rdx, %rsi
    mov %rcx, %rdx
    mov %r8, %r10
    mov %r9, %r8
    mov 8(%rsp), %r9
    syscall
    .globl passThroughReturn
passThroughReturn:
    ret
    .size passThrough, .-passThrough
)");

// Makes the trapped call of the interrupted thread and leaves its result where the thread expects it.
void carryOut(const siginfo_t* info, void* context) noexcept
{
    greg_t* r = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
    r[REG_RAX] = passThrough(info->si_syscall, r[REG_RDI], r[REG_RSI], r[REG_RDX], r[REG_R10], r[REG_R8], r[REG_R9]);
}
#elif defined(__aarch64__)
constexpr uint32_t SECCOMP_ARCH = AUDIT_ARCH_AARCH64;
asm(R"(
    .text
    .globl passThrough
    .type passThrough, %function
passThrough:
    mov x8, x0
    mov x0, x1
    mov x1, x2
    mov x2, x3
    mov x3, x4
    mov x4, x5
    mov x5, x6
    svc #0
    .globl passThroughReturn
passThroughReturn:
    ret
    .size passThrough, .-passThrough
)");

// The kernel puts the first argument back into x0 before it raises the trap.
void carryOut(const siginfo_t* info, void* context) noexcept
{
    auto* r = reinterpret_cast<long*>(static_cast<ucontext_t*>(context)->uc_mcontext.regs);
    r[0] = passThrough(info->si_syscall, r[0], r[1], r[2], r[3], r[4], r[5]);
}
#endif

std::atomic<int> trapped{0};
std::atomic<long> firstTrapped{-1};

// A trapped call inside a callback is counted; every trapped call is then made as asked.
void onSigsys(int, siginfo_t* info, void* context)
{
    if (inCallback) {
        trapped.fetch_add(1);
        long none = -1;
        firstTrapped.compare_exchange_strong(none, long(info->si_syscall));
    }
    carryOut(info, context);
}

// From now on every system call of the calling thread traps into onSigsys, except those made by
// passThrough, those that act on the thread's signal state (which a handler cannot make for it) and
// those the thread's end makes with every signal blocked (returning its stack; no release of memory
// goes unseen on the audio thread, as the allocation counters show). False when the kernel refuses
// the filter.
bool trapSystemCalls() noexcept
{
    const auto ip = reinterpret_cast<uint64_t>(passThroughReturn);
    const sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SECCOMP_ARCH, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, instruction_pointer)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(ip), 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, instruction_pointer) + 4),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(ip >> 32), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_rt_sigreturn, 5, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_rt_sigprocmask, 4, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_madvise, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_munmap, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_exit, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program = {static_cast<unsigned short>(std::size(filter)), const_cast<sock_filter*>(filter)};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

class NoSystemCalls : public ::testing::Test {
protected:
    void SetUp() override
    {
        struct sigaction action{};
        action.sa_sigaction = onSigsys;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        ASSERT_EQ(sigaction(SIGSYS, &action, &previous), 0);
        trapped = 0;
        firstTrapped = -1;
    }
    void TearDown() override { sigaction(SIGSYS, &previous, nullptr); }

    // Runs `blocks` on a thread whose every system call traps; false when it could not be set up.
    template <typename Blocks> bool onTrappedThread(Blocks blocks)
    {
        bool filtered = false;
        std::thread audio([&] {
            filtered = trapSystemCalls();
            if (filtered)
                blocks();
        });
        audio.join();
        return filtered;
    }

    struct sigaction previous{};
};

TEST_F(NoSystemCalls, TheFilterTrapsACallInsideACallback)
{
    const bool filtered = onTrappedThread([] {
        inCallback = true;
        syscall(SYS_gettid);
        inCallback = false;
        syscall(SYS_gettid); // outside: not counted
    });
    if (!filtered)
        GTEST_SKIP() << "the kernel refused the seccomp filter";
    EXPECT_EQ(trapped.load(), 1);
    EXPECT_EQ(firstTrapped.load(), long(SYS_gettid));
}

// The blocks play noise through a DECAY change until the new response is heard, with parameter
// events and parameter flushes on the audio thread (as a host sends them while it processes) and
// the editor's knob drags on the main thread meanwhile.
TEST_F(NoSystemCalls, NoClapCallOnTheAudioThreadEntersTheKernel)
{
    Host host;
    Instance inst{FACTORY.create_plugin(&FACTORY, host.clap(), PLUGIN_ID)};
    Plugin& p = record(inst.plugin());
    ASSERT_TRUE(inst.plugin()->activate(inst.plugin(), RATE, 1, FRAMES));
    ASSERT_TRUE(inst.plugin()->start_processing(inst.plugin()));
    const auto* params = inst.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    ASSERT_NE(params, nullptr);
    const std::vector<std::vector<float>> noise = [] {
        std::mt19937 gen(11);
        std::uniform_real_distribution<float> dist(-0.3f, 0.3f);
        std::vector<std::vector<float>> v(8, std::vector<float>(FRAMES));
        for (auto& block : v)
            for (float& x : block)
                x = dist(gen);
        return v;
    }();
    InputEvents decay, mix;
    decay.addParamValue(PARAM_DECAY, 3.0, 40);
    mix.addParamValue(PARAM_MIX, 33.0, 7);
    CountingOutput toHost;
    AudioBus<float> in(2, FRAMES), out(2, FRAMES);
    Block block{FRAMES, {in.clap()}, {out.clap()}, nullptr, toHost.clap()};

    std::atomic<bool> done{false};
    std::thread editor([&] {
        for (int i = 0; !done.load(); ++i) {
            editorGesture(p, PARAM_OUTPUT, true);
            editorSetValue(p, PARAM_OUTPUT, -double(i % 6));
            editorGesture(p, PARAM_OUTPUT, false);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    bool heard = false;
    long blocks = 0;
    const bool filtered = onTrappedThread([&] {
        const auto wallLimit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (long b = 0; !heard && std::chrono::steady_clock::now() < wallLimit; ++b) {
            std::copy(noise[size_t(b) % noise.size()].begin(), noise[size_t(b) % noise.size()].end(), in.channel(0));
            std::copy(noise[size_t(b) % noise.size()].begin(), noise[size_t(b) % noise.size()].end(), in.channel(1));
            block.in = b == 10 ? decay.clap() : b % 3 ? nullptr : mix.clap();
            inCallback = true;
            inst.process(block);
            if (b % 5 == 0)
                params->flush(inst.plugin(), mix.clap(), toHost.clap());
            inCallback = false;
            heard = b > 10 && !p.engine->settling() && p.engineDecay.load() == 3.0;
            blocks = b;
        }
    });
    done = true;
    editor.join();
    if (!filtered)
        GTEST_SKIP() << "the kernel refused the seccomp filter";
    EXPECT_TRUE(heard) << "the new response was not heard within a minute";
    EXPECT_EQ(trapped.load(), 0) << "first system call " << firstTrapped.load() << ", in " << blocks << " blocks";
}

// VST3 blocks, blocks of no frames among them (a parameter flush), while the main thread sets
// values, saves and loads.
TEST_F(NoSystemCalls, NoVst3CallOnTheAudioThreadEntersTheKernel)
{
    using namespace Steinberg;
    using namespace Steinberg::Vst;
    Vst3Processing vst;
    vst3host::Bus<float> in(2, int32(FRAMES)), out(2, int32(FRAMES));
    for (int32 c = 0; c < 2; ++c)
        std::fill(in.samples(c).begin(), in.samples(c).end(), 0.25f);
    vst3host::ParamChanges automation;
    automation.add(2).points = {{0, 0.3}, {100, 0.35}};
    std::atomic<bool> stop{false};
    std::thread mainThread([&] { vst.mainThreadWork(stop); });
    const bool filtered = onTrappedThread([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (int b = 0; std::chrono::steady_clock::now() < until; ++b) {
            AudioBusBuffers ib = in.buffers(), ob = out.buffers();
            ProcessData data;
            data.processMode = kRealtime;
            data.symbolicSampleSize = kSample32;
            data.numSamples = b % 4 == 3 ? 0 : int32(FRAMES);
            data.numInputs = data.numOutputs = 1;
            data.inputs = &ib;
            data.outputs = &ob;
            data.inputParameterChanges = b % 2 ? &automation : nullptr;
            inCallback = true;
            vst.processor->process(data);
            inCallback = false;
        }
    });
    stop = true;
    mainThread.join();
    if (!filtered)
        GTEST_SKIP() << "the kernel refused the seccomp filter";
    EXPECT_EQ(trapped.load(), 0) << "first system call " << firstTrapped.load();
}

// LV2 blocks through port changes and a DECAY change until the new plate is heard, blocks of one
// frame and of none among them: no memory obtained or released, no system call.
TEST_F(NoSystemCalls, NoLv2RunEntersTheKernelOrTouchesMemory)
{
    Lv2Direct plate(VORNAK_LV2_BINARY, RATE, FRAMES);
    plate.activate();
    std::mt19937 gen(13);
    std::uniform_real_distribution<float> dist(-0.3f, 0.3f);
    for (int c = 0; c < 2; ++c)
        for (float& x : plate.input(c))
            x = dist(gen);
    take();
    bool heard = false;
    long blocks = 0;
    const bool filtered = onTrappedThread([&] {
        const auto wallLimit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (long b = 0; !heard && std::chrono::steady_clock::now() < wallLimit; ++b) {
            plate.control[vornaklv2::PORT_PARAM0 + PARAM_MIX] = b % 3 ? 40.0f : 35.0f;
            plate.control[vornaklv2::PORT_PARAM0 + PARAM_BYPASS] = b % 7 == 5 ? 0.0f : 1.0f;
            if (b == 10)
                plate.control[vornaklv2::PORT_PARAM0 + PARAM_DECAY] = 3.0f;
            inCallback = true;
            plate.run(b % 9 == 4 ? 0 : b % 9 == 6 ? 1 : FRAMES);
            inCallback = false;
            heard = b > 10 && plate.control[vornaklv2::PORT_DECAY_HEARD] == 3.0f &&
                    plate.control[vornaklv2::PORT_MOTOR] == 0.0f;
            blocks = b;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    const Counts seen = take();
    if (!filtered)
        GTEST_SKIP() << "the kernel refused the seccomp filter";
    EXPECT_TRUE(heard) << "the new plate was not heard within a minute";
    EXPECT_EQ(trapped.load(), 0) << "first system call " << firstTrapped.load() << ", in " << blocks << " blocks";
    EXPECT_EQ(seen.obtained, 0);
    EXPECT_EQ(seen.released, 0);
}

} // namespace
