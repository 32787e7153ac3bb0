#include "plugin/editor.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "gui/editorsize.h"
#include "gui/gui.h"
#include "gui/kwx.h"
#include "gui/screen.h"
#include "gui/status.h"
#include "plugin/gui_queue.h"
#include "plugin/plugin.h"
#include "plugin/value_text.h"

namespace {

constexpr uint32_t TIMER_PERIOD_MS = 33;

const clap_host_timer_support_t* hostTimers(const Plugin& p) noexcept
{
    return static_cast<const clap_host_timer_support_t*>(hostExtension(p, CLAP_EXT_TIMER_SUPPORT));
}

void registerTimer(Plugin& p) noexcept
{
    if (p.timerId != CLAP_INVALID_ID)
        return;
    const auto* timers = hostTimers(p);
    if (timers && timers->register_timer)
        timers->register_timer(p.host, TIMER_PERIOD_MS, &p.timerId);
}

// The instance's X connection, opened on first use and kept until the instance goes away.
// Called with guiMutex held.
bool openDisplay(Plugin& p)
{
    if (p.display != nullptr)
        return true;
    kwx::Guard guard;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    try {
        kwx::reg().add(display);
    } catch (...) {
        XCloseDisplay(display);
        throw;
    }
    p.display = display;
    return true;
}

std::unique_ptr<vornakgui::Gui> makeEditor(Plugin& p)
{
    auto gui = std::make_unique<vornakgui::Gui>();
    gui->getValue = [&p](int param) { return p.params[param].load(); };
    gui->setValue = [&p](int param, double value) { editorSetValue(p, param, value); };
    gui->gesture = [&p](int param, bool begin) { editorGesture(p, param, begin); };
    gui->readText = [](int param, const char* text, double& value) { return readValueText(param, text, value); };
    // Drawn under guiMutex, which also guards statusText.
    gui->statusLine = [&p] { return p.statusText; };
    // Opening at the decay being heard keeps the needle from sweeping across the meter.
    gui->needleDecay = shownEngineView(p).decay_heard;
    gui->plateDecay = gui->needleDecay;
    return gui;
}

// The editor goes. One that a running tick works on (the host destroys it from a callback the tick
// made) loses its window now and is freed when the tick ends, so the tick never works on freed
// memory. Called with guiMutex held.
void dropEditor(Plugin& p)
{
    if (p.gui && p.gui.get() == p.ticking) {
        p.gui->closeWindow();
        p.retiredGui = std::move(p.gui);
    }
    p.gui.reset();
}

bool g_supported(const clap_plugin_t*, const char* api, bool isFloating) noexcept
{
    return api != nullptr && std::strcmp(api, CLAP_WINDOW_API_X11) == 0 && !isFloating;
}

bool g_preferred(const clap_plugin_t*, const char** api, bool* isFloating) noexcept
{
    if (api)
        *api = CLAP_WINDOW_API_X11;
    if (isFloating)
        *isFloating = false;
    return true;
}

bool g_create(const clap_plugin_t* plugin, const char* api, bool isFloating) noexcept
{
    if (!g_supported(plugin, api, isFloating))
        return false;
    Plugin& p = record(plugin);
    kwx::Guard guard;
    try {
        std::lock_guard lock(p.guiMutex);
        if (!openDisplay(p))
            return false;
        if (!p.gui)
            p.gui = makeEditor(p);
        const vornakgui::ScreenInfo screen = vornakgui::screenInfo(p.display, 0);
        p.editorSize.setScreen(screen.scale, screen.width);
        p.editorSize.open();
    } catch (...) {
        return false;
    }
    registerTimer(p);
    return true;
}

void g_destroy(const clap_plugin_t* plugin) noexcept
{
    Plugin& p = record(plugin);
    kwx::Guard guard;
    try {
        closeOpenGesture(p);
    } catch (...) {
        // The editor goes away even when the gesture end cannot be queued.
    }
    unregisterEditorTimer(p);
    std::lock_guard lock(p.guiMutex);
    dropEditor(p);
    if (p.display != nullptr)
        XSync(p.display, False);
}

const clap_host_gui_t* hostGui(const Plugin& p) noexcept
{
    return static_cast<const clap_host_gui_t*>(hostExtension(p, CLAP_EXT_GUI));
}

// An open editor at a new scale: the host is asked for the new size, which it sets; a host that
// declines leaves the window as it is, still covered by the editor.
void askForSize(Plugin& p) noexcept
{
    if (!p.gui || p.gui->window == 0)
        return;
    const auto* host = hostGui(p);
    if (host && host->request_resize) {
        const vornakgui::EditorSize size = p.editorSize.inHostPixels();
        host->request_resize(p.host, size.width, size.height);
    }
}

bool g_set_scale(const clap_plugin_t* plugin, double scale) noexcept
{
    Plugin& p = record(plugin);
    std::lock_guard lock(p.guiMutex);
    if (!p.editorSize.setHostScale(scale))
        return false;
    askForSize(p);
    return true;
}

bool g_get_size(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height) noexcept
{
    Plugin& p = record(plugin);
    std::lock_guard lock(p.guiMutex);
    const vornakgui::EditorSize size = p.editorSize.inHostPixels();
    if (width)
        *width = size.width;
    if (height)
        *height = size.height;
    return true;
}

bool g_can_resize(const clap_plugin_t*) noexcept { return true; }

bool g_resize_hints(const clap_plugin_t*, clap_gui_resize_hints_t* hints) noexcept
{
    if (hints) {
        hints->can_resize_horizontally = true;
        hints->can_resize_vertically = true;
        // The layout fills a window of any shape.
        hints->preserve_aspect_ratio = false;
        hints->aspect_ratio_width = 0;
        hints->aspect_ratio_height = 0;
    }
    return true;
}

bool g_adjust_size(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height) noexcept
{
    if (!width || !height)
        return true;
    Plugin& p = record(plugin);
    std::lock_guard lock(p.guiMutex);
    const vornakgui::EditorSize size = p.editorSize.adjust(*width, *height);
    *width = size.width;
    *height = size.height;
    return true;
}

bool g_set_size(const clap_plugin_t* plugin, uint32_t width, uint32_t height) noexcept
{
    Plugin& p = record(plugin);
    kwx::Guard guard;
    std::lock_guard lock(p.guiMutex);
    // A size beyond the editor's limits (0 x 0, 100000 x 100000) is taken as adjust_size gives it.
    const vornakgui::EditorSize size = p.editorSize.adjust(width, height);
    p.editorSize.hostSets(size.width, size.height);
    try {
        if (p.gui)
            p.gui->resize(static_cast<int32_t>(std::lround(p.editorSize.width())),
                          static_cast<int32_t>(std::lround(p.editorSize.height())));
    } catch (...) {
        // The size is kept; a frame that could not be painted is painted by the next repaint.
    }
    return true;
}

bool g_set_parent(const clap_plugin_t* plugin, const clap_window_t* window) noexcept
{
    Plugin& p = record(plugin);
    kwx::Guard guard;
    std::lock_guard lock(p.guiMutex);
    if (!p.gui)
        return false;
    p.gui->closeWindow();
    if (p.display == nullptr || window == nullptr)
        return false;
    const auto parent = static_cast<Window>(window->x11);
    // A window that does not exist (any more) gets no editor inside it.
    XWindowAttributes attributes{};
    if (parent != 0 && XGetWindowAttributes(p.display, parent, &attributes) == 0)
        return false;
    try {
        // The screen the parent is on decides the default size of an editor no host has sized.
        const vornakgui::ScreenInfo screen = vornakgui::screenInfo(p.display, parent);
        p.editorSize.setScreen(screen.scale, screen.width);
        p.editorSize.openOnScreen();
        p.gui->openWindow(p.display, parent, static_cast<int32_t>(std::lround(p.editorSize.width())),
                          static_cast<int32_t>(std::lround(p.editorSize.height())),
                          static_cast<int32_t>(std::ceil(p.editorSize.hostUnit())));
    } catch (...) {
        p.gui->closeWindow();
        return false;
    }
    return true;
}

bool g_set_transient(const clap_plugin_t*, const clap_window_t*) noexcept { return false; }

void g_suggest_title(const clap_plugin_t*, const char*) noexcept {}

bool g_show(const clap_plugin_t* plugin) noexcept
{
    Plugin& p = record(plugin);
    kwx::Guard guard;
    std::lock_guard lock(p.guiMutex);
    if (!p.gui)
        return false;
    try {
        p.gui->show();
    } catch (...) {
        // Mapped but not painted: the next tick's Expose paints it.
    }
    return true;
}

bool g_hide(const clap_plugin_t* plugin) noexcept
{
    Plugin& p = record(plugin);
    kwx::Guard guard;
    std::lock_guard lock(p.guiMutex);
    if (!p.gui)
        return false;
    p.gui->hide();
    return true;
}

// Status line, meter and input of one tick. The meter follows the response actually heard while
// the engine is active, and the DECAY setting before that.
void tick(Plugin& p, vornakgui::Gui& gui)
{
    const vornak_engine_view_t engine = shownEngineView(p);
    vornakgui::tickStatus(p.statusText, p.statusTail, p.statusTicks, engine.cpu_load, engine.sample_rate,
                          engine.idle);
    gui.followEngine(engine.active ? engine.decay_heard : p.params[PARAM_DECAY].load(),
                     engine.active && engine.damper_moving);
    gui.pump();
    // The host resized its window and the editor followed: the host reads the new size. (A window
    // only held within a parent smaller than the editor's size keeps that size: hosts that embed
    // first and size their window afterwards ask for it.)
    if (gui.parentResized) {
        gui.parentResized = false;
        p.editorSize.follow(gui.width, gui.height);
    }
}

void on_timer(const clap_plugin_t* plugin, clap_id) noexcept
{
    Plugin& p = record(plugin);
    kwx::Guard guard;
    // A host that ticks from inside another editor call (a nested event loop) finds the editor
    // busy; a later tick catches up. guiMutex is recursive, so a host that ticks from inside a
    // callback this very tick made (a flush request) gets it: the tick in progress keeps it out.
    std::unique_lock lock(p.guiMutex, std::try_to_lock);
    if (!lock.owns_lock() || p.ticking != nullptr || !p.gui)
        return;
    p.ticking = p.gui.get();
    try {
        tick(p, *p.ticking);
    } catch (...) {
        // An allocation failure costs this tick only.
    }
    p.ticking = nullptr;
    p.retiredGui.reset();
}

} // namespace

const clap_plugin_gui_t EXT_GUI = {
    g_supported,  g_preferred,  g_create,   g_destroy,       g_set_scale,
    g_get_size,   g_can_resize, g_resize_hints, g_adjust_size, g_set_size,
    g_set_parent, g_set_transient, g_suggest_title, g_show, g_hide,
};

const clap_plugin_timer_support_t EXT_TIMER = {on_timer};

void unregisterEditorTimer(Plugin& p) noexcept
{
    const auto* timers = hostTimers(p);
    if (timers && timers->unregister_timer && p.timerId != CLAP_INVALID_ID) {
        timers->unregister_timer(p.host, p.timerId);
        p.timerId = CLAP_INVALID_ID;
    }
}

void closeEditor(Plugin& p) noexcept
{
    kwx::Guard guard;
    std::lock_guard lock(p.guiMutex);
    p.gui.reset();
    if (p.display == nullptr)
        return;
    kwx::Guard nested;
    XSync(p.display, False);
    kwx::reg().remove(p.display);
    XCloseDisplay(p.display);
    p.display = nullptr;
}
