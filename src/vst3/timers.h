#pragma once
// The CLAP timers a plug-in registers, served by the VST3 host's Linux run loop when one is
// known (each timer as an ITimerHandler at its own period, plus one handler for the adapter's own
// main-thread work), and otherwise by pump(), which the adapter calls from its main-thread entry
// points and which fires every timer that has come due since.
//
// Contract: main thread only. The callbacks may register and unregister timers re-entrantly.

#include <pluginterfaces/gui/iplugview.h>

#include <chrono>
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
    std::size_t count() const noexcept { return entries_.size(); }

    // Moves every timer onto `loop` (null: back to pump()). Holds a reference to the loop.
    void setRunLoop(Steinberg::Linux::IRunLoop* loop);
    bool hasRunLoop() const noexcept { return loop_ != nullptr; }

    // Without a run loop: runs the work and fires the timers that are due. Ignored while a
    // callback of this hub is running.
    void pump();

private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        std::uint32_t id;
        std::uint32_t periodMs;
        Clock::time_point due;   // next firing when pumped
        RunLoopTimer* handler;   // registered with the run loop, or null
    };

    void attach(Entry& e);
    void detach(Entry& e);
    void fire(std::uint32_t id);
    void work();

    std::function<void(std::uint32_t)> onTimer_;
    std::function<void()> onWork_;
    std::vector<Entry> entries_;
    std::uint32_t nextId_ = 1;
    Steinberg::Linux::IRunLoop* loop_ = nullptr;
    RunLoopTimer* workHandler_ = nullptr;
    bool running_ = false; // inside a callback
};

} // namespace vornakvst
