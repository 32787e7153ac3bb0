#pragma once
// The time axis of the reverberation-time plot: logarithmic from 0.1 s up to 20 s, or higher
// where a curve drawn reaches further, with some room above it, so that no curve is clipped (the
// plate's reverberation time keeps rising towards low frequencies, to about 100 s at 20 Hz at the
// longest DECAY).
//
// Contract: pure; any thread.

#include "plate/plate.h"

namespace vornakgui {

inline constexpr int CURVE_POINTS = 200;
inline constexpr double PLOT_BOTTOM_S = 0.1;
inline constexpr double PLOT_TOP_S = 20.0;     // the top while every curve stays below it
inline constexpr double PLOT_HEADROOM = 1.15;  // above the longest time, when that is higher

// Frequency of point i of a curve: 20 Hz to 20 kHz, evenly on a logarithmic scale.
double curveFrequency(int i) noexcept;
// The longest reverberation time among a curve's points, for a DECAY setting.
double longestCurveTime(const vornak::Plate& plate, double decay) noexcept;
// The axis' top, in seconds, for curves whose longest time is `longest` seconds.
double plotTopSeconds(double longest) noexcept;

} // namespace vornakgui
