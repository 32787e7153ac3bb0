/*
 * Runs two callables side by side on a helper thread and the caller's thread, returning after both
 * have finished.
 */
#include "dsp/twothreads.h"

#include <system_error>
#include <thread>

namespace vornak {

void inTwoThreads(const std::function<void()>& helperHalf, const std::function<void()>& ownHalf)
{
    std::thread helper;
    try {
        helper = std::thread(helperHalf);
    } catch (const std::system_error&) {
        helperHalf();
        ownHalf();
        return;
    }
    try {
        ownHalf();
    } catch (...) {
        // Destroying a joinable std::thread calls std::terminate, so join comes before rethrowing.
        helper.join();
        throw;
    }
    helper.join();
}

} // namespace vornak
