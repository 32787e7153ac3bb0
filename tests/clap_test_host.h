#pragma once
// A small CLAP host for tests: it loads a plug-in library with dlopen, finds clap_entry and drives
// the plug-in only through the factory, the plug-in object and its extension tables, the way a
// DAW meets it. It records every call the plug-in makes to the host, and offers event lists and
// state streams that misbehave on request (refused pushes, short reads, errors, partial writes).
//
// Contract: single-threaded like a host's main thread, except that Instance::process may be called
// from one audio thread at a time.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "clap/entry.h"
#include "clap/events.h"
#include "clap/ext/gui.h"
#include "clap/ext/params.h"
#include "clap/ext/state.h"
#include "clap/ext/timer-support.h"
#include "clap/host.h"
#include "clap/plugin-factory.h"
#include "clap/plugin.h"
#include "clap/process.h"
#include "clap/stream.h"

namespace testhost {

// The path of the built plug-in, passed by the build.
const char* pluginPath();

// A loaded library, initialised through its entry; deinitialised and unloaded on destruction.
class Library {
public:
    explicit Library(const std::string& path = pluginPath());
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    const clap_plugin_entry_t& entry() const { return *entry_; }
    const clap_plugin_factory_t* factory() const; // the plug-in factory, null when missing

private:
    void* handle_ = nullptr;
    const clap_plugin_entry_t* entry_ = nullptr;
};

// The host object handed to the plug-in, with the "clap.timer-support", "clap.params" and
// "clap.gui" extensions (each can be withheld) and a record of every call the plug-in made.
class Host {
public:
    struct Calls {
        std::vector<std::string> extensionQueries; // ids the plug-in asked for
        std::vector<clap_id> timersRegistered;
        std::vector<clap_id> timersUnregistered;
        std::vector<uint32_t> timerPeriods;       // ms, per registration
        int flushRequests = 0;
        std::vector<clap_param_rescan_flags> rescans;
        std::vector<clap_id> clears;
        int restartRequests = 0;
        int processRequests = 0;
        int callbackRequests = 0;
        std::vector<std::pair<uint32_t, uint32_t>> resizeRequests; // width, height
    };

    Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    const clap_host_t* clap() const { return &host_; }
    bool offerTimer = true;
    bool offerParams = true;
    bool offerGui = true;
    Calls calls;
    // Answers request_resize, as a host that resizes its window (and calls set_size) does; without
    // it the request is refused.
    std::function<bool(uint32_t width, uint32_t height)> onRequestResize;
    std::function<void()> onFlushRequest; // runs inside request_flush, as a host that re-enters does

private:
    clap_host_t host_{};
    clap_id nextTimer_ = 1;
    static const void* getExtension(const clap_host_t* host, const char* id);
    static Host& self(const clap_host_t* host);
    static const clap_host_timer_support_t TIMER;
    static const clap_host_params_t PARAMS;
    static const clap_host_gui_t GUI;
};

// An input event list holding copies of the events added to it.
class InputEvents {
public:
    InputEvents();
    void add(const clap_event_header_t& event); // copies header.size bytes
    void addParamValue(clap_id param, double value, uint32_t time = 0,
                       uint16_t space = CLAP_CORE_EVENT_SPACE_ID, uint16_t type = CLAP_EVENT_PARAM_VALUE);
    void clear() { events_.clear(); }
    const clap_input_events_t* clap() const { return &list_; }
    std::function<void()> onGet; // runs inside every get, before the event is returned

private:
    std::vector<std::vector<unsigned char>> events_;
    clap_input_events_t list_{};
};

// An output event list that records what the plug-in pushes. `accept` decides per push (index
// counts every push); a refused event is counted but not kept.
class OutputEvents {
public:
    struct Param { // a parameter value or gesture event as received
        uint16_t type;
        clap_id param;
        double value; // 0 for gestures
        uint32_t time;
    };

    OutputEvents();
    std::function<bool(uint32_t index)> accept = [](uint32_t) { return true; };
    std::function<void()> onPush; // runs inside every push, before `accept`
    std::vector<std::vector<unsigned char>> events; // accepted events, raw
    uint32_t pushes = 0;
    std::vector<Param> params() const; // accepted parameter value and gesture events, decoded
    const clap_output_events_t* clap() const { return &list_; }

private:
    clap_output_events_t list_{};
};

// State streams. The input stream delivers at most `chunk` bytes per read and fails (returns -1)
// once `failAt` bytes were delivered; the output stream takes at most `chunk` bytes per write and
// answers `failResult` once `failAt` bytes were taken.
class InputStream {
public:
    explicit InputStream(std::string bytes);
    size_t chunk = SIZE_MAX;
    size_t failAt = SIZE_MAX;
    int reads = 0;
    const clap_istream_t* clap() const { return &stream_; }

private:
    std::string bytes_;
    size_t pos_ = 0;
    clap_istream_t stream_{};
};

class OutputStream {
public:
    OutputStream();
    size_t chunk = SIZE_MAX;
    size_t failAt = SIZE_MAX;
    int64_t failResult = -1;
    int writes = 0;
    std::string bytes;
    const clap_ostream_t* clap() const { return &stream_; }

private:
    clap_ostream_t stream_{};
};

// Owned channel buffers of one port, 32-bit (float) or 64-bit (double).
template <typename T> class AudioBus {
public:
    AudioBus(uint32_t channels, uint32_t frames, T fill = T(0));
    T* channel(uint32_t c) { return samples_[c].data(); }
    const std::vector<T>& samples(uint32_t c) const { return samples_[c]; }
    uint32_t channels() const { return uint32_t(samples_.size()); }
    clap_audio_buffer_t clap(); // a CLAP buffer pointing into this bus

private:
    std::vector<std::vector<T>> samples_;
    std::vector<T*> pointers_;
};

// One block as the host hands it to process.
struct Block {
    uint32_t frames = 0;
    std::vector<clap_audio_buffer_t> inputs;
    std::vector<clap_audio_buffer_t> outputs;
    const clap_input_events_t* in = nullptr;
    const clap_output_events_t* out = nullptr;
};

// One plug-in instance created through the library's factory; destroyed with the object.
class Instance {
public:
    Instance(const Library& lib, Host& host, const char* pluginId = nullptr); // null: first descriptor
    explicit Instance(const clap_plugin_t* plugin);                         // adopt an instance
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    const clap_plugin_t* plugin() const { return plugin_; }
    template <typename Ext> const Ext* ext(const char* id) const
    {
        return static_cast<const Ext*>(plugin_->get_extension(plugin_, id));
    }

    clap_process_status process(const Block& block);
    std::string saveState();                          // throws when the save fails
    bool loadState(const std::string& bytes);
    double paramValue(clap_id id) const;             // throws when the plug-in refuses
    std::array<double, 6> paramValues() const;       // all six, by id
    std::string paramText(clap_id id, double value) const;

private:
    const clap_plugin_t* plugin_ = nullptr;
};

// The configurable-ports extension as CLAP 1.2 lays it out, spelled out here so that the tests
// check the plug-in's declarations instead of sharing them (the system headers predate it).
struct PortRequest {
    bool is_input;
    uint32_t port_index;
    uint32_t channel_count;
    const char* port_type;
    const void* port_details;
};
struct ConfigurablePorts {
    bool (*can_apply)(const clap_plugin_t*, const PortRequest*, uint32_t);
    bool (*apply)(const clap_plugin_t*, const PortRequest*, uint32_t);
};

// The render extension as CLAP 1.2 lays it out, spelled out for the same reason.
struct RenderExtension {
    bool (*has_hard_realtime_requirement)(const clap_plugin_t*);
    bool (*set)(const clap_plugin_t*, int32_t mode);
};
inline constexpr int32_t RENDER_REALTIME = 0;
inline constexpr int32_t RENDER_OFFLINE = 1;

// One parameter event the plug-in sent, as the queue tests compare them.
struct Sent {
    uint16_t type; // CLAP_EVENT_PARAM_GESTURE_BEGIN, _END or CLAP_EVENT_PARAM_VALUE
    clap_id param;
    double value;
    bool operator==(const Sent&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Sent& s);

} // namespace testhost
