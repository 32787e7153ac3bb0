// The convolution's spectral multiply-add on its own, per build of the kernel: one full pass over
// the short partitions (bins:512, 31 partitions of 512-point spectra against 31 input spectra) or the
// long partitions (bins:8192, 92 of 8192 points, a 48 kHz response), with one, two or four sums per
// entry and one or two responses. Two further sizes weigh a deeper layout of the same response:
// bins:2048, 6 blocks of 1024 for taps 2048..8191, and bins:32768, 22 blocks of 16384 from tap
// 32768. The long passes' bytes come from beyond the caches, as in the engine; the short passes'
// from the second-level cache. Counter "GBps" is the rate of response and input spectra read.
// Beside it, the resampler's filter sums over one stretch, with the tap counts of 88.2, 96 and 192 kHz,
// the bass cut over a short block, steady and fading, and one middle block: the input's 128-point
// transform and one response's three partitions summed and transformed back (four a short block).
#include <benchmark/benchmark.h>

#include <iterator>
#include <random>
#include <vector>

#include "dsp/basscut.h"
#include "dsp/firkernel.h"
#include "dsp/headkernel.h"
#include "dsp/kernels.h"
#include "dsp/midkernel.h"

namespace {

using namespace vornak;

int32_t partitionsAt48k(int32_t bins)
{
    switch (bins) {
    case 512: return 31;
    case 2048: return 6;
    case 8192: return 92;
    default: return 22;
    }
}

BinRows randomRows(int32_t bins, int32_t rows, int32_t channels)
{
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    BinRows s;
    s.setup(bins, rows, channels);
    for (float& x : s.bins) x = dist(gen);
    return s;
}

void BM_MultiplyAdd(benchmark::State& state)
{
    const auto isa = KernelIsa(state.range(0));
    const auto responses = int32_t(state.range(1));
    const auto leads = int32_t(state.range(2));
    const auto bins = int32_t(state.range(3));
    const int32_t partitions = partitionsAt48k(bins);
    if (int(isa) > int(bestKernelIsa())) {
        state.SkipWithError("this processor cannot run that build");
        return;
    }
    const BinRows ring = randomRows(bins, partitions, 1);
    BinRows spectra[2];
    BinRows acc[2][MAX_LEADS];
    MultiplyAdd m;
    m.ring = &ring;
    m.end = partitions;
    m.leads = leads;
    m.chunkEnd = ring.chunks;
    for (int32_t r = 0; r < responses; ++r) {
        spectra[r] = randomRows(bins, partitions, 2);
        m.spectra[r] = &spectra[r];
        for (int32_t d = 0; d < leads; ++d) {
            acc[r][d].setup(bins, 1, 2);
            m.acc[r][d] = &acc[r][d];
        }
    }
    for (auto _ : state) {
        multiplyAdd(m, isa);
        benchmark::ClobberMemory();
    }
    const double bytes = double(sizeof(float)) * double(ring.bins.size() + size_t(responses) * spectra[0].bins.size());
    state.counters["GBps"] = benchmark::Counter(bytes * 1e-9 * double(state.iterations()), benchmark::Counter::kIsRate);
}

// One decimator or interpolator branch over the internal samples of a 256-frame host block.
void BM_Correlate(benchmark::State& state)
{
    const auto isa = KernelIsa(state.range(0));
    const auto taps = int32_t(state.range(1));
    const auto n = int32_t(state.range(2));
    if (int(isa) > int(bestKernelIsa())) {
        state.SkipWithError("this processor cannot run that build");
        return;
    }
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> c(static_cast<size_t>(taps)), x(static_cast<size_t>(n + taps + 8)), out(static_cast<size_t>(n));
    for (double& v : c) v = dist(gen);
    for (double& v : x) v = dist(gen);
    for (auto _ : state) {
        correlate(isa, c.data(), taps, x.data(), n, out.data());
        benchmark::ClobberMemory();
    }
}

// The bass cut over one short block of 256 samples as the wet path runs it, in chunks of 64 with
// each chunk's last sample apart; with fade:1 the two slots blended on the way in.
void BM_BassCut(benchmark::State& state)
{
    const auto isa = KernelIsa(state.range(0));
    const bool fade = state.range(1) != 0;
    if (int(isa) > int(bestKernelIsa())) {
        state.SkipWithError("this processor cannot run that build");
        return;
    }
    constexpr int32_t n = 256;
    constexpr int32_t chunk = 64;
    std::mt19937 gen(6);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> wet[4];
    for (auto& w : wet) {
        w.resize(n);
        for (float& v : w) v = dist(gen);
    }
    std::vector<double> share(n, 0.25), left(n), right(n);
    const auto at = [&](int32_t i) {
        CutInput in{{wet[0].data() + i, wet[1].data() + i}};
        if (fade) in = CutInput{{wet[0].data() + i, wet[1].data() + i}, {wet[2].data() + i, wet[3].data() + i}, share.data() + i};
        return in;
    };
    BassCut cut;
    for (auto _ : state) {
        for (int32_t i = 0; i < n; i += chunk) {
            cutBass(isa, cut, 0.99, at(i), chunk - 1, left.data() + i, right.data() + i);
            cutBass(isa, cut, 0.99, at(i + chunk - 1), 1, left.data() + i + chunk - 1, right.data() + i + chunk - 1);
        }
        benchmark::ClobberMemory();
    }
}

// The direct head over one chunk of count outputs, as the engine runs it between middle-block
// boundaries.
void BM_HeadRun(benchmark::State& state)
{
    const auto isa = KernelIsa(state.range(0));
    const auto count = int32_t(state.range(1));
    if (int(isa) > int(bestKernelIsa())) {
        state.SkipWithError("this processor cannot run that build");
        return;
    }
    std::mt19937 gen(8);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> line(HEAD_TAPS - 1 + HEAD_RUN_MAX), hl(HEAD_TAPS), hr(HEAD_TAPS), l(HEAD_RUN_MAX),
        r(HEAD_RUN_MAX);
    for (auto* v : {&line, &hl, &hr})
        for (float& x : *v) x = dist(gen);
    for (auto _ : state) {
        headRun(isa, line.data() + HEAD_TAPS - 1, count, hl.data(), hr.data(), l.data(), r.data());
        benchmark::ClobberMemory();
    }
}

void BM_MiddleBlock(benchmark::State& state)
{
    const auto isa = KernelIsa(state.range(0));
    if (int(isa) > int(bestKernelIsa())) {
        state.SkipWithError("this processor cannot run that build");
        return;
    }
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> in(MID_POINTS), ring(3 * MID_FLOATS), parts(3 * MID_FLOATS), out(MID_POINTS);
    for (auto* v : {&in, &ring, &parts})
        for (float& x : *v) x = dist(gen);
    int32_t newest = 0;
    for (auto _ : state) {
        newest = (newest + 2) % 3;
        midForward(isa, in.data(), nullptr, ring.data() + MID_FLOATS * newest);
        midOutput(isa, ring.data(), 3, newest, 3, parts.data(), 1.0f / 128, out.data(), out.data() + MID_POINTS / 2);
        benchmark::ClobberMemory();
    }
}

// Every build of the kernels for this architecture, by number.
const std::vector<int64_t> ISAS = benchmark::CreateDenseRange(0, int64_t(std::size(KERNEL_ISAS)) - 1, 1);

} // namespace

BENCHMARK(BM_Correlate)
    ->ArgNames({"isa", "taps", "n"})
    ->ArgsProduct({ISAS, {32, 24}, {128, 64}});
BENCHMARK(BM_BassCut)->ArgNames({"isa", "fade"})->ArgsProduct({ISAS, {0, 1}});
BENCHMARK(BM_HeadRun)->ArgNames({"isa", "count"})->ArgsProduct({ISAS, {64, 16}});
BENCHMARK(BM_MiddleBlock)->ArgName("isa")->ArgsProduct({ISAS});
BENCHMARK(BM_MultiplyAdd)
    ->ArgNames({"isa", "responses", "leads", "bins"})
    ->ArgsProduct({ISAS, {1, 2}, {1, 2, 4}, {512, 2048, 8192, 32768}})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
