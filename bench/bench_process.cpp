// The plug-in's audio callback as a host calls it, through the plug-in object of the glue: its CPU
// cost per second of audio (counter "core": the fraction of one core that real time takes) in the
// steady state and with both response slots convolving through a crossfade, the longest single
// block over a minute of audio that includes a DECAY change, many instances side by side, the speed of an offline render with
// DECAY automation, and activation. Times are CPU time of the calling thread, so that other load on
// the machine does not count, except for the offline render, which counts the worker's time too.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include <unistd.h>

#include "clap/events.h"
#include "clap/process.h"
#include "dsp/reverb.h"
#include "plate/responses.h"
#include "plate/worker.h"
#include "plugin/clap12.h"
#include "plugin/factory.h"
#include "plugin/param_table.h"
#include "plugin/plugin.h"
#include "bench_host.h"
#include "keep_crossfading.h"

namespace {

using benchhost::Events;
using benchhost::HOST;
using benchhost::threadCpuSeconds;

// One activated instance, playing or rendering offline, and a stereo 32-bit host block of noise.
class Rig {
public:
    Rig(double rate, uint32_t maxFrames, bool offline = false)
        : plugin_(FACTORY.create_plugin(&FACTORY, &HOST, PLUGIN_ID)), rate_(rate), block_(maxFrames)
    {
        const auto* render = static_cast<const clap_plugin_render_t*>(plugin_->get_extension(plugin_, CLAP_EXT_RENDER));
        if (offline && !render->set(plugin_, CLAP_RENDER_OFFLINE))
            throw std::runtime_error("no offline rendering");
        if (!plugin_->activate(plugin_, rate, 1, maxFrames) || !plugin_->start_processing(plugin_))
            throw std::runtime_error("activation failed");
        std::mt19937 gen(1);
        std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
        for (auto& channel : block_.in)
            for (float& x : channel)
                x = dist(gen);
    }
    ~Rig() { plugin_->destroy(plugin_); }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    Plugin& record() { return ::record(plugin_); }
    double rate() const { return rate_; }

    void process(uint32_t frames, const clap_input_events_t* events = nullptr)
    {
        plugin_->process(plugin_, block_.process(frames, events));
        benchmark::DoNotOptimize(block_.out[0][0]);
    }

private:
    const clap_plugin_t* plugin_;
    double rate_;
    benchhost::StereoBlock block_;
};

// Activation takes most of a second, so each rate's instance is kept for every block size, until
// a benchmark that needs no other instance alive releases them.
std::map<double, std::unique_ptr<Rig>>& rigs()
{
    static std::map<double, std::unique_ptr<Rig>> kept;
    return kept;
}
Rig& rigFor(double rate)
{
    auto& rig = rigs()[rate];
    if (!rig)
        rig = std::make_unique<Rig>(rate, 1024);
    return *rig;
}

void runProcess(benchmark::State& state, bool crossfade)
{
    Rig& rig = rigFor(double(state.range(0)));
    const auto frames = uint32_t(state.range(1));
    vornak::Reverb& engine = *rig.record().engine;
    auto next = [&] {
        if (crossfade)
            keepCrossfading(engine);
        rig.process(frames);
    };
    // A second of warm-up fills every ring and output buffer.
    for (double done = 0; done < rig.rate(); done += frames)
        next();
    const double start = threadCpuSeconds();
    for (auto _ : state)
        next();
    const double audio = double(state.iterations()) * frames / rig.rate();
    state.counters["core"] = (threadCpuSeconds() - start) / audio;
}

void BM_Process(benchmark::State& state) { runProcess(state, false); }
void BM_ProcessCrossfade(benchmark::State& state) { runProcess(state, true); }

// Dense automation at 48 kHz in blocks of 256: MIX and OUTPUT events spread evenly over every block
// (the count is per block, split between the two). Each event starts a stretch of its own, so this
// is the price of sample accuracy under a host that automates that densely.
void BM_ProcessAutomated(benchmark::State& state)
{
    constexpr uint32_t FRAMES = 256;
    Rig& rig = rigFor(48000.0);
    const auto perBlock = uint32_t(state.range(0));
    Events events;
    for (uint32_t k = 0; k < perBlock; ++k)
        events.addAt(k % 2 ? PARAM_MIX : PARAM_OUTPUT, k % 2 ? 30.0 + k % 7 : -1.0 - k % 5, k * FRAMES / perBlock);
    for (double done = 0; done < rig.rate(); done += FRAMES)
        rig.process(FRAMES, events.clap());
    const double start = threadCpuSeconds();
    for (auto _ : state)
        rig.process(FRAMES, events.clap());
    const double audio = double(state.iterations()) * FRAMES / rig.rate();
    state.counters["core"] = (threadCpuSeconds() - start) / audio;
}

// Many instances at 48 kHz in blocks of 256, sharing one response, each processing its block in
// turn as a host's one audio thread runs them: the cost per instance ("core" divided by the count),
// which rises when the instances' working sets no longer fit the caches.
void BM_ProcessInstances(benchmark::State& state)
{
    constexpr uint32_t FRAMES = 256;
    std::vector<std::unique_ptr<Rig>> instances;
    for (int64_t i = 0; i < state.range(0); ++i) instances.push_back(std::make_unique<Rig>(48000.0, 1024));
    auto next = [&] {
        for (auto& rig : instances) rig->process(FRAMES);
    };
    for (double done = 0; done < 48000.0; done += FRAMES) next();
    const double start = threadCpuSeconds();
    for (auto _ : state) next();
    const double audio = double(state.iterations()) * FRAMES / 48000.0;
    state.counters["core_each"] = (threadCpuSeconds() - start) / audio / double(instances.size());
}

// 48 kHz in blocks of 256 with one parameter set to `value`, then back to `normal` for the
// benchmarks that follow (the rig is shared), each followed by a second to settle.
void runSetTo(benchmark::State& state, clap_id param, double value, double normal)
{
    constexpr uint32_t FRAMES = 256;
    Rig& rig = rigFor(48000.0);
    Events set, reset;
    set.add(param, value);
    reset.add(param, normal);
    rig.process(FRAMES, set.clap());
    for (double done = 0; done < rig.rate(); done += FRAMES)
        rig.process(FRAMES);
    const double start = threadCpuSeconds();
    for (auto _ : state)
        rig.process(FRAMES);
    const double audio = double(state.iterations()) * FRAMES / rig.rate();
    state.counters["core"] = (threadCpuSeconds() - start) / audio;
    rig.process(FRAMES, reset.clap());
    for (double done = 0; done < rig.rate(); done += FRAMES)
        rig.process(FRAMES);
}

// Bypassed: the plate runs on behind the dry output, so that leaving the bypass brings its tail
// back; this is what that costs next to BM_Process/48000/256.
void BM_ProcessBypassed(benchmark::State& state) { runSetTo(state, PARAM_BYPASS, 1.0, 0.0); }

// A pre-delay of 37.3 ms: a delay of a fraction of a sample, read through its interpolation, as
// most settings of the parameter give; next to BM_Process/48000/256 (no pre-delay, read as whole
// samples).
void BM_ProcessPreDelay(benchmark::State& state) { runSetTo(state, PARAM_PREDELAY, 37.3, 0.0); }

// A minute of audio at 48 kHz in 64-frame blocks with a DECAY change after one second: the
// longest callback in CPU time ("share" of the block's duration), the tenth longest (a single
// outlier on a shared machine can be the scheduler's), how many blocks took more than a quarter of
// their duration, and the longest with no response change under way and while one is faded in.
// Runs on past the minute
// until the new response has been heard. The first block, which clears the engine's history as
// every reset does, is reported on its own.
void BM_WorstBlock(benchmark::State& state)
{
    constexpr double RATE = 48000.0;
    constexpr uint32_t FRAMES = 64;
    const double blockSeconds = FRAMES / RATE;
    enum Phase { STEADY, FADING };
    for (auto _ : state) {
        Rig rig(RATE, FRAMES);
        Plugin& p = rig.record();
        Events decay;
        decay.add(PARAM_DECAY, 3.0);
        std::vector<double> took[2];
        for (auto& t : took)
            t.reserve(size_t(70.0 / blockSeconds));
        double first = 0.0;
        bool changed = false, heard = false;
        long blocks = 0;
        const auto wallLimit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        for (; (blocks * blockSeconds < 60.0 || !heard) && std::chrono::steady_clock::now() < wallLimit; ++blocks) {
            const bool change = !changed && blocks * blockSeconds >= 1.0;
            changed = changed || change;
            const vornak::Reverb& e = *p.engine;
            const Phase before = e.settling() ? FADING : STEADY;
            const double start = threadCpuSeconds();
            rig.process(FRAMES, change ? decay.clap() : nullptr);
            const double seconds = threadCpuSeconds() - start;
            const Phase after = e.settling() ? FADING : STEADY;
            if (blocks == 0)
                first = seconds;
            else
                took[std::max(before, after)].push_back(seconds);
            heard = heard || (changed && p.engineDecay.load() == 3.0 && !e.settling());
        }
        auto longest = [](std::vector<double> t, size_t rank) {
            if (t.size() <= rank)
                return 0.0;
            std::nth_element(t.begin(), t.begin() + long(rank), t.end(), std::greater<double>());
            return t[rank] * 1e6;
        };
        std::vector<double> all;
        for (const auto& t : took)
            all.insert(all.end(), t.begin(), t.end());
        const double worst = longest(all, 0);
        state.counters["worst_us"] = worst;
        state.counters["share"] = worst * 1e-6 / blockSeconds;
        state.counters["tenth_us"] = longest(all, 9);
        state.counters["over_quarter"] = double(std::count_if(all.begin(), all.end(), [&](double t) { return t > 0.25 * blockSeconds; }));
        state.counters["steady_us"] = longest(took[STEADY], 0);
        state.counters["fading_us"] = longest(took[FADING], 0);
        state.counters["first_us"] = first * 1e6;
        state.counters["audio_s"] = double(blocks) * blockSeconds;
        state.counters["heard"] = heard ? 1.0 : 0.0;
    }
}

// An offline render of three minutes at 48 kHz in blocks of 256 frames with a DECAY change every
// 10 s, as a bounce with DECAY automation runs: the callback waits where each change settles until
// the worker has synthesised its response, so the measure is the wall time of the whole render
// ("x_realtime": seconds of audio per second taken). Also counted: the syntheses the worker ran and
// the changes the engine installed.
void BM_OfflineRender(benchmark::State& state)
{
    constexpr double RATE = 48000.0;
    constexpr uint32_t FRAMES = 256;
    constexpr double SECONDS = 180.0;
    const double decays[] = {3.0, 1.5, 2.5, 1.2};
    double wall = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        Rig rig(RATE, FRAMES, true);
        Plugin& p = rig.record();
        Events change;
        int installs = 0;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const auto blocks = long(SECONDS * RATE / FRAMES);
        const long everyTen = long(10.0 * RATE / FRAMES);
        for (long b = 0; b < blocks; ++b) {
            const bool changes = b > 0 && b % everyTen == 0;
            if (changes) {
                change.clear();
                change.add(PARAM_DECAY, decays[size_t(b / everyTen) % std::size(decays)]);
            }
            const double incoming = p.engine->incomingDecay;
            rig.process(FRAMES, changes ? change.clap() : nullptr);
            installs += p.engine->incomingDecay != incoming;
        }
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        state.counters["syntheses"] = p.worker->started.load();
        state.counters["installs"] = installs;
        state.ResumeTiming();
    }
    state.counters["x_realtime"] = SECONDS * double(state.iterations()) / wall;
}

// Resident memory of the process, bytes.
double residentBytes()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE));
}

// Activation at 48 kHz when no other instance plays the response (wall time): the engine's
// set-up, the first response synthesised (with a helper thread) and partitioned, the worker
// started; deactivation, outside the timing, frees the response again. The instances the
// processing benchmarks keep are released first, and every activation starts from a register
// without the response, whatever ran before in the process.
void BM_ActivateFirst(benchmark::State& state)
{
    rigs().clear();
    const clap_plugin_t* plugin = FACTORY.create_plugin(&FACTORY, &HOST, PLUGIN_ID);
    const double decay = PD[PARAM_DECAY].defaultValue;
    for (auto _ : state) {
        if (vornak::findResponse(48000.0, decay)) {
            state.SkipWithError("another instance holds the 48 kHz response: this would be a shared activation");
            break;
        }
        if (!plugin->activate(plugin, 48000.0, 1, 1024))
            state.SkipWithError("activation failed");
        state.PauseTiming();
        plugin->deactivate(plugin);
        state.ResumeTiming();
    }
    plugin->destroy(plugin);
}

// Plays an active instance for `seconds` of noise in blocks of 1024, a crossfade of both slots
// among them, so that every ring, sum and output buffer it holds has been written.
void playWithCrossfade(const clap_plugin_t* plugin, double seconds)
{
    benchhost::StereoBlock block(1024);
    std::mt19937 gen(2);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    for (auto& channel : block.in)
        for (float& x : channel)
            x = dist(gen);
    if (!plugin->start_processing(plugin))
        return;
    keepCrossfading(*record(plugin).engine);
    for (double done = 0; done < seconds * 48000.0; done += 1024)
        plugin->process(plugin, block.process(1024, nullptr));
    plugin->stop_processing(plugin);
}

// Further instances at 48 kHz and the same DECAY while one plays (wall time per activation), and
// the resident memory each adds once it has played long enough to fill its rings, through a
// crossfade ("extra_MB", over the instances the run keeps active). Run it on its own: after other
// benchmarks, the large blocks their instances freed are handed out again without new pages.
void BM_ActivateShared(benchmark::State& state)
{
    const clap_plugin_t* first = FACTORY.create_plugin(&FACTORY, &HOST, PLUGIN_ID);
    if (!first->activate(first, 48000.0, 1, 1024)) {
        state.SkipWithError("activation failed");
        return;
    }
    std::vector<const clap_plugin_t*> more;
    more.reserve(64);
    const double before = residentBytes();
    for (auto _ : state) {
        state.PauseTiming();
        const clap_plugin_t* plugin = FACTORY.create_plugin(&FACTORY, &HOST, PLUGIN_ID);
        state.ResumeTiming();
        if (!plugin->activate(plugin, 48000.0, 1, 1024))
            state.SkipWithError("activation failed");
        more.push_back(plugin);
    }
    for (const clap_plugin_t* plugin : more)
        playWithCrossfade(plugin, 9.0);
    state.counters["extra_MB"] = (residentBytes() - before) / double(more.size()) / (1024.0 * 1024.0);
    for (const clap_plugin_t* plugin : more)
        plugin->destroy(plugin);
    first->destroy(first);
}

} // namespace

BENCHMARK(BM_Process)->ArgsProduct({{44100, 48000, 96000, 192000}, {32, 256, 1024}})->Args({44100, 128})->MinTime(1.0);
BENCHMARK(BM_ProcessCrossfade)->ArgsProduct({{48000, 96000}, {64, 256}})->MinTime(1.0);
BENCHMARK(BM_ProcessAutomated)->Arg(0)->Arg(4)->Arg(16)->Arg(64)->Arg(256)->MinTime(1.0);
BENCHMARK(BM_ProcessBypassed)->MinTime(1.0);
BENCHMARK(BM_ProcessPreDelay)->MinTime(1.0);
BENCHMARK(BM_ProcessInstances)->Arg(1)->Arg(8)->Arg(32)->MinTime(1.0);
BENCHMARK(BM_WorstBlock)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OfflineRender)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ActivateFirst)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ActivateShared)->Iterations(16)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
