#pragma once
// Keeps an engine's second slot convolving, so that benchmarks measure the cost of a crossfade
// for as long as they run: whenever a fade has ended, another one is pending.

#include "dsp/reverb.h"

inline void keepCrossfading(vornak::Reverb& e)
{
    if (e.fading || e.fadeCountdown != 0)
        return;
    // The playing response fades in over itself: the cost is the same.
    e.slots[size_t(1 - e.current)] = e.slots[size_t(e.current)];
    e.fadeCountdown = 2;
    e.fadePos = 0;
}
