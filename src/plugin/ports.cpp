/*
 * Describes the instance's audio to the host: one main port each way, no latency, and a tail that
 * follows the pre-delay. The two channel counts in the instance record are the shared state:
 * cap_apply writes them once cap_can has accepted the request list, and ap_get reports them.
 */
#include "plugin/ports.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "plugin/plugin.h"

namespace {

constexpr double RESPONSE_SECONDS = 8.0;    // length of the plate's synthesised response
constexpr double TAIL_MARGIN_SECONDS = 0.1;

const char* portType(int32_t channels) noexcept
{
    return channels == 1 ? CLAP_PORT_MONO : CLAP_PORT_STEREO;
}

uint32_t ap_count(const clap_plugin_t*, bool) noexcept { return 1; }

bool ap_get(const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_audio_port_info_t* info) noexcept
{
    if (index != 0 || !info)
        return false;
    const Plugin& p = record(plugin);
    const int32_t channels = (is_input ? p.inChannels : p.outChannels).load();
    *info = clap_audio_port_info_t{};
    info->id = 0;
    std::snprintf(info->name, sizeof info->name, "%s", is_input ? "Input" : "Output");
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = uint32_t(channels);
    info->port_type = portType(channels);
    // No port is offered for in-place processing.
    info->in_place_pair = CLAP_INVALID_ID;
    return true;
}

bool acceptable(const clap_audio_port_configuration_request_t& r) noexcept
{
    if (r.port_index != 0 || (r.channel_count != 1 && r.channel_count != 2))
        return false;
    // A request may leave the port type out; if given, it must agree with the channel count, so
    // two channels with the mono type are refused. The count is already known to be 1 or 2 here.
    return !r.port_type || std::strcmp(r.port_type, portType(int32_t(r.channel_count))) == 0;
}

bool cap_can(const clap_plugin_t*, const clap_audio_port_configuration_request_t* requests, uint32_t count) noexcept
{
    if (count > 0 && !requests)
        return false;
    for (uint32_t i = 0; i < count; ++i)
        if (!acceptable(requests[i]))
            return false;
    return true;
}

bool cap_apply(const clap_plugin_t* plugin, const clap_audio_port_configuration_request_t* requests,
               uint32_t count) noexcept
{
    // The whole list is checked before anything is written, so a refused list leaves both counts
    // as they were. An empty list succeeds and changes nothing.
    if (!cap_can(plugin, requests, count))
        return false;
    Plugin& p = record(plugin);
    for (uint32_t i = 0; i < count; ++i)
        (requests[i].is_input ? p.inChannels : p.outChannels).exchange(int32_t(requests[i].channel_count));
    return true;
}

uint32_t g_latency(const clap_plugin_t*) noexcept { return 0; }

uint32_t g_tail(const clap_plugin_t* plugin) noexcept
{
    const Plugin& p = record(plugin);
    const double preDelaySeconds = p.params[PARAM_PREDELAY].load() * 0.001;
    // The pre-delay shifts the whole response, so it adds to the tail. At 48000 Hz no pre-delay
    // gives 8.1 s or 388800 samples, and 200 ms gives 8.3 s or 398400.
    return uint32_t(std::lround(((preDelaySeconds + RESPONSE_SECONDS) + TAIL_MARGIN_SECONDS) * p.sampleRate));
}

} // namespace

const clap_plugin_audio_ports_t EXT_PORTS = {ap_count, ap_get};
const clap_plugin_configurable_audio_ports_t EXT_CAP = {cap_can, cap_apply};
const clap_plugin_latency_t EXT_LATENCY = {g_latency};
const clap_plugin_tail_t EXT_TAIL = {g_tail};
