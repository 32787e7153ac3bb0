#include "dsp/resampler.h"

#include "dsp/reverb.h"
#include "plate/plate.h"

#include <algorithm>
#include <cmath>

namespace vornak {

namespace {

constexpr double KAISER_BETA = 8.95926;        // 0.1102 (90 - 8.7): 90 dB stop band
constexpr double KAISER_I0_BETA = 1052.390936776177;
constexpr double PASS_EDGE = 36000.0;          // 2 x 18 kHz, the highest plate mode

// Modified Bessel function of order 0, as a fixed 40-term power series.
double besselI0(double x)
{
    double sum = 1.0;
    double term = 1.0;
    for (int j = 2; j <= 78; j += 2) {
        const double f = x / j;
        term *= f * f;
        sum += term;
    }
    return sum;
}

std::vector<double> kaiserSinc(int32_t n, double cutoff)
{
    std::vector<double> taps(static_cast<size_t>(n));
    const double middle = (n - 1) / 2.0;
    double sum = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        const double t = 2.0 * (i - middle) / (n - 1);
        const double a = 1.0 - t * t;
        const double window = besselI0(a > 0.0 ? KAISER_BETA * std::sqrt(a) : 0.0) / KAISER_I0_BETA;
        const double s = (i - middle) * cutoff;
        const double sinc = std::fabs(s) < 1e-12 ? 1.0 : std::sin(PI * s) / (PI * s);
        taps[size_t(i)] = cutoff * window * sinc;
        sum += taps[size_t(i)];
    }
    for (double& tap : taps) tap /= sum;
    return taps;
}

// The o phases of one period for both channels: out[c][q] = o * sum over k of fir[q + k o] *
// history[c][-k]. The phases accumulate side by side over contiguous taps, which both channels
// share; the even and the odd k go to separate sums, so four chains of additions per phase are in
// flight instead of one per channel. A fixed O keeps the sums in registers.
template <int32_t O>
void interpolatePhases(const double* fir, const double* const* newest, int32_t g, double (*out)[16],
                       int32_t o = O) noexcept
{
    constexpr int32_t MAX = O > 0 ? O : 16;
    const int32_t n = O > 0 ? O : o;
    double even[2][MAX] = {}; // [channel][phase]
    double odd[2][MAX] = {};
    auto add = [&](double(&sum)[2][MAX], int32_t k) {
        const double xl = newest[0][-k];
        const double xr = newest[1][-k];
        const double* taps = fir + k * n;
        for (int32_t q = 0; q < n; ++q) {
            sum[0][q] += taps[q] * xl;
            sum[1][q] += taps[q] * xr;
        }
    };
    int32_t k = 0;
    for (; k + 1 < g; k += 2) {
        add(even, k);
        add(odd, k + 1);
    }
    if (k < g) add(even, k);
    for (int32_t c = 0; c < 2; ++c)
        for (int32_t q = 0; q < n; ++q) out[c][q] = n * (even[c][q] + odd[c][q]);
}

} // namespace

ResamplerDesign designResampler(double hostRate)
{
    ResamplerDesign d;
    const auto o = int32_t(std::min(hostRate / 44000.0, 16.0));
    if (o <= 1) {
        d.rate = hostRate;
        return d;
    }
    d.factor = o;
    d.rate = o >= 16 ? hostRate * 0.0625 : hostRate / o;
    d.transition = std::max(d.rate - PASS_EDGE, 2000.0);
    // Kaiser's length estimate N = (A - 7.95) / (2.285 dw) for A = 90 dB.
    const auto u = int32_t(std::ceil(82.05 / (d.transition * 14.357078426905355 / hostRate)));
    d.phaseTaps = (u + o) / o;
    d.firLength = d.phaseTaps * o;
    d.fir = kaiserSinc(d.firLength, d.rate / hostRate);
    return d;
}

void Reverb::resample(int32_t n) noexcept
{
    const int32_t internal = decimate(n);
    wetRun(runIn.data(), internal, runOut[0].data(), runOut[1].data());
    // The host sample that completes a period gets phase 0 of the period interpolated from the
    // wet output just computed.
    for (int32_t i = 0, k = 0; i < n; ++i) {
        if (++phase == factor) {
            phase = 0;
            interpolate(runOut[0][size_t(k)], runOut[1][size_t(k)]);
            ++k;
        }
        hostWet[0][size_t(i)] = wetPhase[0][phase];
        hostWet[1][size_t(i)] = wetPhase[1][phase];
    }
}

int32_t Reverb::decimate(int32_t n) noexcept
{
    const int32_t length = firLength;
    int32_t internal = 0;
    for (int32_t i = 0, untilPeriodEnds = factor - phase; i < n; ++i) {
        decimLine[size_t(decimPos)] = decimLine[size_t(decimPos + length)] = hostIn[size_t(i)];
        if (++decimPos == length) decimPos = 0;
        if (--untilPeriodEnds != 0) continue;
        untilPeriodEnds = factor;
        // The history runs oldest first from decimPos; the filter is symmetric, so taking it
        // forward against the history is the same sum as taking it newest first.
        const double* h = decimLine.data() + decimPos;
        const double* f = fir.data();
        // Four partial sums keep the additions independent of each other's latency.
        double part[4] = {0.0, 0.0, 0.0, 0.0};
        int32_t j = 0;
        for (; j + 4 <= length; j += 4)
            for (int32_t q = 0; q < 4; ++q) part[q] += f[j + q] * h[j + q];
        for (; j < length; ++j) part[0] += f[j] * h[j];
        runIn[size_t(internal++)] = (part[0] + part[1]) + (part[2] + part[3]);
    }
    return internal;
}

void Reverb::interpolate(double yl, double yr) noexcept
{
    const int32_t g = phaseTaps;
    const int32_t o = factor;
    interpLine[0][size_t(interpPos)] = interpLine[0][size_t(interpPos + g)] = yl;
    interpLine[1][size_t(interpPos)] = interpLine[1][size_t(interpPos + g)] = yr;
    if (++interpPos == g) interpPos = 0;
    const double* f = fir.data();
    // Newest output first: history index interpPos + G - 1 - k meets tap q + k o.
    const double* h[2] = {interpLine[0].data() + interpPos + g - 1, interpLine[1].data() + interpPos + g - 1};
    switch (o) {
    case 2: interpolatePhases<2>(f, h, g, wetPhase); break;
    case 4: interpolatePhases<4>(f, h, g, wetPhase); break;
    case 8: interpolatePhases<8>(f, h, g, wetPhase); break;
    case 16: interpolatePhases<16>(f, h, g, wetPhase); break;
    default: interpolatePhases<0>(f, h, g, wetPhase, o); break;
    }
}

} // namespace vornak
