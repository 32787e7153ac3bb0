#pragma once
// The plate's modes: frequency and the two pickup gains of every mode up to the plate's maxFreq.
//
// Contract: `modes` allocates; main or worker thread, never the audio thread.

#include "plate/plate.h"

#include <vector>

namespace vornak {

struct Mode {
    float freq;  // Hz
    float gainL; // left pickup gain
    float gainR; // right pickup gain
};

// Every mode of the plate up to its maxFreq, ascending by frequency (equal frequencies in any order).
// Enumerated anew on each call; synthesis jobs share one list through `modeSet` (plate/resonances.h).
std::vector<Mode> modes(const Plate& plate);

} // namespace vornak
