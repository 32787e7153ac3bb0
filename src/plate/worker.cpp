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

void Worker::loop()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        if (stop.load()) return;
        const double a = requestedDecay.load();
        if (std::fabs(a - lastDecay) <= CHANGE_THRESHOLD || ready.load(std::memory_order_acquire) != 0) {
            wake.wait_until(lock, Clock::now() + std::chrono::milliseconds(IDLE_WAIT_MS));
            continue;
        }
        // A request must rest for one settle wait; every new value restarts it. A notification
        // without a new value ends the wait early.
        wake.wait_until(lock, Clock::now() + std::chrono::milliseconds(SETTLE_WAIT_MS));
        if (stop.load()) return;
        if (!(requestedDecay.load() == a)) continue;

        computing.store(true);
        lock.unlock();
        const bool finished = synthesise(a);
        lock.lock();
        job.state = 0;
        computing.store(false);
        if (!finished || stop.load()) return;
        // The engine has not taken the previous response: this one is dropped and, since
        // lastDecay is unchanged, redone for the then current request once the slot is free.
        if (ready.load(std::memory_order_acquire) != 0) continue;
        job.irL.swap(resultL);
        job.irR.swap(resultR);
        resultDecay = a;
        lastDecay = a;
        ready.store(1, std::memory_order_release);
    }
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
