#pragma once
// The CLAP timers a plug-in registers with an adapter, kept with the time each comes due. When the
// foreign host offers no timers of its own, pump(), which the adapter calls from the host's
// main-thread calls (an LV2 UI's idle call, a VST3 host's parameter reads), fires every timer that
// has come due since, then the adapter's own main-thread work.
//
// Contract: main thread only. The callbacks may add and remove timers re-entrantly; a callback of
// this schedule is never entered again while one runs.

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace vornakadapter {

class TimerSchedule {
public:
    struct Timer {
        std::uint32_t id;
        std::uint32_t periodMs;
        std::chrono::steady_clock::time_point due; // next firing when pumped
    };

    TimerSchedule(std::function<void(std::uint32_t id)> onTimer, std::function<void()> onWork);
    TimerSchedule(const TimerSchedule&) = delete;
    TimerSchedule& operator=(const TimerSchedule&) = delete;

    bool add(std::uint32_t periodMs, std::uint32_t& id);
    bool remove(std::uint32_t id);
    std::size_t count() const noexcept { return timers_.size(); }
    const std::vector<Timer>& timers() const noexcept { return timers_; }
    void restart(); // every timer comes due a period from now

    // Fires the timers that are due, then runs the work. Ignored while a callback runs.
    void pump();
    // One timer's callback, or the work, now; ignored while a callback runs.
    void fire(std::uint32_t id);
    void work();

private:
    std::function<void(std::uint32_t)> onTimer_;
    std::function<void()> onWork_;
    std::vector<Timer> timers_;
    std::uint32_t nextId_ = 1;
    bool running_ = false; // inside a callback
};

} // namespace vornakadapter
