// Port configuration requests of any shape, then the port descriptions.
//
// Input, front to back:
//   u8  start: bit 0 input mono, bit 1 output mono (set by a valid request before the test)
//   u8  request count (modulo 9; 255 means no array and a count of 0), then per request:
//       u8  shape: bit 0 input side; bits 1-2 port index (0, 1: index 0; 2: index 1; 3: u32
//           follows); bits 3-4 channels (0: 1; 1: 2; 2: u32 follows; 3: 3); bits 5-7 port
//           type from TYPES, where the last entry means a u8 length and that many bytes follow
//
// Rules: can and apply agree with the request test (index 0, one or two channels, type null or
// exactly "mono" for one and "stereo" for two); a refused apply changes nothing, an accepted one
// leaves the last request of each side; the ports then describe one main port per side with one
// or two channels and the matching type.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "clap/ext/audio-ports.h"
#include "fuzz_host.h"
#include "fuzz_reader.h"
#include "plugin/clap12.h"

namespace {

using fuzzhost::Reader;

const char* const TYPES[] = {nullptr, "mono", "stereo", "Mono", "mono ", "", "surround", nullptr};
constexpr uint32_t FROM_INPUT = 7;

struct Shape {
    int32_t in = 2, out = 2;
};

bool acceptable(const clap_audio_port_configuration_request_t& r)
{
    if (r.port_index != 0 || (r.channel_count != 1 && r.channel_count != 2))
        return false;
    return !r.port_type || std::strcmp(r.port_type, r.channel_count == 1 ? "mono" : "stereo") == 0;
}

Shape shapeOf(const fuzzhost::Instance& inst)
{
    const auto* ports = inst.ext<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS);
    FUZZ_CHECK(ports);
    Shape s;
    for (bool input : {true, false}) {
        FUZZ_CHECK(ports->count(inst.plugin(), input) == 1);
        clap_audio_port_info_t info;
        std::memset(&info, 0x5a, sizeof info);
        FUZZ_CHECK(!ports->get(inst.plugin(), 1, input, &info));
        FUZZ_CHECK(ports->get(inst.plugin(), 0, input, &info));
        FUZZ_CHECK(info.id == 0 && info.flags == CLAP_AUDIO_PORT_IS_MAIN && info.in_place_pair == CLAP_INVALID_ID);
        FUZZ_CHECK(std::memchr(info.name, 0, sizeof info.name));
        FUZZ_CHECK(std::strcmp(info.name, input ? "Input" : "Output") == 0);
        FUZZ_CHECK(info.channel_count == 1 || info.channel_count == 2);
        FUZZ_CHECK(info.port_type && std::strcmp(info.port_type, info.channel_count == 1 ? "mono" : "stereo") == 0);
        (input ? s.in : s.out) = int32_t(info.channel_count);
    }
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in(data, size);
    const uint8_t start = in.take<uint8_t>();
    const uint8_t countPick = in.take<uint8_t>();
    const uint32_t count = countPick == 255 ? 0 : countPick % 9u;

    std::deque<std::string> texts; // keeps the port types from the input alive
    std::vector<clap_audio_port_configuration_request_t> requests;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t shape = in.take<uint8_t>();
        clap_audio_port_configuration_request_t r{};
        r.is_input = shape & 1u;
        const uint32_t indexPick = (shape >> 1) & 3u, channelPick = (shape >> 3) & 3u, typePick = shape >> 5;
        r.port_index = indexPick < 2 ? 0 : indexPick == 2 ? 1 : in.take<uint32_t>();
        r.channel_count = channelPick == 0 ? 1 : channelPick == 1 ? 2 : channelPick == 2 ? in.take<uint32_t>() : 3;
        if (typePick == FROM_INPUT)
            r.port_type = texts.emplace_back(in.bytes(in.take<uint8_t>())).c_str();
        else
            r.port_type = TYPES[typePick];
        r.port_details = (shape & 8u) ? data : nullptr;
        requests.push_back(r);
    }

    fuzzhost::Instance inst;
    const auto* cap = inst.ext<clap_plugin_configurable_audio_ports_t>(CLAP_EXT_CONFIGURABLE_AUDIO_PORTS);
    FUZZ_CHECK(cap && cap == inst.ext<clap_plugin_configurable_audio_ports_t>(CLAP_EXT_CONFIGURABLE_AUDIO_PORTS_COMPAT));
    const clap_audio_port_configuration_request_t startRequests[] = {
        {true, 0, (start & 1u) ? 1u : 2u, nullptr, nullptr},
        {false, 0, (start & 2u) ? 1u : 2u, nullptr, nullptr},
    };
    FUZZ_CHECK(cap->apply_configuration(inst.plugin(), startRequests, 2));

    const Shape before = shapeOf(inst);
    FUZZ_CHECK(before.in == int32_t(startRequests[0].channel_count) &&
               before.out == int32_t(startRequests[1].channel_count));
    bool ok = true;
    Shape want = before;
    for (const auto& r : requests) {
        ok = ok && acceptable(r);
        (r.is_input ? want.in : want.out) = int32_t(r.channel_count);
    }
    if (!ok)
        want = before;

    const auto* array = countPick == 255 ? nullptr : requests.data();
    FUZZ_CHECK(cap->can_apply_configuration(inst.plugin(), array, count) == ok);
    const Shape unchanged = shapeOf(inst);
    FUZZ_CHECK(unchanged.in == before.in && unchanged.out == before.out);
    FUZZ_CHECK(cap->apply_configuration(inst.plugin(), array, count) == ok);
    const Shape after = shapeOf(inst);
    FUZZ_CHECK(after.in == want.in && after.out == want.out);
    return 0;
}
