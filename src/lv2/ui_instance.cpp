/*
 * Shows the plug-in's CLAP editor as an LV2 X11 UI, on a CLAP plug-in that the UI opens for
 * itself. Host values arrive in portEvent, which flushes parameters into that plug-in or updates
 * the engine figures the editor shows. What the plug-in emits goes through push into a queue, and
 * deliverEdits later writes it to the host's ports. The host's idle calls pump the timers that
 * keep the editor running. An instance comes from create and lives until cleanup deletes it.
 */
#include "lv2/ui_instance.h"

#include "lv2/port_layout.h"
#include "lv2/uris.h"

#include <cmath>
#include <cstring>
#include <new>

namespace vornaklv2 {

UiInstance* UiInstance::create(LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                               const LV2_Feature* const* features) noexcept
{
    // Stays null if the constructor throws, and deleting null does nothing. If open fails, the
    // delete below lets the destructor take down an editor that was already created.
    UiInstance* self = nullptr;
    try {
        self = new UiInstance(write, controller, readFeatures(features));
        if (self->open()) {
            if (widget)
                *widget = reinterpret_cast<LV2UI_Widget>(
                    self->clap_.engineView ? self->clap_.engineView->editor_window(self->clap_.plugin) : 0);
            return self;
        }
    } catch (...) {
    }
    delete self;
    return nullptr;
}

// Both timer callbacks and outEvents_ refer back to this object, so it must stay at one address;
// create therefore makes it on the heap.
UiInstance::UiInstance(LV2UI_Write_Function write, LV2UI_Controller controller, const HostFeatures& features)
    : write_(write), controller_(controller), features_(features),
      timers_([this](std::uint32_t id) {
          if (clap_.timerSupport)
              clap_.timerSupport->on_timer(clap_.plugin, id);
      },
              [this] { work(); }),
      outEvents_(*this)
{
}

UiInstance::~UiInstance()
{
    // True only once gui->create has succeeded, so destroy is never called without a matching
    // create.
    if (editorOpen_)
        clap_.gui->destroy(clap_.plugin);
}

bool UiInstance::open()
{
    if (!features_.parent || !write_)
        return false;
    host_ = std::make_unique<vornakadapter::ClapHost>(static_cast<vornakadapter::HostCallbacks&>(*this), "LV2 host");
    if (!clap_.open(host_->clap()) || !clap_.gui || !clap_.params)
        return false;
    table_.load(clap_.plugin, clap_.params);
    // Port numbers double as parameter indexes, so a plug-in with another number of parameters
    // cannot be served.
    if (table_.count() != N_PARAMS)
        return false;
    // One is enough, as portEvent clears the list before it adds its single event.
    events_.reserve(1);
    const clap_plugin_t* plugin = clap_.plugin;
    if (!clap_.gui->is_api_supported(plugin, CLAP_WINDOW_API_X11, false) ||
        !clap_.gui->create(plugin, CLAP_WINDOW_API_X11, false))
        return false;
    editorOpen_ = true;
    // Until the plug-in's ports tell otherwise: an engine not yet playing, at the host's rate.
    if (clap_.engineView)
        clap_.engineView->read(plugin, &engine_);
    // Set after the read above, which would otherwise overwrite the host's rate.
    if (features_.sampleRate > 0.0f)
        engine_.sample_rate = double(features_.sampleRate);
    if (features_.scaleFactor > 0.0f)
        clap_.gui->set_scale(plugin, double(features_.scaleFactor));
    clap_window_t parent{};
    parent.api = CLAP_WINDOW_API_X11;
    parent.x11 = reinterpret_cast<clap_xwnd>(features_.parent);
    if (!clap_.gui->set_parent(plugin, &parent))
        return false;
    std::uint32_t width = 0, height = 0;
    if (features_.resize && clap_.gui->get_size(plugin, &width, &height))
        features_.resize->ui_resize(features_.resize->handle, int(width), int(height));
    return clap_.gui->show(plugin);
}

bool UiInstance::registerTimer(std::uint32_t periodMs, clap_id* id) noexcept
{
    if (!id)
        return false;
    try {
        return timers_.add(periodMs, *id);
    } catch (...) {
        *id = CLAP_INVALID_ID;
        return false;
    }
}

bool UiInstance::unregisterTimer(clap_id id) noexcept { return timers_.remove(id); }

// A size the editor asks for: the host must agree first, with 0 from ui_resize, before the editor
// takes it. A host without the resize feature means a refusal.
bool UiInstance::requestResize(std::uint32_t width, std::uint32_t height) noexcept
{
    if (!features_.resize || features_.resize->ui_resize(features_.resize->handle, int(width), int(height)) != 0)
        return false;
    return clap_.gui->set_size(clap_.plugin, width, height);
}

// A size the host sets, with LV2's result of 0 for success. adjust_size may change w and h to a
// size the editor can take, so set_size gets the adjusted pair.
int UiInstance::hostResizes(int width, int height) noexcept
{
    if (width <= 0 || height <= 0)
        return 1;
    std::uint32_t w = std::uint32_t(width), h = std::uint32_t(height);
    clap_.gui->adjust_size(clap_.plugin, &w, &h);
    return clap_.gui->set_size(clap_.plugin, w, h) ? 0 : 1;
}

void UiInstance::portEvent(std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer) noexcept
{
    // Format 0 is LV2's plain float protocol; other formats and sizes are ignored.
    if (format != 0 || size != sizeof(float) || !buffer)
        return;
    const float value = *static_cast<const float*>(buffer);
    if (!std::isfinite(value))
        return;
    if (const std::int32_t param = paramOfPort(port); param >= 0) {
        // Between the begin and end of a gesture the host's values for that parameter are dropped,
        // so that they don't pull the control away while the user moves it.
        if (held_[std::size_t(param)])
            return;
        // The host's value is the editor's from now on; the plug-in sends nothing back for it.
        events_.clear();
        events_.add(vornakadapter::paramValueEvent(table_.row(param).id, paramFromPort(param, value), 0));
        clap_.params->flush(clap_.plugin, events_.clap(), outEvents_.clap());
        deliverEdits();
        return;
    }
    switch (port) {
    case PORT_CPU_LOAD:
        // The port carries percent and the editor takes a fraction, so 25 becomes 0.25.
        engine_.cpu_load = double(value) / 100.0;
        break;
    case PORT_DECAY_HEARD:
        engine_.decay_heard = double(value);
        break;
    case PORT_MOTOR:
        engine_.damper_moving = value > 0.5f;
        break;
    case PORT_IDLE:
        engine_.idle = value > 0.5f;
        break;
    case PORT_SAMPLE_RATE:
        // The plug-in reports its rate only while it plays; 0 keeps the rate known before.
        engine_.active = value > 0.0f;
        if (engine_.active)
            engine_.sample_rate = double(value);
        break;
    default:
        return;
    }
    showEngine();
}

void UiInstance::showEngine() noexcept
{
    if (clap_.engineView)
        clap_.engineView->show(clap_.plugin, &engine_);
}

int UiInstance::idle() noexcept
{
    try {
        timers_.pump();
    } catch (...) {
        // A pump that could not list its due timers fires them at the next idle call.
    }
    // Tells the host to keep the UI open; a nonzero result would mean it has closed.
    return 0;
}

void UiInstance::work() noexcept
{
    if (callbackRequested_) {
        // Cleared before the call, as with the flush below, so that a request made during it is
        // kept for the next pass.
        callbackRequested_ = false;
        clap_.plugin->on_main_thread(clap_.plugin);
    }
    if (flushRequested_) {
        flushRequested_ = false;
        // With no events going in, the flush only collects what the plug-in has to send.
        events_.clear();
        clap_.params->flush(clap_.plugin, events_.clap(), outEvents_.clap());
    }
    deliverEdits();
}

// Takes what the plug-in emits through outEvents_. Events of no interest and unknown parameters
// count as accepted, so false comes only from a queue that refuses the edit.
bool UiInstance::push(const clap_event_header_t& e) noexcept
{
    if (e.space_id != CLAP_CORE_EVENT_SPACE_ID)
        return true;
    if (e.type == CLAP_EVENT_PARAM_VALUE && e.size >= sizeof(clap_event_param_value_t)) {
        const auto& v = reinterpret_cast<const clap_event_param_value_t&>(e);
        return table_.indexOf(v.param_id) < 0 || edits_.push({vornakadapter::Edit::Perform, v.param_id, v.value});
    }
    if ((e.type == CLAP_EVENT_PARAM_GESTURE_BEGIN || e.type == CLAP_EVENT_PARAM_GESTURE_END) &&
        e.size >= sizeof(clap_event_param_gesture_t)) {
        const auto& g = reinterpret_cast<const clap_event_param_gesture_t&>(e);
        const auto kind = e.type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? vornakadapter::Edit::Begin : vornakadapter::Edit::End;
        return table_.indexOf(g.param_id) < 0 || edits_.push({kind, g.param_id, 0.0});
    }
    return true;
}

// Outside the plug-in's flush: the host may answer a write with a port event at once.
void UiInstance::deliverEdits() noexcept
{
    vornakadapter::Edit e{};
    while (edits_.pop(e)) {
        // Not negative, because push queues only ids the table knows.
        const std::int32_t param = table_.indexOf(e.id);
        const std::uint32_t port = PORT_PARAM0 + std::uint32_t(param);
        if (e.kind == vornakadapter::Edit::Perform) {
            const float value = portFromParam(param, e.value);
            write_(controller_, port, sizeof value, 0, &value);
        } else {
            // This is the flag portEvent checks, so it is kept even when the host offers no touch
            // feature.
            held_[std::size_t(param)] = e.kind == vornakadapter::Edit::Begin;
            if (features_.touch)
                features_.touch->touch(features_.touch->handle, port, held_[std::size_t(param)]);
        }
    }
}

namespace {

UiInstance& ui(LV2UI_Handle h) noexcept { return *static_cast<UiInstance*>(h); }

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write,
                         LV2UI_Controller controller, LV2UI_Widget* widget,
                         const LV2_Feature* const* features) noexcept
{
    return UiInstance::create(write, controller, widget, features);
}

void cleanup(LV2UI_Handle h) noexcept { delete &ui(h); }

void portEvent(LV2UI_Handle h, uint32_t port, uint32_t size, uint32_t format, const void* buffer) noexcept
{
    ui(h).portEvent(port, size, format, buffer);
}

int idle(LV2UI_Handle h) noexcept { return ui(h).idle(); }
int resize(LV2UI_Feature_Handle h, int width, int height) noexcept { return ui(h).hostResizes(width, height); }

const LV2UI_Idle_Interface IDLE = {idle};
// The handle can be null because LV2 passes the UI's own handle when it calls a resize function
// that the UI provides.
const LV2UI_Resize RESIZE = {nullptr, resize};

const void* extensionData(const char* uri) noexcept
{
    if (uri && !std::strcmp(uri, LV2_UI__idleInterface))
        return &IDLE;
    if (uri && !std::strcmp(uri, LV2_UI__resize))
        return &RESIZE;
    return nullptr;
}

} // namespace

const LV2UI_Descriptor UI_DESCRIPTOR = {URI_UI, instantiate, cleanup, portEvent, extensionData};

} // namespace vornaklv2
