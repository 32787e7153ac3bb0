// The convolution's hot loops against plain references.
#include "dsp/basscut.h"
#include "dsp/copypeak.h"
#include "dsp/firkernel.h"
#include "dsp/headkernel.h"
#include "dsp/kernels.h"
#include "dsp/midkernel.h"
#include "dsp/mixkernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <complex>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

using namespace vornak;

namespace {

// Rows of random spectra of n points: every bin, the Nyquist bin too, random.
BinRows randomRows(int32_t n, int32_t rows, int32_t channels, uint32_t seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    BinRows s;
    s.setup(n, rows, channels);
    for (float& x : s.bins) x = dist(gen);
    for (float& x : s.nyquist) x = dist(gen);
    return s;
}

struct RingCase {
    int32_t bins; // transform size
    int32_t entries;
    int32_t first;
    int32_t begin;
    int32_t end;
    int32_t count;
    int32_t leads;
    int32_t chunkBegin;
    int32_t chunkEnd;
};

// Ring positions with and without wrapping, a ring shorter than a pass (which wraps twice), passes
// that start inside the partitions, leads that run into the last partition, empty passes, and bands
// of chunks with and without chunk 0 (which carries the Nyquist bin) and past the last chunk.
const RingCase RING_CASES[] = {
    {512, 31, 0, 0, 31, 31, 1, 0, 16},        {512, 31, 17, 0, 31, 31, 1, 0, 16},
    {512, 31, 30, 0, 1, 31, 1, 3, 9},         {512, 31, 64, 0, 3, 31, 1, 0, 16},
    {8192, 92, 88, 0, 7, 92, 1, 0, 256},      {8192, 92, 0, 84, 92, 92, 3, 18, 36},
    {8192, 92, 90, 7, 14, 92, 2, 250, 270},   {8192, 5, 3, 0, 5, 5, 3, 0, 18},
    {8192, 1, 0, 0, 1, 1, 2, 0, 256},         {8192, 170, 165, 0, 3, 170, 3, 100, 118},
    {8192, 3, 2, 0, 7, 7, 1, 0, 256},         {512, 31, 5, 0, 0, 31, 3, 0, 16},
    {32, 2, 1, 0, 3, 3, 3, 0, 1},             {64, 9, 4, 2, 9, 9, 2, 0, 2},
    {512, 31, 3, 30, 40, 31, 3, 0, 16},       {8192, 92, 11, 0, 92, 92, 3, 5, 5},
    {8192, 92, 50, 0, 92, 92, 4, 0, 18},      {512, 31, 7, 25, 31, 31, 4, 2, 16}};

using Complex = std::complex<double>;
using Bins = std::vector<Complex>;  // bins 0..n/2 of one channel
using Sums = std::vector<std::array<Bins, 2>>; // [lead][channel]

Sums sumsOf(const std::vector<BinRows>& acc)
{
    Sums sums;
    for (const BinRows& a : acc) {
        std::array<Bins, 2> s;
        for (int32_t ch = 0; ch < 2; ++ch)
            for (int32_t k = 0; k <= CHUNK * a.chunks; ++k) s[size_t(ch)].push_back(Complex(a.bin(0, ch, k)));
        sums.push_back(s);
    }
    return sums;
}

bool inBand(int32_t k, const RingCase& c)
{
    if (k == c.bins / 2) return c.chunkBegin == 0; // the Nyquist bin goes with chunk 0
    return k / CHUNK >= c.chunkBegin && k / CHUNK < c.chunkEnd;
}

// acc plus the plain complex products, in double.
Sums plainMultiplyAdd(const std::vector<BinRows>& acc, const BinRows& ring, const BinRows& spectra,
                      const RingCase& c)
{
    Sums want = sumsOf(acc);
    for (int32_t q = c.begin; q < std::min(c.end, c.count); ++q) {
        const int32_t e = (c.first + q) % c.entries;
        for (int32_t d = 0; d < c.leads && q + d < c.count; ++d)
            for (int32_t ch = 0; ch < 2; ++ch)
                for (int32_t k = 0; k <= c.bins / 2; ++k)
                    if (inBand(k, c))
                        want[size_t(d)][size_t(ch)][size_t(k)] +=
                            Complex(ring.bin(e, 0, k)) * Complex(spectra.bin(q + d, ch, k));
    }
    return want;
}

double worstError(const Sums& got, const Sums& want)
{
    double worst = 0.0;
    for (size_t d = 0; d < got.size(); ++d)
        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t k = 0; k < got[d][ch].size(); ++k)
                worst = std::max(worst, std::abs(got[d][ch][k] - want[d][ch][k]));
    return worst;
}

// The pass of a case over a ring, without its spectra and sums.
MultiplyAdd passOver(const BinRows& ring, const RingCase& c)
{
    MultiplyAdd m;
    m.ring = &ring;
    m.first = c.first;
    m.begin = c.begin;
    m.end = c.end;
    m.leads = c.leads;
    m.chunkBegin = c.chunkBegin;
    m.chunkEnd = c.chunkEnd;
    return m;
}

// Every build of the kernel this processor runs; the one chosen at load time is among them.
std::vector<KernelIsa> runnableIsas()
{
    std::vector<KernelIsa> isas;
    for (KernelIsa isa : KERNEL_ISAS)
        if (int(isa) <= int(bestKernelIsa())) isas.push_back(isa);
    return isas;
}

// One response, and two sharing the pass (a crossfade), which must each get what they would alone.
TEST(Kernels, MultiplyAddMatchesPlainComplexProducts)
{
    for (KernelIsa isa : runnableIsas())
        for (const RingCase& c : RING_CASES)
            for (int32_t responses = 1; responses <= 2; ++responses) {
                SCOPED_TRACE(testing::Message() << "build " << int(isa) << ": " << c.bins << " " << c.entries << " "
                                                << c.first << " " << c.begin << ".." << c.end << " of " << c.count
                                                << " leads " << c.leads << " chunks " << c.chunkBegin << ".."
                                                << c.chunkEnd << " x" << responses);
                const BinRows ring = randomRows(c.bins, c.entries, 1, 1);
                MultiplyAdd m = passOver(ring, c);
                BinRows spectra[2];
                std::vector<BinRows> acc[2];
                for (int32_t r = 0; r < responses; ++r) {
                    spectra[r] = randomRows(c.bins, c.count, 2, uint32_t(2 + r));
                    m.spectra[r] = &spectra[r];
                    for (int32_t d = 0; d < c.leads; ++d) acc[r].push_back(randomRows(c.bins, 1, 2, uint32_t(10 * r + d + 4)));
                    for (int32_t d = 0; d < c.leads; ++d) m.acc[r][d] = &acc[r][size_t(d)];
                }
                Sums want[2];
                for (int32_t r = 0; r < responses; ++r) want[r] = plainMultiplyAdd(acc[r], ring, spectra[r], c);
                multiplyAdd(m, isa);
                for (int32_t r = 0; r < responses; ++r)
                    EXPECT_LT(worstError(sumsOf(acc[r]), want[r]), 1e-5 * std::sqrt(double(c.count + 1)))
                        << "response " << r;
            }
}

// The loader picks no build above the library's cap (VORNAK_MAX_ISA), and the kernel it set up is
// the build `bestKernelIsa` names: the same bits as that build asked for by name.
TEST(Kernels, LoaderPicksNoBuildAboveTheCap)
{
    EXPECT_LE(int(bestKernelIsa()), int(MAX_KERNEL_ISA));
    const RingCase c{8192, 92, 50, 0, 92, 92, 2, 0, 40};
    const BinRows ring = randomRows(c.bins, c.entries, 1, 1);
    const BinRows spectra = randomRows(c.bins, c.count, 2, 2);
    std::vector<BinRows> loaded, named;
    for (int32_t d = 0; d < c.leads; ++d) {
        loaded.push_back(randomRows(c.bins, 1, 2, uint32_t(d + 4)));
        named.push_back(loaded.back());
    }
    MultiplyAdd m = passOver(ring, c);
    m.spectra[0] = &spectra;
    for (int32_t d = 0; d < c.leads; ++d) m.acc[0][d] = &loaded[size_t(d)];
    multiplyAdd(m);
    for (int32_t d = 0; d < c.leads; ++d) m.acc[0][d] = &named[size_t(d)];
    multiplyAdd(m, bestKernelIsa());
    for (int32_t d = 0; d < c.leads; ++d) {
        EXPECT_EQ(loaded[size_t(d)].bins, named[size_t(d)].bins) << d;
        EXPECT_EQ(loaded[size_t(d)].nyquist, named[size_t(d)].nyquist) << d;
    }
}

struct HeadCase {
    int32_t count;
    int32_t offset; // of the line from a 64-byte boundary, in floats
};

// Runs shorter than, equal to and just past a vector or a group of vectors, up to a whole short
// block, at several alignments.
const HeadCase HEAD_CASES[] = {{1, 0},  {2, 3},   {15, 1},  {16, 0}, {17, 5}, {31, 2}, {32, 0},
                               {33, 15}, {47, 9}, {48, 4}, {63, 13}, {64, 0}, {64, 7}, {64, 1}};
static_assert(HEAD_RUN_MAX == 64, "the cases reach the longest run");

int32_t grainOf(int32_t count)
{
    return (count + HEAD_GRAIN - 1) / HEAD_GRAIN * HEAD_GRAIN;
}

std::vector<float> randomHead(std::mt19937& gen)
{
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> taps(HEAD_TAPS);
    for (float& v : taps) v = dist(gen);
    return taps;
}

// Every version the CPU runs against a plain double sum, within the inputs and outputs the run may
// touch: the line holds exactly what the run may read, a NaN before it shows a read too far back,
// and the output past its grain must stay as it was.
TEST(Kernels, HeadRunMatchesPlainSums)
{
    std::mt19937 gen(4);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    const std::vector<float> hl = randomHead(gen), hr = randomHead(gen);
    int32_t versions = 0;
    for (KernelIsa version : runnableIsas()) {
        ++versions;
        for (const HeadCase& c : HEAD_CASES) {
            SCOPED_TRACE(testing::Message() << "version " << int(version) << " count " << c.count << " offset "
                                            << c.offset);
            const int32_t grain = grainOf(c.count);
            std::vector<float> buffer(size_t(c.offset + HEAD_TAPS - 1 + grain));
            for (float& v : buffer) v = dist(gen);
            std::fill_n(buffer.begin(), c.offset, std::nanf(""));
            const float* line = buffer.data() + c.offset + HEAD_TAPS - 1;
            const float untouched = 1234.5f;
            std::vector<float> left(HEAD_RUN_MAX + HEAD_GRAIN, untouched), right = left;
            headRun(version, line, c.count, hl.data(), hr.data(), left.data(), right.data());
            for (int32_t i = 0; i < c.count; ++i) {
                double wantL = 0.0, wantR = 0.0;
                for (int32_t j = 0; j < HEAD_TAPS; ++j) {
                    wantL += double(hl[size_t(j)]) * line[i - j];
                    wantR += double(hr[size_t(j)]) * line[i - j];
                }
                ASSERT_NEAR(left[size_t(i)], wantL, 5e-5) << i;
                ASSERT_NEAR(right[size_t(i)], wantR, 5e-5) << i;
            }
            for (size_t i = size_t(grain); i < left.size(); ++i) {
                ASSERT_EQ(left[i], untouched) << i;
                ASSERT_EQ(right[i], untouched) << i;
            }
        }
    }
    EXPECT_GE(versions, 1);
}

// The engine's output must not depend on where host blocks cut the chunks: a run gives each
// output to the bit as that output computed alone, in every version; and the loader's choice is the
// most capable version this CPU runs.
TEST(Kernels, HeadRunGivesEachOutputAsAloneAndTheLoaderPicksTheWidestVersion)
{
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    const std::vector<float> hl = randomHead(gen), hr = randomHead(gen);
    KernelIsa widest = KernelIsa::PLAIN;
    for (KernelIsa version : runnableIsas()) {
        widest = version;
        for (const HeadCase& c : HEAD_CASES) {
            SCOPED_TRACE(testing::Message() << "version " << int(version) << " count " << c.count);
            // Room for a single output's grain at the last position.
            std::vector<float> buffer(size_t(c.offset + HEAD_TAPS - 1 + c.count + HEAD_GRAIN));
            for (float& v : buffer) v = dist(gen);
            const float* line = buffer.data() + c.offset + HEAD_TAPS - 1;
            std::vector<float> left(HEAD_RUN_MAX), right(HEAD_RUN_MAX);
            headRun(version, line, c.count, hl.data(), hr.data(), left.data(), right.data());
            for (int32_t i = 0; i < c.count; ++i) {
                float alone[2][HEAD_GRAIN];
                headRun(version, line + i, 1, hl.data(), hr.data(), alone[0], alone[1]);
                ASSERT_EQ(left[size_t(i)], alone[0][0]) << i;
                ASSERT_EQ(right[size_t(i)], alone[1][0]) << i;
            }
        }
    }
    std::vector<float> buffer(HEAD_TAPS - 1 + HEAD_RUN_MAX);
    for (float& v : buffer) v = dist(gen);
    const float* line = buffer.data() + HEAD_TAPS - 1;
    std::vector<float> l0(HEAD_RUN_MAX), r0(HEAD_RUN_MAX), l1(HEAD_RUN_MAX), r1(HEAD_RUN_MAX);
    headRun(line, HEAD_RUN_MAX, hl.data(), hr.data(), l0.data(), r0.data());
    headRun(widest, line, HEAD_RUN_MAX, hl.data(), hr.data(), l1.data(), r1.data());
    EXPECT_EQ(l0, l1);
    EXPECT_EQ(r0, r1);
}

// The resampler's filter sums of every build the processor runs against plain sums in long double,
// over tap counts and runs shorter than, equal to and past a vector; an output's bits do not depend
// on where its run starts, and the plug-in's own choice is the best build.
TEST(Kernels, CorrelateMatchesPlainSumsWhereverARunStartsInEveryBuild)
{
    struct Case {
        int32_t taps;
        int32_t n;
    };
    const Case cases[] = {{1, 1}, {3, 7}, {4, 8}, {5, 9}, {24, 16}, {24, 129}, {48, 64}, {96, 33}, {384, 17}, {23, 1}};
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    for (const Case& c : cases) {
        std::vector<double> taps(size_t(c.taps)), x(size_t(c.n + c.taps + 16));
        for (double& v : taps) v = dist(gen);
        for (double& v : x) v = dist(gen);
        std::vector<double> best;
        for (int32_t isa = 0; isa <= int32_t(bestKernelIsa()); ++isa) {
            SCOPED_TRACE(testing::Message() << c.taps << " taps, " << c.n << " outputs, build " << isa);
            std::vector<double> out(size_t(c.n) + 1, 0.5);
            correlate(KernelIsa(isa), taps.data(), c.taps, x.data(), c.n, out.data());
            EXPECT_EQ(out[size_t(c.n)], 0.5) << "wrote past the run";
            for (int32_t i = 0; i < c.n; ++i) {
                long double want = 0.5L;
                for (int32_t k = 0; k < c.taps; ++k) want += (long double)(taps[size_t(k)]) * x[size_t(i + k)];
                ASSERT_NEAR(out[size_t(i)], double(want), 1e-13 * c.taps) << i;
                double alone = 0.5;
                correlate(KernelIsa(isa), taps.data(), c.taps, x.data() + i, 1, &alone);
                ASSERT_EQ(alone, out[size_t(i)]) << i;
            }
            best = out;
        }
        std::vector<double> chosen(size_t(c.n) + 1, 0.5);
        correlate(taps.data(), c.taps, x.data(), c.n, chosen.data());
        EXPECT_EQ(chosen, best);
    }
}

// The settled mix over a chunk against the same mix sample by sample, bit for bit: stereo, mono
// (one input for both channels) and in place, with unusable input samples among the usable ones,
// over chunks shorter than, equal to and past a vector.
TEST(Kernels, SettledMixIsTheSampleBySampleMixInEveryLayout)
{
    enum class Layout { stereo, mono, inPlace };
    const int32_t lengths[] = {1, 7, 8, 9, 17, 256};
    std::mt19937 gen(11);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (const Layout layout : {Layout::stereo, Layout::mono, Layout::inPlace})
        for (const int32_t n : lengths) {
            SCOPED_TRACE(testing::Message() << int(layout) << " layout, " << n << " samples");
            const auto len = size_t(n);
            std::vector<float> in0(len), in1(len);
            std::vector<double> wet0(len), wet1(len);
            for (int32_t i = 0; i < n; ++i) {
                in0[size_t(i)] = dist(gen);
                in1[size_t(i)] = dist(gen);
                wet0[size_t(i)] = dist(gen);
                wet1[size_t(i)] = dist(gen);
            }
            in0[0] = std::numeric_limits<float>::quiet_NaN();
            in1[size_t(n / 2)] = -std::numeric_limits<float>::infinity();
            in0[size_t(n - 1)] = 3e38f;
            const float* right = layout == Layout::mono ? in0.data() : in1.data();
            std::vector<float> want0(len), want1(len);
            for (int32_t i = 0; i < n; ++i) {
                want0[size_t(i)] = mixedSample(wet0[size_t(i)], usableOrZero(in0[size_t(i)]), 0.3, 0.7);
                want1[size_t(i)] = mixedSample(wet1[size_t(i)], usableOrZero(right[i]), 0.3, 0.7);
            }
            std::vector<float> out0(len, 9.0f), out1(len, 9.0f);
            float* to0 = layout == Layout::inPlace ? in0.data() : out0.data();
            float* to1 = layout == Layout::inPlace ? in1.data() : out1.data();
            mixSettled(in0.data(), right, wet0.data(), wet1.data(), 0.3, 0.7, to0, to1, n);
            EXPECT_EQ(std::vector<float>(to0, to0 + n), want0);
            EXPECT_EQ(std::vector<float>(to1, to1 + n), want1);
            for (const float v : want0) EXPECT_TRUE(std::isfinite(v));
        }
}

// The bass cut against the recursion y[t] = p (y[t - 1] + x[t] - x[t - 1]) in long double, steady
// and through a fade (x the blend of both slots), at the poles of the lowest and highest cut: every
// build, whether the stretch comes whole or in calls that end inside groups and past the kernel's
// scratch, gives the bits of the plain build run once, the signs of zeros included; and silence
// after the signal decays to exact zeros, never through denormals.
TEST(Kernels, BassCutIsTheRecursionWithTheSameBitsInEveryBuildWhereverCallsEnd)
{
    // Signal, then silence long enough for the low cut to decay to nothing, a burst whose every
    // other sample is -0 (differences of -0 and sums of zeros of both signs), and silence again.
    constexpr int32_t n = 8000;
    constexpr int32_t burst = 4000;
    std::mt19937 gen(12);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> wet[4];
    for (auto& w : wet) {
        w.assign(size_t(n), 0.0f);
        for (int32_t i = 0; i < 1000; ++i) w[size_t(i)] = dist(gen);
        for (int32_t i = burst; i < burst + 100; ++i) w[size_t(i)] = i % 2 ? dist(gen) : -0.0f;
    }
    std::vector<double> share(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) share[size_t(i)] = double(i % 700) / 700.0;
    const std::vector<int32_t> wholes = {n};
    std::vector<int32_t> ragged = {1, 2, 3, 1, 4, 5, 255, 256, 257, 3, 300, 1, 7};
    for (int32_t left = n - 1095; left > 0; left -= 61) ragged.push_back(std::min(left, 61));
    for (const double pole : {std::exp(-2.0 * 3.141592653589793 * 200.0 / 48000.0), 0.9999})
        for (const bool fade : {false, true}) {
            std::vector<double> want(size_t(2 * n));
            for (int32_t c = 0; c < 2; ++c) {
                long double y = 0.0L, x1 = 0.0L;
                for (int32_t i = 0; i < n; ++i) {
                    const auto at = size_t(i);
                    const double a = wet[c][at];
                    const double x = fade ? share[at] * double(wet[2 + c][at]) + (1.0 - share[at]) * a : a;
                    y = pole * (y + x - x1);
                    x1 = x;
                    want[size_t(c * n + i)] = double(y);
                }
            }
            std::vector<double> reference;
            for (KernelIsa isa : runnableIsas())
                for (const std::vector<int32_t>* calls : {&wholes, static_cast<const std::vector<int32_t>*>(&ragged)}) {
                    SCOPED_TRACE(testing::Message() << "pole " << pole << ", fade " << fade << ", build " << int(isa)
                                                    << ", calls " << calls->size());
                    BassCut cut;
                    std::vector<double> out(size_t(2 * n), 9.0);
                    int32_t at = 0;
                    for (const int32_t length : *calls) {
                        CutInput in{{wet[0].data() + at, wet[1].data() + at}};
                        if (fade) {
                            in.incoming[0] = wet[2].data() + at;
                            in.incoming[1] = wet[3].data() + at;
                            in.share = share.data() + at;
                        }
                        cutBass(isa, cut, pole, in, length, out.data() + at, out.data() + n + at);
                        at += length;
                    }
                    ASSERT_EQ(at, n);
                    if (reference.empty()) reference = out;
                    ASSERT_EQ(std::memcmp(out.data(), reference.data(), out.size() * sizeof(double)), 0);
                    for (size_t i = 0; i < out.size(); ++i) {
                        ASSERT_NEAR(out[i], want[i], 1e-12) << i;
                        ASSERT_TRUE(out[i] == 0.0 || std::fabs(out[i]) > 1e-300) << i;
                    }
                    if (pole < 0.999)
                        for (const size_t last : {size_t(n - 1), size_t(2 * n - 1)}) {
                            EXPECT_EQ(out[last], 0.0);
                            EXPECT_FALSE(std::signbit(out[last]));
                        }
                }
        }
}

// The stereo copy with its peak in every build against a plain maximum of magnitudes: lengths
// shorter than, equal to and past a vector, the loudest sample negative and in either channel, in
// the body or the tail, a NaN anywhere counting as nothing and an infinity as the loudest; the
// copies exact, nothing written past them. peakOf gives the same without copying.
TEST(Kernels, CopyWithPeakCopiesExactlyAndFindsTheLargestMagnitudeInEveryBuild)
{
    const int32_t lengths[] = {0, 1, 3, 4, 15, 16, 17, 31, 33, 64, 255, 256};
    std::mt19937 gen(13);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const int32_t n : lengths)
        for (int32_t variant = 0; variant < 4; ++variant) {
            const auto len = size_t(n);
            std::vector<float> a(len), b(len);
            for (size_t i = 0; i < len; ++i) {
                a[i] = dist(gen);
                b[i] = dist(gen);
            }
            if (n > 0) {
                std::vector<float>& loud = variant % 2 ? b : a;
                loud[size_t(variant < 2 ? 0 : n - 1)] = -3.5f;
                (variant % 2 ? a : b)[size_t(n / 2)] = nan;
                if (variant == 3) a[size_t(n / 3)] = -inf;
            }
            float want = 0.0f;
            for (size_t i = 0; i < len; ++i)
                for (const float v : {a[i], b[i]})
                    if (std::fabs(v) > want) want = std::fabs(v);
            for (KernelIsa isa : runnableIsas()) {
                SCOPED_TRACE(testing::Message() << n << " samples, variant " << variant << ", build " << int(isa));
                std::vector<float> to0(len + 1, 7.0f), to1(len + 1, 7.0f);
                EXPECT_EQ(copyWithPeak(isa, a.data(), b.data(), to0.data(), to1.data(), n), want);
                for (size_t i = 0; i < len; ++i) {
                    ASSERT_EQ(std::memcmp(&to0[i], &a[i], sizeof(float)), 0) << i;
                    ASSERT_EQ(std::memcmp(&to1[i], &b[i], sizeof(float)), 0) << i;
                }
                EXPECT_EQ(to0[len], 7.0f);
                EXPECT_EQ(to1[len], 7.0f);
            }
            EXPECT_EQ(peakOf(a.data(), b.data(), n), want);
        }
}

// The middle partitions' kernels against plain sums in double: the transform of a complex input
// (and of a real one, a null imaginary part), and the inverse of the summed products at every
// count of filled entries and wherever the ring's newest entry lies. Nothing in them fuses, so
// every build must give the plain build's bits.
std::vector<std::complex<double>> plainDft(const float* re, const float* im, int32_t n, double sign)
{
    std::vector<std::complex<double>> out(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k)
        for (int32_t m = 0; m < n; ++m)
            out[size_t(k)] += std::complex<double>(re[m], im ? im[m] : 0.0f) *
                              std::polar(1.0, sign * 2.0 * std::numbers::pi * double(k * m % n) / n);
    return out;
}

TEST(Kernels, MiddleTransformsMatchPlainSumsAndEveryBuildGivesTheSameBits)
{
    constexpr int32_t N = MID_POINTS;
    std::mt19937 gen(6);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> re(N), im(N), ring(3 * MID_FLOATS), parts(3 * MID_FLOATS);
    for (std::vector<float>* v : {&re, &im, &ring, &parts})
        for (float& x : *v) x = dist(gen);
    std::vector<float> plainForward[2], plainOutput[12];
    for (KernelIsa isa : runnableIsas()) {
        SCOPED_TRACE(int(isa));
        for (int32_t imaginary = 0; imaginary < 2; ++imaginary) {
            const float* in = imaginary ? im.data() : nullptr;
            std::vector<float> got(MID_FLOATS);
            midForward(isa, re.data(), in, got.data());
            const auto want = plainDft(re.data(), in, N, -1.0);
            for (int32_t k = 0; k < N; ++k) {
                ASSERT_NEAR(got[size_t(k)], want[size_t(k)].real(), 3e-5) << k;
                ASSERT_NEAR(got[size_t(N + k)], want[size_t(k)].imag(), 3e-5) << k;
            }
            if (isa == KernelIsa::PLAIN) plainForward[imaginary] = got;
            EXPECT_EQ(got, plainForward[imaginary]);
        }
        int32_t at = 0;
        for (int32_t first = 0; first < 3; ++first)
            for (int32_t count = 0; count <= 3; ++count, ++at) {
                SCOPED_TRACE(testing::Message() << "first " << first << " count " << count);
                std::vector<float> sumRe(N), sumIm(N);
                for (int32_t q = 0; q < count; ++q) {
                    const float* x = ring.data() + MID_FLOATS * ((first + q) % 3);
                    const float* h = parts.data() + MID_FLOATS * q;
                    for (int32_t k = 0; k < N; ++k) {
                        const auto p = std::complex<double>(x[k], x[N + k]) * std::complex<double>(h[k], h[N + k]);
                        sumRe[size_t(k)] += float(p.real());
                        sumIm[size_t(k)] += float(p.imag());
                    }
                }
                const auto want = plainDft(sumRe.data(), sumIm.data(), N, 1.0);
                std::vector<float> got(N, 1234.5f);
                midOutput(isa, ring.data(), 3, first, count, parts.data(), 0.25f, got.data(), got.data() + N / 2);
                for (int32_t i = 0; i < N / 2; ++i) {
                    ASSERT_NEAR(got[size_t(i)], 0.25 * want[size_t(N / 2 + i)].real(), 2e-5) << i;
                    ASSERT_NEAR(got[size_t(N / 2 + i)], 0.25 * want[size_t(N / 2 + i)].imag(), 2e-5) << i;
                }
                if (isa == KernelIsa::PLAIN) plainOutput[at] = got;
                EXPECT_EQ(got, plainOutput[at]);
            }
    }
}

} // namespace
