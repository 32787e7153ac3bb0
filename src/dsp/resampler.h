#pragma once
// The polyphase resampler that lets the reverb run at 44 to 66 kHz behind host rates of 88 kHz and
// more: the choice of the integer factor and internal rate, and the Kaiser-windowed sinc low-pass
// that serves both the decimator and the interpolator. Decimation and interpolation around the wet
// path live in the engine (Reverb::resample) because they drive it.
//
// Contract: the design runs on the main thread at activation and allocates.

#include <cstdint>
#include <vector>

namespace vornak {

struct ResamplerDesign {
    int32_t factor = 1;      // o, host samples per internal sample, 1..16
    double rate = 0.0;       // internal rate r
    double transition = 0.0; // transition width df in Hz (0 when o = 1)
    int32_t phaseTaps = 0;   // G, taps per polyphase branch (0 when o = 1)
    int32_t firLength = 0;   // N = G o (0 when o = 1)
    std::vector<double> fir; // N taps, symmetric, summing to 1; empty when o = 1
};

// o = host rate / 44000 truncated and capped at 16; below 88 kHz the reverb runs at the host rate.
ResamplerDesign designResampler(double hostRate);

} // namespace vornak
