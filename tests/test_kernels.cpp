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
    int32_t begin;
    int32_t end;
    int32_t count;
    int32_t leads;
};

// Ring positions with and without wrapping, a ring shorter than a pass (which wraps twice), passes
// that start inside the partitions, leads that run into the last partition, and empty passes.
const RingCase RING_CASES[] = {
    {512, 31, 0, 0, 31, 31, 1},     {512, 31, 17, 0, 31, 31, 1},    {512, 31, 30, 0, 1, 31, 1},
    {512, 31, 64, 0, 3, 31, 1},     {8192, 92, 88, 0, 7, 92, 1},    {8192, 92, 0, 84, 92, 92, 3},
    {8192, 92, 90, 7, 14, 92, 2},   {8192, 5, 3, 0, 5, 5, 3},       {8192, 1, 0, 0, 1, 1, 2},
    {8192, 170, 165, 0, 3, 170, 3}, {8192, 3, 2, 0, 7, 7, 1},       {512, 31, 5, 0, 0, 31, 3},
    {16, 2, 1, 0, 3, 3, 3},         {64, 9, 4, 2, 9, 9, 2},         {512, 31, 3, 30, 40, 31, 3}};

using Sums = std::vector<std::vector<cf>>; // [lead]

// acc plus the plain complex products, in double.
std::vector<std::vector<std::complex<double>>> plainMultiplyAdd(const Sums& acc, const std::vector<cf>& ring,
                                                               const std::vector<cf>& spectra, const RingCase& c)
{
    const auto stride = size_t(ringStride(c.bins));
    const auto bins = size_t(c.bins);
    std::vector<std::vector<std::complex<double>>> want;
    for (const auto& a : acc) want.emplace_back(a.begin(), a.end());
    for (int32_t q = c.begin; q < std::min(c.end, c.count); ++q) {
        const cf* x = ring.data() + size_t((c.first + q) % c.entries) * stride;
        for (int32_t d = 0; d < c.leads && q + d < c.count; ++d)
            for (size_t b = 0; b < bins; ++b) {
                // The upper bins of a real signal's spectrum mirror the lower ones (bin bins/2 is
                // its own mirror, real for a real signal).
                const std::complex<double> xb =
                    b < bins / 2 ? std::complex<double>(x[b]) : std::conj(std::complex<double>(x[bins - b]));
                want[size_t(d)][b] += xb * std::complex<double>(spectra[size_t(q + d) * bins + b]);
            }
    }
    return want;
}

double worstError(const Sums& got, const std::vector<std::vector<std::complex<double>>>& want)
{
    double worst = 0.0;
    for (size_t d = 0; d < got.size(); ++d)
        for (size_t b = 0; b < got[d].size(); ++b)
            worst = std::max(worst, std::abs(std::complex<double>(got[d][b]) - want[d][b]));
    return worst;
}

// One response, and two sharing the pass (a crossfade), which must each get what they would alone.
TEST(Kernels, MultiplyAddMatchesPlainComplexProducts)
{
    for (const RingCase& c : RING_CASES)
        for (int32_t responses = 1; responses <= 2; ++responses) {
            SCOPED_TRACE(testing::Message() << c.bins << " " << c.entries << " " << c.first << " " << c.begin << ".."
                                            << c.end << " of " << c.count << " leads " << c.leads << " x" << responses);
            const auto bins = size_t(c.bins);
            const std::vector<cf> ring = randomSpectra(size_t(c.entries) * size_t(ringStride(c.bins)), 1);
            MultiplyAdd m;
            m.ring = ring.data();
            m.entries = c.entries;
            m.first = c.first;
            m.begin = c.begin;
            m.end = c.end;
            m.count = c.count;
            m.leads = c.leads;
            m.bins = c.bins;
            std::vector<cf> spectra[2];
            Sums acc[2];
            for (int32_t r = 0; r < responses; ++r) {
                spectra[r] = randomSpectra(size_t(c.count) * bins, uint32_t(2 + r));
                m.spectra[r] = spectra[r].data();
                for (int32_t d = 0; d < c.leads; ++d) {
                    acc[r].push_back(randomSpectra(bins, uint32_t(10 * r + d + 4)));
                    m.acc[r][d] = acc[r].back().data();
                }
            }
            std::vector<std::vector<std::complex<double>>> want[2];
            for (int32_t r = 0; r < responses; ++r) want[r] = plainMultiplyAdd(acc[r], ring, spectra[r], c);
            multiplyAdd(m);
            for (int32_t r = 0; r < responses; ++r)
                EXPECT_LT(worstError(acc[r], want[r]), 1e-5 * std::sqrt(double(c.count + 1))) << "response " << r;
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
