#pragma once
// The editor's status line and the meter's needle, as the host timer refreshes them.
//
// Contract: pure functions on plain values; main thread (the timer tick), no locks, no X calls.

#include <cstdint>
#include <string>

namespace vornakgui {

// "CPU 1.2 % of one core · 48000 Hz" with " · idle (silent input)" appended while parked.
std::string formatStatus(double cpuLoad, double sampleRate, bool idle);

// The text from its first " · " on (rate and idle note without the CPU figure); empty if none.
std::string statusTailOf(const std::string& line);

// One timer tick of the status line: the CPU figure is refreshed at most every 15 ticks, while
// a change of rate or idle state shows at once. Returns true when text was replaced.
bool tickStatus(std::string& text, std::string& tail, int32_t& ticks, double cpuLoad, double sampleRate,
                bool idle);

// One timer tick of the needle: a fifth of the gap to the target, snapping within 0.002 s.
double smoothNeedle(double needle, double target) noexcept;

} // namespace vornakgui
