#pragma once
// The per-block parameter record handed to the engine, and the bass-cut corner frequencies.
//
// Contract: plain data, filled by the process callback on the audio thread.

namespace vornak {

// Normalised positions; the engine clamps each of them (a NaN reads as the low end).
struct Setting {
    double mix = 0.0;      // wet share, 0..1
    double output = 0.5;   // output gain position: 48 x - 24 dB
    double preDelay = 0.0; // pre-delay position: 0.2 x^2 seconds
    double bassCut = 0.0;  // bass-cut step 0..3 as a float
    double bypass = 0.0;   // bypassed from 0.5 on
};

// Corner frequency (Hz) of the wet path's high-pass per bass-cut step; step 0 still removes DC.
inline constexpr double BASSCUT[4] = {20.0, 100.0, 200.0, 400.0};

} // namespace vornak
