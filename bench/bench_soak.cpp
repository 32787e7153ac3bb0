// A long session: one hour of audio at 48 kHz in 256-frame blocks through the plug-in object, with
// DECAY, mix and pre-delay automated every few seconds over phrases of bursts and silences. It
// reports the worst block (CPU time of the audio thread, and wall time, which includes whatever
// else the machine did), the mean share of one core, the output peak, how many DECAY changes were
// heard through a crossfade, and fails when an output sample is not finite or is subnormal. For the
// block with the worst CPU time it also reports what the engine was doing (1 installing or fading
// to a new response, 0 neither; its short block) and what the kernel did in it (page faults,
// context switches, system time), which tells the plug-in's own work from the machine's: this
// kernel charges interrupt handling to whichever thread it interrupts.
// The session runs at most ten times faster than real time (six minutes for the hour).
// Run by hand: bench_soak [--benchmark_filter=Soak/60 for a minute instead of an hour].
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <random>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "clap/events.h"
#include "clap/process.h"
#include "dsp/reverb.h"
#include "plugin/factory.h"
#include "plugin/plugin.h"
#include "bench_host.h"

namespace {

using benchhost::Events;
using benchhost::HOST;
using benchhost::threadCpuSeconds;

constexpr double RATE = 48000.0;
constexpr uint32_t BLOCK = 256;
// The worker synthesises in real time while the session runs faster: at most this many seconds of
// audio per second, so that a DECAY move every eight seconds has time to be heard.
constexpr double SPEEDUP = 10.0;

// Twelve-second phrases: five seconds of noise bursts and tones with a fast decay, seven of
// silence, long enough for the tail to die and the engine to park.
class Phrase {
public:
    float next()
    {
        const int64_t inPhrase = n_++ % int64_t(12 * RATE);
        if (inPhrase >= int64_t(5 * RATE))
            return 0.0f;
        const int64_t inBurst = inPhrase % int64_t(0.75 * RATE);
        const double env = std::exp(-double(inBurst) / (0.08 * RATE));
        const double tone = std::sin(2.0 * M_PI * 220.0 * double(n_) / RATE);
        return float(0.5 * env * (0.6 * dist_(gen_) + 0.4 * tone));
    }

private:
    int64_t n_ = 0;
    std::mt19937 gen_{140};
    std::uniform_real_distribution<double> dist_{-1.0, 1.0};
};

// What the kernel counted for the calling thread.
struct Kernel {
    double systemSeconds = 0.0;
    long minorFaults = 0;
    long majorFaults = 0;
    long switches = 0; // voluntary and involuntary

    static Kernel now()
    {
        rusage u{};
        getrusage(RUSAGE_THREAD, &u);
        return {double(u.ru_stime.tv_sec) + 1e-6 * double(u.ru_stime.tv_usec), u.ru_minflt, u.ru_majflt,
                u.ru_nvcsw + u.ru_nivcsw};
    }
    Kernel operator-(const Kernel& o) const
    {
        return {systemSeconds - o.systemSeconds, minorFaults - o.minorFaults, majorFaults - o.majorFaults,
                switches - o.switches};
    }
};

bool clean(float x)
{
    return std::isfinite(x) && (x == 0.0f || std::isnormal(x));
}

void Soak(benchmark::State& state)
{
    const int64_t seconds = state.range(0);
    const int64_t blocks = int64_t(double(seconds) * RATE) / BLOCK;
    const int64_t decayEvery = int64_t(8 * RATE) / BLOCK;
    const int64_t mixEvery = int64_t(3 * RATE) / BLOCK;
    const int64_t preDelayEvery = int64_t(5 * RATE) / BLOCK;

    for (auto _ : state) {
        const clap_plugin_t* plugin = FACTORY.create_plugin(&FACTORY, &HOST, PLUGIN_ID);
        plugin->init(plugin);
        plugin->activate(plugin, RATE, 1, BLOCK);
        plugin->start_processing(plugin);
        const Plugin& rec = record(plugin);

        benchhost::StereoBlock block(BLOCK);
        const std::vector<float>& outL = block.out[0];
        const std::vector<float>& outR = block.out[1];
        Events events;

        Phrase phrase;
        std::mt19937 automation(2718);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        double worstCpu = 0.0, worstWall = 0.0, totalCpu = 0.0, peak = 0.0, lastDecay = 2.0;
        Kernel worstKernel;
        int worstWork = 0;
        int32_t worstSubBlock = 0;
        int64_t overBudgetDoing[2] = {};
        double worstCpuWall = 0.0, worstAt = 0.0;
        int64_t unclean = 0, decayMoves = 0, decaysHeard = 0, idleBlocks = 0, overBudget = 0;
        const auto session = std::chrono::steady_clock::now();
        for (int64_t b = 0; b < blocks; ++b) {
            if (b % 64 == 0)
                std::this_thread::sleep_until(
                    session + std::chrono::duration<double>(double(b * BLOCK) / RATE / SPEEDUP));
            events.clear();
            if (b % decayEvery == decayEvery - 1) {
                lastDecay = 1.0 + 2.8 * unit(automation);
                events.add(0, lastDecay);
                ++decayMoves;
            }
            if (b % mixEvery == 0)
                events.add(2, 100.0 * unit(automation));
            if (b % preDelayEvery == 0)
                events.add(3, 200.0 * unit(automation));
            for (uint32_t i = 0; i < BLOCK; ++i)
                block.in[0][i] = block.in[1][i] = phrase.next();

            const vornak::Reverb& engine = *rec.engine;
            // What the engine was doing: 1 taking a new response in or fading to it.
            const int work = engine.settling() ? 1 : 0;
            const int32_t subBlock = engine.subBlock;
            const Kernel kernel0 = Kernel::now();
            const auto wall0 = std::chrono::steady_clock::now();
            const double cpu0 = threadCpuSeconds();
            plugin->process(plugin, block.process(BLOCK, events.clap()));
            const double cpu = threadCpuSeconds() - cpu0;
            const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
            const Kernel kernel = Kernel::now() - kernel0;

            if (cpu > double(BLOCK) / RATE)
                ++overBudgetDoing[work];
            if (cpu > worstCpu) {
                worstWork = work;
                worstSubBlock = subBlock;
                worstKernel = kernel;
                worstCpuWall = wall;
                worstAt = double(b * BLOCK) / RATE;
            }
            worstCpu = std::max(worstCpu, cpu);
            overBudget += cpu > double(BLOCK) / RATE ? 1 : 0;
            worstWall = std::max(worstWall, wall);
            totalCpu += cpu;
            idleBlocks += rec.idle.load() ? 1 : 0;
            const bool heard = rec.engineDecay.load() == lastDecay;
            if (heard && b % decayEvery == decayEvery - 2)
                ++decaysHeard; // the move of the last period was faded in before the next one
            for (uint32_t i = 0; i < BLOCK; ++i) {
                unclean += !clean(outL[i]) + !clean(outR[i]);
                peak = std::max({peak, double(std::fabs(outL[i])), double(std::fabs(outR[i]))});
            }
        }
        plugin->stop_processing(plugin);
        plugin->deactivate(plugin);
        plugin->destroy(plugin);

        const double audioSeconds = double(blocks * BLOCK) / RATE;
        state.counters["audio_s"] = audioSeconds;
        state.counters["core_share"] = totalCpu / audioSeconds;
        state.counters["worst_block_cpu_ms"] = 1e3 * worstCpu;
        state.counters["worst_block_wall_ms"] = 1e3 * worstWall;
        state.counters["worst_cpu_block_at_s"] = worstAt;
        state.counters["worst_cpu_block_wall_ms"] = 1e3 * worstCpuWall;
        state.counters["worst_cpu_block_sys_ms"] = 1e3 * worstKernel.systemSeconds;
        state.counters["worst_cpu_block_faults"] = double(worstKernel.minorFaults + worstKernel.majorFaults);
        state.counters["worst_cpu_block_switches"] = double(worstKernel.switches);
        state.counters["worst_cpu_block_work"] = worstWork;
        state.counters["worst_cpu_block_sub_block"] = worstSubBlock;
        state.counters["over_block_ms_steady"] = double(overBudgetDoing[0]);
        state.counters["over_block_ms_fading"] = double(overBudgetDoing[1]);
        state.counters["block_ms"] = 1e3 * BLOCK / RATE;
        state.counters["blocks_over_block_ms"] = double(overBudget);
        state.counters["peak"] = peak;
        state.counters["decay_moves"] = double(decayMoves);
        state.counters["decays_heard"] = double(decaysHeard);
        state.counters["idle_share"] = double(idleBlocks) / double(blocks);
        state.counters["unclean_samples"] = double(unclean);
        if (unclean > 0 || !(peak < 16.0))
            state.SkipWithError("output not finite, subnormal or out of bounds");
    }
}

BENCHMARK(Soak)->Arg(3600)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
