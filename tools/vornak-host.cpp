// vornak-host: a command-line CLAP host. It loads a plug-in file through its exported clap_entry,
// exactly as a DAW does, creates the first plug-in the factory describes and prints its
// descriptor, parameters with their value texts, audio ports, latency, tail and saved state.
//
//   vornak-host [PLUGIN.clap]      (default: ~/.clap/Vornak140.clap)

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <stdexcept>
#include <string>
#include <vector>

#include "clap/entry.h"
#include "clap/ext/audio-ports.h"
#include "clap/ext/latency.h"
#include "clap/ext/params.h"
#include "clap/ext/state.h"
#include "clap/host.h"
#include "clap/plugin-factory.h"
#include "plugin/clap12.h"

namespace {

struct Options {
    std::string pluginPath;
};

void usage(FILE* to)
{
    std::fprintf(to, "usage: vornak-host [PLUGIN.clap]\n"
                     "Loads a CLAP plug-in as a host does and prints its descriptor, parameters,\n"
                     "audio ports, latency, tail and saved state. Default: ~/.clap/Vornak140.clap\n");
}

Options parseArgs(int argc, char** argv)
{
    Options opts;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            usage(stdout);
            std::exit(0);
        }
        if (arg.starts_with("--"))
            throw std::runtime_error("unknown option " + arg);
        positional.push_back(arg);
    }
    if (positional.size() > 1)
        throw std::runtime_error("more than one plug-in file given");
    if (!positional.empty()) {
        opts.pluginPath = positional[0];
    } else {
        const char* home = std::getenv("HOME");
        opts.pluginPath = std::string(home ? home : ".") + "/.clap/Vornak140.clap";
    }
    return opts;
}

// The plug-in library, initialised through its entry for the lifetime of this object.
class PluginLibrary {
public:
    explicit PluginLibrary(const std::string& path)
    {
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_)
            throw std::runtime_error(std::string("cannot load: ") + dlerror());
        entry_ = static_cast<const clap_plugin_entry_t*>(dlsym(handle_, "clap_entry"));
        if (!entry_)
            throw std::runtime_error(path + " exports no clap_entry");
        if (!entry_->init(path.c_str()))
            throw std::runtime_error("clap_entry.init failed");
    }
    ~PluginLibrary()
    {
        if (entry_)
            entry_->deinit();
        dlclose(handle_);
    }
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    const clap_plugin_entry_t& entry() const { return *entry_; }
    const clap_plugin_factory_t& factory() const
    {
        const auto* f = static_cast<const clap_plugin_factory_t*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
        if (!f)
            throw std::runtime_error("no plug-in factory");
        return *f;
    }

private:
    void* handle_ = nullptr;
    const clap_plugin_entry_t* entry_ = nullptr;
};

// The host object: it offers no extensions; this tool needs no callbacks from the plug-in.
const clap_host_t HOST = {
    {1, 2, 2}, nullptr, "vornak-host", "quorvel", "", "1.3",
    [](const clap_host_t*, const char*) -> const void* { return nullptr; },
    [](const clap_host_t*) {},
    [](const clap_host_t*) {},
    [](const clap_host_t*) {},
};

// One created and initialised instance, destroyed with this object.
class PluginInstance {
public:
    PluginInstance(const PluginLibrary& lib, const clap_plugin_descriptor_t& desc)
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
    ~PluginInstance() { plugin_->destroy(plugin_); }
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    const clap_plugin_t* get() const { return plugin_; }
    template <typename Ext> const Ext* ext(const char* id) const
    {
        return static_cast<const Ext*>(plugin_->get_extension(plugin_, id));
    }

private:
    const clap_plugin_t* plugin_ = nullptr;
};

const char* orEmpty(const char* s) { return s ? s : "(null)"; }

void printDescriptor(const PluginLibrary& lib, const clap_plugin_descriptor_t& d)
{
    const clap_version_t& e = lib.entry().clap_version;
    std::printf("Descriptor\n");
    std::printf("  id           %s\n", orEmpty(d.id));
    std::printf("  name         %s\n", orEmpty(d.name));
    std::printf("  vendor       %s\n", orEmpty(d.vendor));
    std::printf("  version      %s\n", orEmpty(d.version));
    std::printf("  CLAP         %u.%u.%u (entry %u.%u.%u)\n", d.clap_version.major, d.clap_version.minor,
                d.clap_version.revision, e.major, e.minor, e.revision);
    std::printf("  url          \"%s\"\n", orEmpty(d.url));
    std::printf("  features    ");
    for (const char* const* f = d.features; f && *f; ++f)
        std::printf(" %s", *f);
    std::printf("\n  description  %s\n", orEmpty(d.description));
}

std::string valueText(const clap_plugin_params_t& params, const clap_plugin_t* plugin, clap_id id, double value)
{
    char text[256] = {};
    if (!params.value_to_text(plugin, id, value, text, sizeof text))
        return "(no text)";
    return text;
}

void printParams(const PluginInstance& inst)
{
    const auto* params = inst.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    if (!params) {
        std::printf("Parameters: none\n");
        return;
    }
    const uint32_t count = params->count(inst.get());
    std::printf("Parameters (%u)\n", count);
    for (uint32_t i = 0; i < count; ++i) {
        clap_param_info_t info{};
        double value = 0;
        if (!params->get_info(inst.get(), i, &info) || !params->get_value(inst.get(), info.id, &value))
            continue;
        std::printf("  %u %-20s %s\n", info.id, info.name, valueText(*params, inst.get(), info.id, value).c_str());
        std::printf("    range %g .. %g (\"%s\" .. \"%s\"), default %g, flags 0x%x\n", info.min_value,
                    info.max_value, valueText(*params, inst.get(), info.id, info.min_value).c_str(),
                    valueText(*params, inst.get(), info.id, info.max_value).c_str(), info.default_value, info.flags);
    }
}

void printPorts(const PluginInstance& inst)
{
    const auto* ports = inst.ext<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS);
    if (!ports) {
        std::printf("Audio ports: none\n");
        return;
    }
    std::printf("Audio ports\n");
    for (bool isInput : {true, false}) {
        for (uint32_t i = 0; i < ports->count(inst.get(), isInput); ++i) {
            clap_audio_port_info_t info{};
            if (!ports->get(inst.get(), i, isInput, &info))
                continue;
            std::printf("  %-6s %u \"%s\": %u channel%s (%s)%s\n", isInput ? "input" : "output", info.id, info.name,
                        info.channel_count, info.channel_count == 1 ? "" : "s", orEmpty(info.port_type),
                        info.flags & CLAP_AUDIO_PORT_IS_MAIN ? ", main" : "");
        }
    }
    const bool configurable = inst.ext<void>(CLAP_EXT_CONFIGURABLE_AUDIO_PORTS) ||
                              inst.ext<void>(CLAP_EXT_CONFIGURABLE_AUDIO_PORTS_COMPAT);
    std::printf("  configurable %s\n", configurable ? "yes" : "no");
}

void printLatencyAndTail(const PluginInstance& inst)
{
    if (const auto* latency = inst.ext<clap_plugin_latency_t>(CLAP_EXT_LATENCY))
        std::printf("Latency  %u samples\n", latency->get(inst.get()));
    if (const auto* tail = inst.ext<clap_plugin_tail_t>(CLAP_EXT_TAIL))
        std::printf("Tail     %u samples (before activation, at the plug-in's default rate)\n", tail->get(inst.get()));
}

void printState(const PluginInstance& inst)
{
    const auto* state = inst.ext<clap_plugin_state_t>(CLAP_EXT_STATE);
    if (!state) {
        std::printf("State: not saved\n");
        return;
    }
    std::string bytes;
    clap_ostream_t out{&bytes, [](const clap_ostream_t* s, const void* data, uint64_t size) -> int64_t {
                           static_cast<std::string*>(s->ctx)->append(static_cast<const char*>(data), size);
                           return int64_t(size);
                       }};
    if (!state->save(inst.get(), &out))
        throw std::runtime_error("state save failed");
    std::printf("State (%zu bytes)\n", bytes.size());
    size_t start = 0;
    while (start < bytes.size()) {
        const size_t end = std::min(bytes.find('\n', start), bytes.size());
        std::printf("  %s\n", bytes.substr(start, end - start).c_str());
        start = end + 1;
    }
}

int report(const Options& opts)
{
    const PluginLibrary lib(opts.pluginPath);
    const clap_plugin_factory_t& factory = lib.factory();
    const clap_plugin_descriptor_t* desc = factory.get_plugin_descriptor(&factory, 0);
    if (!desc)
        throw std::runtime_error("the factory describes no plug-in");
    std::printf("Plug-in file %s (%u plug-in%s)\n", opts.pluginPath.c_str(), factory.get_plugin_count(&factory),
                factory.get_plugin_count(&factory) == 1 ? "" : "s");
    printDescriptor(lib, *desc);
    const PluginInstance inst(lib, *desc);
    printParams(inst);
    printPorts(inst);
    printLatencyAndTail(inst);
    printState(inst);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return report(parseArgs(argc, argv));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vornak-host: %s\n", e.what());
        return 1;
    }
}
