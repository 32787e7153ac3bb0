#pragma once
// A short dry phrase synthesised in code, so that the renderer has something to play through the
// reverb without any input file: a drum hit, then a plucked chord.

#include <vector>

namespace vornaktools {

// Interleaved stereo samples at `rate` Hz, about 2.5 seconds long, peak about -6 dBFS.
std::vector<float> demoPhrase(double rate);

} // namespace vornaktools
