#pragma once
// One CLAP plug-in instance made through the library's entry, as a host makes it (factory,
// create, init), with the extension tables an adapter drives it by. The instance holds the entry
// (entry_hold.h) for as long as it lives.
//
// Contract: main thread for open() and the destructor; the tables are constant in between.

#include "adapter/clap_ext.h"
#include "plugin/engine_view.h"

namespace vornakadapter {

class ClapInstance {
public:
    ClapInstance() = default;
    ~ClapInstance(); // destroys the plug-in, releases the entry
    ClapInstance(const ClapInstance&) = delete;
    ClapInstance& operator=(const ClapInstance&) = delete;

    // The factory's first plug-in (the library has one). False when the entry, the factory or the
    // plug-in's init fails.
    bool open(const clap_host_t* host) noexcept;

    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    const clap_plugin_configurable_audio_ports_t* configurablePorts = nullptr;
    const clap_plugin_latency_t* latency = nullptr;
    const clap_plugin_gui_t* gui = nullptr;
    const clap_plugin_timer_support_t* timerSupport = nullptr;
    const clap_plugin_render_t* render = nullptr;
    const vornak_plugin_engine_view_t* engineView = nullptr;

private:
    bool held_ = false;
};

} // namespace vornakadapter
