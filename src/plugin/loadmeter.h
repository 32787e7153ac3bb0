#pragma once
// The engine's CPU load: the time its blocks take over their duration, smoothed block by block.
// A block is timed with the processor's tick counter (cpu/cpu.h), which costs a fraction of a
// system clock read; the ticks become seconds at a rate measured against steady_clock between two
// anchors: the first set at activation, the next ones read by the audio thread once a quarter second
// of audio has been timed, so that it reads the system clock only that often (every block only
// while the rate is still unknown, for the moments after activation). Until then the load reads 0,
// but the blocks are already counted.
//
// Contract: start() on the main thread while nothing processes; everything else on the audio
// thread, which it never makes wait or allocate. A block whose counter runs backwards (read on
// two cores whose counters differ) is left out; an anchor whose counter runs backwards, or whose
// clock does not advance, starts a new window and keeps the rate.

#include <cstdint>

#include "cpu/cpu.h"

namespace vornak {

class LoadMeter {
public:
    using Ticks = uint64_t;
    static constexpr double MIN_WINDOW_SECONDS = 200e-6;  // a rate measured over less is not trusted
    static constexpr double WINDOW_AUDIO_SECONDS = 0.25;  // audio timed between two anchors

    // The counter and the clock now; steady_clock's seconds since its epoch.
    static Ticks ticksNow() noexcept { return readTicks(); }
    static double clockNow() noexcept;

    void start(double sampleRate, Ticks ticks, double seconds, double nominalRate) noexcept;
    void start(double sampleRate) noexcept; // from the counter and the clock now

    // A block of `frames` took `elapsed` ticks (negative when the counter ran backwards). Returns
    // the smoothed load, 0 while the rate is unknown.
    double add(int64_t elapsed, uint32_t frames) noexcept;
    bool anchorDue() const noexcept;
    void anchor(Ticks ticks, double seconds) noexcept;
    void anchorNow() noexcept;
    void clear() noexcept; // the engine parked: the load starts again from 0
    double secondsPerTick() const noexcept { return secondsPerTick_; } // 0 while unknown

private:
    double sampleRate_ = 48000.0;
    double smoothed_ = 0.0;       // ticks a second of audio
    double secondsPerTick_ = 0.0;
    Ticks anchorTicks_ = 0;
    double anchorSeconds_ = 0.0;
    int64_t framesTimed_ = 0;     // since the last anchor
};

} // namespace vornak
