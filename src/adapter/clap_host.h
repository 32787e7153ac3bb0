#pragma once
// The CLAP host object the adapter hands to the plug-in. It offers "clap.thread-check",
// "clap.timer-support", "clap.params", "clap.latency", "clap.tail" and "clap.gui" and forwards
// every call to the owner through HostCallbacks; the plug-in never sees anything else.
//
// Contract: the owner outlives the host object, and the host object outlives the plug-in.

#include "adapter/clap_ext.h"

#include <string>

namespace vornakadapter {

class HostCallbacks {
public:
    virtual bool isMainThread() const noexcept = 0;
    virtual bool isAudioThread() const noexcept = 0;
    virtual bool registerTimer(std::uint32_t periodMs, clap_id* id) noexcept = 0;
    virtual bool unregisterTimer(clap_id id) noexcept = 0;
    virtual void requestFlush() noexcept = 0;     // any thread
    virtual void requestCallback() noexcept = 0;  // any thread
    virtual void rescanParams(clap_param_rescan_flags flags) noexcept = 0;
    virtual bool requestResize(std::uint32_t width, std::uint32_t height) noexcept = 0;

protected:
    ~HostCallbacks() = default;
};

class ClapHost {
public:
    ClapHost(HostCallbacks& owner, std::string name);
    ClapHost(const ClapHost&) = delete;
    ClapHost& operator=(const ClapHost&) = delete;

    const clap_host_t* clap() const noexcept { return &host_; }

private:
    static const void* getExtension(const clap_host_t* host, const char* id) noexcept;

    std::string name_; // the foreign host's own name, as the plug-in may show it
    clap_host_t host_;
};

} // namespace vornakadapter
