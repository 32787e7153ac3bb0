#include "dsp/resampler.h"

#include "dsp/firkernel.h"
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
        // Each term follows from the last by a factor (x / j)^2, so no large power or factorial is
        // ever formed.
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
        // Clamping a at 0 keeps rounding at the two end taps from putting a negative number under
        // the root.
        const double window = besselI0(a > 0.0 ? KAISER_BETA * std::sqrt(a) : 0.0) / KAISER_I0_BETA;
        const double s = (i - middle) * cutoff;
        // Only an odd n has a tap exactly in the middle, where the quotient would be 0 / 0.
        const double sinc = std::fabs(s) < 1e-12 ? 1.0 : std::sin(PI * s) / (PI * s);
        taps[size_t(i)] = cutoff * window * sinc;
        sum += taps[size_t(i)];
    }
    for (double& tap : taps) tap /= sum;
    return taps;
}

} // namespace

ResamplerDesign designResampler(double hostRate)
{
    ResamplerDesign d;
    // 96000 Hz gives 2.18, so o = 2 and an internal rate of 48000 Hz.
    const auto o = int32_t(std::min(hostRate / 44000.0, 16.0));
    if (o <= 1) {
        d.rate = hostRate;
        return d;
    }
    d.factor = o;
    d.rate = o >= 16 ? hostRate * 0.0625 : hostRate / o;
    // The cutoff passed below is half the internal rate, in the middle of this band. At 48000 Hz
    // the band is 12000 wide and runs from 18 to 30 kHz, so what aliases from it lands at 18 kHz
    // or above.
    d.transition = std::max(d.rate - PASS_EDGE, 2000.0);
    // Kaiser's length estimate N = (A - 7.95) / (2.285 dw) for A = 90 dB.
    const auto u = int32_t(std::ceil(82.05 / (d.transition * 14.357078426905355 / hostRate)));
    // Rounds up past u to whole branches: 96000 Hz gives u = 46, hence 24 taps per phase and 48 in
    // all.
    d.phaseTaps = (u + o) / o;
    d.firLength = d.phaseTaps * o;
    d.fir = kaiserSinc(d.firLength, d.rate / hostRate);
    return d;
}

void Reverb::sizeResampler()
{
    const int32_t g = phaseTaps;
    decimTaps.assign(fir.size(), 0.0);
    interpTaps.assign(fir.size(), 0.0);
    for (int32_t q = 0; q < factor && g > 0; ++q)
        for (int32_t k = 0; k < g; ++k) {
            decimTaps[size_t(q * g + k)] = fir[size_t(q + k * factor)];
            // A single branch sums to about 1 / factor, so the multiplication restores unit gain.
            // With factor 2 and 24 taps per phase, fir[7] goes to row 1, at index 3 for the
            // decimator and, doubled, at index 20 here.
            interpTaps[size_t(q * g + g - 1 - k)] = factor * fir[size_t(q + k * factor)];
        }
    // A stretch completes at most HEAD / factor + 1 periods; the filter sums read up to eight
    // values past the last one.
    const int32_t periods = g > 0 ? HEAD / factor + 1 : 0;
    lineLength = g > 0 ? g + periods + 8 : 0;
    decimLines.assign(size_t(factor) * size_t(lineLength), 0.0);
    for (auto& line : wetLines) line.assign(size_t(lineLength), 0.0);
    phaseOut.assign(size_t(2 * factor) * size_t(periods), 0.0);
}

void Reverb::resample(int32_t n) noexcept
{
    const int32_t internal = decimate(n);
    const size_t history = size_t(phaseTaps - 1);
    wetRun(runIn.data(), internal, wetLines[0].data() + history, wetLines[1].data() + history);
    interpolate(internal);
    // The host sample that completes a period gets phase 0 of the period interpolated from the
    // wet output just computed, the following ones the later phases: host sample i takes phase
    // (phase + i + 1) mod factor of period (phase + i + 1) / factor - 1, the period before the
    // stretch's first (-1) being the one kept in wetPhase. Phase by phase, each a strided run.
    const size_t stride = phaseOut.size() / size_t(2 * factor);
    const int32_t start = phase;
    for (int32_t q = 0; q < factor; ++q) {
        const int32_t first = ((q - start - 1) % factor + factor) % factor;
        const int32_t period = (start + first + 1) / factor - 1;
        for (size_t c = 0; c < 2; ++c) {
            const double* __restrict from = phaseOut.data() + (c * size_t(factor) + size_t(q)) * stride;
            double* __restrict to = hostWet[c].data() + first;
            int32_t j = 0;
            if (period < 0 && first < n) to[j++] = wetPhase[c][q];
            for (; first + j * factor < n; ++j) to[j * factor] = from[period + j];
        }
    }
    phase = (start + n) % factor;
    const int32_t k = (start + n) / factor - 1;
    if (k < 0) return;
    for (size_t c = 0; c < 2; ++c)
        for (int32_t q = 0; q < factor; ++q) wetPhase[c][q] = phaseOut[(c * size_t(factor) + size_t(q)) * stride + size_t(k)];
}

int32_t Reverb::decimate(int32_t n) noexcept
{
    const int32_t g = phaseTaps;
    const size_t row = size_t(lineLength);
    // Host sample i goes to phase (phase + i) mod factor, after the (phase + i) / factor periods
    // the stretch completes before it: phase by phase, a strided run.
    for (int32_t q = 0; q < factor; ++q) {
        const int32_t first = (q - phase + factor) % factor;
        const double* __restrict from = hostIn.data() + first;
        double* __restrict to = decimLines.data() + size_t(q) * row + size_t(g - 1 + (phase + first) / factor);
        for (int32_t j = 0; first + j * factor < n; ++j) to[j] = from[j * factor];
    }
    const int32_t periods = (phase + n) / factor;
    std::fill_n(runIn.data(), periods, 0.0);
    for (int32_t q = 0; q < factor; ++q) correlate(decimTaps.data() + q * g, g, decimLines.data() + size_t(q) * row, periods, runIn.data());
    // The last g - 1 whole periods and the one under way stay for the next stretch.
    if (periods > 0)
        for (int32_t q = 0; q < factor; ++q) {
            double* line = decimLines.data() + size_t(q) * row;
            std::copy_n(line + periods, g, line);
        }
    return periods;
}

void Reverb::interpolate(int32_t internal) noexcept
{
    const int32_t g = phaseTaps;
    const size_t stride = phaseOut.size() / size_t(2 * factor);
    std::fill(phaseOut.begin(), phaseOut.end(), 0.0);
    for (size_t c = 0; c < 2; ++c) {
        for (int32_t q = 0; q < factor; ++q)
            correlate(interpTaps.data() + q * g, g, wetLines[c].data(), internal,
                      phaseOut.data() + (c * size_t(factor) + size_t(q)) * stride);
        // One value fewer than in decimate: wetLines holds finished internal samples only, with no
        // period under way.
        if (internal > 0) std::copy_n(wetLines[c].data() + internal, g - 1, wetLines[c].data());
    }
}

} // namespace vornak
