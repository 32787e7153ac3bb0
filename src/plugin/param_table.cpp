#include "plugin/param_table.h"

#include <cmath>
#include <limits>

const char* const N_BASS[4] = {"0 (off)", "1 (100 Hz)", "2 (200 Hz)", "3 (400 Hz)"};
const char* const N_BYPASS[2] = {"off", "on"};

const ParamDef PD[N_PARAMS] = {
    {"Decay (s at 500 Hz)", 1.0, 3.8, 2.0, nullptr, 0, "s"},
    {"Bass cut", 0.0, 3.0, 0.0, N_BASS, 4, nullptr},
    {"Mix (%)", 0.0, 100.0, 30.0, nullptr, 0, "%"},
    {"Pre-delay (ms)", 0.0, 200.0, 0.0, nullptr, 0, "ms"},
    {"Output (dB)", -24.0, 24.0, 0.0, nullptr, 0, "dB"},
    {"Bypass", 0.0, 1.0, 0.0, N_BYPASS, 2, nullptr},
};

double clampParam(int32_t id, double value) noexcept
{
    // Written out rather than std::clamp: with denormals treated as zero (the audio thread) a negative
    // denormal would compare equal to a minimum of 0 and slip through; this form yields the minimum.
    const double lo = PD[id].minValue;
    const double hi = PD[id].maxValue;
    return value > lo ? (value < hi ? value : hi) : lo;
}

bool finiteValue(double value) noexcept
{
    return std::fabs(value) <= std::numeric_limits<double>::max();
}
