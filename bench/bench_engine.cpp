// CPU cost of the engine per second of audio (counter "core": the fraction of one core that real
// time takes), steady and during a crossfade, and the same stereo convolution of the same 8-second
// plate response run by zita-convolver 4 (linked here only, as a yardstick; its latency is its
// smallest partition, ours is zero). "vs_zita" is our cost over zita's at the same block size.
#include "cpu/cpu.h"
#include "dsp/reverb.h"
#include "plate/responses.h"
#include "keep_crossfading.h"

#include <benchmark/benchmark.h>
#include <zita-convolver.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

using vornak::Reverb;

// The activation path's first response for a 2 s setting, per internal rate, kept for the run.
vornak::SharedResponse plateResponse(double internalRate)
{
    static std::map<double, vornak::SharedResponse> kept;
    auto& response = kept[internalRate];
    if (!response) response = vornak::responseFor(internalRate, 2.0);
    return response;
}

// The same response's samples, for the convolution engine it is compared with.
struct Samples {
    std::vector<float> left;
    std::vector<float> right;
};

const Samples& plateSamples(double rate)
{
    static std::map<double, Samples> kept;
    auto it = kept.find(rate);
    if (it == kept.end()) {
        vornak::IRJob job;
        job.setup(rate);
        job.begin(2.0);
        job.workAll();
        it = kept.emplace(rate, Samples{{job.irL.begin(), job.irL.end()}, {job.irR.begin(), job.irR.end()}}).first;
    }
    return it->second;
}

std::unique_ptr<Reverb> loadedEngine(double hostRate)
{
    auto engine = std::make_unique<Reverb>();
    engine->setup(hostRate);
    engine->installFirst(plateResponse(engine->rate));
    engine->clearState();
    return engine;
}

std::vector<float> noise(size_t n)
{
    std::mt19937 gen(1);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> v(n);
    for (float& x : v) x = dist(gen);
    return v;
}

std::map<int64_t, double> zitaCost; // block size -> fraction of a core, at 48 kHz

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Runs `next` (one host block) until the benchmark stops; returns the fraction of a core used.
template <typename Next>
double measure(benchmark::State& state, Next next, int64_t block, double hostRate)
{
    // A second of warm-up fills every ring and output buffer.
    for (int64_t done = 0; done < int64_t(hostRate); done += block) next();
    const double start = processCpuSeconds();
    for (auto _ : state) next();
    const double seconds = processCpuSeconds() - start;
    const double core = seconds / (double(state.iterations()) * double(block) / hostRate);
    state.counters["core"] = core;
    return core;
}

void runEngine(benchmark::State& state, bool crossfade)
{
    const vornak::FlushDenormals flush; // as in the process callback
    const double hostRate = double(state.range(0));
    const auto block = int32_t(state.range(1));
    auto engine = loadedEngine(hostRate);
    const std::vector<float> input = noise(size_t(hostRate));
    std::vector<float> outL(static_cast<size_t>(block)), outR(static_cast<size_t>(block));
    vornak::Setting s;
    s.mix = 0.5;
    size_t pos = 0;
    auto next = [&] {
        if (crossfade) keepCrossfading(*engine);
        if (pos + size_t(block) > input.size()) pos = 0;
        engine->process(input.data() + pos, input.data() + pos, outL.data(), outR.data(), block, s);
        pos += size_t(block);
    };
    const double core = measure(state, next, block, hostRate);
    benchmark::DoNotOptimize(outL.data());
    if (!crossfade && hostRate == 48000.0 && zitaCost.count(block)) state.counters["vs_zita"] = core / zitaCost[block];
}

void BM_Engine(benchmark::State& state) { runEngine(state, false); }
void BM_EngineCrossfade(benchmark::State& state) { runEngine(state, true); }

// zita-convolver in vector mode with FFTW_MEASURE plans, host blocks equal to its smallest
// partition, one input and two outputs, the whole 8-second response, synchronous processing.
void BM_Zita(benchmark::State& state)
{
    const vornak::FlushDenormals flush; // as in the process callback
    const auto block = uint32_t(state.range(0));
    const double hostRate = 48000.0;
    const Samples& ir = plateSamples(hostRate);
    Convproc conv;
    conv.set_options(Convproc::OPT_FFTW_MEASURE | Convproc::OPT_VECTOR_MODE);
    if (conv.configure(1, 2, uint32_t(ir.left.size()), block, block, Convproc::MAXPART, 0.0f) != 0 ||
        conv.impdata_create(0, 0, 1, const_cast<float*>(ir.left.data()), 0, int32_t(ir.left.size())) != 0 ||
        conv.impdata_create(0, 1, 1, const_cast<float*>(ir.right.data()), 0, int32_t(ir.right.size())) != 0 ||
        conv.start_process(0, 0) != 0) {
        state.SkipWithError("zita-convolver set-up failed");
        return;
    }
    const std::vector<float> input = noise(size_t(hostRate));
    size_t pos = 0;
    auto next = [&] {
        if (pos + block > input.size()) pos = 0;
        std::copy_n(input.data() + pos, block, conv.inpdata(0));
        conv.process(true);
        benchmark::DoNotOptimize(conv.outdata(0)[0]);
        pos += block;
    };
    zitaCost[block] = measure(state, next, block, hostRate);
    conv.stop_process();
    conv.cleanup();
}

} // namespace

BENCHMARK(BM_Zita)->Arg(64)->Arg(256)->MeasureProcessCPUTime()->MinTime(2.0);
BENCHMARK(BM_Engine)
    ->ArgsProduct({{44100, 48000, 96000, 192000}, {32, 256, 1024}})
    ->MeasureProcessCPUTime()
    ->MinTime(2.0);
BENCHMARK(BM_Engine)->Args({48000, 64})->MeasureProcessCPUTime()->MinTime(2.0);
BENCHMARK(BM_EngineCrossfade)
    ->ArgsProduct({{48000, 96000}, {64, 256}})
    ->MeasureProcessCPUTime()
    ->MinTime(2.0);

BENCHMARK_MAIN();
