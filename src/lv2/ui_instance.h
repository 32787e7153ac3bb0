#pragma once
// The editor as an LV2 UI (ui:X11UI): a CLAP instance of its own, never activated, whose editor
// is embedded in the host's ui:parent window. The host's port events are its parameters and the
// engine's figures (the plug-in's output ports), so the UI works whether or not it shares a
// process with the plug-in. The editor's knob gestures reach the host as ui:touch begin and end
// around the values written through the host's write function; while a gesture is open, the
// host's echoes of that parameter are not fed back to the editor, whose drag leads. Its timers
// and main-thread work run from the host's idle calls (ui:idleInterface); ui:resize goes both
// ways, and the host's ui:scaleFactor option, when given, is the editor's scale (the screen's
// otherwise).
//
// Contract: the host's UI thread only, which is the CLAP instance's main thread.

#include "adapter/clap_host.h"
#include "adapter/clap_instance.h"
#include "adapter/edit_queue.h"
#include "adapter/events.h"
#include "adapter/param_table.h"
#include "adapter/timer_schedule.h"
#include "lv2/host_features.h"
#include "plugin/param_table.h"

#include <lv2/ui/ui.h>

#include <array>
#include <memory>

namespace vornaklv2 {

class UiInstance final : private vornakadapter::HostCallbacks, private vornakadapter::EventSink {
public:
    // Null when the CLAP instance or its editor cannot be made, or the host gives no parent.
    static UiInstance* create(LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                              const LV2_Feature* const* features) noexcept;
    ~UiInstance();

    void portEvent(std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer) noexcept;
    int idle() noexcept;                                 // 0: the UI stays open
    int hostResizes(int width, int height) noexcept;     // 0 when the editor took the size

private:
    UiInstance(LV2UI_Write_Function write, LV2UI_Controller controller, const HostFeatures& features);
    bool open();

    // HostCallbacks
    bool isMainThread() const noexcept override { return true; }
    bool isAudioThread() const noexcept override { return false; }
    bool registerTimer(std::uint32_t periodMs, clap_id* id) noexcept override;
    bool unregisterTimer(clap_id id) noexcept override;
    void requestFlush() noexcept override { flushRequested_ = true; }
    void requestCallback() noexcept override { callbackRequested_ = true; }
    void rescanParams(clap_param_rescan_flags) noexcept override {}
    bool requestResize(std::uint32_t width, std::uint32_t height) noexcept override;

    // EventSink: the editor's gestures and values, queued for the host.
    bool push(const clap_event_header_t& event) noexcept override;

    void work() noexcept; // the main-thread work of an idle call
    void deliverEdits() noexcept;
    void showEngine() noexcept;

    const LV2UI_Write_Function write_;
    const LV2UI_Controller controller_;
    const HostFeatures features_;
    std::unique_ptr<vornakadapter::ClapHost> host_;
    vornakadapter::ClapInstance clap_;
    vornakadapter::ParamTable table_;
    vornakadapter::TimerSchedule timers_;
    vornakadapter::EditQueue edits_;
    vornakadapter::ParamEvents events_;
    vornakadapter::OutputEvents outEvents_;
    vornak_engine_view_t engine_{};  // the figures of the plug-in's output ports
    std::array<bool, N_PARAMS> held_{}; // the editor's gesture on that parameter is open
    bool editorOpen_ = false;
    bool flushRequested_ = false;
    bool callbackRequested_ = false;
};

extern const LV2UI_Descriptor UI_DESCRIPTOR;

} // namespace vornaklv2
