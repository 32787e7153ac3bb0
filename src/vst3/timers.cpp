/*
 * Fires the plug-in's timers from the host's run loop, or from pump() while there is none. The
 * schedule holds the timers in both modes, while handlers_ lists just those registered with the
 * current loop, so changing loops means dropping the handlers and rebuilding them from the
 * schedule. Each handler calls back into the hub through a closure, which is cut when the hub
 * gives the handler up.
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
    // The first reference belongs to the hub, which gives it up in cutLoose.
    std::atomic<uint32> refs_{1};
    std::function<void()> fire_;
};

TimerHub::TimerHub(std::function<void(std::uint32_t)> onTimer, std::function<void()> onWork)
    : schedule_(std::move(onTimer), std::move(onWork))
{
}

// The handlers' closures capture this hub, so they are cut before its members go.
TimerHub::~TimerHub() { setRunLoop(nullptr); }

namespace {

void cutLoose(RunLoopTimer* handler)
{
    handler->cut();
    handler->release();
}

} // namespace

void TimerHub::attach(std::uint32_t id, std::uint32_t periodMs)
{
    auto* handler = new RunLoopTimer([this, id] { schedule_.fire(id); });
    // A period of 0 is registered as 1 ms.
    if (loop_->registerTimer(handler, std::max<std::uint32_t>(periodMs, 1)) != kResultOk) {
        cutLoose(handler);
        return;
    }
    handlers_.push_back(Handler{id, handler});
}

void TimerHub::detach(std::uint32_t id)
{
    const auto it = std::find_if(handlers_.begin(), handlers_.end(), [id](const Handler& h) { return h.id == id; });
    // A timer whose registration the loop refused has no handler here.
    if (it == handlers_.end())
        return;
    // Unregistering comes first, while the hub's own reference still keeps the handler alive.
    loop_->unregisterTimer(it->handler);
    cutLoose(it->handler);
    handlers_.erase(it);
}

bool TimerHub::add(std::uint32_t periodMs, std::uint32_t& id)
{
    schedule_.add(periodMs, id);
    if (loop_)
        attach(id, periodMs);
    return true;
}

bool TimerHub::remove(std::uint32_t id)
{
    // The schedule knows the timers in either mode, so it decides whether the id exists.
    if (!schedule_.remove(id))
        return false;
    if (loop_)
        detach(id);
    return true;
}

void TimerHub::setRunLoop(IRunLoop* loop)
{
    if (loop == loop_)
        return;
    if (loop_) {
        // Each detach erases its entry, which ends the loop; it needs loop_ to be still the old
        // one.
        while (!handlers_.empty())
            detach(handlers_.back().id);
        loop_->unregisterTimer(workHandler_);
        cutLoose(workHandler_);
        workHandler_ = nullptr;
        loop_->release();
    }
    loop_ = loop;
    schedule_.restart();
    if (!loop_)
        return;
    loop_->addRef();
    workHandler_ = new RunLoopTimer([this] { schedule_.work(); });
    loop_->registerTimer(workHandler_, WORK_PERIOD_MS);
    // Gives handlers also to timers that were added while no loop was known.
    for (const vornakadapter::TimerSchedule::Timer& t : schedule_.timers())
        attach(t.id, t.periodMs);
}

void TimerHub::pump()
{
    // With a loop set, the handlers already drive the schedule.
    if (!loop_)
        schedule_.pump();
}

} // namespace vornakvst
