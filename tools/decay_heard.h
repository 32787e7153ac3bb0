#pragma once
// Where DECAY changes are heard in an offline render through Vornak 140: the plug-in's offline
// timeline (src/plugin/offline_decay.h) applied to the DECAY events the renderer sends. A request
// rests 120 ms of samples unless another value follows sooner; a settled value more than 0.005 s
// from the last one synthesised is installed there, or when the response before it has faded in
// (a newer one replacing it while it waits); its crossfade begins on the sample that completes the
// second long block of 4096 internal samples after the install (the internal rate is the host rate
// below 88 kHz, else the host rate over its integer ratio to 44 kHz, at most 16).

#include <cstdint>
#include <vector>

#include "automation.h"

namespace vornaktools {

struct HeardDecay {
    int64_t install;   // the sample at which the engine installs the response
    int64_t fadeStart; // the first sample of its crossfade
    double value;
};

// The changes heard (whose crossfade begins) within the first `frames` samples, given the decay
// the render starts with. The plug-in's render begins at its first sound (`firstSound`, -1 for a
// render without any): a change before it is played from there on, and the timeline counts from there.
std::vector<HeardDecay> heardDecayChanges(const std::vector<ParamChange>& decayEvents, double rate,
                                          double initialDecay, int64_t frames, int64_t firstSound = 0);

} // namespace vornaktools
