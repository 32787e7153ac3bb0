/*
 * Keeps the list of timers and fires them in one of two ways. With a run loop, each entry owns a
 * RunLoopTimer that the loop calls; without one, pump() compares due times with the clock. Both
 * ways end in fire() and work(), which share running_ so that one callback is never entered from
 * inside another. setRunLoop() switches between the two, and the destructor uses it to leave the
 * loop.
 */
#include "vst3/timers.h"

#include <algorithm>
#include <atomic>

namespace vornakvst {

using namespace Steinberg;
using namespace Steinberg::Linux;

// One ITimerHandler per run-loop registration. The host may keep a reference after the timer is
// unregistered, so the handler is cut loose from its hub instead of pointing into freed memory.
class RunLoopTimer final : public ITimerHandler {
public:
    explicit RunLoopTimer(std::function<void()> fire) : fire_(std::move(fire)) {}

    // Called by the hub before it drops its reference; a late onTimer() then does nothing.
    void cut() { fire_ = nullptr; }

    void PLUGIN_API onTimer() override
    {
        if (fire_)
            fire_();
    }
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, ITimerHandler::iid)) {
            addRef();
            *obj = static_cast<ITimerHandler*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++refs_; }
    uint32 PLUGIN_API release() override
    {
        const uint32 left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }

private:
    std::atomic<uint32> refs_{1};
    std::function<void()> fire_;
};

TimerHub::TimerHub(std::function<void(std::uint32_t)> onTimer, std::function<void()> onWork)
    : onTimer_(std::move(onTimer)), onWork_(std::move(onWork))
{
}

TimerHub::~TimerHub() { setRunLoop(nullptr); }

void TimerHub::attach(Entry& e)
{
    const std::uint32_t id = e.id;
    e.handler = new RunLoopTimer([this, id] { fire(id); });
    // A period of 0 is raised to 1 ms. If the loop refuses, the entry stays listed with a null
    // handler, which detach() skips.
    if (loop_->registerTimer(e.handler, std::max<std::uint32_t>(e.periodMs, 1)) != kResultOk) {
        e.handler->cut();
        e.handler->release();
        e.handler = nullptr;
    }
}

void TimerHub::detach(Entry& e)
{
    if (!e.handler)
        return;
    loop_->unregisterTimer(e.handler);
    e.handler->cut();
    e.handler->release();
    e.handler = nullptr;
}

bool TimerHub::add(std::uint32_t periodMs, std::uint32_t& id)
{
    id = nextId_++;
    // The due time is set even when a run loop is known, although only pump() reads it.
    entries_.push_back(Entry{id, periodMs, Clock::now() + std::chrono::milliseconds(periodMs), nullptr});
    if (loop_)
        attach(entries_.back());
    return true;
}

bool TimerHub::remove(std::uint32_t id)
{
    const auto it = std::find_if(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id == id; });
    if (it == entries_.end())
        return false;
    if (loop_)
        detach(*it);
    entries_.erase(it);
    return true;
}

void TimerHub::setRunLoop(IRunLoop* loop)
{
    if (loop == loop_)
        return;
    if (loop_) {
        // Every handler has to leave while the old loop is still referenced, so the loop is
        // released last.
        for (Entry& e : entries_)
            detach(e);
        loop_->unregisterTimer(workHandler_);
        workHandler_->cut();
        workHandler_->release();
        workHandler_ = nullptr;
        loop_->release();
    }
    loop_ = loop;
    const auto now = Clock::now();
    // Due times stand still while a run loop serves the timers. Restarting them keeps the next
    // pump() from seeing all of them as long overdue.
    for (Entry& e : entries_)
        e.due = now + std::chrono::milliseconds(e.periodMs);
    if (!loop_)
        return;
    loop_->addRef();
    workHandler_ = new RunLoopTimer([this] { work(); });
    loop_->registerTimer(workHandler_, WORK_PERIOD_MS);
    for (Entry& e : entries_)
        attach(e);
}

void TimerHub::fire(std::uint32_t id)
{
    // A tick that arrives during another callback is dropped, not queued.
    if (running_)
        return;
    running_ = true;
    onTimer_(id);
    running_ = false;
}

void TimerHub::work()
{
    if (running_)
        return;
    running_ = true;
    onWork_();
    running_ = false;
}

void TimerHub::pump()
{
    if (loop_ || running_)
        return;
    const auto now = Clock::now();
    // Ids are collected first because a callback may add or remove entries, which would invalidate
    // an iteration over entries_.
    std::vector<std::uint32_t> due;
    for (Entry& e : entries_) {
        if (e.due <= now) {
            due.push_back(e.id);
            // Counted from now, so missed periods are not made up: a 10 ms timer pumped after 35
            // ms fires once and is next due at 45 ms.
            e.due = now + std::chrono::milliseconds(e.periodMs);
        }
    }
    // A callback may remove a timer that is still listed here; fire only those still present.
    for (std::uint32_t id : due)
        if (std::any_of(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id == id; }))
            fire(id);
    work(); // after the timers, so that what they asked for is done in the same pump
}

} // namespace vornakvst
