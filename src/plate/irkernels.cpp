#include "plate/irkernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The vector helpers below are inlined into each clone; none crosses a call boundary, so the ABI
// notes about passing wide vectors do not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace vornak {

namespace {

// Eight doubles (or floats) handled together; the compiler maps them onto whatever vector unit the
// clone was built for, lane by lane, so every clone computes the same bits.
constexpr int LANES = 8;
using d8 = double __attribute__((vector_size(LANES * sizeof(double))));
using f8 = float __attribute__((vector_size(LANES * sizeof(float))));
using f16 = float __attribute__((vector_size(2 * LANES * sizeof(float))));

template <typename V, typename T>
[[gnu::always_inline]] inline V loadAs(const T* p) noexcept
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
[[gnu::always_inline]] inline d8 load(const double* p) noexcept { return loadAs<d8>(p); }
template <typename V, typename T>
[[gnu::always_inline]] inline void store(T* p, const V& v) noexcept
{
    std::memcpy(p, &v, sizeof v);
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

// addPacked for the eight bins k0 .. k0 + 7 at once, given the packed values of bin k (re, im) and of
// its mirror n - k (mre, mim); the mirrors lie in descending order in memory.
[[gnu::always_inline]] inline void addPacked8(float* spec, int32_t n, int32_t k0, const f8& re, const f8& im, const f8& mre,
                                           const f8& mim) noexcept
{
    float* fwd = spec + 2 * k0;
    store(fwd, loadAs<f16>(fwd) + __builtin_shufflevector(re, im, 0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15));
    float* mir = spec + 2 * (n - k0 - (LANES - 1));
    store(mir, loadAs<f16>(mir) + __builtin_shufflevector(mre, mim, 7, 15, 6, 14, 5, 13, 4, 12, 3, 11, 2, 10, 1, 9, 0, 8));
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

} // namespace

__attribute__((target_clones("avx512f", "avx2", "default")))
void addEarlyGroup(const Plate& plate, double damper, double rate, const Resonance* group, int count,
                   double* earlyL, double* earlyR, int32_t length) noexcept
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
            d8 sl = load(earlyL + k0 + j0), sr = load(earlyR + k0 + j0);
            for (int m = 0; m < count; ++m) {
                const d8 y = load(&alpha[m][j0]) * y1[m] + load(&beta[m][j0]) * y2[m];
                sl += gl[m] * y;
                sr += gr[m] * y;
            }
            store(earlyL + k0 + j0, sl);
            store(earlyR + k0 + j0, sr);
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

TailBand tailBand(const Plate& plate, double damper, double rate, int32_t size, const Resonance& resonance) noexcept
{
    return tailShape(plate, damper, rate, size, resonance).band;
}

__attribute__((target_clones("avx512f", "avx2", "default")))
TailBand addTailSpectrum(const Plate& plate, double damper, double rate, int32_t size, const Resonance& resonance,
                         cf* spectrum, int32_t from, int32_t to) noexcept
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

    const d8 stRe = load(stepRe), stIm = load(stepIm);
    for (int32_t k0 = lo; k0 <= hi; k0 += TAIL_LANES) {
        if (k0 + TAIL_LANES <= from) {
            // Bins another window takes: only the phase moves on, exactly as it would there.
            advance(zRe, zIm, stepRe[TAIL_LANES], stepIm[TAIL_LANES], k0 - lo + TAIL_LANES);
            continue;
        }
        const d8 re = zRe * stRe - zIm * stIm;
        const d8 im = zRe * stIm + zIm * stRe;
        const d8 im2 = im * im;
        // |1 - b z|^2 as (1 - b re)^2 + b^2 im^2: the real part keeps its cancellation-free form near
        // the peak, where b re is close to one.
        d8 dRe[3], mag[3];
        for (int j = 0; j < 3; ++j) {
            dRe[j] = 1.0 - base[j] * re;
            mag[j] = dRe[j] * dRe[j] + base2[j] * im2;
        }
        // The three fractions over their common denominator, with one division per bin.
        const d8 p0 = mag[1] * mag[2], p1 = mag[0] * mag[2], p2 = mag[0] * mag[1];
        const d8 inv = 1.0 / (p2 * mag[2]);
        d8 nRe[3], nIm[3];
        for (int j = 0; j < 3; ++j) {
            nRe[j] = numRe[j] * dRe[j] - numImB[j] * im;
            nIm[j] = numIm[j] * dRe[j] + numReB[j] * im;
        }
        const d8 sumRe = (nRe[0] * p0 + nRe[1] * p1 + nRe[2] * p2) * inv;
        const d8 sumIm = (nIm[0] * p0 + nIm[1] * p1 + nIm[2] * p2) * inv;
        const f8 ar = __builtin_convertvector(halfL * sumRe, f8);
        const f8 ai = __builtin_convertvector(halfL * sumIm, f8);
        const f8 br = __builtin_convertvector(halfR * sumRe, f8);
        const f8 bi = __builtin_convertvector(halfR * sumIm, f8);
        const f8 re0 = ar - bi, im0 = ai + br, reN = ar + bi, imN = br - ai;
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

} // namespace vornak
