// The transform against FFTW's measured plan (same size, complex, forward, in place), the real-input
// transform against our complex one, and the partitioning of a whole 48 kHz response. FFTW is linked
// here only, as a yardstick.
#include "dsp/fft.h"
#include "dsp/partition.h"
#include "dsp/realfft.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <chrono>
#include <cstdio>
#include <limits>
#include <map>
#include <random>
#include <vector>

namespace {

int32_t log2Of(int32_t n)
{
    int32_t b = 0;
    while ((1 << b) < n) ++b;
    return b;
}

void fillRandom(cf* x, int32_t n)
{
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int32_t i = 0; i < n; ++i) x[i] = cf(u(rng), u(rng));
}

// Nanoseconds per transform of each kind, filled as the cases run, for the ratio counters.
std::map<int64_t, double> fftwNs;
std::map<int64_t, double> oursNs;

double nsPerIteration(benchmark::State& state, std::chrono::steady_clock::duration total)
{
    return std::chrono::duration<double, std::nano>(total).count() / double(state.iterations());
}

void BM_FftwForward(benchmark::State& state)
{
    const int n = int(state.range(0));
    fftwf_complex* data = fftwf_alloc_complex(size_t(n));
    fftwf_plan plan = fftwf_plan_dft_1d(n, data, data, FFTW_FORWARD, FFTW_MEASURE);
    fillRandom(reinterpret_cast<cf*>(data), n);
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(data);
        benchmark::ClobberMemory();
    }
    fftwNs[n] = nsPerIteration(state, std::chrono::steady_clock::now() - t0);
    fftwf_destroy_plan(plan);
    fftwf_free(data);
}

void BM_OursForward(benchmark::State& state)
{
    const int32_t n = int32_t(state.range(0));
    const FftPlan plan(n, log2Of(n));
    std::vector<cf> data(static_cast<size_t>(n));
    fillRandom(data.data(), n);
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        forward(plan, data.data());
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    const double ours = nsPerIteration(state, std::chrono::steady_clock::now() - t0);
    oursNs[n] = ours;
    // Run after the FFTW case of the same size (registration order): ours / FFTW time.
    if (fftwNs.count(n) != 0) state.counters["vs_fftw"] = ours / fftwNs[n];
}

// The inverse out of place, as the convolution runs it on each slot's summed spectra.
void BM_OursInverseFrom(benchmark::State& state)
{
    const int32_t n = int32_t(state.range(0));
    const FftPlan plan(n, log2Of(n));
    std::vector<cf> src(static_cast<size_t>(n)), dst(static_cast<size_t>(n));
    fillRandom(src.data(), n);
    for (auto _ : state) {
        inverse(plan, src.data(), dst.data());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
}

// The forward transform of n real samples, as the convolution takes it of each input block.
void BM_OursForwardReal(benchmark::State& state)
{
    const int32_t n = int32_t(state.range(0));
    const RealFftPlan plan(n);
    std::vector<cf> signal(static_cast<size_t>(n));
    fillRandom(signal.data(), n);
    std::vector<float> in(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) in[size_t(i)] = signal[size_t(i)].real();
    std::vector<cf> out(static_cast<size_t>(n / 2 + 1));
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        forwardReal(plan, in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    const double ours = nsPerIteration(state, std::chrono::steady_clock::now() - t0);
    // Run after the complex case of the same size (registration order): real / complex time.
    if (oursNs.count(n) != 0) state.counters["vs_complex"] = ours / oursNs[n];
}

void BM_PartitionWholeResponse(benchmark::State& state)
{
    std::vector<float> left(384000), right(384000);
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (float& v : left) v = u(rng);
    for (float& v : right) v = u(rng);
    int32_t rows = 0;
    for (auto _ : state) {
        const PartitionSet set = vornak::partition(left.data(), right.data(), 384000);
        rows = set.big.rows;
        benchmark::DoNotOptimize(set.big.bins.data());
    }
    state.counters["bigCount"] = rows;
}

} // namespace

BENCHMARK(BM_FftwForward)->Arg(512)->Arg(2048)->Arg(8192)->Arg(32768);
BENCHMARK(BM_OursForward)->Arg(128)->Arg(512)->Arg(2048)->Arg(8192)->Arg(32768)->Arg(1 << 19);
BENCHMARK(BM_OursInverseFrom)->Arg(128)->Arg(512)->Arg(2048)->Arg(8192)->Arg(32768);
BENCHMARK(BM_OursForwardReal)->Arg(128)->Arg(512)->Arg(2048)->Arg(8192)->Arg(32768);
BENCHMARK(BM_PartitionWholeResponse)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
