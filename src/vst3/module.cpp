/*
 * Counts the holds on the CLAP entry and exports the VST3 module functions on top of them. The
 * entry is initialised and deinitialised under the mutex, so no second holder can slip in halfway.
 */
#include "vst3/module.h"

#include "vst3/factory.h"

#include <pluginterfaces/base/ipluginbase.h>

#include <dlfcn.h>

#include <mutex>

extern "C" const clap_plugin_entry_t clap_entry;

namespace vornakvst {

namespace {

std::mutex moduleMutex;
int holds = 0; // guarded by moduleMutex

const char* ownPath() noexcept
{
    // Looking up an address inside this library gives the library's own file, not the host's
    // executable.
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&moduleAcquire), &info) && info.dli_fname)
        return info.dli_fname;
    return "";
}

} // namespace

bool moduleAcquire() noexcept
{
    std::lock_guard lock(moduleMutex);
    // A failed init leaves the count at 0, so the next acquire tries again.
    if (holds == 0 && !clap_entry.init(ownPath()))
        return false;
    ++holds;
    return true;
}

void moduleRelease() noexcept
{
    std::lock_guard lock(moduleMutex);
    // A release without a matching hold changes nothing.
    if (holds > 0 && --holds == 0)
        clap_entry.deinit();
}

const clap_plugin_factory_t* clapFactory() noexcept
{
    {
        std::lock_guard lock(moduleMutex);
        if (holds == 0)
            return nullptr;
    }
    return static_cast<const clap_plugin_factory_t*>(clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
}

} // namespace vornakvst

extern "C" {

SMTG_EXPORT_SYMBOL bool ModuleEntry(void*) noexcept { return vornakvst::moduleAcquire(); }

SMTG_EXPORT_SYMBOL bool ModuleExit() noexcept
{
    vornakvst::moduleRelease();
    return true;
}

SMTG_EXPORT_SYMBOL Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory()
{
    return vornakvst::sharedFactory();
}

} // extern "C"
