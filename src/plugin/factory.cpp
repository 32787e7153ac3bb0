/*
 * Offers the host a single plug-in type: its descriptor at index 0 and, for the matching id, a new
 * instance built around that same descriptor.
 */
#include "plugin/factory.h"

#include <cstring>

#include "plugin/lifecycle.h"

namespace {

const char EMPTY[] = "";

// CLAP gives no count for this list; the closing null ends it and must stay last.
const char* FEATURES[] = {"audio-effect", "reverb", "stereo", nullptr};

uint32_t fac_count(const clap_plugin_factory_t*) noexcept { return 1; }

const clap_plugin_descriptor_t* fac_desc(const clap_plugin_factory_t*, uint32_t index) noexcept
{
    return index == 0 ? &DESC : nullptr;
}

const clap_plugin_t* create(const clap_plugin_factory_t*, const clap_host_t* host, const char* plugin_id) noexcept
{
    // A null or different id is turned away before anything is allocated, so there is nothing to
    // free.
    if (!plugin_id || std::strcmp(plugin_id, PLUGIN_ID) != 0)
        return nullptr;
    return newInstance(&DESC, host);
}

} // namespace

const clap_plugin_descriptor_t DESC = {
    {1, 2, 2},
    PLUGIN_ID,
    "Vornak 140 (after EMT 140 plate reverb)",
    "quorvel",
    EMPTY,
    EMPTY,
    EMPTY,
    "1.3",
    "Plate reverb after the EMT 140 as a physical model: tensioned steel plate 2 m x 1 m x 0.5 mm, "
    "about 23 000 modes up to 18 kHz, thermoelastic and high-frequency loss, damper plate (decay 1 to "
    "3.8 s at 500 Hz), bass cut 0 to 3, two pickups (stereo); mix, pre-delay and output added; mono in, "
    "stereo out, zero latency",
    FEATURES,
};

const clap_plugin_factory_t FACTORY = {fac_count, fac_desc, create};
