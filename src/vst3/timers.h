#pragma once
// The CLAP timers a plug-in registers, served by the VST3 host's Linux run loop when one is
// known (each timer as an ITimerHandler at its own period, plus one handler for the adapter's own
// main-thread work), and otherwise by the pumped schedule (adapter/timer_schedule.h).
//
// Contract: main thread only. The callbacks may register and unregister timers re-entrantly.

#include "adapter/timer_schedule.h"

#include <pluginterfaces/gui/iplugview.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace vornakvst {

class RunLoopTimer;

class TimerHub {
public:
    static constexpr std::uint32_t WORK_PERIOD_MS = 16;

    TimerHub(std::function<void(std::uint32_t id)> onTimer, std::function<void()> onWork);
    ~TimerHub(); // leaves the run loop
    TimerHub(const TimerHub&) = delete;
    TimerHub& operator=(const TimerHub&) = delete;

    bool add(std::uint32_t periodMs, std::uint32_t& id);
    bool remove(std::uint32_t id);
    std::size_t count() const noexcept { return schedule_.count(); }

    // Moves every timer onto `loop` (null: back to pump()). Holds a reference to the loop.
    void setRunLoop(Steinberg::Linux::IRunLoop* loop);
    bool hasRunLoop() const noexcept { return loop_ != nullptr; }

    // Without a run loop: runs the work and fires the timers that are due. Ignored while a
    // callback of this hub is running.
    void pump();

private:
    struct Handler {
        std::uint32_t id;      // of the timer
        RunLoopTimer* handler; // registered with the run loop
    };

    void attach(std::uint32_t id, std::uint32_t periodMs);
    void detach(std::uint32_t id);

    vornakadapter::TimerSchedule schedule_;
    std::vector<Handler> handlers_; // while a run loop serves the timers
    Steinberg::Linux::IRunLoop* loop_ = nullptr;
    RunLoopTimer* workHandler_ = nullptr;
};

} // namespace vornakvst
