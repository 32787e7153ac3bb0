#pragma once
// Keeps an engine's second slot convolving, so that benchmarks measure the cost of a crossfade
// for as long as they run: whenever a fade has ended, another one is pending.

#include "dsp/reverb.h"

inline void keepCrossfading(vornak::Reverb& e)
{
    if (e.fading || e.fadeCountdown != 0)
        return;
    auto& other = e.slots[size_t(1 - e.current)];
    // The slot that faded out handed its partition set to the partitioner; take it back.
    if (other.headLeft.empty() && !e.partitioner.busy)
        other.swap(e.partitioner.out);
    e.slotLoaded[size_t(1 - e.current)] = true;
    e.fadeCountdown = 2;
    e.fadePos = 0;
}
