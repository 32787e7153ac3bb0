/*
 * Takes the host's choice between real-time and offline rendering as a stored flag;
 * applyRenderMode then passes a mode to the callback's own copy and to the worker.
 */
#include "plugin/render.h"

#include "plate/worker.h"
#include "plugin/plugin.h"

namespace {

bool rn_has_hard_realtime_requirement(const clap_plugin_t*) noexcept { return false; }

bool rn_set(const clap_plugin_t* plugin, clap_plugin_render_mode mode) noexcept
{
    // An unknown mode is refused and the stored one stays.
    if (mode != CLAP_RENDER_REALTIME && mode != CLAP_RENDER_OFFLINE)
        return false;
    record(plugin).offline.exchange(mode == CLAP_RENDER_OFFLINE);
    return true;
}

} // namespace

const clap_plugin_render_t EXT_RENDER = {rn_has_hard_realtime_requirement, rn_set};

void applyRenderMode(Plugin& p, bool offline) noexcept
{
    p.renderingOffline = offline;
    p.worker->offline.store(offline);
}
