/*
 * Runs a countdown that a new request restarts. At each position the caller observes the decay,
 * asks settlesNow, then processes and advances by at most samplesWithin, so the count reaches
 * exactly zero.
 */
#include "plugin/offline_decay.h"

#include <algorithm>
#include <cmath>

#include "plate/worker.h"

int64_t OfflineDecay::settleSamples(double hostRate) noexcept
{
    return std::lround(Worker::SETTLE_WAIT_MS * 0.001 * hostRate);
}

void OfflineDecay::reset(double hostRate, double decay) noexcept
{
    settle_ = settleSamples(hostRate);
    requested_ = decay;
    pending_ = false;
    left_ = 0;
}

void OfflineDecay::observe(double decay) noexcept
{
    if (decay != requested_)
        request(decay);
}

void OfflineDecay::request(double decay) noexcept
{
    requested_ = decay;
    pending_ = true;
    left_ = settle_;
}

bool OfflineDecay::settlesNow() noexcept
{
    if (!pending_ || left_ > 0)
        return false;
    pending_ = false;
    return true;
}

uint32_t OfflineDecay::samplesWithin(uint32_t limit) const noexcept
{
    // With 200 samples left, a limit of 512 gives 200; at zero left it gives 0 until settlesNow
    // clears the request.
    return pending_ ? uint32_t(std::min<int64_t>(limit, left_)) : limit;
}

void OfflineDecay::advance(uint32_t samples) noexcept
{
    if (pending_)
        left_ -= samples;
}
