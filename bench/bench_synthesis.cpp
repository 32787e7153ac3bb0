// Full impulse-response synthesis at 48 kHz, as activation runs it (one unlimited call) and step by
// step (early part, tail spectra, inverse FFT with its bit reversal, output), for the heaviest DECAY
// setting (1 s, widest bands) and the default one (2 s).
#include "plate/irjob.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <limits>

namespace {

vornak::IRJob& job48k()
{
    static vornak::IRJob job = [] {
        vornak::IRJob j;
        j.setup(48000.0);
        return j;
    }();
    return job;
}

void BM_SynthesisWhole(benchmark::State& st)
{
    vornak::IRJob& job = job48k();
    const double decay = double(st.range(0)) / 10.0;
    for (auto _ : st) {
        job.begin(decay);
        benchmark::DoNotOptimize(job.work(std::numeric_limits<int64_t>::max()));
        job.state = 0;
    }
}

// Calls of budget 1 perform exactly one item each (a mode group, a mode, a whole step or 1024
// butterflies), so the time of each call belongs to the state it started in.
void BM_SynthesisSteps(benchmark::State& st)
{
    using clock = std::chrono::steady_clock;
    vornak::IRJob& job = job48k();
    const double decay = double(st.range(0)) / 10.0;
    double seconds[7] = {};
    for (auto _ : st) {
        job.begin(decay);
        while (job.state != 6) {
            const int32_t s = job.state;
            const auto t0 = clock::now();
            job.work(1);
            seconds[s] += std::chrono::duration<double>(clock::now() - t0).count();
        }
        job.state = 0;
    }
    const auto perRun = [&](double s) { return benchmark::Counter(s / double(st.iterations())); };
    st.counters["early_s"] = perRun(seconds[1]);
    st.counters["tail_s"] = perRun(seconds[2]);
    st.counters["ifft_s"] = perRun(seconds[3] + seconds[4]);
    st.counters["output_s"] = perRun(seconds[5]);
}

} // namespace

BENCHMARK(BM_SynthesisWhole)->Arg(10)->Arg(20)->ArgName("decay_ds")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SynthesisSteps)->Arg(10)->Arg(20)->ArgName("decay_ds")->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
