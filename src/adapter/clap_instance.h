#pragma once
// One CLAP plug-in instance made through the library's entry, as a host makes it (factory,
// create, init), with the extension tables an adapter drives it by. The instance holds the entry
// (entry_hold.h) for as long as it lives.
//
// Contract: main thread for open(), close() and the destructor; the tables are constant in between.

#include "adapter/clap_ext.h"
#include "plugin/engine_view.h"

namespace vornakadapter {

class ClapInstance {
public:
    ClapInstance() = default;
    ~ClapInstance() { close(); }
    ClapInstance(const ClapInstance&) = delete;
    ClapInstance& operator=(const ClapInstance&) = delete;

    // The plug-in of that id, or the factory's first (the library has one) for none. False, with
    // nothing held, when the entry, the factory or the plug-in's init fails.
    bool open(const clap_host_t* host, const char* pluginId = nullptr) noexcept;
    void close() noexcept; // destroys the plug-in, releases the entry; the tables become null

    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    const clap_plugin_audio_ports_t* audioPorts = nullptr;
    const clap_plugin_configurable_audio_ports_t* configurablePorts = nullptr;
    const clap_plugin_latency_t* latency = nullptr;
    const clap_plugin_tail_t* tail = nullptr;
    const clap_plugin_gui_t* gui = nullptr;
    const clap_plugin_timer_support_t* timerSupport = nullptr;
    const clap_plugin_render_t* render = nullptr;
    const vornak_plugin_engine_view_t* engineView = nullptr;

private:
    bool held_ = false;
};

} // namespace vornakadapter
