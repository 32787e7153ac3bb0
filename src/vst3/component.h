#pragma once
// The VST3 object of one plug-in instance: component, audio processor and edit controller in
// one, driving one CLAP instance exactly as a CLAP host would (factory, plug-in object and
// extension tables only). It is also that instance's CLAP host (adapter/clap_host.h).
//
// Threads: the host's main thread makes every call except process(), which comes from the audio
// thread, and setProcessing(), which may come from either. process() takes no memory, no lock and
// makes no system call. The plug-in's process and its flush, start, stop and activation never
// overlap: a gate word (gate_) marks the audio thread inside a block and the main thread inside one
// of those calls. The main thread enters only while no block runs, and only while the host does not
// process, or has sent no block for a while (a host that announced processing and then fell
// silent); otherwise it hands its work to the blocks and waits for them. An unannounced block
// that meets the main thread inside the plug-in plays silence; once the host processes, a block
// enters at once (or, in the one case of a host that resumes sending blocks while a save or a set
// hands the values over to a plug-in it had not fed for a while, after that short flush). A stop
// asked for while a block runs is made by that block as it ends, so setProcessing never waits for
// one, not even for an offline block that waits for a synthesis.
// Main-thread work (edits for the component handler, flushes outside processing, the plug-in's
// main-thread callback and its timers) runs on the host's run loop while an editor view's frame
// offers one (plugview.h). A host without a run loop still gets it: every getParamNormalized and
// setParamNormalized made on the main thread (hosts read values there all the time while an
// editor is open), and the view's attached, removed, getSize and onSize, first run whatever has
// come due.
// A value the host gives the controller (setParamNormalized) reaches the plug-in at once while it
// does not process, through a flush on the main thread; while it processes, the next block carries
// it, ahead of the block's own points. Every value set is numbered, per parameter; a block claims
// the latest one and, once the plug-in has it, marks it applied. getState waits on the main thread
// until every value set is applied (or is seen in the plug-in), so a saved state always holds the
// host's last values; setState drops the values no block has claimed and waits for the claimed ones
// before it loads.

#include "adapter/clap_host.h"
#include "adapter/clap_instance.h"
#include "adapter/edit_queue.h"
#include "vst3/events.h"
#include "vst3/paraminfo.h"
#include "vst3/timers.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vornakvst {

class PlugView;
using vornakadapter::ClapHost;
using vornakadapter::Edit;
using vornakadapter::EditQueue;
using vornakadapter::HostCallbacks;

// IComponent and IEditController both declare getState and setState; these two layers give the
// component's state and the controller's state separate implementations.
class ComponentSide : public Steinberg::Vst::IComponent {
public:
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) final { return componentSetState(state); }
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) final { return componentGetState(state); }

protected:
    virtual Steinberg::tresult componentSetState(Steinberg::IBStream* state) = 0;
    virtual Steinberg::tresult componentGetState(Steinberg::IBStream* state) = 0;
};

class ControllerSide : public Steinberg::Vst::IEditController {
public:
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) final { return controllerSetState(state); }
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) final { return controllerGetState(state); }

protected:
    virtual Steinberg::tresult controllerSetState(Steinberg::IBStream* state) = 0;
    virtual Steinberg::tresult controllerGetState(Steinberg::IBStream* state) = 0;
};

class Component final : public ComponentSide,
                        public Steinberg::Vst::IAudioProcessor,
                        public ControllerSide,
                        public Steinberg::Vst::IEditController2,
                        public Steinberg::Vst::IConnectionPoint,
                        public Steinberg::Vst::IProcessContextRequirements,
                        private HostCallbacks,
                        private EventSink {
public:
    explicit Component(std::string clapId); // holds the module; the CLAP instance comes with initialize

    // FUnknown
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    // IPluginBase (shared by the component and the controller; counted, so both may be called)
    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
    Steinberg::tresult PLUGIN_API terminate() override;

    // IComponent
    Steinberg::tresult PLUGIN_API getControllerClassId(Steinberg::TUID classId) override;
    Steinberg::tresult PLUGIN_API setIoMode(Steinberg::Vst::IoMode mode) override;
    Steinberg::int32 PLUGIN_API getBusCount(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir) override;
    Steinberg::tresult PLUGIN_API getBusInfo(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                             Steinberg::int32 index, Steinberg::Vst::BusInfo& bus) override;
    Steinberg::tresult PLUGIN_API getRoutingInfo(Steinberg::Vst::RoutingInfo& inInfo,
                                                 Steinberg::Vst::RoutingInfo& outInfo) override;
    Steinberg::tresult PLUGIN_API activateBus(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                              Steinberg::int32 index, Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setActive(Steinberg::TBool state) override;

    // IAudioProcessor
    Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs, Steinberg::int32 numIns,
                                                     Steinberg::Vst::SpeakerArrangement* outputs,
                                                     Steinberg::int32 numOuts) override;
    Steinberg::tresult PLUGIN_API getBusArrangement(Steinberg::Vst::BusDirection dir, Steinberg::int32 index,
                                                    Steinberg::Vst::SpeakerArrangement& arr) override;
    Steinberg::tresult PLUGIN_API canProcessSampleSize(Steinberg::int32 symbolicSampleSize) override;
    Steinberg::uint32 PLUGIN_API getLatencySamples() override;
    Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
    Steinberg::tresult PLUGIN_API setProcessing(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) override;
    Steinberg::uint32 PLUGIN_API getTailSamples() override;

    // IEditController
    Steinberg::tresult PLUGIN_API setComponentState(Steinberg::IBStream* state) override;
    Steinberg::int32 PLUGIN_API getParameterCount() override;
    Steinberg::tresult PLUGIN_API getParameterInfo(Steinberg::int32 paramIndex,
                                                   Steinberg::Vst::ParameterInfo& info) override;
    Steinberg::tresult PLUGIN_API getParamStringByValue(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue valueNormalized,
                                                        Steinberg::Vst::String128 string) override;
    Steinberg::tresult PLUGIN_API getParamValueByString(Steinberg::Vst::ParamID id, Steinberg::Vst::TChar* string,
                                                        Steinberg::Vst::ParamValue& valueNormalized) override;
    Steinberg::Vst::ParamValue PLUGIN_API normalizedParamToPlain(Steinberg::Vst::ParamID id,
                                                                 Steinberg::Vst::ParamValue valueNormalized) override;
    Steinberg::Vst::ParamValue PLUGIN_API plainParamToNormalized(Steinberg::Vst::ParamID id,
                                                                 Steinberg::Vst::ParamValue plainValue) override;
    Steinberg::Vst::ParamValue PLUGIN_API getParamNormalized(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API setParamNormalized(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override;
    Steinberg::tresult PLUGIN_API setComponentHandler(Steinberg::Vst::IComponentHandler* handler) override;
    Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) override;

    // IEditController2
    Steinberg::tresult PLUGIN_API setKnobMode(Steinberg::Vst::KnobMode mode) override;
    Steinberg::tresult PLUGIN_API openHelp(Steinberg::TBool onlyCheck) override;
    Steinberg::tresult PLUGIN_API openAboutBox(Steinberg::TBool onlyCheck) override;

    // IConnectionPoint: one object plays both roles, so there is nothing to exchange.
    Steinberg::tresult PLUGIN_API connect(Steinberg::Vst::IConnectionPoint* other) override;
    Steinberg::tresult PLUGIN_API disconnect(Steinberg::Vst::IConnectionPoint* other) override;
    Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) override;

    // IProcessContextRequirements: the plug-in reads no transport.
    Steinberg::uint32 PLUGIN_API getProcessContextRequirements() override;

    // For the editor view (plugview.h), main thread.
    const clap_plugin_t* plugin() const noexcept { return clap_.plugin; }
    const clap_plugin_gui_t* gui() const noexcept { return clap_.gui; }
    void setView(PlugView* view) noexcept { view_ = view; }
    void setRunLoop(Steinberg::Linux::IRunLoop* loop) { timers_.setRunLoop(loop); }
    void pumpMainThread(); // the fallback main-thread work, when no run loop serves it

private:
    ~Component();

    Steinberg::tresult componentSetState(Steinberg::IBStream* state) override;
    Steinberg::tresult componentGetState(Steinberg::IBStream* state) override;
    Steinberg::tresult controllerSetState(Steinberg::IBStream* state) override;
    Steinberg::tresult controllerGetState(Steinberg::IBStream* state) override;

    // HostCallbacks
    bool isMainThread() const noexcept override;
    bool isAudioThread() const noexcept override;
    bool registerTimer(std::uint32_t periodMs, clap_id* id) noexcept override;
    bool unregisterTimer(clap_id id) noexcept override;
    void requestFlush() noexcept override;
    void requestCallback() noexcept override;
    void rescanParams(clap_param_rescan_flags flags) noexcept override;
    bool requestResize(std::uint32_t width, std::uint32_t height) noexcept override;

    // EventSink: what the plug-in pushes while processing or flushing.
    bool push(const clap_event_header_t& event) noexcept override;

    bool createPlugin(Steinberg::FUnknown* context);
    void destroyPlugin();
    void refreshValues(); // the controller's values read back from the plug-in
    void mainThreadWork();
    void flushOnMainThread();
    void deliverEdits();
    void readChannels(); // the bus widths from the plug-in's audio ports
    void reserveAutomation(Steinberg::int32 maxBlock); // main thread: room for a point per sample per parameter
    void applyProcessMode(Steinberg::int32 mode) noexcept; // the host's offline mode as the CLAP render mode
    bool applyArrangement(std::uint32_t inChannels, std::uint32_t outChannels);
    void processAudio(Steinberg::Vst::ProcessData& data) noexcept;

    // The gate. The audio thread enters for a block (false: an unannounced block met the main
    // thread inside the plug-in) and leaves, making a stop asked for meanwhile. The main thread
    // enters when no block runs, waiting for one that does; `tryEnterMain` does not wait.
    bool enterBlock() noexcept;
    void leaveBlock() noexcept;
    void enterMain() noexcept;
    bool tryEnterMain() noexcept;
    void leaveMain() noexcept;
    void stopProcessing() noexcept; // inside the gate: stop, reset, hand over the values left

    // Values set through the controller, numbered per parameter.
    struct HostEdit {
        std::atomic<double> plain{0.0};      // the value set last
        std::atomic<std::uint64_t> set{0};   // values set (main thread writes)
        std::atomic<std::uint64_t> taken{0}; // the last one claimed for the plug-in, or dropped
        std::atomic<std::uint64_t> applied{0}; // the last one the plug-in holds, or dropped
    };
    bool claim(HostEdit& edit, std::uint64_t& number) noexcept; // the value set last, unless claimed
    void takeHostEdits() noexcept;       // audio thread: claims the values set since the last block
    void leadWithHostEdits() noexcept;   // audio thread: the claimed values lead the block's events
    void markApplied() noexcept;         // audio thread, once the block is done
    void flushHostEdits() noexcept;      // inside the gate: unclaimed values to the plug-in now
    // Main thread: the plug-in holds the value set last, applied by a block or a flush or, with
    // `seen`, already found in the plug-in while the block that carries it runs.
    bool heldByPlugin(std::int32_t row, bool seen) const noexcept;
    void settleHostEdits(bool seen);     // main thread: until the plug-in holds every value set
    void dropHostEdits();                // main thread: a loaded state replaces unclaimed values
    std::int32_t rowOf(Steinberg::Vst::ParamID id) const noexcept { return table_.indexOf(id); }

    std::atomic<Steinberg::uint32> refs_{1};
    const std::string clapId_;
    const bool held_;                       // the module hold succeeded
    const std::thread::id mainThread_;      // the thread that created the component
    int initCount_ = 0;                     // initialize calls not yet matched by terminate

    std::unique_ptr<ClapHost> host_;
    vornakadapter::ClapInstance clap_; // opened by initialize, closed by terminate

    ParamTable table_;
    std::unique_ptr<std::atomic<double>[]> normalized_; // the controller's values, per table row
    std::unique_ptr<HostEdit[]> hostEdits_;             // per table row
    std::vector<clap_event_param_value_t> taken_;       // audio thread: the values claimed for this block

    Steinberg::Vst::IComponentHandler* handler_ = nullptr; // referenced
    PlugView* view_ = nullptr;                             // the open editor view, not referenced
    TimerHub timers_;
    EditQueue edits_;
    InputEvents inEvents_;
    ParamEvents noEvents_;      // the empty list for flushes outside processing
    ParamEvents editEvents_;    // controller values for a flush, inside the gate
    OutputEvents outEvents_;
    Steinberg::Vst::IParameterChanges* blockOutput_ = nullptr; // the host's output list during process

    std::uint32_t inChannels_ = 2;
    std::uint32_t outChannels_ = 2;
    double sampleRate_ = 44100.0;
    std::int32_t maxBlock_ = 1024;
    std::atomic<Steinberg::int32> processMode_{Steinberg::Vst::kRealtime}; // the mode last given to the plug-in
    std::atomic<bool> active_{false};
    std::atomic<bool> processing_{false};
    std::atomic<bool> flushRequested_{false};
    std::atomic<bool> callbackRequested_{false};
    static constexpr std::uint32_t IN_BLOCK = 1;  // the audio thread is inside process()
    static constexpr std::uint32_t IN_MAIN = 2;   // the main thread is inside the plug-in
    static constexpr std::uint32_t STOP_ASKED = 4; // the running block stops processing as it ends
    std::atomic<std::uint32_t> gate_{0};
    std::atomic<std::uint64_t> blocksEntered_{0};
    std::int64_t steadyTime_ = 0;
};

} // namespace vornakvst
