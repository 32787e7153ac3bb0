#include "plate/modalenergy.h"

#include <cmath>

namespace vornak {

namespace {

// Integral over s in [0, span] of exp(-a s) cos(b s).
double dampedCosineIntegral(double a, double b, double span) noexcept
{
    const double e = std::exp(-a * span);
    const double den = a * a + b * b;
    if (den == 0.0) return span;
    return (a * (1.0 - e * std::cos(b * span)) + b * e * std::sin(b * span)) / den;
}

// Integral over the window of w(t)^2 exp(-lambda t): the energy envelope of a mode whose energy
// decays at lambda. The squared raised cosine is 3/8 + cos(x) / 2 + cos(2x) / 8.
double windowedDecay(double lambda, ResponseWindow w) noexcept
{
    const double span = w.end - w.fadeStart;
    const double x = PI / span;
    const double full = dampedCosineIntegral(lambda, 0.0, w.fadeStart);
    const double fade = 0.375 * dampedCosineIntegral(lambda, 0.0, span) +
                        0.5 * dampedCosineIntegral(lambda, x, span) +
                        0.125 * dampedCosineIntegral(lambda, 2.0 * x, span);
    return full + std::exp(-lambda * w.fadeStart) * fade;
}

} // namespace

double modalEnergy(const Plate& plate, double damper, const std::vector<Mode>& modes, double below,
                   ResponseWindow window) noexcept
{
    double energy = 0.0;
    for (size_t i = 0; i < modes.size() && modes[i].freq < below;) {
        double left = 0.0, right = 0.0;
        const float f = modes[i].freq;
        for (; i < modes.size() && modes[i].freq == f; ++i) {
            left += modes[i].gainL;
            right += modes[i].gainR;
        }
        energy += (left * left + right * right) * windowedDecay(lossRate(plate, damper, f), window);
    }
    return energy;
}

} // namespace vornak
