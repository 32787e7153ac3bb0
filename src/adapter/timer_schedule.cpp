#include "adapter/timer_schedule.h"

#include <algorithm>

namespace vornakadapter {

using Clock = std::chrono::steady_clock;

TimerSchedule::TimerSchedule(std::function<void(std::uint32_t)> onTimer, std::function<void()> onWork)
    : onTimer_(std::move(onTimer)), onWork_(std::move(onWork))
{
}

bool TimerSchedule::add(std::uint32_t periodMs, std::uint32_t& id)
{
    id = nextId_++;
    timers_.push_back(Timer{id, periodMs, Clock::now() + std::chrono::milliseconds(periodMs)});
    return true;
}

bool TimerSchedule::remove(std::uint32_t id)
{
    const auto it = std::find_if(timers_.begin(), timers_.end(), [id](const Timer& t) { return t.id == id; });
    if (it == timers_.end())
        return false;
    timers_.erase(it);
    return true;
}

void TimerSchedule::restart()
{
    const auto now = Clock::now();
    for (Timer& t : timers_)
        t.due = now + std::chrono::milliseconds(t.periodMs);
}

void TimerSchedule::fire(std::uint32_t id)
{
    if (running_)
        return;
    running_ = true;
    onTimer_(id);
    running_ = false;
}

void TimerSchedule::work()
{
    if (running_)
        return;
    running_ = true;
    onWork_();
    running_ = false;
}

void TimerSchedule::pump()
{
    if (running_)
        return;
    const auto now = Clock::now();
    std::vector<std::uint32_t> due;
    for (Timer& t : timers_) {
        if (t.due <= now) {
            due.push_back(t.id);
            t.due = now + std::chrono::milliseconds(t.periodMs);
        }
    }
    // A callback may remove a timer that is still listed here; fire only those still present.
    for (std::uint32_t id : due)
        if (std::any_of(timers_.begin(), timers_.end(), [id](const Timer& t) { return t.id == id; }))
            fire(id);
    work(); // after the timers, so that what they asked for is done in the same pump
}

} // namespace vornakadapter
