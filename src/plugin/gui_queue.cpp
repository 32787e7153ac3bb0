#include "plugin/gui_queue.h"

#include <cmath>
#include <limits>

#include "clap/ext/params.h"
#include "plugin/plugin.h"

namespace {

void requestFlush(Plugin& p) noexcept
{
    const auto* params = static_cast<const clap_host_params_t*>(hostExtension(p, CLAP_EXT_PARAMS));
    if (params && params->request_flush)
        params->request_flush(p.host);
}

void pushGesture(const clap_output_events_t* out, const GuiEv& ev) noexcept
{
    clap_event_param_gesture_t e{};
    e.header.size = sizeof e;
    e.header.time = 0;
    e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    e.header.type = ev.kind == GuiEv::BEGIN ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END;
    e.header.flags = 0;
    e.param_id = clap_id(ev.param);
    out->try_push(out, &e.header);
}

void pushValue(const clap_output_events_t* out, const GuiEv& ev) noexcept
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

// Appends the end of the open gesture, if any; a gesture is only opened with room for its end.
bool endOpenGesture(Plugin& p) noexcept
{
    if (p.gestureParam < 0)
        return false;
    p.guiEvents.push({p.gestureParam, 0.0, GuiEv::END});
    p.gestureParam = -1;
    return true;
}

bool isLate(const Plugin& p, int32_t param) noexcept
{
    return !std::isnan(p.lateValues[param].load());
}

// A value and the records around it, or the parameter's late value when the ring cannot take
// them (or an earlier value of the parameter is still late, which this one must not overtake).
void queueValue(Plugin& p, int32_t param, double value) noexcept
{
    const bool inGesture = p.gestureParam == param;
    // Inside a gesture one slot stays free for its end.
    if (isLate(p, param) || !p.guiEvents.hasRoom(inGesture ? 2 : 3)) {
        p.lateValues[param].exchange(value);
        return;
    }
    if (!inGesture)
        p.guiEvents.push({param, 0.0, GuiEv::BEGIN});
    p.guiEvents.push({param, value, GuiEv::VALUE});
    if (!inGesture)
        p.guiEvents.push({param, 0.0, GuiEv::END});
}

void sendLateValues(Plugin& p, const clap_output_events_t* out) noexcept
{
    for (int32_t param = 0; param < N_PARAMS; ++param) {
        if (!isLate(p, param))
            continue;
        const double value = p.lateValues[param].exchange(std::numeric_limits<double>::quiet_NaN());
        if (out)
            pushValue(out, {param, value, GuiEv::VALUE});
    }
}

} // namespace

void emit_gui(Plugin& p, const clap_output_events_t* out) noexcept
{
    if (!out || !out->try_push)
        out = nullptr; // the records are dropped
    // No more than one ring's worth, should the editor keep adding while this runs.
    GuiEv ev{};
    for (size_t n = 0; n < GuiRing::CAPACITY && p.guiEvents.pop(ev); ++n) {
        if (!out)
            continue;
        if (ev.kind == GuiEv::VALUE)
            pushValue(out, ev);
        else
            pushGesture(out, ev);
    }
    sendLateValues(p, out);
}

void editorSetValue(Plugin& p, int32_t param, double value) noexcept
{
    if (!validParam(uint32_t(param)) || !finiteValue(value))
        return;
    value = clampParam(param, value);
    if (value == p.params[param].load())
        return;
    storeParam(p, param, value);
    if (param == PARAM_DECAY)
        wakeWorker(p);
    queueValue(p, param, value);
    requestFlush(p);
}

void editorGesture(Plugin& p, int32_t param, bool begin) noexcept
{
    if (!validParam(uint32_t(param)))
        return;
    bool queued = false;
    if (begin) {
        queued = endOpenGesture(p);
        // Without room for the begin and its end the drag goes without a gesture.
        if (p.guiEvents.hasRoom(2)) {
            p.gestureParam = param;
            queued = p.guiEvents.push({param, 0.0, GuiEv::BEGIN});
        }
    } else if (p.gestureParam == param) {
        queued = endOpenGesture(p);
    }
    if (queued)
        requestFlush(p);
}

void closeOpenGesture(Plugin& p) noexcept
{
    if (endOpenGesture(p))
        requestFlush(p);
}
