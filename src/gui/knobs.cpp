/*
 * Converts parameter values to knob positions and back, and handles the pointer angles and hit
 * testing. knobNorm undoes knobValue up to rounding, and both take parameter ids, whereas
 * hitTarget returns a knob index that KPARAM turns into an id: knob 1 is parameter 2.
 */
#include "gui/knobs.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vornakgui {

double knobNorm(int32_t p, double v) noexcept
{
    switch (p) {
    case 0: return (v - 1.0) / 2.8;
    case 2: return v / 100.0;
    // Inverse of the square law in knobValue: 50 sits at position 0.5. The test keeps negative
    // values out of the square root.
    case 3: return v > 0.0 ? std::sqrt(v / 200.0) : 0.0;
    case 4: return (v + 24.0) / 48.0;
    default: return 0.0;
    }
}

double knobValue(int32_t p, double n, bool fine) noexcept
{
    n = std::clamp(n, 0.0, 1.0);
    switch (p) {
    case 0: return std::round((n * 2.8 + 1.0) * 100.0) / 100.0;
    case 2: return std::round(n * 1000.0) / 10.0;
    case 3: return std::round(n * (200.0 * n)); // square law: fine steps at short delays
    // Position 0.515 is 0.72 before rounding: 0.7 when fine, 0.5 in the normal half steps.
    case 4: return fine ? std::round((n * 48.0 - 24.0) * 10.0) / 10.0 : std::round((n * 48.0 - 24.0) * 2.0) * 0.5;
    default: return 0.0;
    }
}

double fineStep(int32_t p) noexcept
{
    switch (p) {
    case 0: return 0.01;
    case 3: return 1.0;
    default: return 0.1;
    }
}

double knobDefault(int32_t p) noexcept
{
    switch (p) {
    case 0: return 2.0;
    case 2: return 30.0;
    default: return 0.0;
    }
}

double meterAngle(double t) noexcept
{
    t = std::clamp(t, 0.9, 4.1);
    // Maps 1 to -50 degrees, 2.5 to 0 and 4 to 50.
    return (t - 1.0) * 100.0 / 3.0 - 50.0;
}

void polar(double cx, double cy, double r, double deg, double& x, double& y) noexcept
{
    constexpr double DEG = std::numbers::pi / 180.0;
    x = cx + r * std::sin(deg * DEG);
    // Subtracted because y grows downwards, so 0 degrees points up.
    y = cy - r * std::cos(deg * DEG);
}

int32_t hitTarget(double px, double py) noexcept
{
    auto within = [&](double x, double y, double r2) {
        const double dx = px - x, dy = py - y;
        return dx * dx + dy * dy <= r2;
    };
    // Squared radii: 1.3 times each knob's drawn radius, then the selector's 55.
    static constexpr double KNOB_R2[4] = {2190.24, 1521.0, 1521.0, 1521.0};
    for (int32_t k = 0; k < 4; ++k)
        if (within(VORNAKKNOB[k].x, VORNAKKNOB[k].y, KNOB_R2[k]))
            return k;
    return within(BASS_X, BASS_Y, 3025.0) ? BASS_TARGET : -1;
}

} // namespace vornakgui
