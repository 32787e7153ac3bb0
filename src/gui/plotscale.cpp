#include "gui/plotscale.h"

#include <algorithm>
#include <cmath>

namespace vornakgui {

double curveFrequency(int i) noexcept { return 20.0 * std::pow(1000.0, i / double(CURVE_POINTS - 1)); }

double longestCurveTime(const vornak::Plate& plate, double decay) noexcept
{
    const double D = vornak::damperForDecay(plate, decay);
    double longest = 0.0;
    for (int i = 0; i < CURVE_POINTS; ++i)
        longest = std::max(longest, vornak::rt60At(plate, D, curveFrequency(i)));
    return longest;
}

double plotTopSeconds(double longest) noexcept
{
    return std::max(PLOT_TOP_S, longest * PLOT_HEADROOM);
}

} // namespace vornakgui
