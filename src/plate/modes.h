#pragma once
// The plate's modes: frequency and the two pickup gains of every mode up to the plate's maxFreq.
//
// Contract: `modes` allocates; it runs at set-up on the main thread, never on the audio thread.

#include "plate/plate.h"

#include <vector>

namespace vornak {

struct Mode {
    float freq;  // Hz
    float gainL; // left pickup gain
    float gainR; // right pickup gain
};

// Every mode of the plate up to its maxFreq, ascending by frequency (equal frequencies in any order).
// The list of the last plate asked for is kept, so further calls for it only copy; any thread.
std::vector<Mode> modes(const Plate& plate);

} // namespace vornak
