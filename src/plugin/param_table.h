#pragma once
// The six parameters of the plug-in, fixed at build time. A row's index is its CLAP parameter id.
//
// Contract: constant data and pure functions; any thread.

#include <cstdint>

struct ParamDef {
    const char* name;
    double minValue;
    double maxValue;
    double defaultValue;
    const char* const* stepNames; // null for a continuous parameter
    int32_t stepCount;            // number of step names
    const char* unit;             // the unit's symbol ("s", "ms", "%", "dB"), null for none
};

inline constexpr int32_t N_PARAMS = 6;
inline constexpr int32_t PARAM_DECAY = 0;    // s of reverberation time at 500 Hz
inline constexpr int32_t PARAM_BASSCUT = 1;  // step number 0..3
inline constexpr int32_t PARAM_MIX = 2;      // percent wet
inline constexpr int32_t PARAM_PREDELAY = 3; // ms
inline constexpr int32_t PARAM_OUTPUT = 4;   // dB
inline constexpr int32_t PARAM_BYPASS = 5;   // step 0 off, 1 on: the host's bypass

extern const char* const N_BASS[4];
extern const char* const N_BYPASS[2];
extern const ParamDef PD[N_PARAMS];

// True for the ids 0..5 of the table.
inline bool validParam(uint32_t id) noexcept { return id < uint32_t(N_PARAMS); }

// The value limited to the row's range; every writer of a parameter stores only what this returns.
double clampParam(int32_t id, double value) noexcept;

// True when the value is neither NaN nor infinite: nothing else may be stored.
bool finiteValue(double value) noexcept;
