#include "plate/modes.h"

#include <algorithm>
#include <cstddef>

namespace vornak {

std::vector<Mode> modes(const Plate& plate)
{
    const double beta = bendingStiffness(plate);
    const double omegaMax = 2.0 * PI * plate.maxFreq;
    const double omegaMaxSq = omegaMax * omegaMax;
    // The bending term alone bounds u; the tension term is left out, so the last rows may be empty.
    const auto bendingBelowMax = [&](int u) {
        const double kx = u * PI / plate.lx;
        return beta * kx * kx * kx * kx <= omegaMaxSq;
    };

    // Counted first so that the list is allocated once: every fresh page costs a fault, and the
    // first activation of a process waits for this list.
    std::size_t count = 0;
    for (int u = 1; bendingBelowMax(u); ++u)
        for (int v = 1; modeOmega(plate, u, v) <= omegaMax; ++v) ++count;
    std::vector<Mode> list;
    list.reserve(count);
    for (int u = 1; bendingBelowMax(u); ++u) {
        for (int v = 1;; ++v) {
            const double omega = modeOmega(plate, u, v);
            if (!(omega <= omegaMax)) break;
            const PickupGains g = modeGains(plate, u, v);
            list.push_back({float(omega / (2.0 * PI)), float(g.left), float(g.right)});
        }
    }
    std::sort(list.begin(), list.end(), [](const Mode& a, const Mode& b) { return a.freq < b.freq; });
    return list;
}

} // namespace vornak
