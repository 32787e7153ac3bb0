/*
 * Smooths block times as ticks per second of audio and converts them to a load only on return, so
 * a newly measured tick rate applies to the whole smoothed history at once.
 */
#include "plugin/loadmeter.h"

#include <chrono>

namespace vornak {

double LoadMeter::clockNow() noexcept
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void LoadMeter::start(double sampleRate, Ticks ticks, double seconds, double nominalRate) noexcept
{
    sampleRate_ = sampleRate;
    smoothed_ = 0.0;
    secondsPerTick_ = nominalRate > 0.0 ? 1.0 / nominalRate : 0.0;
    anchorTicks_ = ticks;
    anchorSeconds_ = seconds;
    framesTimed_ = 0;
}

void LoadMeter::start(double sampleRate) noexcept
{
    start(sampleRate, ticksNow(), clockNow(), nominalTickRate());
}

double LoadMeter::add(int64_t elapsed, uint32_t frames) noexcept
{
    framesTimed_ += frames;
    // At 48000 Hz, 480 frames in 30000 ticks are 3000000 ticks a second; from 0 the smoothed value
    // becomes 300000.
    if (elapsed >= 0 && frames > 0)
        smoothed_ = 0.9 * smoothed_ + 0.1 * (double(elapsed) * sampleRate_ / double(frames));
    return smoothed_ * secondsPerTick_;
}

bool LoadMeter::anchorDue() const noexcept
{
    // At 48000 Hz a known rate is measured again after 12000 frames.
    return secondsPerTick_ == 0.0 || double(framesTimed_) >= WINDOW_AUDIO_SECONDS * sampleRate_;
}

void LoadMeter::anchor(Ticks ticks, double seconds) noexcept
{
    const double window = seconds - anchorSeconds_;
    const bool forward = ticks > anchorTicks_ && window > 0.0;
    // framesTimed_ is kept too, so anchorDue stays true and the next block tries again with a
    // longer window.
    if (forward && window < MIN_WINDOW_SECONDS)
        return; // too short to trust: the window goes on
    if (forward)
        secondsPerTick_ = window / double(ticks - anchorTicks_);
    anchorTicks_ = ticks;
    anchorSeconds_ = seconds;
    framesTimed_ = 0;
}

void LoadMeter::anchorNow() noexcept
{
    anchor(ticksNow(), clockNow());
}

void LoadMeter::clear() noexcept
{
    smoothed_ = 0.0;
}

} // namespace vornak
