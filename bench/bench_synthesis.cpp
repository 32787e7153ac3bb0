// Full impulse-response synthesis at 48 kHz, as activation runs it (one unlimited call) and step by
// step (early part, tail spectra, inverse FFT with its bit reversal, output), for the heaviest DECAY
// setting (1 s, widest bands) and the default one (2 s); and the two synthesis kernels alone, in
// each build the processor runs, over every resonance of the default setting.
#include "plate/irjob.h"
#include "plate/irkernels.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <algorithm>
#include <cstdint>
#include <iterator>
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

// The early part of every resonance, then every tail spectrum, on one thread with one build.
void BM_SynthesisKernels(benchmark::State& st)
{
    using namespace vornak;
    const auto isa = KernelIsa(st.range(0));
    if (int(isa) > int(bestKernelIsa())) {
        st.SkipWithError("this processor cannot run that build");
        return;
    }
    IRJob& job = job48k();
    job.begin(2.0);
    const std::vector<Resonance>& all = job.modeSet->resonances;
    const auto count = int32_t(all.size());
    for (auto _ : st) {
        for (int32_t i = 0; i < job.heldResonances; i += EARLY_GROUP)
            addEarlyGroup(isa, job.plate, job.damper, job.rate, all.data() + i, std::min(EARLY_GROUP, job.heldResonances - i),
                          job.earlyL.data(), job.earlyR.data(), job.earlyLength);
        for (int32_t i = 0; i < count; ++i)
            addTailSpectrum(isa, job.plate, job.damper, job.rate, job.fftSize, all[size_t(i)], job.spectrum.data(), 0,
                            INT32_MAX);
    }
    job.state = 0;
}

} // namespace

BENCHMARK(BM_SynthesisKernels)->DenseRange(0, int(std::size(vornak::KERNEL_ISAS)) - 1)->ArgName("isa")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SynthesisWhole)->Arg(10)->Arg(20)->ArgName("decay_ds")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SynthesisSteps)->Arg(10)->Arg(20)->ArgName("decay_ds")->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
