// The convolution's hot loops against plain references.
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

TEST(Kernels, AccumulateSpectraMatchesPlainComplexProducts)
{
    struct Case {
        int32_t bins;
        int32_t entries;
        int32_t first;
        int32_t count;
    };
    const Case cases[] = {{512, 31, 0, 31}, {512, 31, 17, 31}, {512, 31, 30, 1}, {8192, 92, 88, 7},
                          {8192, 92, 0, 12}, {8192, 5, 3, 5}, {8192, 1, 0, 1}, {8192, 170, 165, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bins << " " << c.entries << " " << c.first << " " << c.count);
        const auto stride = size_t(ringStride(c.bins));
        const auto bins = size_t(c.bins);
        const std::vector<cf> ring = randomSpectra(size_t(c.entries) * stride, 1);
        const std::vector<cf> spectra = randomSpectra(size_t(c.count) * bins, 2);
        std::vector<cf> acc = randomSpectra(bins, 3);
        std::vector<std::complex<double>> want(acc.begin(), acc.end());
        for (int32_t q = 0; q < c.count; ++q) {
            const cf* x = ring.data() + size_t((c.first + q) % c.entries) * stride;
            for (size_t b = 0; b < bins; ++b) {
                // The upper bins of a real signal's spectrum mirror the lower ones (bin bins/2 is
                // its own mirror, real for a real signal).
                const std::complex<double> xb = b < bins / 2 ? std::complex<double>(x[b])
                                                              : std::conj(std::complex<double>(x[bins - b]));
                want[b] += xb * std::complex<double>(spectra[size_t(q) * bins + b]);
            }
        }
        accumulateSpectra(acc.data(), ring.data(), c.entries, c.first, spectra.data(), c.count, c.bins);
        double worst = 0.0;
        for (size_t b = 0; b < bins; ++b) worst = std::max(worst, std::abs(std::complex<double>(acc[b]) - want[b]));
        EXPECT_LT(worst, 1e-5 * std::sqrt(double(c.count)));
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
