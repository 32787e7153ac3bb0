// The audio shape the host sees: ports, their mono/stereo configuration, latency and tail.

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "clap/ext/audio-ports.h"
#include "clap/ext/latency.h"
#include "clap_test_host.h"

using namespace testhost;

namespace {

// Loads the plugin through the test host, fetches its extension tables by id and compares what
// they return with fixed expectations. The port tests share a fixture that opens a new instance
// for each test; they change widths through the configuration table and read the result back
// through the port table, so a request counts only if the reported ports follow. Latency and tail
// are queried around activation and a loaded pre-delay. The tail cases open an instance per row,
// since sample rate and state would otherwise carry over.
struct Tail {
    uint32_t (*get)(const clap_plugin_t*);
};

// Member order matters: the instance needs the library and host, and both table pointers come from
// the instance. Destruction runs in reverse, so the instance goes before what it was built from.
class Ports : public ::testing::Test {
protected:
    Library lib;
    Host host;
    Instance inst{lib, host};
    const clap_plugin_audio_ports_t* ports = inst.ext<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS);
    const ConfigurablePorts* cap = inst.ext<ConfigurablePorts>("clap.configurable-audio-ports/1");

    // Returns input width first, then output. The checks are non-fatal because a fatal gtest
    // assertion cannot be used in a function that returns a value; after a failed query the zeroed
    // struct yields 0 channels.
    std::pair<uint32_t, uint32_t> channels() const
    {
        clap_audio_port_info_t in{}, out{};
        EXPECT_TRUE(ports->get(inst.plugin(), 0, true, &in));
        EXPECT_TRUE(ports->get(inst.plugin(), 0, false, &out));
        return {in.channel_count, out.channel_count};
    }
};

TEST_F(Ports, OneStereoInputAndOutput)
{
    for (bool isInput : {true, false}) {
        EXPECT_EQ(ports->count(inst.plugin(), isInput), 1u);
        clap_audio_port_info_t info;
        // Fills the struct with junk so that a field the plugin leaves unwritten fails its check
        // instead of passing as a zero.
        std::memset(&info, 0xAB, sizeof info);
        // Fatal, because after a failed call the name and type pointers would still be junk and
        // the string comparisons would read through them.
        ASSERT_TRUE(ports->get(inst.plugin(), 0, isInput, &info));
        EXPECT_EQ(info.id, 0u);
        EXPECT_STREQ(info.name, isInput ? "Input" : "Output");
        EXPECT_EQ(info.flags, uint32_t(CLAP_AUDIO_PORT_IS_MAIN));
        EXPECT_EQ(info.channel_count, 2u);
        EXPECT_STREQ(info.port_type, "stereo");
        // An invalid id here means the port offers no in-place processing.
        EXPECT_EQ(info.in_place_pair, CLAP_INVALID_ID);
        // With one port per direction, index 1 is the first one out of range.
        EXPECT_FALSE(ports->get(inst.plugin(), 1, isInput, &info));
    }
}

TEST_F(Ports, ConfigurationRequests)
{
    struct Case {
        const char* what;
        std::vector<PortRequest> requests;
        bool accepted;
        std::pair<uint32_t, uint32_t> after; // input, output channels after applying
    };
    // Requests in a row form one transaction. In "one bad request spoils all" the valid mono input
    // comes first, yet 3 output channels reject the lot and the widths stay 2 and 2; in "applied
    // in order" the same port goes to 1, then 2, and ends at 2.
    const Case cases[] = {
        {"no request", {}, true, {2, 2}},
        {"mono input", {{true, 0, 1, "mono", nullptr}}, true, {1, 2}},
        {"mono output, no type", {{false, 0, 1, nullptr, nullptr}}, true, {2, 1}},
        {"stereo, no type", {{true, 0, 2, nullptr, nullptr}}, true, {2, 2}},
        {"both mono", {{true, 0, 1, "mono", nullptr}, {false, 0, 1, "mono", nullptr}}, true, {1, 1}},
        {"applied in order", {{true, 0, 1, nullptr, nullptr}, {true, 0, 2, "stereo", nullptr}}, true, {2, 2}},
        {"one bad request spoils all", {{true, 0, 1, "mono", nullptr}, {false, 0, 3, nullptr, nullptr}}, false, {2, 2}},
        {"type does not match count", {{true, 0, 1, "stereo", nullptr}}, false, {2, 2}},
        {"stereo type with 1 channel", {{false, 0, 2, "mono", nullptr}}, false, {2, 2}},
        {"type compared exactly", {{true, 0, 1, "Mono", nullptr}}, false, {2, 2}},
        {"foreign type", {{true, 0, 2, "surround", nullptr}}, false, {2, 2}},
        {"zero channels", {{true, 0, 0, nullptr, nullptr}}, false, {2, 2}},
        {"second port", {{true, 1, 2, nullptr, nullptr}}, false, {2, 2}},
    };
    ASSERT_NE(cap, nullptr);
    for (const Case& c : cases) {
        const auto n = uint32_t(c.requests.size());
        const PortRequest* r = c.requests.empty() ? nullptr : c.requests.data();
        EXPECT_EQ(cap->can_apply(inst.plugin(), r, n), c.accepted) << c.what;
        // Asking must be free of side effects, even when the answer is yes.
        EXPECT_EQ(channels(), std::make_pair(2u, 2u)) << c.what << ": asking changed the ports";
        EXPECT_EQ(cap->apply(inst.plugin(), r, n), c.accepted) << c.what;
        EXPECT_EQ(channels(), c.after) << c.what;
        // Each row expects to start from stereo on both sides, so accepted changes are undone
        // here; a failed reset ends the test, as later rows would mean nothing.
        const PortRequest reset[] = {{true, 0, 2, nullptr, nullptr}, {false, 0, 2, nullptr, nullptr}};
        ASSERT_TRUE(cap->apply(inst.plugin(), reset, 2));
    }
}

TEST_F(Ports, MonoPortReportsMonoType)
{
    // No type is named, so the reported "mono" has to follow from the channel count alone.
    const PortRequest mono{true, 0, 1, nullptr, nullptr};
    ASSERT_TRUE(cap->apply(inst.plugin(), &mono, 1));
    clap_audio_port_info_t info{};
    ASSERT_TRUE(ports->get(inst.plugin(), 0, true, &info));
    EXPECT_EQ(info.channel_count, 1u);
    EXPECT_STREQ(info.port_type, "mono");
    // Only the input was changed, so the output must still call itself stereo.
    ASSERT_TRUE(ports->get(inst.plugin(), 0, false, &info));
    EXPECT_STREQ(info.port_type, "stereo");
}

TEST_F(Ports, DraftIdGivesTheSameConfiguration)
{
    const auto* draft = inst.ext<ConfigurablePorts>("clap.configurable-audio-ports.draft1");
    // Both ids must lead to the very same table, not merely to equal behaviour.
    ASSERT_EQ(draft, cap);
    const PortRequest mono{false, 0, 1, "mono", nullptr};
    ASSERT_TRUE(draft->apply(inst.plugin(), &mono, 1));
    EXPECT_EQ(channels(), std::make_pair(2u, 1u));
}

TEST_F(Ports, LatencyIsZeroInEveryState)
{
    const auto* latency = inst.ext<clap_plugin_latency_t>(CLAP_EXT_LATENCY);
    ASSERT_NE(latency, nullptr);
    EXPECT_EQ(latency->get(inst.plugin()), 0u);
    const PortRequest mono{true, 0, 1, nullptr, nullptr};
    cap->apply(inst.plugin(), &mono, 1);
    // Loads a 200 ms pre-delay, which must not be reported as latency.
    ASSERT_TRUE(inst.loadState("3=200"));
    const bool active = inst.plugin()->activate(inst.plugin(), 96000, 1, 4096);
    EXPECT_EQ(latency->get(inst.plugin()), 0u);
    // Deactivation is only valid after a successful activation.
    if (active)
        inst.plugin()->deactivate(inst.plugin());
    EXPECT_EQ(latency->get(inst.plugin()), 0u);
}

TEST(Tail, FollowsPreDelayAndSampleRate)
{
    struct Case {
        double sampleRate; // 0: never activated
        double preDelayMs;
        uint32_t samples;
    };
    // The expected values are 8.1 s plus the pre-delay, in samples. At 48000 with 200 ms that is
    // 388800 + 9600 = 398400; at 44100 without pre-delay it is 357210. Rows never activated count
    // at 48000.
    const Case cases[] = {
        {0, 0, 388800}, {0, 200, 398400}, {0, 12.5, 389400}, {44100, 0, 357210}, {48000, 200, 398400},
    };
    Library lib;
    Host host;
    for (const Case& c : cases) {
        Instance inst(lib, host);
        const auto* tail = inst.ext<Tail>("clap.tail");
        ASSERT_NE(tail, nullptr);
        ASSERT_TRUE(inst.loadState("3=" + std::to_string(c.preDelayMs)));
        if (c.sampleRate > 0) {
            if (inst.plugin()->activate(inst.plugin(), c.sampleRate, 32, 512))
                inst.plugin()->deactivate(inst.plugin());
        }
        // Read after deactivation, so the 44100 row also shows that the last activated rate is
        // kept.
        EXPECT_EQ(tail->get(inst.plugin()), c.samples) << c.sampleRate << " " << c.preDelayMs;
    }
}

} // namespace
