// The library as an LV2 module: the two plug-ins and the editor's UI, each a table of C entry
// points over its instance class. Nothing escapes into the host: every entry is noexcept.

#include "lv2/dsp_instance.h"
#include "lv2/ui_instance.h"
#include "lv2/uris.h"

#include <lv2/state/state.h>
#include <lv2/ui/ui.h>

#include <cstring>

namespace vornaklv2 {

namespace {

// The handle is the DspInstance pointer that instantiate() returned as void*, so the cast must go
// back to exactly that type.
DspInstance& dsp(LV2_Handle h) noexcept { return *static_cast<DspInstance*>(h); }

// Serves both plug-ins: the descriptor's URI picks the mono input, and any other URI gives stereo.
// A null from create() tells the host that instantiation failed.
LV2_Handle instantiate(const LV2_Descriptor* d, double rate, const char*, const LV2_Feature* const* features) noexcept
{
    return DspInstance::create(std::strcmp(d->URI, URI_MONO) == 0, rate, features);
}

void connectPort(LV2_Handle h, uint32_t port, void* data) noexcept { dsp(h).connect(port, data); }
void activate(LV2_Handle h) noexcept { dsp(h).activate(); }
void run(LV2_Handle h, uint32_t frames) noexcept { dsp(h).run(frames); }
void deactivate(LV2_Handle h) noexcept { dsp(h).deactivate(); }
// The destructor deactivates a plug-in that is still active, so this needs no deactivate() before
// it.
void cleanup(LV2_Handle h) noexcept { delete &dsp(h); }

LV2_State_Status save(LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t,
                      const LV2_Feature* const*) noexcept
{
    return dsp(h).save(store, handle);
}

LV2_State_Status restore(LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t,
                         const LV2_Feature* const*) noexcept
{
    return dsp(h).restore(retrieve, handle);
}

const LV2_State_Interface STATE = {save, restore};

const void* extensionData(const char* uri) noexcept
{
    // A null or unknown URI yields null, LV2's answer for an extension that is not supported.
    return uri && !std::strcmp(uri, LV2_STATE__interface) ? &STATE : nullptr;
}

// A row's position is the index that lv2_descriptor() takes. The rows differ only in their URI, by
// which instantiate() tells them apart.
const LV2_Descriptor PLUGINS[] = {
    {URI_STEREO, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData},
    {URI_MONO, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData},
};

} // namespace

} // namespace vornaklv2

extern "C" {

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    // Hosts count up from 0 until they get null, so the bound has to match the number of rows in
    // PLUGINS.
    return index < 2 ? &vornaklv2::PLUGINS[index] : nullptr;
}

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index)
{
    return index == 0 ? &vornaklv2::UI_DESCRIPTOR : nullptr;
}

} // extern "C"
