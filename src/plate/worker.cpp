#include "plate/worker.h"

#include "dsp/reverb.h"
#include "plate/responses.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

Worker::~Worker()
{
    stopAndJoin();
}

void Worker::start(double internalRate, double decay, vornak::SharedResponse playing, DecayDisplay display)
{
    rate = internalRate;
    display_ = display;
    // The engine holds at most three responses and the slot a fourth: `lent` never grows beyond
    // this, so the worker's hand-over obtains no memory.
    lent.reserve(8);
    held[0].store(playing.get());
    lent.push_back(std::move(playing));
    lastDecay = decay;
    requestedDecay.store(decay);
    ready.store(0);
    stop.store(false);
    thread = std::thread(&Worker::loop, this);
}

void Worker::stopAndJoin()
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        stop.store(true);
    }
    wake.notify_all();
    answered.notify_all();
    if (thread.joinable()) thread.join();
}

void Worker::request(double decay) noexcept
{
    requestedDecay.exchange(decay);
    wake.notify_all();
}

bool Worker::handOver(vornak::Reverb& engine, bool unheard) noexcept
{
    if (ready.load(std::memory_order_relaxed) != 1) return false;
    // Claimed first: while the host does not process, the worker may take a waiting response back,
    // but never one the audio thread is taking.
    int32_t waiting = 1;
    if (!ready.compare_exchange_strong(waiting, 2, std::memory_order_acquire)) return false;
    // A response on its way in fades in after it; with nothing heard and nothing on its way, there is
    // nothing to fade from.
    const bool taken = unheard && !engine.settling() ? engine.playNow(result) : engine.stage(result);
    // Published before the slot goes back, so the worker never sees the new response neither in
    // the slot nor held.
    hold(engine);
    ready.store(0, std::memory_order_release);
    return taken;
}

// A response moves from staged into a slot, never back: the slots are published before the staged
// one, and the worker reads them in the opposite order, so it sees a moving response at least once.
void Worker::hold(const vornak::Reverb& engine) noexcept
{
    held[0].store(engine.slots[0].get(), std::memory_order_release);
    held[1].store(engine.slots[1].get(), std::memory_order_release);
    held[2].store(engine.staged.get(), std::memory_order_release);
}

void Worker::awaitOrder(double decay, bool exactly) noexcept
{
    std::unique_lock<std::mutex> lock(mutex);
    orderedDecay = decay;
    orderedExactly = exactly;
    const int64_t order = ++ordersPlaced;
    wake.notify_all();
    answered.wait(lock, [&] { return ordersServed == order || stop.load(); });
}

bool Worker::handOverSettled(double decay, vornak::Reverb& engine) noexcept
{
    awaitOrder(decay, false);
    return handOver(engine);
}

bool Worker::restartWith(double decay, vornak::Reverb& engine) noexcept
{
    awaitOrder(decay, true);
    int32_t waiting = 1;
    const bool claimed = ready.compare_exchange_strong(waiting, 2, std::memory_order_acquire);
    vornak::SharedResponse none;
    // A response left in the slot for another setting (the order was not served) is not played.
    vornak::SharedResponse& response = claimed && result && result->decay == decay ? result : none;
    const bool taken = engine.restart(response);
    hold(engine);
    if (claimed) ready.store(0, std::memory_order_release);
    return taken;
}

void Worker::loop()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        if (stop.load()) return;
        reclaim();
        if (ordersServed != ordersPlaced) {
            if (!serveOrder(lock)) return;
            continue;
        }
        const double a = requestedDecay.load();
        if (offline.load() || std::fabs(a - lastDecay) <= CHANGE_THRESHOLD ||
            (ready.load(std::memory_order_acquire) != 0 && listening.load())) {
            wake.wait_until(lock, Clock::now() + std::chrono::milliseconds(IDLE_WAIT_MS));
            continue;
        }
        // A request must rest for one settle wait; every new value restarts it. A notification
        // without a new value ends the wait early.
        wake.wait_until(lock, Clock::now() + std::chrono::milliseconds(SETTLE_WAIT_MS));
        if (stop.load()) return;
        if (offline.load() || !(requestedDecay.load() == a)) continue;

        vornak::SharedResponse response = respondUnlocked(lock, a);
        if (stop.load()) return;
        if (!response) {
            lastDecay = a; // no memory for it: the engine keeps what it plays until DECAY moves again
            continue;
        }
        // A playing engine has not taken the previous response: this one waits in the register
        // (while anyone holds it) and, since lastDecay is unchanged, is asked for again once the
        // slot is free. An offline host orders what it needs in audio time, so a response asked
        // for before the switch is dropped as well.
        if (!slotFree() || offline.load()) {
            show(false, nullptr);
            continue;
        }
        publish(std::move(response));
    }
}

bool Worker::serveOrder(std::unique_lock<std::mutex>& lock)
{
    const double a = orderedDecay;
    if (orderedExactly || std::fabs(a - lastDecay) > CHANGE_THRESHOLD) {
        vornak::SharedResponse response = respondUnlocked(lock, a);
        if (stop.load()) return false;
        // The audio thread waits for this answer and leaves the slot alone meanwhile; a response
        // still in it is one it no longer wants. Without memory for a new one, it keeps playing.
        if (response) publish(std::move(response));
    }
    ordersServed = ordersPlaced;
    answered.notify_all();
    return true;
}

vornak::SharedResponse Worker::respondUnlocked(std::unique_lock<std::mutex>& lock, double decay)
{
    computing.store(true);
    show(true, nullptr);
    lock.unlock();
    if (const int delay = testDelayMs.load(); delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    vornak::SharedResponse response;
    try {
        response = vornak::findResponse(rate, decay);
        if (!response) response = synthesise(decay);
    } catch (...) { // no memory, or a rate the synthesis refuses
        job.reset();
    }
    lock.lock();
    computing.store(false);
    if (!response) show(false, nullptr);
    return response;
}

vornak::SharedResponse Worker::synthesise(double decay)
{
    started.fetch_add(1);
    job = std::make_unique<vornak::IRJob>();
    job->setup(rate);
    job->begin(decay);
    while (!job->work(SLICE))
        if (stop.load()) return nullptr;
    vornak::SharedResponse response = vornak::shareResponse(vornak::partitionedResponse(*job));
    job.reset();
    return response;
}

void Worker::publish(vornak::SharedResponse response) noexcept
{
    reclaim();
    result = std::move(response);
    lent.push_back(result);
    lastDecay = result->decay;
    ready.store(1, std::memory_order_release);
    // The slot is the audio thread's now; the worker's own reference tells what it holds.
    show(false, lent.back().get());
}

bool Worker::slotFree() noexcept
{
    for (;;) {
        int32_t state = ready.load(std::memory_order_acquire);
        if (state == 0) return true;
        if (state == 1) {
            if (listening.load()) return false;
            if (ready.compare_exchange_weak(state, 0, std::memory_order_acq_rel)) return true;
            continue;
        }
        // The audio thread is between claiming the slot and giving it back: a few instructions.
        std::this_thread::yield();
    }
}

void Worker::show(bool moving, const vornak::Response* waiting) noexcept
{
    if (listening.load() || !display_.decay || !display_.moving) return;
    if (waiting) display_.decay->exchange(waiting->decay);
    display_.moving->exchange(moving);
}

void Worker::reclaim() noexcept
{
    if (ready.load(std::memory_order_acquire) != 0) return;
    result.reset();
    const vornak::Response* staged = held[2].load(std::memory_order_acquire);
    const vornak::Response* first = held[0].load(std::memory_order_acquire);
    const vornak::Response* second = held[1].load(std::memory_order_acquire);
    std::erase_if(lent, [&](const vornak::SharedResponse& r) {
        const vornak::Response* p = r.get();
        return p != staged && p != first && p != second;
    });
}
