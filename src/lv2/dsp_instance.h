#pragma once
// One LV2 plug-in instance (stereo or mono input): it drives one CLAP instance of the library
// exactly as a CLAP host would (factory, plug-in object and extension tables only), and is that
// instance's CLAP host (adapter/clap_host.h).
//
// Threads, as LV2 classes them: instantiate, activate, deactivate, restore and the destructor
// never overlap anything; connect() and run() come from the audio thread; save() may come from
// another thread while run() plays, as the CLAP state extension allows too. run() takes no memory,
// no lock and makes no system call: every buffer is sized at instantiation. The host's control
// ports are the parameters: a port's value reaches the plug-in at the start of the block after it
// changed (and the values set before activation reach it before it builds its plate), and a
// loaded state holds until the host changes a port again. A block longer than the host's
// announced maximum (or than the adapter's own piece, when none is announced) is played in pieces.

#include "adapter/clap_host.h"
#include "adapter/clap_instance.h"
#include "adapter/events.h"
#include "adapter/param_table.h"
#include "lv2/host_features.h"
#include "lv2/port_layout.h"

#include <lv2/state/state.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace vornaklv2 {

class DspInstance final : private vornakadapter::HostCallbacks, private vornakadapter::EventSink {
public:
    static constexpr std::int32_t OWN_PIECE = 1024;     // frames per piece when the host announces none
    static constexpr std::int32_t LONGEST_PIECE = 8192; // whatever maximum the host announces

    // Null when the CLAP instance cannot be made or the mono configuration is refused.
    static DspInstance* create(bool mono, double sampleRate, const LV2_Feature* const* features) noexcept;
    ~DspInstance();

    void connect(std::uint32_t port, void* data) noexcept;
    void activate() noexcept;
    void run(std::uint32_t frames) noexcept;
    void deactivate() noexcept;

    LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle) noexcept;
    LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle) noexcept;

private:
    DspInstance(bool mono, double sampleRate, const HostFeatures& features);
    bool open();

    // HostCallbacks. No editor runs here, so no timers; the main-thread callback the plug-in asks
    // for is served by the next call outside run().
    bool isMainThread() const noexcept override;
    bool isAudioThread() const noexcept override;
    bool registerTimer(std::uint32_t, clap_id*) noexcept override { return false; }
    bool unregisterTimer(clap_id) noexcept override { return false; }
    void requestFlush() noexcept override {}
    void requestCallback() noexcept override { callbackRequested_ = true; }
    void rescanParams(clap_param_rescan_flags) noexcept override {}
    bool requestResize(std::uint32_t, std::uint32_t) noexcept override { return false; }
    bool push(const clap_event_header_t&) noexcept override { return true; } // the host's ports lead

    void serveCallback() noexcept;
    void collectPortChanges() noexcept; // the control ports that changed since they were sent
    void followFreewheel() noexcept;
    void playPiece(std::uint32_t offset, std::uint32_t frames, bool first) noexcept;
    void writeEnginePorts() noexcept;
    void zeroOutputs(std::uint32_t frames) noexcept;
    float* output(std::uint32_t port) noexcept;

    const bool mono_;
    const double sampleRate_;
    const HostFeatures features_;
    const std::int32_t maxBlock_;
    std::unique_ptr<vornakadapter::ClapHost> host_;
    vornakadapter::ClapInstance clap_;
    vornakadapter::ParamTable table_;

    std::array<void*, PORT_IN_R + 1> ports_{};         // as the host connected them
    std::array<float, N_PARAMS> sent_{};               // audio thread: the port values the plug-in has
    std::array<bool, N_PARAMS> unsent_{};              // audio thread: that port is still to be sent
    vornakadapter::ParamEvents events_;                // audio thread, or activation
    vornakadapter::ParamEvents noEvents_;
    vornakadapter::OutputEvents outEvents_;
    std::vector<float> zeros_;                         // input for an unconnected audio port
    std::vector<float> discard_;                       // output for an unconnected audio port
    bool active_ = false;
    bool processing_ = false;
    float freewheel_ = 0.0f;                           // the mode the plug-in was last told
    std::int64_t steadyTime_ = 0;
    std::atomic<bool> callbackRequested_{false};
};

} // namespace vornaklv2
