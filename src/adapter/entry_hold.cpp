/*
 * Counts holds on the one CLAP entry, so that independent users share a single init and deinit.
 */
#include "adapter/entry_hold.h"

#include <dlfcn.h>

#include <mutex>

extern "C" const clap_plugin_entry_t clap_entry;

namespace vornakadapter {

namespace {

std::mutex entryMutex;
int holds = 0; // guarded by entryMutex

const char* ownPath() noexcept
{
    Dl_info info{};
    // The address of a function in this module makes dladdr name this library, not the host's
    // executable.
    if (dladdr(reinterpret_cast<const void*>(&holdEntry), &info) && info.dli_fname)
        return info.dli_fname;
    return "";
}

} // namespace

bool holdEntry() noexcept
{
    std::lock_guard lock(entryMutex);
    // A failed init leaves the count at 0, so the next call tries again.
    if (holds == 0 && !clap_entry.init(ownPath()))
        return false;
    ++holds;
    return true;
}

void releaseEntry() noexcept
{
    std::lock_guard lock(entryMutex);
    if (holds > 0 && --holds == 0)
        clap_entry.deinit();
}

const clap_plugin_factory_t* clapFactory() noexcept
{
    {
        // The lock covers only the check; the caller's own hold keeps the entry initialised during
        // get_factory.
        std::lock_guard lock(entryMutex);
        if (holds == 0)
            return nullptr;
    }
    return static_cast<const clap_plugin_factory_t*>(clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
}

} // namespace vornakadapter
