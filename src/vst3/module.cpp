// The library as a VST3 module: its entry points hold the CLAP entry (adapter/entry_hold.h) for
// as long as the host keeps the module initialised.

#include "adapter/entry_hold.h"
#include "vst3/factory.h"

#include <pluginterfaces/base/ipluginbase.h>

extern "C" {

SMTG_EXPORT_SYMBOL bool ModuleEntry(void*) noexcept { return vornakadapter::holdEntry(); }

SMTG_EXPORT_SYMBOL bool ModuleExit() noexcept
{
    vornakadapter::releaseEntry();
    return true;
}

SMTG_EXPORT_SYMBOL Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory()
{
    return vornakvst::sharedFactory();
}

} // extern "C"
