/*
 * Opening takes the entry hold first, then the factory, the plug-in and its extension tables;
 * closing destroys the plug-in before it gives the hold back. A failure at any step ends in
 * close(), so the caller finds either an initialised plug-in or an empty object. A table the
 * plug-in does not offer is null even though open() succeeded.
 */
#include "adapter/clap_instance.h"

#include "adapter/entry_hold.h"

namespace vornakadapter {

void ClapInstance::close() noexcept
{
    // The plug-in goes first, while the entry is still initialised: the release below may be the
    // last one and deinitialise it.
    if (plugin)
        plugin->destroy(plugin);
    if (held_)
        releaseEntry();
    held_ = false;
    plugin = nullptr;
    params = nullptr;
    state = nullptr;
    audioPorts = nullptr;
    configurablePorts = nullptr;
    latency = nullptr;
    tail = nullptr;
    gui = nullptr;
    timerSupport = nullptr;
    render = nullptr;
    engineView = nullptr;
}

bool ClapInstance::open(const clap_host_t* host, const char* pluginId) noexcept
{
    // Without this, reopening would take a second hold that the single held_ flag could not give
    // back.
    close();
    held_ = holdEntry();
    const clap_plugin_factory_t* factory = held_ ? clapFactory() : nullptr;
    const clap_plugin_descriptor_t* desc =
        factory && !pluginId && factory->get_plugin_count(factory) > 0 ? factory->get_plugin_descriptor(factory, 0)
                                                                       : nullptr;
    if (desc)
        pluginId = desc->id;
    plugin = factory && pluginId ? factory->create_plugin(factory, host, pluginId) : nullptr;
    // Nulled after destroy, so that the close() below does not destroy it a second time.
    if (plugin && !plugin->init(plugin)) {
        plugin->destroy(plugin);
        plugin = nullptr;
    }
    if (!plugin) {
        close();
        return false;
    }
    // CLAP forbids asking for extensions before init() has succeeded.
    const auto ext = [this](const char* id) { return plugin->get_extension(plugin, id); };
    params = static_cast<const clap_plugin_params_t*>(ext(CLAP_EXT_PARAMS));
    state = static_cast<const clap_plugin_state_t*>(ext(CLAP_EXT_STATE));
    audioPorts = static_cast<const clap_plugin_audio_ports_t*>(ext(CLAP_EXT_AUDIO_PORTS));
    configurablePorts =
        static_cast<const clap_plugin_configurable_audio_ports_t*>(ext(CLAP_EXT_CONFIGURABLE_AUDIO_PORTS));
    if (!configurablePorts)
        configurablePorts = static_cast<const clap_plugin_configurable_audio_ports_t*>(
            ext(CLAP_EXT_CONFIGURABLE_AUDIO_PORTS_COMPAT));
    latency = static_cast<const clap_plugin_latency_t*>(ext(CLAP_EXT_LATENCY));
    tail = static_cast<const clap_plugin_tail_t*>(ext(CLAP_EXT_TAIL));
    gui = static_cast<const clap_plugin_gui_t*>(ext(CLAP_EXT_GUI));
    timerSupport = static_cast<const clap_plugin_timer_support_t*>(ext(CLAP_EXT_TIMER_SUPPORT));
    render = static_cast<const clap_plugin_render_t*>(ext(CLAP_EXT_RENDER));
    engineView = static_cast<const vornak_plugin_engine_view_t*>(ext(VORNAK_EXT_ENGINE_VIEW));
    return true;
}

} // namespace vornakadapter
