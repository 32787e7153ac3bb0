// A stand-in CLAP plug-in for the VST3 adapter's tests, built with the adapter into its own
// module: two parameters (7 continuous 0..10, 9 stepped 0..4), an opaque binary state, ports
// that take mono or stereo, latency and tail, and an X11 editor with a 33 ms timer that performs
// scripted gestures the way an editor does (queue, then ask the host for a flush). Everything it
// sees is recorded in the exported StandIn record.

#include "vst3_test_host.h"

#include "adapter/clap_ext.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Calls enter through clap_entry, whose factory builds an instance, and get_extension then hands
// out the static callback tables below. The callbacks keep nothing in the instance: they read and
// write this one record, which vst3_stand_in exposes, so every instance in the module shares its
// values, state bytes and window. Parameter changes come in through receive, from process or from
// a flush, and set the gain that process applies. Editor events go the other way: a timer tick
// moves the script into outQueue, and the next process or flush drains it through send.
vst3host::StandIn record;
// Needed because the timer callback fills the queue while send may empty it from another thread,
// in process or in a flush.
std::mutex outMutex;
std::vector<vst3host::StandIn::Out> outQueue; // guarded by outMutex
// Opened by the first editor creation and reused by later ones; destroying the editor leaves it
// open.
Display* display = nullptr;
// Set by the factory when it creates an instance, so hostExt must not run before that. A later
// instance replaces it.
const clap_host_t* theHost = nullptr;

// T must be the struct that belongs to id, as the cast is unchecked. Callers test the result for
// null because a host may lack the extension.
template <typename T> const T* hostExt(const char* id)
{
    return static_cast<const T*>(theHost->get_extension(theHost, id));
}

// A null list counts as no events. inProcess is only logged, so that a test can tell which path
// delivered a value.
void receive(const clap_input_events_t* in, bool inProcess)
{
    for (uint32_t i = 0; in && i < in->size(in); ++i) {
        const clap_event_header_t* h = in->get(in, i);
        if (h->type != CLAP_EVENT_PARAM_VALUE)
            continue;
        // The header is the first member of the event struct, so once the type is checked the cast
        // gives the whole event.
        const auto* e = reinterpret_cast<const clap_event_param_value_t*>(h);
        // The log stops at 256 entries, but the values go on following: a 257th event still sets
        // gain or mode. Any id other than 7 lands in mode.
        if (record.receivedCount < 256)
            record.received[record.receivedCount++] = {h->time, e->param_id, e->value, inProcess};
        (e->param_id == 7 ? record.gain : record.mode) = e->value;
    }
}

// Drains the queue in order, so a gesture's begin, value and end keep their sequence. It leaves
// record.gain and record.mode alone; only receive changes those.
void send(const clap_output_events_t* out)
{
    std::lock_guard lock(outMutex);
    for (const auto& o : outQueue) {
        if (o.type == CLAP_EVENT_PARAM_VALUE) {
            // The four -1 are CLAP's wildcards for note, port, channel and key, which makes the
            // change apply to the whole plug-in.
            clap_event_param_value_t e{{sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0},
                                       o.id, nullptr, -1, -1, -1, -1, o.value};
            out->try_push(out, &e.header);
        } else {
            // The queued type goes through unchanged, so one branch serves both the begin and the
            // end of a gesture.
            clap_event_param_gesture_t e{{sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, o.type, 0}, o.id};
            out->try_push(out, &e.header);
        }
    }
    // Still under the lock, so an event queued by a tick meanwhile cannot be dropped unsent.
    outQueue.clear();
}

// The lambdas fill the struct by position, so their order must stay that of CLAP's declaration.
const clap_plugin_params_t PARAMS = {
    [](const clap_plugin_t*) -> uint32_t { return 2; },
    [](const clap_plugin_t*, uint32_t index, clap_param_info_t* info) -> bool {
        // Index and id differ here: indices 0 and 1 stand for ids 7 and 9.
        if (index > 1)
            return false;
        std::memset(info, 0, sizeof *info);
        info->id = index == 0 ? 7 : 9;
        std::strcpy(info->name, index == 0 ? "Gain" : "Mode");
        info->flags = uint32_t(CLAP_PARAM_IS_AUTOMATABLE) |
                      (index == 1 ? uint32_t(CLAP_PARAM_IS_STEPPED) | uint32_t(CLAP_PARAM_IS_ENUM) : 0u);
        info->min_value = 0.0;
        info->max_value = index == 0 ? 10.0 : 4.0;
        info->default_value = index == 0 ? 5.0 : 1.0;
        return true;
    },
    [](const clap_plugin_t*, clap_id id, double* value) -> bool {
        *value = id == 7 ? record.gain : record.mode;
        return id == 7 || id == 9;
    },
    [](const clap_plugin_t*, clap_id, double value, char* text, uint32_t size) -> bool {
        // The output is cut to size: 2.5 gives "2.500", or "2.5" when size is 4.
        std::snprintf(text, size, "%.3f", value);
        return true;
    },
    [](const clap_plugin_t*, clap_id, const char* text, double* value) -> bool {
        *value = std::atof(text);
        return true;
    },
    [](const clap_plugin_t*, const clap_input_events_t* in, const clap_output_events_t* out) {
        const auto* check = hostExt<clap_host_thread_check_t>(CLAP_EXT_THREAD_CHECK);
        // A host without the thread check extension is counted under flushesElsewhere.
        ++(check && check->is_main_thread(theHost) ? record.flushesOnMain : record.flushesElsewhere);
        receive(in, false);
        send(out);
    },
};

const clap_plugin_state_t STATE = {
    [](const clap_plugin_t*, const clap_ostream_t* s) -> bool {
        // Succeeds only if a single write takes all the bytes; a short write is reported as
        // failure.
        return s->write(s, record.state, uint64_t(record.stateSize)) == record.stateSize;
    },
    [](const clap_plugin_t*, const clap_istream_t* s) -> bool {
        int64_t n = s->read(s, record.state, sizeof record.state);
        // A failed read of -1 is stored as size 0, while the return value below still reports the
        // failure.
        record.stateSize = int(std::max<int64_t>(n, 0));
        return n >= 0;
    },
};

const clap_plugin_audio_ports_t PORTS = {
    [](const clap_plugin_t*, bool) -> uint32_t { return 1; },
    [](const clap_plugin_t*, uint32_t index, bool input, clap_audio_port_info_t* info) -> bool {
        if (index != 0)
            return false;
        std::memset(info, 0, sizeof *info);
        std::strcpy(info->name, input ? "In" : "Out");
        info->flags = CLAP_AUDIO_PORT_IS_MAIN;
        // Read from the record on each query, so a configuration applied through CONFIGURABLE
        // shows the next time the ports are asked for.
        info->channel_count = input ? record.inChannels : record.outChannels;
        info->port_type = info->channel_count == 1 ? CLAP_PORT_MONO : CLAP_PORT_STEREO;
        info->in_place_pair = CLAP_INVALID_ID;
        return true;
    },
};

const clap_plugin_configurable_audio_ports_t CONFIGURABLE = {
    [](const clap_plugin_t*, const clap_audio_port_configuration_request_t*, uint32_t) -> bool { return true; },
    [](const clap_plugin_t*, const clap_audio_port_configuration_request_t* r, uint32_t n) -> bool {
        // Requests {input, 1} and {output, 2} give mono in and stereo out. A direction that is not
        // named keeps its count, and the last request for a direction wins.
        for (uint32_t i = 0; i < n; ++i)
            (r[i].is_input ? record.inChannels : record.outChannels) = r[i].channel_count;
        return true;
    },
};

const clap_plugin_latency_t LATENCY = {[](const clap_plugin_t*) -> uint32_t { return 64; }};
const clap_plugin_tail_t TAIL = {[](const clap_plugin_t*) -> uint32_t { return 1000; }};

const clap_plugin_render_t RENDER = {
    [](const clap_plugin_t*) { return false; },
    [](const clap_plugin_t*, clap_plugin_render_mode mode) {
        record.renderMode = mode;
        // Counted even if the mode is unchanged, so repeated calls can be told from a single one.
        ++record.renderSets;
        return true;
    },
};

const clap_plugin_timer_support_t TIMER = {[](const clap_plugin_t*, clap_id) {
    ++record.timerTicks;
    if (record.scriptCount == 0)
        return;
    {
        // The lock ends with this inner block, before request_flush. A host that flushed inside
        // that call would re-enter send, which takes the same non-recursive mutex and would
        // deadlock.
        std::lock_guard lock(outMutex);
        outQueue.insert(outQueue.end(), record.script, record.script + record.scriptCount);
        // Zeroed so that a script is performed once and not at every tick.
        record.scriptCount = 0;
    }
    if (const auto* params = hostExt<clap_host_params_t>(CLAP_EXT_PARAMS))
        params->request_flush(theHost);
}};

const clap_plugin_gui_t GUI = {
    [](const clap_plugin_t*, const char* api, bool floating) { return !std::strcmp(api, CLAP_WINDOW_API_X11) && !floating; },
    [](const clap_plugin_t*, const char** api, bool* floating) {
        *api = CLAP_WINDOW_API_X11;
        *floating = false;
        return true;
    },
    [](const clap_plugin_t*, const char*, bool) {
        if (!display && !(display = XOpenDisplay(nullptr)))
            return false;
        ++record.guiCreates;
        if (const auto* timers = hostExt<clap_host_timer_support_t>(CLAP_EXT_TIMER_SUPPORT))
            timers->register_timer(theHost, 33, &record.timerId);
        return true;
    },
    [](const clap_plugin_t*) {
        ++record.guiDestroys;
        if (const auto* timers = hostExt<clap_host_timer_support_t>(CLAP_EXT_TIMER_SUPPORT))
            timers->unregister_timer(theHost, record.timerId);
        record.timerId = CLAP_INVALID_ID;
        // An editor that was created but never given a parent has no window to destroy.
        if (record.window)
            XDestroyWindow(display, record.window);
        // Zero also tells the size callback that there is nothing to resize.
        record.window = 0;
        XSync(display, False);
    },
    [](const clap_plugin_t*, double scale) {
        record.scale = scale;
        return true;
    },
    [](const clap_plugin_t*, uint32_t* w, uint32_t* h) {
        *w = record.width;
        *h = record.height;
        return true;
    },
    [](const clap_plugin_t*) { return true; },
    [](const clap_plugin_t*, clap_gui_resize_hints_t* hints) {
        *hints = {true, true, true, 2, 1};
        return true;
    },
    [](const clap_plugin_t*, uint32_t* w, uint32_t* h) { // 2:1 between 100 and 1000 wide
        *w = std::clamp<uint32_t>(*w, 100, 1000);
        *h = *w / 2;
        return true;
    },
    [](const clap_plugin_t*, uint32_t w, uint32_t h) {
        // Kept even without a window, because the parent callback creates the window at this size.
        record.width = w;
        record.height = h;
        if (record.window) {
            XResizeWindow(display, record.window, w, h);
            XSync(display, False);
        }
        return true;
    },
    [](const clap_plugin_t*, const clap_window_t* window) {
        record.parent = window->x11;
        record.window = XCreateSimpleWindow(display, window->x11, 0, 0, record.width, record.height, 0, 0, 0);
        // Waits until the server has handled the creation, so the host can find the child through
        // its own connection.
        XSync(display, False);
        return true;
    },
    [](const clap_plugin_t*, const clap_window_t*) { return false; },
    [](const clap_plugin_t*, const char*) {},
    [](const clap_plugin_t*) {
        ++record.shows;
        XMapWindow(display, record.window);
        XSync(display, False);
        return true;
    },
    [](const clap_plugin_t*) {
        // Only unmapped, so a later show can map the same window again.
        XUnmapWindow(display, record.window);
        return true;
    },
};

const char* FEATURES[] = {"audio-effect", "delay", "stereo", nullptr};
const clap_plugin_descriptor_t DESC = {CLAP_VERSION_INIT, "org.example.test", "Stand-in", "Example", "", "", "",
                                      "0.9", "", FEATURES};

// Returned by value; the factory copies it to the heap, and destroy deletes that copy.
clap_plugin_t makePlugin()
{
    clap_plugin_t p{};
    p.desc = &DESC;
    p.init = [](const clap_plugin_t*) { return true; };
    p.destroy = [](const clap_plugin_t* self) {
        --record.alive;
        delete self;
    };
    p.activate = [](const clap_plugin_t*, double rate, uint32_t, uint32_t maxFrames) {
        // Lets a test make activation fail; nothing is recorded then, so activations counts
        // successes only.
        if (record.activateFails)
            return false;
        record.rate = rate;
        record.maxFrames = maxFrames;
        ++record.activations;
        return true;
    };
    p.deactivate = [](const clap_plugin_t*) {};
    p.start_processing = [](const clap_plugin_t*) {
        ++record.starts;
        return true;
    };
    p.stop_processing = [](const clap_plugin_t*) { ++record.stops; };
    p.reset = [](const clap_plugin_t*) { ++record.resets; };
    p.process = [](const clap_plugin_t*, const clap_process_t* proc) -> clap_process_status {
        ++record.processCalls;
        // Applied before any audio, so the block's last gain holds from frame 0 whatever the event
        // times are.
        receive(proc->in_events, true);
        send(proc->out_events);
        const clap_audio_buffer_t& in = proc->audio_inputs[0];
        const clap_audio_buffer_t& out = proc->audio_outputs[0];
        for (uint32_t c = 0; c < out.channel_count; ++c)
            for (uint32_t i = 0; i < proc->frames_count; ++i) {
                // With mono in and stereo out, channel 1 takes min(1, 0) = 0, so both outputs
                // carry the one input. Needs at least one input channel.
                const uint32_t from = std::min(c, in.channel_count - 1);
                // The output's buffer decides the sample format for both sides, so the input must
                // have the same one.
                if (out.data64)
                    out.data64[c][i] = in.data64[from][i] * record.gain;
                else
                    out.data32[c][i] = in.data32[from][i] * float(record.gain);
            }
        return CLAP_PROCESS_CONTINUE;
    };
    p.get_extension = [](const clap_plugin_t*, const char* id) -> const void* {
        // The table is rebuilt on each call, but the pointers it returns refer to constants that
        // outlive it.
        const std::pair<const char*, const void*> table[] = {
            {CLAP_EXT_RENDER, &RENDER},
            {CLAP_EXT_PARAMS, &PARAMS},
            {CLAP_EXT_STATE, &STATE},
            {CLAP_EXT_AUDIO_PORTS, &PORTS},
            {CLAP_EXT_CONFIGURABLE_AUDIO_PORTS, &CONFIGURABLE},
            {CLAP_EXT_LATENCY, &LATENCY},
            {CLAP_EXT_TAIL, &TAIL},
            {CLAP_EXT_GUI, &GUI},
            {CLAP_EXT_TIMER_SUPPORT, &TIMER},
        };
        for (const auto& [name, ext] : table)
            if (!std::strcmp(id, name))
                return ext;
        return nullptr;
    };
    p.on_main_thread = [](const clap_plugin_t*) {};
    return p;
}

const clap_plugin_factory_t FACTORY = {
    [](const clap_plugin_factory_t*) -> uint32_t { return 1; },
    [](const clap_plugin_factory_t*, uint32_t i) { return i == 0 ? &DESC : nullptr; },
    [](const clap_plugin_factory_t*, const clap_host_t* host, const char* id) -> const clap_plugin_t* {
        // An unknown id is refused before theHost and the alive count are touched.
        if (std::strcmp(id, DESC.id) != 0)
            return nullptr;
        theHost = host;
        ++record.alive;
        return new clap_plugin_t(makePlugin());
    },
};

} // namespace

extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry = {
    CLAP_VERSION_INIT,
    [](const char* path) {
        ++record.entryInits;
        std::snprintf(record.initPath, sizeof record.initPath, "%s", path);
        return true;
    },
    [] { ++record.entryDeinits; },
    [](const char* id) -> const void* { return std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) ? nullptr : &FACTORY; },
};

// The pointer leads into this module's own data, so it is valid only while the module stays
// loaded.
extern "C" CLAP_EXPORT vst3host::StandIn* vst3_stand_in() { return &record; }
