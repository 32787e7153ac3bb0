/*
 * Gives a plug-in a CLAP host whose requests end up in a HostCallbacks object. The constructor
 * fills host_ and puts the owner's address in host_data; the plug-in then asks getExtension for a
 * table by id, and the table's functions cast host_data back to reach the owner. The tables are
 * constants without instance state, so all ClapHost objects share them. Some entries do nothing or
 * answer false without reaching the owner.
 */
#include "adapter/clap_host.h"

#include <cstring>

namespace vornakadapter {

namespace {

// The entries here and below are noexcept: an exception that escapes a HostCallbacks method ends
// the process instead of unwinding into the plug-in.
const clap_host_thread_check_t THREAD_CHECK = {
    [](const clap_host_t* h) noexcept -> bool {
        return static_cast<HostCallbacks*>(h->host_data)->isMainThread();
    },
    [](const clap_host_t* h) noexcept -> bool {
        return static_cast<HostCallbacks*>(h->host_data)->isAudioThread();
    },
};

const clap_host_timer_support_t TIMER_SUPPORT = {
    [](const clap_host_t* h, uint32_t period, clap_id* id) noexcept -> bool {
        return static_cast<HostCallbacks*>(h->host_data)->registerTimer(period, id);
    },
    [](const clap_host_t* h, clap_id id) noexcept -> bool {
        return static_cast<HostCallbacks*>(h->host_data)->unregisterTimer(id);
    },
};

const clap_host_params_t PARAMS = {
    [](const clap_host_t* h, clap_param_rescan_flags flags) noexcept {
        static_cast<HostCallbacks*>(h->host_data)->rescanParams(flags);
    },
    [](const clap_host_t*, clap_id, clap_param_clear_flags) noexcept {},
    [](const clap_host_t* h) noexcept { static_cast<HostCallbacks*>(h->host_data)->requestFlush(); },
};

// The latency never changes without a restart of the instance, and the foreign hosts ask for the
// tail whenever they need it or have no way to hear of it, so both change notices have nothing to do.
const clap_host_latency_t LATENCY = {[](const clap_host_t*) noexcept {}};
const clap_host_tail_t TAIL = {[](const clap_host_t*) noexcept {}};

// Only a resize reaches the owner; show and hide requests are refused with false, hint changes and
// close notices are ignored.
const clap_host_gui_t GUI = {
    [](const clap_host_t*) noexcept {},
    [](const clap_host_t* h, uint32_t width, uint32_t height) noexcept -> bool {
        return static_cast<HostCallbacks*>(h->host_data)->requestResize(width, height);
    },
    [](const clap_host_t*) noexcept -> bool { return false; },
    [](const clap_host_t*) noexcept -> bool { return false; },
    [](const clap_host_t*, bool) noexcept {},
};

} // namespace

ClapHost::ClapHost(HostCallbacks& owner, std::string name) : name_(std::move(name)), host_{}
{
    host_.clap_version = CLAP_VERSION_INIT;
    // The owner must outlive each call the plug-in can make through this host.
    host_.host_data = &owner;
    // Points into name_, so that string must stay unchanged and in place while the plug-in holds
    // the host.
    host_.name = name_.c_str();
    host_.vendor = "";
    host_.url = "";
    host_.version = "";
    host_.get_extension = getExtension;
    host_.request_restart = [](const clap_host_t*) noexcept {};
    host_.request_process = [](const clap_host_t*) noexcept {};
    // CLAP lets a plug-in call this from any thread, so requestCallback must cope with that.
    host_.request_callback = [](const clap_host_t* h) noexcept {
        static_cast<HostCallbacks*>(h->host_data)->requestCallback();
    };
}

const void* ClapHost::getExtension(const clap_host_t*, const char* id) noexcept
{
    if (!id)
        return nullptr;
    if (!std::strcmp(id, CLAP_EXT_THREAD_CHECK))
        return &THREAD_CHECK;
    if (!std::strcmp(id, CLAP_EXT_TIMER_SUPPORT))
        return &TIMER_SUPPORT;
    if (!std::strcmp(id, CLAP_EXT_PARAMS))
        return &PARAMS;
    if (!std::strcmp(id, CLAP_EXT_LATENCY))
        return &LATENCY;
    if (!std::strcmp(id, CLAP_EXT_TAIL))
        return &TAIL;
    if (!std::strcmp(id, CLAP_EXT_GUI))
        return &GUI;
    // Null tells the plug-in that the extension is not offered.
    return nullptr;
}

} // namespace vornakadapter
