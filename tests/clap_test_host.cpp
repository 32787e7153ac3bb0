/*
 * Loads a CLAP plug-in and plays the host for it inside a test. Library opens the shared object
 * and yields its factory, from which Instance creates, initialises and finally destroys a plug-in.
 * Host answers the plug-in's callbacks mainly by recording them in calls, with optional hooks for
 * a test to react. Event lists, streams and audio buses wrap test data in CLAP's C structs, whose
 * ctx or data pointers lead back into the wrapper, so a wrapper must stay alive and in place while
 * the plug-in uses it.
 */
#include "clap_test_host.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <stdexcept>

namespace testhost {

const char* pluginPath()
{
    // The packaging test points the same tests at an installed copy.
    const char* installed = std::getenv("VORNAK_TEST_CLAP");
    // A variable that is set but empty counts as unset.
    return installed && *installed ? installed : VORNAK_CLAP_PATH;
}

// ---- Library

Library::Library(const std::string& path)
{
    // Kept mapped after the last close, as hosts keep their plug-ins: the system libraries the
    // plug-in pulls in (pixman) allocate at load time and would leak on every unload.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle_)
        throw std::runtime_error(std::string("dlopen failed: ") + dlerror());
    entry_ = static_cast<const clap_plugin_entry_t*>(dlsym(handle_, "clap_entry"));
    // The destructor does not run when a constructor throws, so the handle is closed here.
    // deinit() is not called, because init() did not succeed.
    if (!entry_ || !entry_->init(path.c_str())) {
        dlclose(handle_);
        throw std::runtime_error("no usable clap_entry in " + path);
    }
}

Library::~Library()
{
    // deinit() is code inside the library, so it has to run before the handle is closed. Instances
    // must be gone by then as well.
    entry_->deinit();
    dlclose(handle_);
}

const clap_plugin_factory_t* Library::factory() const
{
    return static_cast<const clap_plugin_factory_t*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
}

// ---- Host

const clap_host_timer_support_t Host::TIMER = {
    [](const clap_host_t* h, uint32_t period, clap_id* id) {
        // The timer is only recorded under a fresh id; nothing here makes it fire.
        Host& self = Host::self(h);
        *id = self.nextTimer_++;
        self.calls.timersRegistered.push_back(*id);
        self.calls.timerPeriods.push_back(period);
        return true;
    },
    [](const clap_host_t* h, clap_id id) {
        Host::self(h).calls.timersUnregistered.push_back(id);
        return true;
    },
};

const clap_host_params_t Host::PARAMS = {
    [](const clap_host_t* h, clap_param_rescan_flags flags) { Host::self(h).calls.rescans.push_back(flags); },
    [](const clap_host_t* h, clap_id id, clap_param_clear_flags) { Host::self(h).calls.clears.push_back(id); },
    [](const clap_host_t* h) {
        Host& self = Host::self(h);
        // Counted before the hook runs, so the hook already sees this request in calls.
        ++self.calls.flushRequests;
        if (self.onFlushRequest)
            self.onFlushRequest();
    },
};

const clap_host_gui_t Host::GUI = {
    [](const clap_host_t*) {},
    [](const clap_host_t* h, uint32_t width, uint32_t height) {
        Host& self = Host::self(h);
        self.calls.resizeRequests.emplace_back(width, height);
        // The request is refused unless a test installs a hook; it is recorded either way.
        return self.onRequestResize ? self.onRequestResize(width, height) : false;
    },
    [](const clap_host_t*) { return false; },
    [](const clap_host_t*) { return false; },
    [](const clap_host_t*, bool) {},
};

Host::Host()
{
    host_.clap_version = {1, 2, 2};
    // Every callback finds its way back through this pointer, so a Host must not move once a
    // plug-in holds its clap_host_t.
    host_.host_data = this;
    host_.name = "vornak test host";
    host_.vendor = "quorvel";
    host_.url = "";
    host_.version = "1";
    host_.get_extension = getExtension;
    host_.request_restart = [](const clap_host_t* h) { ++self(h).calls.restartRequests; };
    host_.request_process = [](const clap_host_t* h) { ++self(h).calls.processRequests; };
    host_.request_callback = [](const clap_host_t* h) { ++self(h).calls.callbackRequests; };
}

Host& Host::self(const clap_host_t* host)
{
    return *static_cast<Host*>(host->host_data);
}

const void* Host::getExtension(const clap_host_t* host, const char* id)
{
    Host& h = self(host);
    // Logged before the offer flags are looked at, so queries that get null are recorded too.
    h.calls.extensionQueries.push_back(id);
    if (h.offerTimer && std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0)
        return &TIMER;
    if (h.offerParams && std::strcmp(id, CLAP_EXT_PARAMS) == 0)
        return &PARAMS;
    if (h.offerGui && std::strcmp(id, CLAP_EXT_GUI) == 0)
        return &GUI;
    return nullptr;
}

// ---- Event lists

InputEvents::InputEvents()
{
    list_.ctx = this;
    list_.size = [](const clap_input_events_t* l) {
        return uint32_t(static_cast<const InputEvents*>(l->ctx)->events_.size());
    };
    list_.get = [](const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t* {
        const auto& self = *static_cast<const InputEvents*>(l->ctx);
        // Runs on every get(), even for an index past the end, which then yields null.
        if (self.onGet)
            self.onGet();
        const auto& events = self.events_;
        return i < events.size() ? reinterpret_cast<const clap_event_header_t*>(events[i].data()) : nullptr;
    };
}

void InputEvents::add(const clap_event_header_t& event)
{
    // Copies event.size bytes, not just the header, so the header must be the start of a complete
    // event of that size.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&event);
    events_.emplace_back(bytes, bytes + event.size);
}

void InputEvents::addParamValue(clap_id param, double value, uint32_t time, uint16_t space, uint16_t type)
{
    clap_event_param_value_t ev{};
    // Space and type come from the caller, so the same layout can also be sent under another event
    // space or type.
    ev.header = {sizeof ev, time, space, type, 0};
    ev.param_id = param;
    // In CLAP, -1 is the wildcard: the value addresses no particular note, port, channel or key.
    ev.note_id = -1;
    ev.port_index = -1;
    ev.channel = -1;
    ev.key = -1;
    ev.value = value;
    add(ev.header);
}

OutputEvents::OutputEvents()
{
    list_.ctx = this;
    list_.try_push = [](const clap_output_events_t* l, const clap_event_header_t* ev) {
        auto& self = *static_cast<OutputEvents*>(l->ctx);
        // The index also counts refused pushes. If accept() refuses only index 2, the third push
        // fails and the fourth is stored.
        const uint32_t index = self.pushes++;
        if (self.onPush)
            self.onPush();
        if (!self.accept(index))
            return false;
        const auto* bytes = reinterpret_cast<const unsigned char*>(ev);
        // The event is copied because the plug-in's pointer need not stay valid after the call.
        self.events.emplace_back(bytes, bytes + ev->size);
        return true;
    };
}

std::vector<OutputEvents::Param> OutputEvents::params() const
{
    std::vector<Param> out;
    for (const auto& raw : events) {
        clap_event_header_t h;
        // The stored events are plain bytes, so they are copied into typed structs rather than
        // read through a cast pointer.
        std::memcpy(&h, raw.data(), sizeof h);
        if (h.space_id != CLAP_CORE_EVENT_SPACE_ID)
            continue;
        // The size check keeps the copy below from reading past an event that is shorter than its
        // type requires. Events of other types or spaces are left out of the result.
        if (h.type == CLAP_EVENT_PARAM_VALUE && raw.size() >= sizeof(clap_event_param_value_t)) {
            clap_event_param_value_t v;
            std::memcpy(&v, raw.data(), sizeof v);
            out.push_back({h.type, v.param_id, v.value, h.time});
        } else if ((h.type == CLAP_EVENT_PARAM_GESTURE_BEGIN || h.type == CLAP_EVENT_PARAM_GESTURE_END) &&
                   raw.size() >= sizeof(clap_event_param_gesture_t)) {
            clap_event_param_gesture_t g;
            std::memcpy(&g, raw.data(), sizeof g);
            // A gesture carries no value, so 0.0 is filled in.
            out.push_back({h.type, g.param_id, 0.0, h.time});
        }
    }
    return out;
}

// ---- Streams

InputStream::InputStream(std::string bytes) : bytes_(std::move(bytes))
{
    stream_.ctx = this;
    stream_.read = [](const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t {
        auto& self = *static_cast<InputStream*>(s->ctx);
        ++self.reads;
        // failAt is a byte position. With failAt 10, chunk 4 and 100 bytes of data, large reads
        // return 4, 4 and 2, and then -1.
        if (self.pos_ >= self.failAt)
            return -1;
        // At the end of the data the remainder is 0, so the read returns 0, which CLAP takes as
        // end of stream.
        size_t n = std::min<size_t>({size_t(size), self.chunk, self.bytes_.size() - self.pos_,
                                     self.failAt - self.pos_});
        std::memcpy(buffer, self.bytes_.data() + self.pos_, n);
        self.pos_ += n;
        return int64_t(n);
    };
}

OutputStream::OutputStream()
{
    stream_.ctx = this;
    stream_.write = [](const clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t {
        auto& self = *static_cast<OutputStream*>(s->ctx);
        ++self.writes;
        // The stream accepts bytes up to failAt and then returns failResult, so a test can choose
        // how the failure looks to the plug-in.
        if (self.bytes.size() >= self.failAt)
            return self.failResult;
        const size_t n = std::min<size_t>({size_t(size), self.chunk, self.failAt - self.bytes.size()});
        self.bytes.append(static_cast<const char*>(buffer), n);
        return int64_t(n);
    };
}

// ---- Audio

template <typename T> AudioBus<T>::AudioBus(uint32_t channels, uint32_t frames, T fill)
    : samples_(channels, std::vector<T>(frames, fill))
{
}

// The returned buffer points into pointers_, which is rebuilt on each call. It is therefore good
// only until the next clap() on this bus, and no longer than the bus itself.
template <typename T> clap_audio_buffer_t AudioBus<T>::clap()
{
    pointers_.clear();
    for (auto& s : samples_)
        pointers_.push_back(s.data());
    clap_audio_buffer_t b{};
    // The sample size picks the field; the other one stays null from the value initialisation.
    if constexpr (sizeof(T) == sizeof(float))
        b.data32 = pointers_.data();
    else
        b.data64 = pointers_.data();
    b.channel_count = channels();
    return b;
}

// The member templates are defined in this source file, so other sources can link only against the
// types instantiated here.
template class AudioBus<float>;
template class AudioBus<double>;

// ---- Instance

Instance::Instance(const Library& lib, Host& host, const char* pluginId)
{
    const clap_plugin_factory_t* factory = lib.factory();
    if (!factory)
        throw std::runtime_error("no plug-in factory");
    // Without an id, the first plug-in the factory lists is used.
    if (!pluginId) {
        const clap_plugin_descriptor_t* desc = factory->get_plugin_descriptor(factory, 0);
        if (!desc)
            throw std::runtime_error("no descriptor");
        pluginId = desc->id;
    }
    plugin_ = factory->create_plugin(factory, host.clap(), pluginId);
    if (!plugin_ || !plugin_->init(plugin_)) {
        // The destructor will not run after the throw, so a plug-in that was created but failed
        // init() is destroyed here.
        if (plugin_)
            plugin_->destroy(plugin_);
        throw std::runtime_error("create or init failed");
    }
}

Instance::Instance(const clap_plugin_t* plugin) : plugin_(plugin)
{
    if (!plugin_ || !plugin_->init(plugin_))
        throw std::runtime_error("init failed");
}

Instance::~Instance()
{
    plugin_->destroy(plugin_);
}

clap_process_status Instance::process(const Block& block)
{
    clap_process_t p{};
    // -1 tells the plug-in that no steady time is available, and a null transport that the host is
    // free-running.
    p.steady_time = -1;
    p.frames_count = block.frames;
    p.transport = nullptr;
    p.audio_inputs = block.inputs.empty() ? nullptr : block.inputs.data();
    // CLAP wants a mutable pointer, while the block is const here. An empty list is passed as null
    // with a count of 0.
    p.audio_outputs = block.outputs.empty() ? nullptr : const_cast<clap_audio_buffer_t*>(block.outputs.data());
    p.audio_inputs_count = uint32_t(block.inputs.size());
    p.audio_outputs_count = uint32_t(block.outputs.size());
    p.in_events = block.in;
    p.out_events = block.out;
    return plugin_->process(plugin_, &p);
}

std::string Instance::saveState()
{
    const auto* state = ext<clap_plugin_state_t>(CLAP_EXT_STATE);
    OutputStream out;
    // A missing extension and a refused save both throw, whereas loadState() reports the same
    // cases as false, so that a test can check for a rejected state.
    if (!state || !state->save(plugin_, out.clap()))
        throw std::runtime_error("state save failed");
    return out.bytes;
}

bool Instance::loadState(const std::string& bytes)
{
    const auto* state = ext<clap_plugin_state_t>(CLAP_EXT_STATE);
    InputStream in(bytes);
    return state && state->load(plugin_, in.clap());
}

double Instance::paramValue(clap_id id) const
{
    const auto* params = ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    double v = 0;
    if (!params || !params->get_value(plugin_, id, &v))
        throw std::runtime_error("get_value refused");
    return v;
}

// Expects parameter ids 0 to 5; if the plug-in refuses one of them, paramValue() throws.
std::array<double, 6> Instance::paramValues() const
{
    std::array<double, 6> v{};
    for (clap_id id = 0; id < 6; ++id)
        v[id] = paramValue(id);
    return v;
}

std::ostream& operator<<(std::ostream& os, const Sent& s)
{
    // Whatever is not a gesture prints as a value; the start of a gesture on parameter 3 with
    // value 0 reads "begin 3 0".
    const char* kind = s.type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? "begin " : s.type == CLAP_EVENT_PARAM_GESTURE_END ? "end " : "value ";
    return os << kind << s.param << " " << s.value;
}

std::string Instance::paramText(clap_id id, double value) const
{
    const auto* params = ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    char text[256] = {};
    if (!params || !params->value_to_text(plugin_, id, value, text, sizeof text))
        throw std::runtime_error("value_to_text refused");
    return text;
}

} // namespace testhost
