#include "plate/worker.h"

#include "dsp/reverb.h"

#include <chrono>
#include <cmath>

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

Worker::~Worker()
{
    stopAndJoin();
}

void Worker::start(double rate, double decay)
{
    vornak::IRJob fresh;
    fresh.setup(rate);
    start(std::move(fresh), decay);
}

void Worker::start(vornak::IRJob&& prepared, double decay)
{
    job = std::move(prepared);
    resultL.assign(size_t(job.length), 0.0f);
    resultR.assign(size_t(job.length), 0.0f);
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

bool Worker::handOver(vornak::Reverb& engine) noexcept
{
    if (ready.load(std::memory_order_acquire) != 1) return false;
    const auto length = size_t(engine.responseLength());
    const bool fits = resultL.size() == length && resultR.size() == length;
    if (fits) engine.stage(resultL, resultR, resultDecay);
    ready.store(0, std::memory_order_release);
    return fits;
}

bool Worker::handOverSettled(double decay, vornak::Reverb& engine) noexcept
{
    std::unique_lock<std::mutex> lock(mutex);
    orderedDecay = decay;
    const int64_t order = ++ordersPlaced;
    wake.notify_all();
    answered.wait(lock, [&] { return ordersServed == order || stop.load(); });
    lock.unlock();
    return handOver(engine);
}

void Worker::loop()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        if (stop.load()) return;
        if (ordersServed != ordersPlaced) {
            if (!serveOrder(lock)) return;
            continue;
        }
        const double a = requestedDecay.load();
        if (offline.load() || std::fabs(a - lastDecay) <= CHANGE_THRESHOLD ||
            ready.load(std::memory_order_acquire) != 0) {
            wake.wait_until(lock, Clock::now() + std::chrono::milliseconds(IDLE_WAIT_MS));
            continue;
        }
        // A request must rest for one settle wait; every new value restarts it. A notification
        // without a new value ends the wait early.
        wake.wait_until(lock, Clock::now() + std::chrono::milliseconds(SETTLE_WAIT_MS));
        if (stop.load()) return;
        if (offline.load() || !(requestedDecay.load() == a)) continue;

        if (!synthesiseUnlocked(lock, a)) return;
        // The engine has not taken the previous response: this one is dropped and, since
        // lastDecay is unchanged, redone for the then current request once the slot is free.
        // An offline host orders what it needs in audio time, so a synthesis begun before the
        // switch is dropped as well.
        if (ready.load(std::memory_order_acquire) != 0 || offline.load()) continue;
        publish(a);
    }
}

bool Worker::serveOrder(std::unique_lock<std::mutex>& lock)
{
    const double a = orderedDecay;
    if (std::fabs(a - lastDecay) > CHANGE_THRESHOLD) {
        if (!synthesiseUnlocked(lock, a)) return false;
        // The audio thread waits for this answer and leaves the slot alone meanwhile; a response
        // still in it is one it no longer wants.
        publish(a);
    }
    ordersServed = ordersPlaced;
    answered.notify_all();
    return true;
}

bool Worker::synthesiseUnlocked(std::unique_lock<std::mutex>& lock, double decay)
{
    computing.store(true);
    lock.unlock();
    const bool finished = synthesise(decay);
    lock.lock();
    job.state = 0;
    computing.store(false);
    return finished && !stop.load();
}

bool Worker::synthesise(double decay)
{
    started.fetch_add(1);
    job.begin(decay);
    for (;;) {
        if (stop.load()) return false;
        if (job.work(SLICE)) return true;
    }
}

void Worker::publish(double decay) noexcept
{
    job.irL.swap(resultL);
    job.irR.swap(resultR);
    resultDecay = decay;
    lastDecay = decay;
    ready.store(1, std::memory_order_release);
}
