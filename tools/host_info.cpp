/*
 * Loads a plug-in file, creates one instance of its first plug-in and prints what the instance
 * answers through its CLAP extensions, without activating it. Each section asks for its own
 * extension; parameters, ports and state say so when it is absent, while latency and tail simply
 * print nothing. Value texts come from the plug-in itself, through a helper shared by the full
 * listing and the shorter list of current values. Only a failing state save is treated as an error
 * here; a parameter or port that cannot be queried is skipped.
 */
#include "host_info.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "clap_module.h"
#include "clap/ext/audio-ports.h"
#include "clap/ext/latency.h"
#include "clap/ext/params.h"
#include "clap/ext/state.h"
#include "plugin/clap12.h"

namespace vornaktools {

namespace {

// Passing a null pointer to %s is undefined, so a string the descriptor leaves out is printed as a
// visible marker instead.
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
    // The feature list ends with a null pointer instead of carrying a count, and the list pointer
    // itself is tested first.
    for (const char* const* f = d.features; f && *f; ++f)
        std::printf(" %s", *f);
    std::printf("\n  description  %s\n", orEmpty(d.description));
}

std::string valueText(const clap_plugin_params_t& params, const clap_plugin_t* plugin, clap_id id, double value)
{
    // Zeroed, so the text reads as empty if the plug-in reports success without writing anything.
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
        // The id needed for the value comes from the info, so the order of these two calls
        // matters. If either fails, the parameter is left out of the listing, though the count
        // printed above still includes it.
        if (!params->get_info(inst.get(), i, &info) || !params->get_value(inst.get(), info.id, &value))
            continue;
        std::printf("  %u %-20s %s\n", info.id, info.name, valueText(*params, inst.get(), info.id, value).c_str());
        // The limits go through the same text conversion as the current value, so the line shows
        // both the plain numbers and what a user would read for them.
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
    // Inputs are listed before outputs; each direction has its own count and its own indices from
    // zero.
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
    // Only the presence of the extension matters here, hence the void type. Either the current
    // identifier or the compatibility one counts as a yes.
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
    // The plug-in writes through this callback, in as many pieces as it likes; ctx leads back to
    // the string that collects them. Returning the full size tells it that nothing is left over to
    // write again.
    clap_ostream_t out{&bytes, [](const clap_ostream_t* s, const void* data, uint64_t size) -> int64_t {
                           static_cast<std::string*>(s->ctx)->append(static_cast<const char*>(data), size);
                           return int64_t(size);
                       }};
    if (!state->save(inst.get(), &out))
        throw std::runtime_error("state save failed");
    std::printf("State (%zu bytes)\n", bytes.size());
    size_t start = 0;
    while (start < bytes.size()) {
        // Without a further newline find returns npos, which min turns into the end of the data.
        // For "a\nb" the ends are 1 and 3, so "a" and "b" are printed and start becomes 4, ending
        // the loop. A closing newline adds no empty line.
        const size_t end = std::min(bytes.find('\n', start), bytes.size());
        std::printf("  %s\n", bytes.substr(start, end - start).c_str());
        start = end + 1;
    }
}


} // namespace

void printCurrentValues(const PluginInstance& inst)
{
    const auto* params = inst.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    // A plug-in without parameters gives a count of zero, so params is not dereferenced in the
    // loop.
    const uint32_t count = params ? params->count(inst.get()) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        clap_param_info_t info{};
        double value = 0;
        if (params->get_info(inst.get(), i, &info) && params->get_value(inst.get(), info.id, &value))
            std::printf("  %-20s %s\n", info.name, valueText(*params, inst.get(), info.id, value).c_str());
    }
}

void printHostView(const std::string& pluginPath)
{
    // Declared before the instance and so destroyed after it: the library has to stay loaded while
    // the instance still runs its code.
    const PluginLibrary lib(pluginPath);
    const clap_plugin_factory_t& factory = lib.factory();
    const clap_plugin_descriptor_t& desc = lib.firstDescriptor();
    const uint32_t count = factory.get_plugin_count(&factory);
    std::printf("Plug-in file %s (%u plug-in%s)\n", pluginPath.c_str(), count, count == 1 ? "" : "s");
    printDescriptor(lib, desc);
    const PluginInstance inst(lib, desc);
    printParams(inst);
    printPorts(inst);
    printLatencyAndTail(inst);
    printState(inst);
}

} // namespace vornaktools
