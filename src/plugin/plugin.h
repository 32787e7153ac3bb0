#pragma once
// The instance record: everything one plug-in instance owns and every value that the host's main
// thread, its audio thread and the editor exchange.
//
// Contract: created by the factory on the main thread, released only by the plug-in's destroy.
// Atomic fields are written with atomic exchanges and read with atomic loads from any thread;
// the editor's ring and late values as gui_queue.h says; the editor fields only under guiMutex,
// which the audio thread never takes. Everything else belongs to the main thread, or to the audio
// thread while the instance processes.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "clap/host.h"
#include "clap/id.h"
#include "clap/plugin.h"
#include "dsp/setting.h"
#include "gui/editorsize.h"
#include "plugin/engine_view.h"
#include "plugin/gui_ring.h"
#include "plugin/loadmeter.h"
#include "plugin/offline_decay.h"
#include "plugin/param_table.h"

struct _XDisplay;
class Worker;
namespace vornak {
class Reverb;
}
namespace vornakgui {
class Gui;
}

struct Plugin {
    using GuiEv = ::GuiEv;

    explicit Plugin(const clap_host_t* host);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    std::atomic<int32_t> inChannels{2};  // 1 or 2, set by the port configuration
    std::atomic<int32_t> outChannels{2};
    clap_plugin_t clapPlugin{};          // the object the host holds; its plugin_data is this record
    const clap_host_t* host;
    double sampleRate = 48000.0;         // of the last activation
    std::unique_ptr<vornak::Reverb> engine; // while active
    std::unique_ptr<Worker> worker;      // while active
    std::atomic<double> params[N_PARAMS]; // plain values, always clamped and finite
    std::atomic<bool> paramsDirty{true}; // set by every parameter write
    std::atomic<bool> resetPending{true}; // the next block clears the engine's history
    std::atomic<bool> unheard{true};     // nothing played since activation or the start of processing
    std::atomic<bool> active{false};
    std::atomic<double> cpuLoad{0.0};    // smoothed engine time / block duration
    vornak::LoadMeter loadMeter;         // audio thread: forms cpuLoad (started at activation)
    std::vector<float> scratchInL, scratchInR, scratchOutL, scratchOutR;
    int64_t silentSamples = 0;           // consecutive silent samples (audio thread)
    std::atomic<bool> idle{false};       // engine parked after sustained silence
    vornak::Setting setting{0.3, 0.5, 0.0, 0.0}; // audio thread: the engine's view of the parameters
    std::atomic<double> engineDecay{2.0}; // decay of the response being heard
    std::atomic<bool> damperMoving{false}; // a new response is computed or faded in
    std::atomic<bool> offline{false};    // the host renders offline (the render mode it set)
    bool renderingOffline = false;       // audio thread: the mode the blocks run in
    bool offlineLeadIn = false;          // audio thread: an offline render waits for its first sound
    OfflineDecay offlineDecay;           // audio thread: DECAY requests in audio time, offline
    std::unique_ptr<vornakgui::Gui> gui; // the open editor
    vornakgui::Gui* ticking = nullptr;   // the editor a running timer tick works on, null between ticks
    std::unique_ptr<vornakgui::Gui> retiredGui; // that editor, should the host destroy it meanwhile
    _XDisplay* display = nullptr;        // the instance's X connection, kept until destroy
    clap_id timerId = CLAP_INVALID_ID;   // the editor's host timer
    std::recursive_mutex guiMutex;
    GuiRing guiEvents;                   // editor actions for the host, oldest first
    std::atomic<double> lateValues[N_PARAMS]; // editor values the full ring could not take, NaN for none
    int32_t gestureParam = -1;           // main thread: parameter of the open editor gesture, -1 for none
    vornakgui::EditorSizing editorSize;  // the editor's size and scale, kept while it is closed
    vornak_engine_view_t shownView{};    // main thread: another instance's engine, for the editor
    bool showsOtherEngine = false;       // main thread: the editor shows shownView
    std::string statusTail;              // the last status line from its first separator on
    std::string statusText;
    int32_t statusTicks = 0;             // timer ticks since the status line was refreshed
};

// The record behind a plug-in object handed out by the factory.
inline Plugin& record(const clap_plugin_t* plugin) noexcept
{
    return *static_cast<Plugin*>(plugin->plugin_data);
}

// The engine's four scratch buffers, inputs then outputs.
inline std::array<std::vector<float>*, 4> scratchBuffers(Plugin& p) noexcept
{
    return {&p.scratchInL, &p.scratchInR, &p.scratchOutL, &p.scratchOutR};
}

// Clamps the value into the parameter's range, stores it and marks the parameters dirty.
// The id must be valid and the value finite.
void storeParam(Plugin& p, int32_t id, double value) noexcept;

// Main thread: hands the decay parameter to the background worker and wakes it, so that the
// impulse response for a decay set from the main thread is computed at once. Nothing to do while
// no worker runs.
void wakeWorker(Plugin& p) noexcept;
// Any thread, the audio thread included: hands the decay parameter to the background worker
// without waking it (no system call); the worker sees it at its next timed wake-up.
void forwardDecay(Plugin& p) noexcept;

// The host's extension table for the id, or null when the host does not offer it.
const void* hostExtension(const Plugin& p, const char* id) noexcept;
