/*
 * Snapshots an instance's engine state, and lets figures handed in from outside replace that
 * snapshot in its editor.
 */
#include "plugin/engine_view.h"

#include "gui/gui.h"
#include "plugin/plugin.h"

#include <mutex>

namespace {

void ev_read(const clap_plugin_t* plugin, vornak_engine_view_t* view) noexcept
{
    if (view)
        *view = ownEngineView(record(plugin));
}

void ev_show(const clap_plugin_t* plugin, const vornak_engine_view_t* view) noexcept
{
    if (!view)
        return;
    Plugin& p = record(plugin);
    // Copied, so the caller's struct may go afterwards; nothing here clears the flag below, so the
    // instance's own figures stay hidden.
    p.shownView = *view;
    p.showsOtherEngine = true;
}

uint64_t ev_editor_window(const clap_plugin_t* plugin) noexcept
{
    Plugin& p = record(plugin);
    // Keeps the editor from being freed between the test and the read.
    std::lock_guard lock(p.guiMutex);
    return p.gui ? uint64_t(p.gui->window) : 0;
}

} // namespace

const vornak_plugin_engine_view_t EXT_ENGINE_VIEW = {ev_read, ev_show, ev_editor_window};

vornak_engine_view_t ownEngineView(const Plugin& p) noexcept
{
    // The fields load one by one, so a view can mix figures from before and after a change.
    vornak_engine_view_t view{};
    view.cpu_load = p.cpuLoad.load();
    view.decay_heard = p.engineDecay.load();
    view.sample_rate = p.sampleRate; // written only by activation, which never meets a block
    view.damper_moving = p.damperMoving.load();
    view.idle = p.idle.load();
    view.active = p.active.load();
    return view;
}

vornak_engine_view_t shownEngineView(const Plugin& p) noexcept
{
    return p.showsOtherEngine ? p.shownView : ownEngineView(p);
}
