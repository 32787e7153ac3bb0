/*
 * Turns a plate's dimensions and material constants into mode frequencies, pickup gains and decay
 * times. The loss terms add up in lossRate; rt60At converts that sum to seconds, and
 * damperForDecay solves it for the damper. No state is shared.
 */
#include "plate/plate.h"

#include <cmath>

namespace vornak {

namespace {
constexpr double OMEGA500_SQ = 9869604.401089357; // (2 pi 500)^2
}

double bendingStiffness(const Plate& p) noexcept
{
    const double h = p.thickness;
    return p.youngs * h * h * h / ((1.0 - p.poisson * p.poisson) * 12.0) / (p.density * h);
}

double tensionPerMass(const Plate& p) noexcept
{
    return p.tension / (p.density * p.thickness);
}

double modeOmega(const Plate& p, int u, int v) noexcept
{
    const double kx = u * PI / p.lx;
    const double ky = v * PI / p.ly;
    const double k2 = ky * ky + kx * kx;
    // With the default plate, mode (1, 1) has k2 near 12.34 and gives about 47.8 rad/s, or 7.6 Hz.
    return std::sqrt(k2 * (bendingStiffness(p) * k2) + tensionPerMass(p) * k2);
}

PickupGains modeGains(const Plate& p, int u, int v) noexcept
{
    const double drive = std::sin(u * PI * p.driveX) * std::sin(v * PI * p.driveY);
    return {drive * std::sin(u * PI * p.pickupLX) * std::sin(v * PI * p.pickupLY),
            drive * std::sin(u * PI * p.pickupRX) * std::sin(v * PI * p.pickupRY)};
}

double thermoLoss(const Plate& p, double f) noexcept
{
    const double omega = 2.0 * PI * f;
    const double h = p.thickness;
    const double c2 = p.thermoDiffusion;
    return p.thermoStrength * omega * omega * c2 / ((c2 * c2 / (h * h) + omega * omega * h * h) * 2.0);
}

double damperForDecay(const Plate& p, double T) noexcept
{
    const double h = p.thickness;
    const double c2 = p.thermoDiffusion;
    const double theta500 =
        OMEGA500_SQ * p.thermoStrength * c2 / ((c2 * c2 / (h * h) + OMEGA500_SQ * h * h) * 2.0);
    // Inverts lossRate at 500 Hz, where s is 1 and r is 0.05, so the two must change together.
    // Default plate, T = 2: 6.908 - 3.396 - 0.030 gives about 3.48.
    const double x = L6 / T - theta500 - p.hfLoss * 0.05 * 0.05;
    return x > 0.0 ? x : 0.0; // also catches NaN
}

double lossRate(const Plate& p, double D, double f) noexcept
{
    const double s = f > 0.0 ? std::sqrt(f / 500.0) : 0.0;
    const double r = f / 10000.0;
    return p.hfLoss * (r * r) + (D * s + thermoLoss(p, f));
}

double rt60At(const Plate& p, double D, double f) noexcept
{
    // At f = 0 every loss term vanishes, so with finite D the result is infinite.
    return L6 / lossRate(p, D, f);
}

double decaySeconds(double y) noexcept
{
    // Tested first, so infinities also give 2.4, the value at y = 0.5.
    if (!std::isfinite(y)) return 2.4;
    if (y <= 0.0) return 1.0;
    if (y >= 1.0) return 3.8;
    return 1.0 + 2.8 * y;
}

} // namespace vornak
