// The convolution's hot loops against plain references.
#include "dsp/headkernel.h"
#include "dsp/kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace vornak;

namespace {

std::vector<cf> randomSpectra(size_t n, uint32_t seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<cf> v(n);
    for (cf& c : v) c = cf(dist(gen), dist(gen));
    return v;
}

struct RingCase {
    int32_t bins;
    int32_t entries;
    int32_t first;
    int32_t count;
};

// Ring positions with and without wrapping, a ring shorter than a pass (which wraps twice), and
// empty passes.
const RingCase RING_CASES[] = {{512, 31, 0, 31},  {512, 31, 17, 31}, {512, 31, 30, 1},    {512, 31, 64, 3},
                               {8192, 92, 88, 7}, {8192, 92, 0, 12}, {8192, 5, 3, 5},     {8192, 1, 0, 1},
                               {8192, 170, 165, 3}, {8192, 3, 2, 7}, {512, 31, 5, 0},     {16, 2, 1, 3}};

// acc plus the plain complex products, in double.
std::vector<std::complex<double>> plainAccumulate(const std::vector<cf>& acc, const std::vector<cf>& ring,
                                                  const std::vector<cf>& spectra, const RingCase& c)
{
    const auto stride = size_t(ringStride(c.bins));
    const auto bins = size_t(c.bins);
    std::vector<std::complex<double>> want(acc.begin(), acc.end());
    for (int32_t q = 0; q < c.count; ++q) {
        const cf* x = ring.data() + size_t((c.first + q) % c.entries) * stride;
        for (size_t b = 0; b < bins; ++b) {
            // The upper bins of a real signal's spectrum mirror the lower ones (bin bins/2 is its
            // own mirror, real for a real signal).
            const std::complex<double> xb =
                b < bins / 2 ? std::complex<double>(x[b]) : std::conj(std::complex<double>(x[bins - b]));
            want[b] += xb * std::complex<double>(spectra[size_t(q) * bins + b]);
        }
    }
    return want;
}

double worstError(const std::vector<cf>& got, const std::vector<std::complex<double>>& want)
{
    double worst = 0.0;
    for (size_t b = 0; b < got.size(); ++b) worst = std::max(worst, std::abs(std::complex<double>(got[b]) - want[b]));
    return worst;
}

TEST(Kernels, AccumulateSpectraMatchesPlainComplexProducts)
{
    for (const RingCase& c : RING_CASES) {
        SCOPED_TRACE(testing::Message() << c.bins << " " << c.entries << " " << c.first << " " << c.count);
        const auto stride = size_t(ringStride(c.bins));
        const auto bins = size_t(c.bins);
        const std::vector<cf> ring = randomSpectra(size_t(c.entries) * stride, 1);
        const std::vector<cf> spectra = randomSpectra(size_t(c.count) * bins, 2);
        std::vector<cf> acc = randomSpectra(bins, 3);
        const auto want = plainAccumulate(acc, ring, spectra, c);
        accumulateSpectra(acc.data(), ring.data(), c.entries, c.first, spectra.data(), c.count, c.bins);
        EXPECT_LT(worstError(acc, want), 1e-5 * std::sqrt(double(c.count + 1)));
    }
}

TEST(Kernels, AccumulateSpectraPairMatchesEachResponseAlone)
{
    for (const RingCase& c : RING_CASES) {
        SCOPED_TRACE(testing::Message() << c.bins << " " << c.entries << " " << c.first << " " << c.count);
        const auto stride = size_t(ringStride(c.bins));
        const auto bins = size_t(c.bins);
        const std::vector<cf> ring = randomSpectra(size_t(c.entries) * stride, 4);
        const std::vector<cf> spectra0 = randomSpectra(size_t(c.count) * bins, 5);
        const std::vector<cf> spectra1 = randomSpectra(size_t(c.count) * bins, 6);
        std::vector<cf> acc0 = randomSpectra(bins, 7);
        std::vector<cf> acc1 = randomSpectra(bins, 8);
        const auto want0 = plainAccumulate(acc0, ring, spectra0, c);
        const auto want1 = plainAccumulate(acc1, ring, spectra1, c);
        accumulateSpectraPair(acc0.data(), spectra0.data(), acc1.data(), spectra1.data(), ring.data(), c.entries,
                              c.first, c.count, c.bins);
        EXPECT_LT(worstError(acc0, want0), 1e-5 * std::sqrt(double(c.count + 1)));
        EXPECT_LT(worstError(acc1, want1), 1e-5 * std::sqrt(double(c.count + 1)));
    }
}

TEST(Kernels, HeadDotMatchesPlainSums)
{
    std::mt19937 gen(4);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (int trial = 0; trial < 20; ++trial) {
        std::vector<float> line(256 + size_t(trial)), hl(256), hr(256);
        for (float& v : line) v = dist(gen);
        for (float& v : hl) v = dist(gen);
        for (float& v : hr) v = dist(gen);
        const float* u = line.data() + trial; // any alignment
        const float newest = dist(gen);         // stands in for u[0]
        double wantL = double(hl[0]) * newest, wantR = double(hr[0]) * newest;
        for (size_t j = 1; j < 256; ++j) {
            wantL += double(hl[j]) * u[j];
            wantR += double(hr[j]) * u[j];
        }
        float l, r;
        headDot(u, newest, hl.data(), hr.data(), l, r);
        EXPECT_NEAR(l, wantL, 2e-5);
        EXPECT_NEAR(r, wantR, 2e-5);
    }
}

} // namespace
