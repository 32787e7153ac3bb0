// The library's one exported symbol: the CLAP entry that hosts (and the VST3 adapter) look up.

#include <cstring>

#include "clap/entry.h"
#include "plugin/factory.h"

namespace {

bool vornak_entry_init(const char*) noexcept { return true; }

void vornak_entry_deinit() noexcept {}

const void* vornak_entry_factory(const char* factory_id) noexcept
{
    if (factory_id && std::strcmp(factory_id, CLAP_PLUGIN_FACTORY_ID) == 0)
        return &FACTORY;
    return nullptr;
}

} // namespace

extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry = {
    {1, 2, 10},
    vornak_entry_init,
    vornak_entry_deinit,
    vornak_entry_factory,
};
