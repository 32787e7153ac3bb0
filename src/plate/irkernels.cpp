#include "plate/irkernels.h"

#include "dsp/vectors.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace vornak {

namespace {

using simd::d2;
using simd::d4;
using simd::d8;
using simd::f2;
using simd::f4;
using simd::f8;

// Eight doubles (or floats) handled together, held as the vectors of the build's own width: one of
// eight lanes, two of four or four of two. Every operation works lane by lane, so every build
// computes the same bits; vectors wider than the build's registers would go through memory.
constexpr int LANES = 8;

template <typename N> // a vector type of the build's width
struct Lanes {
    using T = std::remove_cvref_t<decltype(N{}[0])>;
    static constexpr int W = simd::LANES<N>;
    static constexpr int PARTS = LANES / W;
    N part[PARTS];

    [[gnu::always_inline]] static Lanes load(const T* p) noexcept
    {
        Lanes v;
        std::memcpy(v.part, p, sizeof v.part);
        return v;
    }
    [[gnu::always_inline]] void store(T* p) const noexcept { std::memcpy(p, part, sizeof part); }
    [[gnu::always_inline]] T operator[](int i) const noexcept { return part[i / W][i % W]; }
};

#define VORNAK_LANEWISE(expression)                                                                  \
    Lanes<N> r;                                                                                    \
    for (int i = 0; i < Lanes<N>::PARTS; ++i) r.part[i] = expression;                              \
    return r

template <typename N>
[[gnu::always_inline]] inline Lanes<N> operator+(const Lanes<N>& a, const Lanes<N>& b) noexcept
{
    VORNAK_LANEWISE(a.part[i] + b.part[i]);
}
template <typename N>
[[gnu::always_inline]] inline Lanes<N> operator-(const Lanes<N>& a, const Lanes<N>& b) noexcept
{
    VORNAK_LANEWISE(a.part[i] - b.part[i]);
}
template <typename N>
[[gnu::always_inline]] inline Lanes<N> operator*(const Lanes<N>& a, const Lanes<N>& b) noexcept
{
    VORNAK_LANEWISE(a.part[i] * b.part[i]);
}
template <typename N>
[[gnu::always_inline]] inline Lanes<N> operator*(typename Lanes<N>::T s, const Lanes<N>& b) noexcept
{
    VORNAK_LANEWISE(s * b.part[i]);
}
template <typename N>
[[gnu::always_inline]] inline Lanes<N> operator*(const Lanes<N>& a, typename Lanes<N>::T s) noexcept
{
    VORNAK_LANEWISE(a.part[i] * s);
}
template <typename N>
[[gnu::always_inline]] inline Lanes<N> operator-(typename Lanes<N>::T s, const Lanes<N>& b) noexcept
{
    VORNAK_LANEWISE(s - b.part[i]);
}
template <typename N>
[[gnu::always_inline]] inline Lanes<N> operator/(typename Lanes<N>::T s, const Lanes<N>& b) noexcept
{
    VORNAK_LANEWISE(s / b.part[i]);
}
#undef VORNAK_LANEWISE

template <typename N>
[[gnu::always_inline]] inline Lanes<N>& operator+=(Lanes<N>& a, const Lanes<N>& b) noexcept
{
    a = a + b;
    return a;
}

// The floats of a build's doubles: as many lanes per vector.
template <typename N>
struct FloatsOf;
template <>
struct FloatsOf<d8> {
    using type = f8;
};
template <>
struct FloatsOf<d4> {
    using type = f4;
};
template <>
struct FloatsOf<d2> {
    using type = f2;
};

template <typename N, typename F = typename FloatsOf<N>::type>
[[gnu::always_inline]] inline Lanes<F> toFloats(const Lanes<N>& d) noexcept
{
    Lanes<F> r;
    for (int i = 0; i < Lanes<N>::PARTS; ++i) r.part[i] = __builtin_convertvector(d.part[i], F);
    return r;
}

// Early part: samples per time block; the alpha/beta tables of EARLY_GROUP resonances stay in L1.
constexpr int EARLY_BLOCK = 64;
// The tail kernel's phase of bin lo + 8 b + i is base(b) * s^i.
constexpr int TAIL_LANES = LANES;
// The phase is renormalised every 256 bins so that rounding cannot grow its magnitude.
constexpr int RENORM_BINS = 256;

struct TailShape {
    double r;      // amplitude factor per sample
    double p;      // position in bins
    TailBand band;
};

TailShape tailShape(const Plate& plate, double damper, double rate, int32_t size, const Resonance& resonance) noexcept
{
    const double f = double(resonance.freq);
    const double lambda = lossRate(plate, damper, f);
    const double sigma = lambda * 0.5;
    const double df = rate / size;
    const double p = f / df;
    const double bw = std::max(63.66197723675813, sigma / (2.0 * PI) * 30.0);
    const int32_t w = std::max<int32_t>(32, int32_t(std::ceil(bw / df)));
    const int32_t lo = std::max<int32_t>(1, int32_t(std::floor(p)) - w);
    const int32_t hi = std::min<int32_t>(size / 2 - 1, int32_t(std::ceil(p)) + w);
    return {std::exp(-(lambda * 0.5) / rate), p, {lo, hi}};
}

// Adds the packed value of bin k (re, im) and that of its mirror n - k (mre, mim).
inline void addPacked(float* spec, int32_t n, int32_t k, float re, float im, float mre, float mim) noexcept
{
    spec[2 * k] += re;
    spec[2 * k + 1] += im;
    spec[2 * (n - k)] += mre;
    spec[2 * (n - k) + 1] += mim;
}

// Bin re/im pairs of one vector of W lanes, in memory order (re 0, im 0, re 1, ...), and the same
// in reverse bin order for the mirrors.
template <typename F>
[[gnu::always_inline]] inline auto interleaved(const F& re, const F& im) noexcept
{
    if constexpr (sizeof(F) == 32)
        return __builtin_shufflevector(re, im, 0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
    else if constexpr (sizeof(F) == 16)
        return __builtin_shufflevector(re, im, 0, 4, 1, 5, 2, 6, 3, 7);
    else
        return __builtin_shufflevector(re, im, 0, 2, 1, 3);
}
template <typename F>
[[gnu::always_inline]] inline auto interleavedReversed(const F& re, const F& im) noexcept
{
    if constexpr (sizeof(F) == 32)
        return __builtin_shufflevector(re, im, 7, 15, 6, 14, 5, 13, 4, 12, 3, 11, 2, 10, 1, 9, 0, 8);
    else if constexpr (sizeof(F) == 16)
        return __builtin_shufflevector(re, im, 3, 7, 2, 6, 1, 5, 0, 4);
    else
        return __builtin_shufflevector(re, im, 1, 3, 0, 2);
}

template <typename V>
[[gnu::always_inline]] inline void addInto(float* p, const V& v) noexcept
{
    simd::store(p, simd::load<V>(p) + v);
}

// addPacked for the eight bins k0 .. k0 + 7 at once, given the packed values of bin k (re, im) and of
// its mirror n - k (mre, mim); the mirrors lie in descending order in memory.
template <typename F>
[[gnu::always_inline]] inline void addPacked8(float* spec, int32_t n, int32_t k0, const Lanes<F>& re, const Lanes<F>& im,
                                           const Lanes<F>& mre, const Lanes<F>& mim) noexcept
{
    constexpr int W = Lanes<F>::W;
    for (int i = 0; i < Lanes<F>::PARTS; ++i) {
        addInto(spec + 2 * (k0 + i * W), interleaved(re.part[i], im.part[i]));
        addInto(spec + 2 * (n - k0 - i * W - (W - 1)), interleavedReversed(mre.part[i], mim.part[i]));
    }
}

// The phase of the next eight bins, renormalised every RENORM_BINS bins (`done` counts the bins
// of the band behind it) so that rounding cannot grow its magnitude.
[[gnu::always_inline]] inline void advance(double& zRe, double& zIm, double stepRe, double stepIm, int32_t done) noexcept
{
    const double nRe = zRe * stepRe - zIm * stepIm;
    const double nIm = zRe * stepIm + zIm * stepRe;
    zRe = nRe;
    zIm = nIm;
    if (done % RENORM_BINS == 0) {
        const double mag = std::sqrt(zRe * zRe + zIm * zIm);
        zRe /= mag;
        zIm /= mag;
    }
}


template <typename N>
[[gnu::always_inline]] inline void earlyGroupWith(const Plate& plate, double damper, double rate, const Resonance* group,
                                                  int count, double* earlyL, double* earlyR, int32_t length) noexcept
{
    constexpr int G = EARLY_GROUP;
    // y(k0 + j) = alpha[j] y(k0 - 1) + beta[j] y(k0 - 2): the recursion run once per resonance over one time
    // block from the two unit starts, so that each block then costs two products per sample, with no
    // dependency from one sample to the next.
    alignas(64) double alpha[G][EARLY_BLOCK], beta[G][EARLY_BLOCK];
    double gl[G], gr[G], y1[G], y2[G];
    // Unused slots recur on zeros, so that the table loop below runs over all G at once.
    double a[G] = {}, b[G] = {}, a1[G], a2[G], b1[G], b2[G];
    for (int m = 0; m < count; ++m) {
        const double f = double(group[m].freq);
        const double lambda = lossRate(plate, damper, f);
        const double r = std::exp(-(lambda * 0.5) / rate);
        const double c = std::cos((2.0 * PI * f) / rate);
        a[m] = 2.0 * r * c;
        b[m] = -r * r;
        gl[m] = group[m].gainL;
        gr[m] = group[m].gainR;
        y2[m] = 1.0;
        y1[m] = c * r;
    }
    for (int m = 0; m < G; ++m) {
        a1[m] = 1.0;
        a2[m] = 0.0;
        b1[m] = 0.0;
        b2[m] = 1.0;
    }
    // The resonances side by side: each one's recursion is a chain of dependent products, and
    // running the chains together keeps the vector unit busy.
    for (int j = 0; j < EARLY_BLOCK; ++j) {
        for (int m = 0; m < G; ++m) {
            const double an = a[m] * a1[m] + b[m] * a2[m], bn = a[m] * b1[m] + b[m] * b2[m];
            alpha[m][j] = an;
            beta[m][j] = bn;
            a2[m] = a1[m];
            a1[m] = an;
            b2[m] = b1[m];
            b1[m] = bn;
        }
    }
    for (int m = 0; m < count; ++m) {
        earlyL[0] += gl[m];
        earlyR[0] += gr[m];
    }
    if (length <= 1) return;
    for (int m = 0; m < count; ++m) {
        earlyL[1] += y1[m] * gl[m];
        earlyR[1] += y1[m] * gr[m];
    }

    for (int32_t k0 = 2; k0 < length; k0 += EARLY_BLOCK) {
        const int n = std::min<int32_t>(EARLY_BLOCK, length - k0);
        int j0 = 0;
        for (; j0 + LANES <= n; j0 += LANES) {
            auto sl = Lanes<N>::load(earlyL + k0 + j0), sr = Lanes<N>::load(earlyR + k0 + j0);
            for (int m = 0; m < count; ++m) {
                const auto y = Lanes<N>::load(&alpha[m][j0]) * y1[m] + Lanes<N>::load(&beta[m][j0]) * y2[m];
                sl += gl[m] * y;
                sr += gr[m] * y;
            }
            sl.store(earlyL + k0 + j0);
            sr.store(earlyR + k0 + j0);
        }
        for (; j0 < n; ++j0) {
            for (int m = 0; m < count; ++m) {
                const double y = alpha[m][j0] * y1[m] + beta[m][j0] * y2[m];
                earlyL[k0 + j0] += gl[m] * y;
                earlyR[k0 + j0] += gr[m] * y;
            }
        }
        if (n < 2) break; // the response ends here
        for (int m = 0; m < count; ++m) {
            const double last = alpha[m][n - 1] * y1[m] + beta[m][n - 1] * y2[m];
            const double before = alpha[m][n - 2] * y1[m] + beta[m][n - 2] * y2[m];
            y1[m] = last;
            y2[m] = before;
        }
    }
}


template <typename N>
[[gnu::always_inline]] inline TailBand tailSpectrumWith(const Plate& plate, double damper, double rate, int32_t size,
                                                        const Resonance& resonance, cf* spectrum, int32_t from,
                                                        int32_t to) noexcept
{
    const TailShape shape = tailShape(plate, damper, rate, size, resonance);
    const int32_t lo = shape.band.lo, hi = std::min(shape.band.hi, to - 1);
    if (hi < lo || hi < from) return shape.band;

    // The fade-in (1 - q^n)^2 expands into three damped exponentials with weights 1, -2, 1.
    const double q = std::exp(-1.0 / (rate * 0.015));
    const double base[3] = {shape.r, q * shape.r, q * q * shape.r};
    const double weight[3] = {1.0, -2.0, 1.0};
    const double thetaN = 2.0 * PI * shape.p;
    const double cosN = std::cos(thetaN), sinN = std::sin(thetaN);
    double numRe[3], numIm[3];
    for (int j = 0; j < 3; ++j) {
        const double pw = std::pow(base[j], double(size));
        numRe[j] = weight[j] * (1.0 - pw * cosN);
        numIm[j] = weight[j] * (-pw * sinN);
    }
    double base2[3], numReB[3], numImB[3];
    for (int j = 0; j < 3; ++j) {
        base2[j] = base[j] * base[j];
        numReB[j] = numRe[j] * base[j];
        numImB[j] = numIm[j] * base[j];
    }

    const double phi = 2.0 * PI * (shape.p - lo) / size;
    double zRe = std::cos(phi), zIm = std::sin(phi);
    const double sRe = std::cos(2.0 * PI / size), sIm = -std::sin(2.0 * PI / size);
    double stepRe[TAIL_LANES + 1], stepIm[TAIL_LANES + 1]; // s^0 .. s^8
    stepRe[0] = 1.0;
    stepIm[0] = 0.0;
    for (int i = 1; i <= TAIL_LANES; ++i) {
        stepRe[i] = stepRe[i - 1] * sRe - stepIm[i - 1] * sIm;
        stepIm[i] = stepRe[i - 1] * sIm + stepIm[i - 1] * sRe;
    }
    const double halfL = 0.5 * resonance.gainL, halfR = 0.5 * resonance.gainR;
    float* spec = reinterpret_cast<float*>(spectrum);

    const auto stRe = Lanes<N>::load(stepRe), stIm = Lanes<N>::load(stepIm);
    for (int32_t k0 = lo; k0 <= hi; k0 += TAIL_LANES) {
        if (k0 + TAIL_LANES <= from) {
            // Bins another window takes: only the phase moves on, exactly as it would there.
            advance(zRe, zIm, stepRe[TAIL_LANES], stepIm[TAIL_LANES], k0 - lo + TAIL_LANES);
            continue;
        }
        const auto re = zRe * stRe - zIm * stIm;
        const auto im = zRe * stIm + zIm * stRe;
        const auto im2 = im * im;
        // |1 - b z|^2 as (1 - b re)^2 + b^2 im^2: the real part keeps its cancellation-free form near
        // the peak, where b re is close to one.
        Lanes<N> dRe[3], mag[3];
        for (int j = 0; j < 3; ++j) {
            dRe[j] = 1.0 - base[j] * re;
            mag[j] = dRe[j] * dRe[j] + base2[j] * im2;
        }
        // The three fractions over their common denominator, with one division per bin.
        const auto p0 = mag[1] * mag[2], p1 = mag[0] * mag[2], p2 = mag[0] * mag[1];
        const auto inv = 1.0 / (p2 * mag[2]);
        Lanes<N> nRe[3], nIm[3];
        for (int j = 0; j < 3; ++j) {
            nRe[j] = numRe[j] * dRe[j] - numImB[j] * im;
            nIm[j] = numIm[j] * dRe[j] + numReB[j] * im;
        }
        const auto sumRe = (nRe[0] * p0 + nRe[1] * p1 + nRe[2] * p2) * inv;
        const auto sumIm = (nIm[0] * p0 + nIm[1] * p1 + nIm[2] * p2) * inv;
        const auto ar = toFloats(halfL * sumRe);
        const auto ai = toFloats(halfL * sumIm);
        const auto br = toFloats(halfR * sumRe);
        const auto bi = toFloats(halfR * sumIm);
        const auto re0 = ar - bi, im0 = ai + br, reN = ar + bi, imN = br - ai;
        if (hi - k0 + 1 >= TAIL_LANES && k0 >= from) {
            addPacked8(spec, size, k0, re0, im0, reN, imN);
        } else {
            for (int i = std::max(0, from - k0); i <= std::min(hi - k0, TAIL_LANES - 1); ++i)
                addPacked(spec, size, k0 + i, re0[i], im0[i], reN[i], imN[i]);
        }
        advance(zRe, zIm, stepRe[TAIL_LANES], stepIm[TAIL_LANES], k0 - lo + TAIL_LANES);
    }
    return shape.band;
}

struct Early {
    template <KernelIsa I>
    [[gnu::always_inline]] static void run(const Plate& plate, double damper, double rate, const Resonance* group,
                                           int count, double* earlyL, double* earlyR, int32_t length) noexcept
    {
        earlyGroupWith<simd::VectorFor<double, I>>(plate, damper, rate, group, count, earlyL, earlyR, length);
    }
};

struct Tail {
    template <KernelIsa I>
    [[gnu::always_inline]] static TailBand run(const Plate& plate, double damper, double rate, int32_t size,
                                               const Resonance& resonance, cf* spectrum, int32_t from,
                                               int32_t to) noexcept
    {
        return tailSpectrumWith<simd::VectorFor<double, I>>(plate, damper, rate, size, resonance, spectrum, from, to);
    }
};

using EarlyBuilds =
    KernelBuilds<Early, void(const Plate&, double, double, const Resonance*, int, double*, double*, int32_t)>;
using TailBuilds =
    KernelBuilds<Tail, TailBand(const Plate&, double, double, int32_t, const Resonance&, cf*, int32_t, int32_t)>;

struct Build {
    EarlyBuilds::Fn early;
    TailBuilds::Fn tail;
};

Build buildFor(KernelIsa isa) noexcept
{
    return {EarlyBuilds::of(isa), TailBuilds::of(isa)};
}

// Chosen while the library loads, before any synthesis runs.
const Build CHOSEN = buildFor(bestKernelIsa());

} // namespace

TailBand tailBand(const Plate& plate, double damper, double rate, int32_t size, const Resonance& resonance) noexcept
{
    return tailShape(plate, damper, rate, size, resonance).band;
}

void addEarlyGroup(const Plate& plate, double damper, double rate, const Resonance* group, int count,
                   double* earlyL, double* earlyR, int32_t length) noexcept
{
    CHOSEN.early(plate, damper, rate, group, count, earlyL, earlyR, length);
}

void addEarlyGroup(KernelIsa isa, const Plate& plate, double damper, double rate, const Resonance* group, int count,
                   double* earlyL, double* earlyR, int32_t length) noexcept
{
    buildFor(isa).early(plate, damper, rate, group, count, earlyL, earlyR, length);
}

TailBand addTailSpectrum(const Plate& plate, double damper, double rate, int32_t size, const Resonance& resonance,
                         cf* spectrum, int32_t from, int32_t to) noexcept
{
    return CHOSEN.tail(plate, damper, rate, size, resonance, spectrum, from, to);
}

TailBand addTailSpectrum(KernelIsa isa, const Plate& plate, double damper, double rate, int32_t size,
                         const Resonance& resonance, cf* spectrum, int32_t from, int32_t to) noexcept
{
    return buildFor(isa).tail(plate, damper, rate, size, resonance, spectrum, from, to);
}

} // namespace vornak
