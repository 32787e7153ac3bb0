/*
 * Builds the object the host holds, runs its start, stop and reset, and finally frees it.
 * newInstance embeds the object in a Plugin record and stores the record's address in it, so
 * callbacks that need the record recover it from the object. Start, stop and reset only exchange
 * atomic flags, which pl_process and the worker act on later.
 */
#include "plugin/lifecycle.h"

#include <cstring>
#include <new>

#include "clap/ext/params.h"
#include "clap/ext/state.h"
#include "plate/worker.h"
#include "plugin/activation.h"
#include "plugin/editor.h"
#include "plugin/engine_view.h"
#include "plugin/params.h"
#include "plugin/plugin.h"
#include "plugin/ports.h"
#include "plugin/process.h"
#include "plugin/render.h"
#include "plugin/state.h"

namespace {

bool pl_init(const clap_plugin_t*) noexcept { return true; }

void pl_destroy(const clap_plugin_t* plugin) noexcept
{
    Plugin* p = &record(plugin);
    unregisterEditorTimer(*p);
    // The editor and its X connection go before the worker is stopped.
    closeEditor(*p);
    stopAll(*p);
    delete p;
}

// The worker learns whether blocks come to take its responses: while none do, it replaces a
// waiting response with a newer one and shows the editor what the first block will play.
void listen(Plugin& p, bool processing) noexcept
{
    // The worker exists only while the instance is active, so a stop after deactivation finds
    // none.
    if (p.worker)
        p.worker->listening.exchange(processing);
}

bool pl_start(const clap_plugin_t* plugin) noexcept
{
    Plugin& p = record(plugin);
    p.resetPending.exchange(true);
    // The first real-time block then plays a finished response from its first sample instead of
    // crossfading it in; an offline render waits for its first sound again.
    p.unheard.exchange(true);
    listen(p, true);
    return true;
}

void pl_stop(const clap_plugin_t* plugin) noexcept
{
    listen(record(plugin), false);
}

void pl_reset(const clap_plugin_t* plugin) noexcept
{
    // The next running block clears the history and unparks the engine; unheard stays as it is, so
    // a new response still fades in.
    record(plugin).resetPending.exchange(true);
}

void pl_main(const clap_plugin_t*) noexcept {}

struct Extension {
    const char* id;
    const void* table;
};

const Extension EXTENSIONS[] = {
    {CLAP_EXT_GUI, &EXT_GUI},
    {CLAP_EXT_TIMER_SUPPORT, &EXT_TIMER},
    {CLAP_EXT_LATENCY, &EXT_LATENCY},
    {CLAP_EXT_TAIL, &EXT_TAIL},
    {CLAP_EXT_PARAMS, &EXT_PARAMS},
    {CLAP_EXT_AUDIO_PORTS, &EXT_PORTS},
    {CLAP_EXT_CONFIGURABLE_AUDIO_PORTS, &EXT_CAP},
    {CLAP_EXT_CONFIGURABLE_AUDIO_PORTS_COMPAT, &EXT_CAP},
    {CLAP_EXT_STATE, &EXT_STATE},
    {CLAP_EXT_RENDER, &EXT_RENDER},
    {VORNAK_EXT_ENGINE_VIEW, &EXT_ENGINE_VIEW},
};

const void* pl_ext(const clap_plugin_t*, const char* id) noexcept
{
    if (!id)
        return nullptr;
    for (const Extension& ext : EXTENSIONS)
        if (std::strcmp(id, ext.id) == 0)
            return ext.table;
    return nullptr;
}

} // namespace

const clap_plugin_t* newInstance(const clap_plugin_descriptor_t* desc, const clap_host_t* host) noexcept
{
    Plugin* p = nullptr;
    try {
        // An exception leaving this noexcept function would end the host's process.
        p = new Plugin(host);
    } catch (...) {
        return nullptr;
    }
    p->clapPlugin = clap_plugin_t{desc,         p,          pl_init,  pl_destroy, pl_activate, pl_deactivate,
                                  pl_start,     pl_stop,    pl_reset, pl_process, pl_ext,      pl_main};
    // This points into the record, so it is valid until pl_destroy deletes that.
    return &p->clapPlugin;
}
