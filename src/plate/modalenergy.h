#pragma once
// The energy of the plate's response modelled mode by mode, for a response that a rate too low to
// hold every mode has to leave partly out: the share of the energy carried by the modes below a
// frequency tells how loud the full-band response would be.
//
// Contract: pure arithmetic over a mode list; any thread, no allocation, no locks.

#include "plate/modes.h"
#include "plate/plate.h"

#include <vector>

namespace vornak {

// The window of a response in seconds: full level up to fadeStart, then a raised-cosine fade that
// reaches silence at end.
struct ResponseWindow {
    double fadeStart;
    double end;
};

// The energy, up to a constant factor, of the windowed response of the modes below `below` Hz
// with damper coefficient `damper`, averaged over both pickups. Modes of one frequency sound as one
// oscillation; distinct modes are taken as independent, which holds to 0.01 dB in the ratio of two
// such energies for this plate.
double modalEnergy(const Plate& plate, double damper, const std::vector<Mode>& modes, double below,
                   ResponseWindow window) noexcept;

} // namespace vornak
