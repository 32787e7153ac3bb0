/*
 * Looks up finished responses in a mutex-guarded map of weak references and synthesises on a miss.
 * responseFor searches, runs the job unlocked, then registers the result, so two threads may
 * compute the same setting.
 */
#include "plate/responses.h"

#include <map>
#include <mutex>
#include <utility>

namespace vornak {

namespace {

using Key = std::pair<double, double>; // rate, decay

struct Register {
    std::mutex mutex;
    std::map<Key, std::weak_ptr<const Response>> responses;
};

Register& theRegister()
{
    static Register r;
    return r;
}

} // namespace

SharedResponse findResponse(double rate, double decay)
{
    Register& r = theRegister();
    const std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.responses.find({rate, decay});
    // An expired entry also yields null, so callers treat it as a miss.
    return it == r.responses.end() ? nullptr : it->second.lock();
}

SharedResponse shareResponse(SharedResponse response)
{
    Register& r = theRegister();
    const std::lock_guard<std::mutex> lock(r.mutex);
    // Lookups leave expired entries in place; this sweep keeps the map from growing with every
    // setting visited.
    std::erase_if(r.responses, [](const auto& entry) { return entry.second.expired(); });
    auto& slot = r.responses[{response->rate, response->decay}];
    // When two threads missed together, the first to register wins and the later caller gets that
    // response instead of its own.
    if (SharedResponse existing = slot.lock()) return existing;
    slot = response;
    return response;
}

SharedResponse partitionedResponse(const IRJob& job, bool twoThreads)
{
    auto response = std::make_shared<Response>();
    response->rate = job.rate;
    response->decay = job.decay;
    response->partitions = partition(job.irL.data(), job.irR.data(), job.length, twoThreads);
    return response;
}

SharedResponse responseFor(double rate, double decay)
{
    if (SharedResponse found = findResponse(rate, decay)) return found;
    IRJob job;
    job.setup(rate);
    job.begin(decay);
    job.workAll();
    return shareResponse(partitionedResponse(job, true));
}

} // namespace vornak
