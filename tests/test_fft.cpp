// The FFTs against plain references, and the partitioning of responses.
#include "dsp/fft.h"
#include "dsp/midkernel.h"
#include "dsp/partition.h"
#include "dsp/realfft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using cd = std::complex<double>;

// Judges the fast transforms by slow ones written out here, then judges the partitioning of
// responses by those. plainDft computes its own roots, while referenceTransform reads the plan's
// tables, so an error in a table has to show against plainDft, the known spectra or the table
// test. For partitions, expectedSpectrum builds the bins from the taps and rowOf reads the stored
// ones in the same layout, so that relativeError can compare them entry by entry. Random inputs
// come from fixed seeds, so a failure repeats.
int32_t log2Of(int32_t n)
{
    // Finds the smallest b with 2^b >= n: 8 gives 3.
    int32_t b = 0;
    while ((1 << b) < n) ++b;
    return b;
}

// The textbook radix-2 transform, one butterfly at a time, over the plan's own tables.
void referenceTransform(const FftPlan& plan, cf* a, bool conjugate)
{
    const int32_t n = plan.size;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t j = plan.reverse[size_t(i)];
        // Each pair is met twice, at i and at j; swapping only when j > i keeps the second visit
        // from undoing the first.
        if (j > i) std::swap(a[i], a[j]);
    }
    for (int32_t s = 0; s < plan.bits; ++s) {
        const int32_t half = 1 << s;
        const int32_t stride = n / (2 * half);
        // One counter covers the n/2 butterflies of a stage: k / half is the group, k % half the
        // place in it. With n = 8, s = 1 and k = 3, half and stride are 2, j is 1, top 5, bottom 7
        // and the twiddle is entry 2.
        for (int32_t k = 0; k < n / 2; ++k) {
            const int32_t j = k % half;
            const int32_t top = j + 2 * half * (k / half);
            const int32_t bottom = top + half;
            cf w = plan.twiddle[size_t(j * stride)];
            // Conjugated twiddles turn the forward transform into the inverse; nothing divides by
            // n, so the result is unscaled.
            if (conjugate) w = std::conj(w);
            const cf b = a[bottom];
            const cf t(w.real() * b.real() - w.imag() * b.imag(), w.real() * b.imag() + w.imag() * b.real());
            // The bottom is written first because both results need the old top value.
            a[bottom] = a[top] - t;
            a[top] = a[top] + t;
        }
    }
}

// O(n^2) DFT in double precision; sign -1 forward, +1 inverse (unscaled).
std::vector<cd> plainDft(const std::vector<cf>& x, int sign)
{
    const size_t n = x.size();
    std::vector<cd> root(n);
    for (size_t m = 0; m < n; ++m) root[m] = std::polar(1.0, sign * 2.0 * std::numbers::pi * double(m) / double(n));
    std::vector<cd> y(n);
    for (size_t k = 0; k < n; ++k) {
        cd sum = 0.0;
        // The roots repeat after n steps, so the exponent can be reduced: n = 8, k = 3, m = 5
        // gives 15 % 8 = 7. Each root is computed directly, so no error builds up from multiplying
        // one into the next.
        for (size_t m = 0; m < n; ++m) sum += cd(x[m]) * root[(k * m) % n];
        y[k] = sum;
    }
    return y;
}

std::vector<cf> randomSignal(int32_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<cf> x(static_cast<size_t>(n));
    for (cf& v : x) v = cf(u(rng), u(rng));
    return x;
}

// Largest difference relative to the reference's rms: float rounding through log2 n stages keeps
// it near 1e-7 * log2 n; a wrong twiddle or butterfly gives order 1.
template <class A, class B>
double relativeError(const std::vector<A>& got, const std::vector<B>& want)
{
    double worst = 0.0, power = 0.0;
    // The length of got sets the range, so want must have at least as many entries.
    for (size_t i = 0; i < got.size(); ++i) {
        worst = std::max(worst, std::abs(cd(got[i]) - cd(want[i])));
        power += std::norm(cd(want[i]));
    }
    // The floor also avoids 0 / 0, whose NaN would fail the comparison: against an all-zero
    // reference a zero result gives 0, while a stray 1e-20 gives 1e10.
    return worst / std::max(std::sqrt(power / double(got.size())), 1e-30); // all-zero partitions must stay zero
}

// By the estimate above, 13 stages at n = 8192 give about 1.3e-6, so the limit leaves a factor of
// three.
constexpr double FLOAT_TOLERANCE = 4e-6;

const int32_t ALL_SIZES[] = {2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192};

TEST(Fft, ImpulseAndConstant)
{
    for (int32_t n : ALL_SIZES) {
        SCOPED_TRACE(n);
        const FftPlan plan(n, log2Of(n));
        std::vector<cf> impulse(static_cast<size_t>(n));
        impulse[0] = 1.0f;
        forward(plan, impulse.data());
        std::vector<cf> constant(size_t(n), cf(1.0f, 0.0f));
        forward(plan, constant.data());
        for (int32_t k = 0; k < n; ++k) {
            EXPECT_NEAR(impulse[size_t(k)].real(), 1.0f, 1e-6f);
            EXPECT_NEAR(impulse[size_t(k)].imag(), 0.0f, 1e-6f);
            // The constant adds up to n in bin 0, so the allowed error grows with n: about 0.008
            // at 8192.
            EXPECT_NEAR(constant[size_t(k)].real(), k == 0 ? float(n) : 0.0f, 1e-6f * n);
            EXPECT_NEAR(constant[size_t(k)].imag(), 0.0f, 1e-6f * n);
        }
    }
}

TEST(Fft, AgreesWithPlainDftBothDirections)
{
    // The plain sums cost n^2 products, about 67 million for each direction at 8192; the radix-2
    // comparison covers the sizes skipped here.
    for (int32_t n : {2, 8, 64, 512, 2048, 8192}) {
        SCOPED_TRACE(n);
        const FftPlan plan(n, log2Of(n));
        const std::vector<cf> x = randomSignal(n, uint32_t(n));
        // The transforms work in place, so each direction gets a copy and x stays intact for the
        // reference.
        std::vector<cf> fwd = x, inv = x;
        forward(plan, fwd.data());
        inverse(plan, inv.data());
        EXPECT_LT(relativeError(fwd, plainDft(x, -1)), FLOAT_TOLERANCE);
        EXPECT_LT(relativeError(inv, plainDft(x, +1)), FLOAT_TOLERANCE);
    }
}

TEST(Fft, MatchesRadix2ReferenceOverAllSizes)
{
    for (int32_t n : ALL_SIZES) {
        SCOPED_TRACE(n);
        const FftPlan plan(n, log2Of(n));
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            const std::vector<cf> x = randomSignal(n, seed * 7919u + uint32_t(n));
            for (bool inv : {false, true}) {
                std::vector<cf> got = x, want = x;
                if (inv)
                    inverse(plan, got.data());
                else
                    forward(plan, got.data());
                referenceTransform(plan, want.data(), inv);
                EXPECT_LT(relativeError(got, want), FLOAT_TOLERANCE) << (inv ? "inverse" : "forward");
            }
        }
    }
}

TEST(Fft, RoundTripGivesNTimesInput)
{
    for (int32_t n : ALL_SIZES) {
        SCOPED_TRACE(n);
        const FftPlan plan(n, log2Of(n));
        const std::vector<cf> x = randomSignal(n, 42u + uint32_t(n));
        std::vector<cf> y = x;
        forward(plan, y.data());
        inverse(plan, y.data());
        std::vector<cf> scaled(x.size());
        // Neither direction scales, so forward followed by inverse multiplies the input by n.
        for (size_t i = 0; i < x.size(); ++i) scaled[i] = x[i] * float(n);
        EXPECT_LT(relativeError(y, scaled), FLOAT_TOLERANCE);
    }
}

// The inverse cut for two threads gives the bits of the whole one, whichever part runs first in
// each phase, for odd and even stage counts (a joining radix-2 stage, or a joining radix-4 pass).
TEST(Fft, InverseInPartsGivesTheWholeOnesBits)
{
    for (int32_t n : {8, 16, 32, 1024, 2048, 1 << 15, 1 << 16}) {
        SCOPED_TRACE(n);
        const FftPlan plan(n, log2Of(n));
        const std::vector<cf> x = randomSignal(n, 1234u + uint32_t(n));
        std::vector<cf> whole = x;
        // inverseOfReordered expects its input already in bit-reversed order, so the reordering
        // has to come first.
        bitReverse(plan, whole.data());
        inverseOfReordered(plan, whole.data());
        for (int32_t first : {0, 1}) {
            std::vector<cf> parts = x;
            // The phases depend on this order, and both parts of one must be done before the next
            // begins; two threads therefore have to wait for each other between phases.
            for (const auto phase : {bitReversePart, inverseWithinHalf, inverseJoinPart}) {
                phase(plan, parts.data(), first);
                // Running the parts in either order exposes a part that reads what the other has
                // written: the two orders would then give different bits.
                phase(plan, parts.data(), 1 - first);
            }
            // Comparing bytes is stricter than comparing values, as it tells -0 from +0.
            ASSERT_EQ(0, std::memcmp(parts.data(), whole.data(), sizeof(cf) * size_t(n)))
                << "part " << first << " first";
        }
    }
}

// Out of place, with the reordering folded into the first butterflies: the bits of the in-place
// transforms in both directions, the source left as it was, at every size from 1 point up.
TEST(Fft, OutOfPlaceGivesTheInPlaceBits)
{
    for (int32_t n = 1; n <= 8192; n *= 2) {
        SCOPED_TRACE(n);
        const FftPlan plan(n, log2Of(n));
        const std::vector<cf> x = randomSignal(n, 99u + uint32_t(n));
        for (const bool inverted : {false, true}) {
            std::vector<cf> want = x;
            if (inverted)
                inverse(plan, want.data());
            else
                forward(plan, want.data());
            std::vector<cf> src = x;
            std::vector<cf> got(size_t(n), cf(5.0f, 5.0f));
            if (inverted)
                inverse(plan, src.data(), got.data());
            else
                forward(plan, src.data(), got.data());
            ASSERT_EQ(0, std::memcmp(got.data(), want.data(), sizeof(cf) * size_t(n))) << inverted;
            ASSERT_EQ(0, std::memcmp(src.data(), x.data(), sizeof(cf) * size_t(n))) << inverted;
            if (inverted) continue;
            std::vector<cf> pairs(size_t(n), cf(5.0f, 5.0f));
            forwardOfPairs(plan, reinterpret_cast<const float*>(x.data()), pairs.data());
            ASSERT_EQ(0, std::memcmp(pairs.data(), want.data(), sizeof(cf) * size_t(n)));
        }
    }
}

// The inverse's second half, scaled and split into real and imaginary parts as the convolution takes
// it: the whole inverse's values times the scale, at every size from 1 point up, for odd and even
// stage counts. Its last pass forms only that half, so the compiler may round its products apart from
// the whole pass's (a fused multiply-add); the bound is float rounding, far below what a wrong
// quarter, sign or scale gives. The outputs start as NaN so that a value left unwritten fails.
TEST(Fft, InverseSecondHalfIsTheWholeInversesScaled)
{
    for (int32_t n = 1; n <= 8192; n *= 2) {
        SCOPED_TRACE(n);
        const FftPlan plan(n, log2Of(n));
        const std::vector<cf> x = randomSignal(n, 4321u + uint32_t(n));
        std::vector<cf> whole(static_cast<size_t>(n));
        inverse(plan, x.data(), whole.data());
        const float scale = 1.0f / float(n);
        const size_t h = size_t(n / 2);
        std::vector<cf> scratch(static_cast<size_t>(n));
        std::vector<float> re(h, std::numeric_limits<float>::quiet_NaN()), im = re;
        std::vector<cf> src = x;
        inverseSecondHalf(plan, src.data(), scratch.data(), scale, re.data(), im.data());
        ASSERT_EQ(0, std::memcmp(src.data(), x.data(), sizeof(cf) * size_t(n)));
        if (h == 0) continue; // one point has no second half
        std::vector<cf> got, want;
        for (size_t j = 0; j < h; ++j) {
            ASSERT_TRUE(std::isfinite(re[j]) && std::isfinite(im[j])) << j;
            got.emplace_back(re[j], im[j]);
            want.push_back(whole[h + j] * scale);
        }
        EXPECT_LT(relativeError(got, want), FLOAT_TOLERANCE);
    }
}

TEST(Fft, PlanTables)
{
    const FftPlan plan(8, 3);
    // Entry i holds i with its three bits reversed: 1 is 001 and becomes 100, which is 4.
    EXPECT_EQ(std::vector<int32_t>(plan.reverse.begin(), plan.reverse.end()), (std::vector<int32_t>{0, 4, 2, 6, 1, 5, 3, 7}));
    ASSERT_EQ(plan.twiddle.size(), 4u);
    EXPECT_FLOAT_EQ(plan.twiddle[1].real(), float(std::sqrt(0.5)));
    EXPECT_FLOAT_EQ(plan.twiddle[1].imag(), -float(std::sqrt(0.5)));
    // A relative comparison is useless around zero, where the rounded cosine of a quarter turn may
    // leave a tiny remainder, so this one has an absolute limit.
    EXPECT_NEAR(plan.twiddle[2].real(), 0.0f, 1e-7f);
    EXPECT_FLOAT_EQ(plan.twiddle[2].imag(), -1.0f);
}

// Random samples (two seeds), unit impulses at the first and at an odd sample, and a constant.
std::vector<std::pair<const char*, std::vector<float>>> realInputs(int32_t n)
{
    std::vector<std::pair<const char*, std::vector<float>>> inputs;
    for (uint32_t seed : {5u, 77u}) {
        std::vector<float> x;
        for (const cf& v : randomSignal(n, seed)) x.push_back(v.imag());
        inputs.emplace_back(seed == 5u ? "random" : "random, other seed", std::move(x));
    }
    // Every size used is even, so n - 3 is odd: 13 for n = 16.
    for (int32_t at : {0, n - 3}) {
        std::vector<float> x(size_t(n), 0.0f);
        x[size_t(at)] = 1.0f;
        inputs.emplace_back(at == 0 ? "impulse at 0" : "impulse at an odd sample", std::move(x));
    }
    inputs.emplace_back("constant", std::vector<float>(size_t(n), 0.75f));
    return inputs;
}

// The real transform's n/2 + 1 bins against the complex transform of the same signal with zero
// imaginary parts. The output starts as NaN so that a bin left unwritten fails; the bound is float
// rounding through log2 n stages, far below what a wrong twiddle, pairing or sign gives.
TEST(RealFft, MatchesComplexTransformOfRealSignal)
{
    for (int32_t n : {16, 32, 64, 512, 4096, 8192}) {
        SCOPED_TRACE(n);
        const RealFftPlan plan(n);
        ASSERT_EQ(plan.size, n);
        const FftPlan full(n, log2Of(n));
        for (const auto& [name, x] : realInputs(n)) {
            SCOPED_TRACE(name);
            std::vector<cf> want(x.begin(), x.end());
            forward(full, want.data());

            const std::vector<float> kept = x;
            // A real signal's bin n - k is the conjugate of bin k, so n/2 + 1 bins hold
            // everything: 9 for n = 16.
            std::vector<cf> got(size_t(n / 2 + 1), cf(std::numeric_limits<float>::quiet_NaN(), 0.0f));
            forwardReal(plan, x.data(), got.data());
            // The transform must leave its input as it was.
            EXPECT_EQ(x, kept);

            double peak = 0.0;
            for (int32_t k = 0; k <= n / 2; ++k) peak = std::max(peak, double(std::abs(want[size_t(k)])));
            // The limit follows the largest bin, not each bin, because many may be zero: a
            // constant fills bin 0 alone. For n = 16 it is 4e-6 of the peak.
            const double bound = 1e-6 * std::log2(double(n)) * peak;
            for (int32_t k = 0; k <= n / 2; ++k) {
                const double error = std::abs(cd(got[size_t(k)]) - cd(want[size_t(k)]));
                ASSERT_LE(error, bound) << "bin " << k << " got " << got[size_t(k)] << " want " << want[size_t(k)];
            }
        }
    }
}

TEST(RealFft, RejectsSizesItCannotServe)
{
    // 24 and 1000 are not powers of two; 8 is one but still too small, while 16 is accepted above.
    for (int32_t n : {0, 8, 24, 1000})
        EXPECT_THROW(RealFftPlan{n}, std::invalid_argument) << n;
}

// ---------------------------------------------------------------------------------------------
// Partitioning

// Distinct, deterministic taps for both channels, so a misplaced or swapped tap shows.
struct Taps {
    std::vector<float> left, right;
    Taps(int32_t length, uint32_t seed) : left(size_t(length)), right(size_t(length))
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        for (float& v : left) v = u(rng);
        // The right channel continues the left one's random sequence, so the two differ and an
        // exchange of channels shows.
        for (float& v : right) v = u(rng);
    }
    int32_t length() const { return int32_t(left.size()); }
    PartitionSet partitioned() const { return vornak::partition(left.data(), right.data(), length()); }
};

// The spectra a partition must hold: each channel's taps first..first+n/2-1, zero-padded to n,
// bins 0..n/2 (left, then right).
std::vector<cf> expectedSpectrum(const Taps& t, int32_t n, int32_t first)
{
    const FftPlan plan(n, log2Of(n));
    std::vector<cf> want;
    for (const std::vector<float>* ir : {&t.left, &t.right}) {
        std::vector<cf> x(static_cast<size_t>(n));
        // The upper n/2 places stay zero, as do places past the response's end. With 300 taps, the
        // first short partition starts at 256 and holds 44 taps and 212 zeros.
        for (int32_t j = 0; j < n / 2; ++j)
            if (first + j < t.length()) x[size_t(j)] = cf((*ir)[size_t(first + j)], 0.0f);
        referenceTransform(plan, x.data(), false);
        want.insert(want.end(), x.begin(), x.begin() + n / 2 + 1);
    }
    return want;
}

// The spectrum a middle partition must hold: taps first..first+63 of left + i right, zero-padded
// to 128, every bin.
std::vector<cf> expectedMidSpectrum(const Taps& t, int32_t first)
{
    const FftPlan plan(128, 7);
    std::vector<cf> x(128);
    for (int32_t j = 0; j < 64 && first + j < t.length(); ++j)
        x[size_t(j)] = cf(t.left[size_t(first + j)], t.right[size_t(first + j)]);
    referenceTransform(plan, x.data(), false);
    return x;
}

// Middle partition q as expectedMidSpectrum lays it out.
std::vector<cf> midOf(const std::vector<float>& spectra, int32_t q)
{
    const float* s = spectra.data() + vornak::MID_FLOATS * q;
    std::vector<cf> v;
    for (int32_t k = 0; k < 128; ++k) v.emplace_back(s[k], s[128 + k]);
    return v;
}

// Row `row` as expectedSpectrum lays it out.
std::vector<cf> rowOf(const vornak::BinRows& rows, int32_t row)
{
    std::vector<cf> v;
    // The bound is included: k runs up to the Nyquist bin, which gives the n/2 + 1 bins per
    // channel that expectedSpectrum puts out.
    for (int32_t ch = 0; ch < 2; ++ch)
        for (int32_t k = 0; k <= vornak::CHUNK * rows.chunks; ++k) v.push_back(rows.bin(row, ch, k));
    return v;
}

TEST(Partition, SizesFollowTheLength)
{
    struct Case {
        int32_t length;
        int32_t bigCount;
    };
    // (L - 4097) / 4096 truncated toward zero, never negative.
    const Case cases[] = {{0, 0},      {1, 0},      {256, 0},     {4096, 0},     {4097, 0},
                          {8192, 0},   {8193, 1},   {12288, 1},   {12289, 2},    {384000, 92}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const PartitionSet set = Taps(c.length, 1).partitioned();
        EXPECT_EQ(vornak::longPartitionCount(c.length), c.bigCount);
        EXPECT_EQ(set.headLeft.size(), 64u);
        EXPECT_EQ(set.headRight.size(), 64u);
        EXPECT_EQ(set.mid.size(), 3u * 256u); // 128 bins, re and im
        EXPECT_EQ(set.small.rows, 31);
        EXPECT_EQ(set.small.chunks, 16);
        EXPECT_EQ(set.small.bins.size(), 31u * 1024u); // 256 bins, re and im, two channels
        EXPECT_EQ(set.big.rows, c.bigCount);
        EXPECT_EQ(set.big.chunks, 256);
        EXPECT_EQ(set.big.bins.size(), size_t(c.bigCount) * 16384u);
        EXPECT_EQ(set.big.nyquist.size(), size_t(c.bigCount) * 2u);
    }
}

TEST(Partition, LastTapLandsInLastBigPartition)
{
    for (int32_t length : {8193, 12288, 12289, 20000}) {
        SCOPED_TRACE(length);
        std::vector<float> left(static_cast<size_t>(length)), right(static_cast<size_t>(length));
        left[size_t(length - 1)] = 1.0f;
        right[size_t(length - 1)] = -0.5f;
        const PartitionSet set = vornak::partition(left.data(), right.data(), length);
        // For length 12288 the last tap is 12287, so row 0, place 4095; one tap more gives row 1,
        // place 0.
        const int32_t q = (length - 1 - 8192) / 4096;
        const int32_t pos = (length - 1 - 8192) % 4096;
        ASSERT_EQ(q, set.big.rows - 1);
        std::vector<cf> taps(8192);
        const FftPlan& plan = vornak::convolutionPlans().big;
        // The left channel goes into the real part and the right into the imaginary part, so a
        // single inverse brings back both.
        vornak::packStereo(set.big, q, taps.data());
        inverse(plan, taps.data());
        for (int32_t i = 0; i < 8192; ++i) {
            // The inverse is unscaled, so taps of 1 and -0.5 come back multiplied by 8192.
            const cf want = i == pos ? cf(8192.0f, -4096.0f) : cf();
            ASSERT_NEAR(taps[size_t(i)].real(), want.real(), 0.01f) << i;
            ASSERT_NEAR(taps[size_t(i)].imag(), want.imag(), 0.01f) << i;
        }
    }
}

TEST(Partition, EveryPartitionEqualsTheDirectTransformOfItsTaps)
{
    for (int32_t length : {300, 8192, 9000, 20000, 384000}) {
        SCOPED_TRACE(length);
        const Taps t(length, uint32_t(length));
        const PartitionSet out = t.partitioned();
        for (int32_t k = 0; k < 64; ++k) {
            ASSERT_EQ(out.headLeft[size_t(k)], k < length ? t.left[size_t(k)] : 0.0f);
            ASSERT_EQ(out.headRight[size_t(k)], k < length ? t.right[size_t(k)] : 0.0f);
        }
        for (int32_t p = 0; p < 3; ++p)
            ASSERT_LT(relativeError(midOf(out.mid, p), expectedMidSpectrum(t, 64 * (p + 1))), FLOAT_TOLERANCE)
                << "mid " << p;
        for (int32_t p = 0; p < 31; ++p)
            ASSERT_LT(relativeError(rowOf(out.small, p), expectedSpectrum(t, 512, 256 * (p + 1))), FLOAT_TOLERANCE)
                << "small " << p;
        for (int32_t q = 0; q < out.big.rows; ++q)
            ASSERT_LT(relativeError(rowOf(out.big, q), expectedSpectrum(t, 8192, 8192 + 4096 * q)), FLOAT_TOLERANCE)
                << "big " << q;
    }
}

// Activation partitions with a helper thread taking half of the long partitions; the set is the one
// a single thread makes, bit for bit, at lengths with no, one, an odd and an even number of them.
TEST(Partition, TwoThreadsGiveTheSetOfOne)
{
    for (int32_t length : {300, 8193, 12289, 20000, 384000}) {
        SCOPED_TRACE(length);
        const Taps t(length, uint32_t(length) + 7);
        const PartitionSet one = t.partitioned();
        const PartitionSet two = vornak::partition(t.left.data(), t.right.data(), length, true);
        EXPECT_TRUE(two.headLeft == one.headLeft && two.headRight == one.headRight);
        EXPECT_TRUE(two.mid == one.mid);
        EXPECT_TRUE(two.small.bins == one.small.bins && two.small.nyquist == one.small.nyquist);
        EXPECT_EQ(two.big.rows, one.big.rows);
        EXPECT_TRUE(two.big.bins == one.big.bins && two.big.nyquist == one.big.nyquist);
    }
}

// One complex inverse yields both channels of a stereo row from its packed spectrum: every value
// of it, the lower bins, the Nyquist bin and the mirrors, from row 1 of three (a wrong row or chunk
// shows). From a single chunk (bin 0's mirror, which does not exist, at the end of the only vector)
// to the long partitions' size; the output starts as NaN so that a value left unwritten fails.
TEST(PackStereo, GivesLeftPlusIRightOverTheWholeCircle)
{
    for (int32_t n : {32, 512, 8192}) {
        SCOPED_TRACE(n);
        const int32_t half = n / 2;
        vornak::BinRows rows;
        rows.setup(n, 3, 2);
        std::vector<std::vector<cf>> spectra;
        for (int32_t r = 0; r < 3; ++r)
            for (int32_t ch = 0; ch < 2; ++ch) {
                spectra.push_back(randomSignal(half + 1, uint32_t(100 * r + ch + n)));
                rows.store(r, ch, spectra.back().data());
            }
        const std::vector<cf>& left = spectra[2];
        const std::vector<cf>& right = spectra[3];
        std::vector<cf> z(size_t(n), cf(std::numeric_limits<float>::quiet_NaN(), 0.0f));
        vornak::packStereo(rows, 1, z.data());
        for (int32_t k = 0; k < n; ++k) {
            const int32_t bin = k <= half ? k : n - k;
            const cf l = left[size_t(bin)], r = right[size_t(bin)];
            // The Nyquist bins are real; only their real parts are kept.
            const cf want = k == half   ? cf(l.real(), r.real())
                            : k < half ? cf(l.real() - r.imag(), l.imag() + r.real())
                                       : cf(l.real() + r.imag(), r.real() - l.imag());
            ASSERT_EQ(z[size_t(k)], want) << "bin " << k;
        }
    }
}

TEST(PartitionSet, SwapExchangesAllFields)
{
    PartitionSet a, b;
    a.headLeft = {1.0f};
    a.headRight = {2.0f, 3.0f};
    a.mid.assign(768, 1.0f);
    a.small.setup(512, 31, 2);
    a.big.setup(8192, 7, 2);
    b.big.setup(8192, 1, 2);
    b.headLeft = {10.0f, 11.0f, 12.0f};
    const float* bigData = a.big.bins.data();
    a.swap(b);
    EXPECT_EQ(a.big.rows, 1);
    EXPECT_EQ(a.headLeft.size(), 3u);
    EXPECT_TRUE(a.headRight.empty());
    EXPECT_TRUE(a.mid.empty());
    EXPECT_EQ(a.small.rows, 0);
    EXPECT_EQ(b.big.rows, 7);
    EXPECT_EQ(b.headLeft, std::vector<float>{1.0f});
    EXPECT_EQ(b.headRight, (std::vector<float>{2.0f, 3.0f}));
    EXPECT_EQ(b.mid.size(), 768u);
    EXPECT_EQ(b.small.rows, 31);
    EXPECT_EQ(b.big.bins.data(), bigData); // moved, not copied
}

} // namespace
