#pragma once
// Loading a CLAP plug-in file the way a DAW does: dlopen, clap_entry, the plug-in factory, and one
// created and initialised instance. Main-thread objects; the tools that use them are single-threaded
// and call the audio-thread functions from the same thread.

#include <string>

#include "clap/entry.h"
#include "clap/host.h"
#include "clap/plugin-factory.h"
#include "clap/plugin.h"

namespace vornaktools {

// The plug-in library, initialised through its entry for the lifetime of this object.
// Throws std::runtime_error when the file cannot be loaded or has no usable entry.
class PluginLibrary {
public:
    explicit PluginLibrary(const std::string& path);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    const clap_plugin_entry_t& entry() const { return *entry_; }
    const clap_plugin_factory_t& factory() const;
    const clap_plugin_descriptor_t& firstDescriptor() const; // throws when the factory describes none

private:
    void* handle_ = nullptr;
    const clap_plugin_entry_t* entry_ = nullptr;
};

// One created and initialised instance of a descriptor, destroyed with this object (deactivated
// first when it is still active). The host it is given offers no extensions.
class PluginInstance {
public:
    PluginInstance(const PluginLibrary& lib, const clap_plugin_descriptor_t& desc);
    ~PluginInstance();
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    const clap_plugin_t* get() const { return plugin_; }
    template <typename Ext> const Ext* ext(const char* id) const
    {
        return static_cast<const Ext*>(plugin_->get_extension(plugin_, id));
    }

    // Throws std::runtime_error when the plug-in refuses.
    void activate(double sampleRate, uint32_t maxFrames);
    void deactivate();

private:
    const clap_plugin_t* plugin_ = nullptr;
    bool active_ = false;
};

} // namespace vornaktools
