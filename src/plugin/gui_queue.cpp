#include "plugin/gui_queue.h"

#include "clap/ext/params.h"
#include "plugin/plugin.h"

namespace {

void requestFlush(Plugin& p) noexcept
{
    const auto* params = static_cast<const clap_host_params_t*>(hostExtension(p, CLAP_EXT_PARAMS));
    if (params && params->request_flush)
        params->request_flush(p.host);
}

void pushGesture(const clap_output_events_t* out, const Plugin::GuiEv& ev) noexcept
{
    clap_event_param_gesture_t e{};
    e.header.size = sizeof e;
    e.header.time = 0;
    e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    e.header.type = ev.kind == Plugin::BEGIN ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END;
    e.header.flags = 0;
    e.param_id = clap_id(ev.param);
    out->try_push(out, &e.header);
}

void pushValue(const clap_output_events_t* out, const Plugin::GuiEv& ev) noexcept
{
    clap_event_param_value_t e{};
    e.header.size = sizeof e;
    e.header.time = 0;
    e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    e.header.type = CLAP_EVENT_PARAM_VALUE;
    e.header.flags = 0;
    e.param_id = clap_id(ev.param);
    e.cookie = nullptr;
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = ev.value;
    out->try_push(out, &e.header);
}

// Appends the end of the open gesture, if any. Called with queueMutex held.
bool endOpenGesture(Plugin& p)
{
    if (p.gestureParam < 0)
        return false;
    p.guiEvents.push_back({p.gestureParam, 0.0, Plugin::END});
    p.gestureParam = -1;
    return true;
}

} // namespace

void emit_gui(Plugin& p, const clap_output_events_t* out) noexcept
{
    std::lock_guard lock(p.queueMutex);
    if (!out || !out->try_push) {
        p.guiEvents.clear();
        return;
    }
    while (!p.guiEvents.empty()) {
        const Plugin::GuiEv ev = p.guiEvents.front();
        p.guiEvents.pop_front();
        if (ev.kind == Plugin::VALUE)
            pushValue(out, ev);
        else
            pushGesture(out, ev);
    }
}

void editorSetValue(Plugin& p, int32_t param, double value)
{
    if (!validParam(uint32_t(param)) || !finiteValue(value))
        return;
    value = clampParam(param, value);
    if (value == p.params[param].load())
        return;
    storeParam(p, param, value);
    if (param == PARAM_DECAY)
        wakeWorker(p);
    {
        std::lock_guard lock(p.queueMutex);
        if (p.gestureParam == param) {
            p.guiEvents.push_back({param, value, Plugin::VALUE});
        } else {
            p.guiEvents.push_back({param, 0.0, Plugin::BEGIN});
            p.guiEvents.push_back({param, value, Plugin::VALUE});
            p.guiEvents.push_back({param, 0.0, Plugin::END});
        }
    }
    requestFlush(p);
}

void editorGesture(Plugin& p, int32_t param, bool begin)
{
    if (!validParam(uint32_t(param)))
        return;
    {
        std::lock_guard lock(p.queueMutex);
        if (begin) {
            endOpenGesture(p);
            p.gestureParam = param;
            p.guiEvents.push_back({param, 0.0, Plugin::BEGIN});
        } else if (p.gestureParam != param || !endOpenGesture(p)) {
            return;
        }
    }
    requestFlush(p);
}

void closeOpenGesture(Plugin& p)
{
    bool ended;
    {
        std::lock_guard lock(p.queueMutex);
        ended = endOpenGesture(p);
    }
    if (ended)
        requestFlush(p);
}
