#pragma once
// What the engine makes of a host's input sample.
//
// Contract: pure; any thread, real-time safe.

#include <cmath>

namespace vornak {

// Far beyond any audio signal, yet small enough that the float convolution of a full-scale
// response with it cannot overflow: larger values would turn the running spectra into infinities
// and NaN that stay until the next reset.
inline constexpr double INPUT_LIMIT = 1e20;

// Non-finite and absurdly large samples are silence to both the dry and the wet path.
inline double usableOrZero(float v) noexcept
{
    const double x = v;
    return std::fabs(x) <= INPUT_LIMIT ? x : 0.0; // also false for NaN
}

} // namespace vornak
