#pragma once
// The plate's distinct mode frequencies. Modes of one frequency have the same loss, so they ring
// as one damped oscillation whose pickup gains are their gains summed; the synthesis computes each
// such oscillation once. The 2:1 plate has many: its 23362 modes ring at 10996 frequencies.
//
// Contract: `resonances` and `modeSet` allocate; main or worker thread, never the audio thread.

#include "plate/modes.h"

#include <memory>
#include <vector>

namespace vornak {

struct Resonance {
    float freq;   // Hz, the frequency of its modes
    double gainL; // left pickup gains of its modes, summed in double
    double gainR; // right pickup gains
};

// One resonance per distinct frequency of a mode list sorted by frequency, in the same order; the
// gains of each are summed in list order.
std::vector<Resonance> resonances(const std::vector<Mode>& modes);

// A plate's modes and their resonances, never changed once built.
struct ModeSet {
    std::vector<Mode> modes;
    std::vector<Resonance> resonances;
};

// The mode set of a plate, shared: the set of the last plate asked for is kept, so that every
// synthesis job of that plate holds the same lists instead of copies; any thread.
std::shared_ptr<const ModeSet> modeSet(const Plate& plate);

} // namespace vornak
