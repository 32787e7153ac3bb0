#include "clap_module.h"

#include <dlfcn.h>
#include <stdexcept>

namespace vornaktools {

namespace {

const clap_host_t HOST = {
    {1, 2, 2}, nullptr, "vornak-host", "quorvel", "", "1.3",
    [](const clap_host_t*, const char*) -> const void* { return nullptr; },
    [](const clap_host_t*) {},
    [](const clap_host_t*) {},
    [](const clap_host_t*) {},
};

// dlopen looks a name without a slash up in the library search path; a plug-in file named on the
// command line is a file, so it is taken from the current folder.
std::string asFilePath(const std::string& path)
{
    return path.find('/') == std::string::npos ? "./" + path : path;
}

} // namespace

PluginLibrary::PluginLibrary(const std::string& path)
{
    // Kept mapped after dlclose, as most hosts do: the libraries the plug-in pulls in keep blocks
    // allocated at load time in their globals, which unmapping would strand (and leak checkers report).
    handle_ = dlopen(asFilePath(path).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle_)
        throw std::runtime_error(std::string("cannot load the plug-in: ") + dlerror());
    entry_ = static_cast<const clap_plugin_entry_t*>(dlsym(handle_, "clap_entry"));
    if (!entry_) {
        dlclose(handle_);
        throw std::runtime_error(path + " exports no clap_entry");
    }
    if (!entry_->init(path.c_str())) {
        dlclose(handle_);
        throw std::runtime_error("clap_entry.init failed");
    }
}

PluginLibrary::~PluginLibrary()
{
    entry_->deinit();
    dlclose(handle_);
}

const clap_plugin_factory_t& PluginLibrary::factory() const
{
    const auto* f = static_cast<const clap_plugin_factory_t*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (!f)
        throw std::runtime_error("no plug-in factory");
    return *f;
}

const clap_plugin_descriptor_t& PluginLibrary::firstDescriptor() const
{
    const clap_plugin_factory_t& f = factory();
    const clap_plugin_descriptor_t* desc = f.get_plugin_count(&f) > 0 ? f.get_plugin_descriptor(&f, 0) : nullptr;
    if (!desc)
        throw std::runtime_error("the factory describes no plug-in");
    return *desc;
}

PluginInstance::PluginInstance(const PluginLibrary& lib, const clap_plugin_descriptor_t& desc)
{
    const clap_plugin_factory_t& f = lib.factory();
    plugin_ = f.create_plugin(&f, &HOST, desc.id);
    if (!plugin_)
        throw std::runtime_error(std::string("cannot create ") + desc.id);
    if (!plugin_->init(plugin_)) {
        plugin_->destroy(plugin_);
        throw std::runtime_error("plug-in init failed");
    }
}

PluginInstance::~PluginInstance()
{
    deactivate();
    plugin_->destroy(plugin_);
}

void PluginInstance::activate(double sampleRate, uint32_t maxFrames)
{
    if (!plugin_->activate(plugin_, sampleRate, 1, maxFrames))
        throw std::runtime_error("the plug-in failed to activate at " + std::to_string(int64_t(sampleRate)) + " Hz");
    active_ = true;
}

void PluginInstance::deactivate()
{
    if (active_)
        plugin_->deactivate(plugin_);
    active_ = false;
}

} // namespace vornaktools
