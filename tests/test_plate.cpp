// The plate's mode set and the impulse-response synthesis: the mode list, the job's sizes, the two
// vectorised kernels against plain per-mode references, slicing, budget rules, normalisation, the
// crossfade between early part and spectral tail, the fade-out, and reverberation times measured on
// synthesised responses.
#include "dsp/fft.h"
#include "plate/irjob.h"
#include "plate/irkernels.h"
#include "plate/modes.h"
#include "plate/plate.h"
#include "plate/resonances.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace vornak;

namespace {

constexpr int64_t UNLIMITED = std::numeric_limits<int64_t>::max();
const Plate plate{};

const std::vector<Mode>& plateModes()
{
    static const std::vector<Mode> list = modes(plate);
    return list;
}

// A mode as the kernels take it: a resonance of its own.
Resonance alone(const Mode& m)
{
    return {m.freq, double(m.gainL), double(m.gainR)};
}

std::vector<Resonance> eachAlone(const Mode* first, int count)
{
    std::vector<Resonance> list;
    for (int i = 0; i < count; ++i) list.push_back(alone(first[i]));
    return list;
}

// ---------------------------------------------------------------------------------------------
// Plain references: one mode at a time, exactly in the order of operations of the definition.

void plainEarly(double damper, double fs, const Mode& mode, std::vector<double>& eL, std::vector<double>& eR)
{
    const int32_t e = int32_t(eL.size());
    const double f = double(mode.freq);
    const double lambda = lossRate(plate, damper, f);
    const double r = std::exp(-(lambda * 0.5) / fs);
    const double theta = (2 * PI * f) / fs;
    const double c = std::cos(theta);
    eL[0] += mode.gainL;
    eR[0] += mode.gainR;
    if (e <= 1) return;
    double y2 = 1.0, y1 = c * r;
    eL[1] += y1 * mode.gainL;
    eR[1] += y1 * mode.gainR;
    for (int32_t k = 2; k < e; ++k) {
        const double y = (2 * r * c) * y1 + (-r * r) * y2;
        eL[size_t(k)] += mode.gainL * y;
        eR[size_t(k)] += mode.gainR * y;
        y2 = y1;
        y1 = y;
    }
}

// Returns (lo, hi) and adds the mode's tail into `spectrum`.
TailBand plainTail(double damper, double fs, const Mode& mode, std::vector<cf>& spectrum)
{
    using cd = std::complex<double>;
    const int32_t n = int32_t(spectrum.size());
    const double df = fs / n;
    const double q = std::exp(-1.0 / (fs * 0.015));
    const double f = double(mode.freq);
    const double lambda = lossRate(plate, damper, f);
    const double r = std::exp(-(lambda * 0.5) / fs);
    const double sigma = lambda * 0.5;
    const double p = f / df;
    const double bw = std::max(63.66197723675813, sigma / (2 * PI) * 30);
    const int32_t w = std::max(32, int32_t(std::ceil(bw / df)));
    const int32_t lo = std::max(1, int32_t(std::floor(p)) - w);
    const int32_t hi = std::min(n / 2 - 1, int32_t(std::ceil(p)) + w);
    const double b[3] = {r, q * r, q * q * r};
    const double c[3] = {1, -2, 1};
    const double thetaN = 2 * PI * p;
    cd num[3];
    for (int j = 0; j < 3; ++j) {
        const double pw = std::pow(b[j], n);
        num[j] = cd(c[j] * (1 - pw * std::cos(thetaN)), c[j] * (-pw * std::sin(thetaN)));
    }
    const double phi = 2 * PI * (p - lo) / n;
    cd z(std::cos(phi), std::sin(phi));
    const cd s(std::cos(2 * PI / n), -std::sin(2 * PI / n));
    for (int32_t k = lo; k <= hi; ++k) {
        cd sum = 0;
        for (int j = 0; j < 3; ++j) {
            const cd den((1 - b[j] * z.real()), (-b[j] * z.imag()));
            sum += num[j] * std::conj(den) / std::norm(den);
        }
        const cd a = 0.5 * double(mode.gainL) * sum, bb = 0.5 * double(mode.gainR) * sum;
        const float ar = float(a.real()), ai = float(a.imag()), br = float(bb.real()), bi = float(bb.imag());
        spectrum[size_t(k)] += cf(ar - bi, ai + br);
        spectrum[size_t(n - k)] += cf(ar + bi, br - ai);
        z *= s;
        if ((k - lo) % 256 == 255) z /= std::abs(z);
    }
    return {lo, hi};
}

// The job's FFT length: the power of two that holds 8 s plus 7 % headroom.
int32_t fftSizeFor(double fs)
{
    const int64_t w = int64_t(std::lround(8 * fs) * 1.07);
    int32_t n = 2;
    while (n < w) n *= 2;
    return n;
}

// ---------------------------------------------------------------------------------------------
// Synthesised responses at 48 kHz, shared by the tests of this file.

struct Response {
    std::vector<float> irL, irR;
    std::vector<double> earlyL, earlyR; // before composition
    std::vector<double> tailL, tailR;   // spectral tail, before composition
    double damper = 0;
};

IRJob& job48k()
{
    static IRJob job = [] {
        IRJob j;
        j.subsonicCut = false; // the plate's own response
        j.setup(48000.0);
        return j;
    }();
    return job;
}

// Runs the worker's slices up to the inverse FFT, then slices of one unit so that the job can be
// looked at in state 5 before it composes the output.
const Response& response48k(double decay)
{
    static std::map<double, std::unique_ptr<Response>> cache;
    auto& slot = cache[decay];
    if (slot) return *slot;
    IRJob& job = job48k();
    job.begin(decay);
    while (job.state < 4) job.work(1048576);
    while (job.state == 4) job.work(1);
    EXPECT_EQ(job.state, 5);
    slot = std::make_unique<Response>();
    Response& r = *slot;
    r.earlyL = job.earlyL;
    r.earlyR = job.earlyR;
    const float invN = 1.0f / float(job.fftSize);
    for (int32_t j = 0; j < job.earlyLength; ++j) {
        r.tailL.push_back(double(job.spectrum[size_t(j)].real() * invN));
        r.tailR.push_back(double(job.spectrum[size_t(j)].imag() * invN));
    }
    EXPECT_TRUE(job.work(1));
    r.irL.assign(job.irL.begin(), job.irL.end());
    r.irR.assign(job.irR.begin(), job.irR.end());
    r.damper = job.damper;
    job.state = 0;
    return r;
}

std::vector<float> interleaved(const IRJob& job)
{
    std::vector<float> v(job.irL.begin(), job.irL.end());
    v.insert(v.end(), job.irR.begin(), job.irR.end());
    return v;
}

// A full synthesis at a rate, cut into calls of `slice` units.
std::vector<float> synthesise(double fs, double decay, int64_t slice)
{
    IRJob job;
    job.setup(fs);
    job.begin(decay);
    int64_t calls = 0;
    while (!job.work(slice)) ++calls;
    if (slice == UNLIMITED) {
        EXPECT_EQ(calls, 0) << "an unlimited budget finishes in one call";
    }
    return interleaved(job);
}

// ---------------------------------------------------------------------------------------------

TEST(Modes, DefaultPlate)
{
    const auto& m = plateModes();
    ASSERT_EQ(m.size(), 23362u);
    EXPECT_NEAR(m.front().freq, 7.6145, 5e-5);
    const PickupGains g11 = modeGains(plate, 1, 1);
    EXPECT_EQ(m.front().gainL, float(g11.left));
    EXPECT_EQ(m.front().gainR, float(g11.right));
    EXPECT_NEAR(m.back().freq, 17998.2, 0.05);
    EXPECT_TRUE(std::is_sorted(m.begin(), m.end(), [](const Mode& a, const Mode& b) { return a.freq < b.freq; }));
    EXPECT_TRUE(std::all_of(m.begin(), m.end(), [](const Mode& x) { return x.freq <= 18000.0f; }));

    double sumL = 0, sumR = 0;
    std::map<float, int> multiplicity;
    for (const Mode& x : m) {
        sumL += x.gainL;
        sumR += x.gainR;
        ++multiplicity[x.freq];
    }
    EXPECT_NEAR(sumL, 0.75475, 5e-6);
    EXPECT_NEAR(sumR, 7.92243, 5e-6);
    EXPECT_EQ(std::count_if(multiplicity.begin(), multiplicity.end(), [](const auto& e) { return e.second >= 2; }), 7152);
}

TEST(Modes, PlateAboveMaxFreqHasNone)
{
    Plate stiff;
    stiff.maxFreq = 5.0; // below the lowest mode
    EXPECT_TRUE(modes(stiff).empty());
}

TEST(Resonances, OnePerDistinctFrequencyWithTheModesGainsSummed)
{
    const auto& m = plateModes();
    const std::vector<Resonance> list = resonances(m);
    ASSERT_EQ(list.size(), 10996u);
    std::map<float, std::pair<double, double>> gains;
    for (const Mode& x : m) {
        gains[x.freq].first += x.gainL;
        gains[x.freq].second += x.gainR;
    }
    size_t i = 0;
    for (const auto& [freq, g] : gains) {
        ASSERT_EQ(list[i].freq, freq) << i;
        EXPECT_NEAR(list[i].gainL, g.first, 1e-12) << freq;
        EXPECT_NEAR(list[i].gainR, g.second, 1e-12) << freq;
        ++i;
    }
    EXPECT_TRUE(resonances({}).empty());
}

TEST(IRJobSetup, SizesPerRate)
{
    struct Case { double fs; int32_t l, e, n; };
    for (const Case c : {Case{44100, 352800, 5292, 524288}, Case{48000, 384000, 5760, 524288},
                         Case{80000, 640000, 9600, 1048576}}) {
        IRJob job;
        job.setup(c.fs);
        EXPECT_EQ(job.length, c.l) << c.fs;
        EXPECT_EQ(job.earlyLength, c.e) << c.fs;
        EXPECT_EQ(job.fftSize, c.n) << c.fs;
        EXPECT_EQ(1 << job.fft->bits, c.n) << c.fs;
        EXPECT_EQ(job.irL.size(), size_t(c.l));
        EXPECT_EQ(job.irR.size(), size_t(c.l));
        EXPECT_EQ(job.earlyL.size(), size_t(c.e));
        EXPECT_EQ(job.spectrum.size(), size_t(c.n));
        EXPECT_EQ(job.modeSet->modes.size(), 23362u);
        EXPECT_EQ(job.modeSet->resonances.size(), 10996u);
        EXPECT_EQ(job.state, 0);
    }
}

// Rates whose response needs a transform the synthesis cannot run (fewer than 8 points, more than
// 2^30) or that are no rate at all are refused before anything is sized.
TEST(IRJobSetup, RefusesTransformsItCannotRun)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        double fs;
        bool refused;
    };
    for (const Case c : {Case{0.0, true}, Case{0.25, true}, Case{0.5, true}, Case{1.0, false}, Case{8000.0, false},
                         Case{-8000.0, true}, Case{nan, true}, Case{inf, true}, Case{1.3e8, true},
                         Case{1e12, true}}) {
        SCOPED_TRACE(c.fs);
        IRJob job;
        if (!c.refused) {
            EXPECT_NO_THROW(job.setup(c.fs));
            EXPECT_GE(job.fftSize, 8);
            continue;
        }
        EXPECT_THROW(job.setup(c.fs), std::invalid_argument);
        EXPECT_EQ(job.length, 0);
        EXPECT_EQ(job.fftSize, 0);
        EXPECT_TRUE(job.spectrum.empty());
        EXPECT_EQ(job.rate, 48000.0);
    }
}

TEST(Kernels, TailBandWorkedValues)
{
    const double d = damperForDecay(plate, 2.0);
    const auto& m = plateModes();
    const TailBand first = tailBand(plate, d, 48000, 524288, alone(m.front()));
    EXPECT_EQ(first.lo, 1);
    EXPECT_EQ(first.hi, 780);
    const TailBand top = tailBand(plate, d, 48000, 524288, alone(m.back()));
    EXPECT_EQ(top.lo, 194952);
    EXPECT_EQ(top.hi, 198225);
    const Resonance at500{500.0f, 1.0, 1.0};
    const TailBand mid = tailBand(plate, d, 48000, 524288, at500);
    EXPECT_EQ(mid.lo, 4765);
    EXPECT_EQ(mid.hi, 6158);
}

// The grouped, time-blocked early kernel against the per-mode recursion, over rates, decays, full and
// partial groups, and lengths that leave partial time blocks.
TEST(Kernels, EarlyGroupMatchesPlainRecursion)
{
    const auto& m = plateModes();
    struct Case { double fs, decay; size_t first; int count; };
    const Case cases[] = {{48000, 2.0, 0, 16},       {48000, 1.0, 11000, 16}, {44100, 3.8, m.size() - 16, 16},
                          {8000, 1.0, 20000, 16},    {16000, 3.8, 100, 5},   {96000, 2.0, 5000, 1},
                          {48000, 1.0, m.size() - 3, 3}};
    for (const Case& c : cases) {
        const double d = damperForDecay(plate, c.decay);
        const int32_t e = int32_t(std::lround(0.12 * c.fs));
        const size_t len = static_cast<size_t>(e);
        std::vector<double> refL(len), refR(len), gotL(len), gotR(len);
        for (int i = 0; i < c.count; ++i) plainEarly(d, c.fs, m[c.first + size_t(i)], refL, refR);
        const std::vector<Resonance> group = eachAlone(&m[c.first], c.count);
        addEarlyGroup(plate, d, c.fs, group.data(), c.count, gotL.data(), gotR.data(), e);
        double peak = 0, worst = 0;
        for (size_t k = 0; k < len; ++k) {
            peak = std::max({peak, std::abs(refL[k]), std::abs(refR[k])});
            worst = std::max({worst, std::abs(refL[k] - gotL[k]), std::abs(refR[k] - gotR[k])});
        }
        EXPECT_GT(peak, 0.0);
        EXPECT_LE(worst, 1e-9 * peak) << c.fs << " Hz, decay " << c.decay << ", modes from " << c.first;
    }
    // Short lengths: only the first one or two samples, and a length ending inside the first block.
    for (int32_t e : {1, 2, 3, 67}) {
        const double d = damperForDecay(plate, 2.0);
        const size_t len = static_cast<size_t>(e);
        std::vector<double> refL(len), refR(len), gotL(len), gotR(len);
        for (int i = 0; i < 16; ++i) plainEarly(d, 48000, m[size_t(300 + i)], refL, refR);
        const std::vector<Resonance> group = eachAlone(&m[300], 16);
        addEarlyGroup(plate, d, 48000, group.data(), 16, gotL.data(), gotR.data(), e);
        for (size_t k = 0; k < len; ++k) {
            EXPECT_NEAR(gotL[k], refL[k], 1e-12) << e;
            EXPECT_NEAR(gotR[k], refR[k], 1e-12) << e;
        }
    }
}

// The eight-bin tail kernel against the bin-by-bin closed form, over rates, decays and modes from the
// lowest to the highest, including bands clipped at the Nyquist bin and bands entirely above it.
TEST(Kernels, TailSpectrumMatchesPlainClosedForm)
{
    const auto& m = plateModes();
    struct Case { double fs, decay; size_t mode; };
    const Case cases[] = {{48000, 2.0, 0},           {48000, 1.0, 0},     {48000, 3.8, 3000},
                          {44100, 1.0, m.size() - 1}, {16000, 2.0, 8000}, {8000, 1.0, 4000},
                          {96000, 3.8, 12000},       {8000, 2.0, m.size() - 1}};
    for (const Case& c : cases) {
        const int32_t n = fftSizeFor(c.fs);
        const double d = damperForDecay(plate, c.decay);
        const size_t bins = static_cast<size_t>(n);
        std::vector<cf> ref(bins), got(bins);
        const TailBand rb = plainTail(d, c.fs, m[c.mode], ref);
        const TailBand gb = addTailSpectrum(plate, d, c.fs, n, alone(m[c.mode]), got.data());
        EXPECT_EQ(rb.lo, gb.lo);
        EXPECT_EQ(rb.hi, gb.hi);
        float peak = 0;
        for (const cf& v : ref) peak = std::max(peak, std::abs(v));
        size_t touched = 0;
        for (size_t k = 0; k < bins; ++k) {
            const float tol = 4e-7f * std::abs(ref[k]) + 1e-7f * peak;
            ASSERT_NEAR(got[k].real(), ref[k].real(), tol) << c.fs << " Hz, mode " << c.mode << ", bin " << k;
            ASSERT_NEAR(got[k].imag(), ref[k].imag(), tol) << c.fs << " Hz, mode " << c.mode << ", bin " << k;
            touched += ref[k] != cf(0, 0);
        }
        if (rb.hi < rb.lo) {
            EXPECT_EQ(touched, 0u) << "a mode far above Nyquist adds nothing to the tail";
        } else {
            EXPECT_GT(touched, size_t(rb.hi - rb.lo)) << c.fs << " Hz, mode " << c.mode;
        }
    }
}

// Both kernels give the same bits in every build the processor runs (plain x86-64, AVX2, AVX-512):
// a response must not depend on the machine that made it. Partial groups and time blocks, a tail
// window that starts and ends inside a vector of bins, and bands clipped at the Nyquist bin.
TEST(Kernels, EveryBuildGivesTheSameBits)
{
    const auto& m = plateModes();
    // A windowed case gives each resonance the window from 3 bins into its band to 2 before its end.
    struct Case { double fs, decay; size_t first; int count; bool window; };
    const Case cases[] = {{48000, 2.0, 0, 16, false},   {44100, 3.8, 3000, 5, true},
                          {96000, 1.0, 12000, 16, true}, {44100, 1.0, m.size() - 3, 3, false},
                          {16000, 1.0, 8000, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fs << " Hz, decay " << c.decay << ", modes from " << c.first);
        const double d = damperForDecay(plate, c.decay);
        const int32_t e = int32_t(std::lround(0.12 * c.fs)) + 5;
        const int32_t n = fftSizeFor(c.fs);
        const std::vector<Resonance> group = eachAlone(&m[c.first], c.count);
        std::vector<double> firstL, firstR;
        std::vector<cf> firstTail;
        for (int32_t isa = 0; isa <= int32_t(bestKernelIsa()); ++isa) {
            std::vector<double> l(static_cast<size_t>(e)), r(static_cast<size_t>(e));
            std::vector<cf> tail(static_cast<size_t>(n));
            addEarlyGroup(KernelIsa(isa), plate, d, c.fs, group.data(), c.count, l.data(), r.data(), e);
            for (const Resonance& one : group) {
                const TailBand band = tailBand(plate, d, c.fs, n, one);
                addTailSpectrum(KernelIsa(isa), plate, d, c.fs, n, one, tail.data(), c.window ? band.lo + 3 : 0,
                                c.window ? band.hi - 2 : INT32_MAX);
            }
            if (isa == 0) {
                firstL = l;
                firstR = r;
                firstTail = tail;
                EXPECT_NE(std::count(tail.begin(), tail.end(), cf{}), n) << "no bin touched";
                continue;
            }
            EXPECT_EQ(l, firstL) << "build " << isa;
            EXPECT_EQ(r, firstR) << "build " << isa;
            EXPECT_EQ(tail, firstTail) << "build " << isa;
        }
    }
}

// A resonance computed once with the summed gains of its modes gives the sum of those modes computed
// one by one: in the early part and in the tail, for frequencies shared by 2, 4, 6 and 8 modes.
TEST(Kernels, ResonanceRingsAsItsModesTogether)
{
    const auto& m = plateModes();
    const std::vector<Resonance> list = resonances(m);
    const double d = damperForDecay(plate, 1.6);
    const double fs = 44100;
    const int32_t n = fftSizeFor(fs);
    const int32_t e = int32_t(std::lround(0.12 * fs));
    for (size_t count : {2u, 4u, 6u, 8u}) {
        // The highest frequency shared by `count` modes.
        size_t first = m.size();
        for (size_t i = 0; i < m.size();) {
            size_t j = i;
            while (j < m.size() && m[j].freq == m[i].freq) ++j;
            if (j - i == count) first = i;
            i = j;
        }
        ASSERT_LT(first, m.size()) << count;
        const auto it =
            std::find_if(list.begin(), list.end(), [&](const Resonance& r) { return r.freq == m[first].freq; });
        ASSERT_NE(it, list.end());

        const auto len = static_cast<size_t>(e), bins = static_cast<size_t>(n);
        std::vector<double> refL(len), refR(len), gotL(len), gotR(len);
        std::vector<cf> ref(bins), got(bins);
        std::vector<float> scale(bins, 0.0f); // the sum of the modes' magnitudes per bin
        for (size_t i = first; i < first + count; ++i) {
            plainEarly(d, fs, m[i], refL, refR);
            std::vector<cf> one(bins);
            plainTail(d, fs, m[i], one);
            for (size_t k = 0; k < bins; ++k) {
                ref[k] += one[k];
                scale[k] += std::abs(one[k]);
            }
        }
        addEarlyGroup(plate, d, fs, &*it, 1, gotL.data(), gotR.data(), e);
        addTailSpectrum(plate, d, fs, n, *it, got.data());

        double peak = 0;
        for (int32_t k = 0; k < e; ++k) peak = std::max({peak, std::abs(refL[size_t(k)]), std::abs(refR[size_t(k)])});
        ASSERT_GT(peak, 0.0);
        for (int32_t k = 0; k < e; ++k) {
            ASSERT_NEAR(gotL[size_t(k)], refL[size_t(k)], 1e-9 * peak) << count << " modes, sample " << k;
            ASSERT_NEAR(gotR[size_t(k)], refR[size_t(k)], 1e-9 * peak) << count << " modes, sample " << k;
        }
        const float top = *std::max_element(scale.begin(), scale.end());
        ASSERT_GT(top, 0.0f);
        for (size_t k = 0; k < bins; ++k) {
            const float tol = 1e-6f * scale[k] + 1e-7f * top;
            ASSERT_NEAR(got[k].real(), ref[k].real(), tol) << count << " modes, bin " << k;
            ASSERT_NEAR(got[k].imag(), ref[k].imag(), tol) << count << " modes, bin " << k;
        }
    }
}

// Far from the centre of a band the values fall many orders below the peak; the kernel must keep
// its accuracy relative to the values themselves there too (a fault that the peak-relative bound
// above lets through). Every bin of the band is checked against the closed form in double, over
// narrow and wide modes at several rates.
TEST(Kernels, TailSpectrumKeepsItsRelativeAccuracyAcrossTheBand)
{
    const auto& m = plateModes();
    struct Case { double fs, decay; size_t mode; };
    const Case cases[] = {{48000, 2.0, 0},    {48000, 3.8, 40},     {48000, 1.0, m.size() - 1}, {44100, 2.0, 9000},
                          {8000, 1.0, 4000}, {96000, 3.8, 12000}, {22050, 2.6, 5000}};
    for (const Case& c : cases) {
        const int32_t n = fftSizeFor(c.fs);
        const double d = damperForDecay(plate, c.decay);
        const auto bins = static_cast<size_t>(n);
        std::vector<cf> ref(bins), got(bins);
        const TailBand band = plainTail(d, c.fs, m[c.mode], ref);
        addTailSpectrum(plate, d, c.fs, n, alone(m[c.mode]), got.data());
        ASSERT_LT(band.lo, band.hi);
        for (int32_t k = band.lo; k <= band.hi; ++k) {
            const cf r = ref[size_t(k)], g = got[size_t(k)];
            ASSERT_GT(std::abs(r), 0.0f);
            const double err = std::abs(std::complex<double>(g) - std::complex<double>(r)) / std::abs(r);
            ASSERT_LT(err, 4e-7) << c.fs << " Hz, mode " << c.mode << ", bin " << k << " of " << band.lo << ".."
                                 << band.hi;
        }
    }
}

TEST(IRJobWork, SlicingNeverChangesASample)
{
    const std::vector<float> whole = synthesise(8000, 1.0, UNLIMITED);
    for (int64_t slice : {int64_t(1048576), int64_t(999983), int64_t(1)}) {
        EXPECT_TRUE(synthesise(8000, 1.0, slice) == whole) << "slices of " << slice;
    }
    const std::vector<float> whole16 = synthesise(16000, 3.8, UNLIMITED);
    EXPECT_TRUE(synthesise(16000, 3.8, 999983) == whole16);
}

// Activation's synthesis splits the tail's bins with a helper thread; every bin is still summed
// in one order, so the response is the one the worker's slices give.
TEST(IRJobWork, TwoThreadsGiveTheSamplesOfOne)
{
    for (double rate : {8000.0, 22050.0}) {
        SCOPED_TRACE(rate);
        IRJob job;
        job.setup(rate);
        job.begin(2.6);
        job.workAll();
        EXPECT_EQ(job.state, 6);
        EXPECT_TRUE(interleaved(job) == synthesise(rate, 2.6, 1048576));
    }
}

TEST(IRJobWork, BudgetRulesAndIdleStates)
{
    IRJob job;
    job.setup(8000);
    // Idle after set-up: nothing to do, whatever the budget.
    EXPECT_FALSE(job.work(UNLIMITED));
    EXPECT_EQ(job.state, 0);
    EXPECT_TRUE(std::all_of(job.irL.begin(), job.irL.end(), [](float v) { return v == 0.0f; }));

    job.begin(2.0);
    for (int64_t b : {int64_t(0), int64_t(-1), std::numeric_limits<int64_t>::min()}) {
        EXPECT_FALSE(job.work(b));
        EXPECT_EQ(job.state, 1);
        EXPECT_EQ(job.cursor, 0);
        EXPECT_EQ(job.earlyL[0], 0.0);
    }
    // One unit still completes one whole group of modes.
    EXPECT_FALSE(job.work(1));
    EXPECT_EQ(job.state, 1);
    EXPECT_EQ(job.cursor, EARLY_GROUP);
    EXPECT_NE(job.earlyL[0], 0.0);

    EXPECT_TRUE(job.work(UNLIMITED));
    EXPECT_EQ(job.state, 6);
    const std::vector<float> done = interleaved(job);
    const double gain = job.gain;
    // Done stays done and does no more work.
    EXPECT_TRUE(job.work(0));
    EXPECT_TRUE(job.work(UNLIMITED));
    EXPECT_EQ(job.state, 6);
    EXPECT_EQ(job.gain, gain);
    EXPECT_TRUE(interleaved(job) == done);

    // A second synthesis on the same job overwrites every sample and gives the same response.
    job.state = 0;
    job.begin(2.0);
    EXPECT_TRUE(job.work(UNLIMITED));
    EXPECT_TRUE(interleaved(job) == done);
}

class Synthesis48k : public ::testing::TestWithParam<double> {};

TEST_P(Synthesis48k, EnergyIsNormalised)
{
    const Response& r = response48k(GetParam());
    double sum = 0;
    for (size_t j = 0; j < r.irL.size(); ++j) sum += double(r.irL[j]) * r.irL[j] + double(r.irR[j]) * r.irR[j];
    EXPECT_NEAR(0.5 * sum, std::sqrt(GetParam() / 2), 2e-5 * std::sqrt(GetParam() / 2));
}

// Between 100 and 120 ms the output is crossfaded from the exact early part to the spectral tail;
// the two must describe the same signal there.
TEST_P(Synthesis48k, EarlyPartAndSpectralTailAgreeInCrossfade)
{
    const Response& r = response48k(GetParam());
    double peak = 0;
    for (size_t j = 0; j < r.earlyL.size(); ++j) peak = std::max({peak, std::abs(r.earlyL[j]), std::abs(r.earlyR[j])});
    double worst = 0, diffEnergy = 0, energy = 0;
    for (size_t j = 4800; j < 5760; ++j) {
        const double dl = r.earlyL[j] - r.tailL[j], dr = r.earlyR[j] - r.tailR[j];
        worst = std::max({worst, std::abs(dl), std::abs(dr)});
        diffEnergy += dl * dl + dr * dr;
        energy += r.earlyL[j] * r.earlyL[j] + r.earlyR[j] * r.earlyR[j];
    }
    // Correct synthesis stays below 0.1 % of the peak and 0.25 % RMS; a tail without its fade-in onset
    // rings into this region at 0.3 % of the peak and 1 to 2 % RMS.
    EXPECT_LT(worst, 2e-3 * peak);
    EXPECT_LT(std::sqrt(diffEnergy / energy), 0.005) << "relative RMS mismatch in the crossfade";
}

TEST_P(Synthesis48k, LastSecondFadesToSilence)
{
    const Response& r = response48k(GetParam());
    const size_t l = r.irL.size();
    const auto rms = [&](size_t from, size_t count) {
        double s = 0;
        for (size_t j = from; j < from + count; ++j) s += double(r.irL[j]) * r.irL[j] + double(r.irR[j]) * r.irR[j];
        return std::sqrt(s / double(count));
    };
    const double atFadeStart = rms(336000, 480), nearEnd = rms(l - 480, 480);
    EXPECT_GT(atFadeStart, 0.0);
    EXPECT_LT(nearEnd, 1e-3 * atFadeStart);
    EXPECT_LT(std::abs(r.irL[l - 1]), 1e-6 * atFadeStart);
    EXPECT_LT(std::abs(r.irR[l - 1]), 1e-6 * atFadeStart);
}

// Reverberation time measured on the synthesised response: both channels through a smooth octave
// band (a Gaussian in log frequency, so that the filter itself rings only for a few milliseconds),
// Schroeder backward integration of their summed energy, and a straight-line fit from -5 to -25 dB.
// The 8 s response already ends below -60 dB in every band measured here except the 125 Hz band at
// 3.8 s, whose -25 dB point lies near 2.9 s, where the energy lost beyond 7 s is 10^-3.8 of the
// remaining energy; so the integral needs no truncation correction.
double measuredRt60(const Response& r, double centre)
{
    const int32_t n = 524288, bits = 19;
    static const FftPlan plan(n, bits);
    std::vector<cf> x(size_t(n), cf(0, 0));
    for (size_t j = 0; j < r.irL.size(); ++j) x[j] = cf(r.irL[j], r.irR[j]);
    forward(plan, x.data());
    const double df = 48000.0 / n;
    for (int32_t k = 0; k <= n / 2; ++k) {
        const double f = k * df;
        const double octaves = f > 0 ? std::log2(f / centre) : -100.0;
        const float w = float(std::exp(-0.5 * (octaves / 0.35) * (octaves / 0.35)));
        x[size_t(k)] *= w;
        if (k > 0 && k < n / 2) x[size_t(n - k)] *= w;
    }
    inverse(plan, x.data());
    std::vector<double> tailEnergy(r.irL.size() + 1, 0.0);
    for (size_t j = r.irL.size(); j-- > 0;)
        tailEnergy[j] = tailEnergy[j + 1] + double(std::norm(x[j]));
    // Least-squares slope of the decay curve in dB between -5 and -25 dB.
    double sx = 0, sy = 0, sxx = 0, sxy = 0, count = 0;
    for (size_t j = 0; j < r.irL.size(); ++j) {
        const double db = 10 * std::log10(tailEnergy[j] / tailEnergy[0]);
        if (db > -5) continue;
        if (db < -25) break;
        const double t = double(j) / 48000.0;
        sx += t;
        sy += db;
        sxx += t * t;
        sxy += t * db;
        count += 1;
    }
    const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx);
    return -60.0 / slope;
}

TEST_P(Synthesis48k, MeasuredReverberationTimeFollowsDecayModel)
{
    const Response& r = response48k(GetParam());
    for (double centre : {125.0, 500.0, 2000.0, 4000.0}) {
        const double expected = rt60At(plate, r.damper, centre);
        const double measured = measuredRt60(r, centre);
        EXPECT_NEAR(measured, expected, 0.15 * expected) << "octave band at " << centre << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P(Decays, Synthesis48k, ::testing::Values(1.0, 2.0, 3.8));

} // namespace
