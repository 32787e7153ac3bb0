// A block processed while the instance is not active: silence on every output, host events still
// applied, status "continue", and the caller's floating-point control untouched.

#include <gtest/gtest.h>

#include "clap_test_host.h"
#include "cpu/cpu.h"

using namespace testhost;

namespace {

// Non-zero, so an untouched sample can't pass for silence, and exactly representable as both float
// and double, so one equality test serves both widths.
constexpr float DIRT = 7.0f; // what the host left in its buffers

// The instance is built from the library and the host, so it must stay declared after them.
// Nothing here activates it; gtest builds a fresh fixture for each test.
class Inactive : public ::testing::Test {
protected:
    Library lib;
    Host host;
    Instance inst{lib, host};
};

// Every output layout a host may hand over: 32- and 64-bit, mono to three channels, two buses.
struct Layout {
    const char* what;
    std::vector<std::pair<uint32_t, bool>> outputs; // channels, 64-bit
};
const Layout LAYOUTS[] = {
    {"stereo 32-bit", {{2, false}}},   {"stereo 64-bit", {{2, true}}},
    {"mono 32-bit", {{1, false}}},     {"three channels 64-bit", {{3, true}}},
    {"two buses", {{2, false}, {2, true}}},
};

struct Outputs {
    std::vector<AudioBus<float>> f;
    std::vector<AudioBus<double>> d;
    std::vector<clap_audio_buffer_t> buffers;

    Outputs(const Layout& layout, uint32_t frames)
    {
        // Each vector reserves room for the whole layout, because every bus could have the same
        // width. With no reallocation the buses stay in place while buffers holds the descriptors
        // taken from them.
        f.reserve(layout.outputs.size());
        d.reserve(layout.outputs.size());
        for (auto [channels, wide] : layout.outputs) {
            if (wide) {
                d.emplace_back(channels, frames, DIRT);
                buffers.push_back(d.back().clap());
            } else {
                f.emplace_back(channels, frames, DIRT);
                buffers.push_back(f.back().clap());
            }
        }
    }
    // Samples [from, to) of every channel equal the value.
    bool all(double value, uint32_t from, uint32_t to) const
    {
        // Comparison is exact, with float samples widened to double. An empty range passes.
        auto check = [&](const auto& bus) {
            for (uint32_t c = 0; c < bus.channels(); ++c)
                for (uint32_t i = from; i < to; ++i)
                    if (bus.samples(c)[i] != value)
                        return false;
            return true;
        };
        for (const auto& bus : f)
            if (!check(bus))
                return false;
        for (const auto& bus : d)
            if (!check(bus))
                return false;
        return true;
    }
};

TEST_F(Inactive, EveryOutputChannelIsSilent)
{
    for (const Layout& layout : LAYOUTS) {
        // Input width varies independently of the output layout, so 32-bit input also meets 64-bit
        // output and the reverse.
        for (bool input64 : {false, true}) {
            AudioBus<float> in32(2, 64, 0.5f);
            AudioBus<double> in64(2, 64, 0.5);
            Outputs out(layout, 64);
            const clap_audio_buffer_t in = input64 ? in64.clap() : in32.clap();
            // Only 48 of the 64 allocated frames are processed; the last 16 must still hold DIRT,
            // which exposes a write past the block.
            EXPECT_EQ(inst.process({48, {in}, out.buffers, nullptr, nullptr}), CLAP_PROCESS_CONTINUE);
            EXPECT_TRUE(out.all(0.0, 0, 48)) << layout.what;
            EXPECT_TRUE(out.all(DIRT, 48, 64)) << layout.what << ": wrote past the block";
        }
    }
}

TEST_F(Inactive, ZeroFramesWriteNothing)
{
    for (const Layout& layout : LAYOUTS) {
        AudioBus<float> in(2, 16, 0.5f);
        Outputs out(layout, 16);
        EXPECT_EQ(inst.process({0, {in.clap()}, out.buffers, nullptr, nullptr}), CLAP_PROCESS_CONTINUE);
        EXPECT_TRUE(out.all(DIRT, 0, 16)) << layout.what;
    }
}

TEST_F(Inactive, MissingOrOddBuffersStaySafe)
{
    AudioBus<float> out(2, 32, DIRT);
    // No input bus at all: the output is still cleared.
    EXPECT_EQ(inst.process({32, {}, {out.clap()}, nullptr, nullptr}), CLAP_PROCESS_CONTINUE);
    // The last sample of the second channel stands for the whole block: a clear that stopped early
    // or covered only channel 0 would leave 7 here.
    EXPECT_EQ(out.samples(1)[31], 0.0f);
    // No output bus, and a bus with neither 32- nor 64-bit data.
    AudioBus<float> in(2, 32, 0.5f);
    EXPECT_EQ(inst.process({32, {in.clap()}, {}, nullptr, nullptr}), CLAP_PROCESS_CONTINUE);
    // Value-initialised, so both data pointers are null while channel_count still claims two
    // channels.
    clap_audio_buffer_t empty{};
    empty.channel_count = 2;
    EXPECT_EQ(inst.process({32, {in.clap()}, {empty}, nullptr, nullptr}), CLAP_PROCESS_CONTINUE);
    // The host's constant masks are left as they were.
    clap_audio_buffer_t masked = out.clap();
    // Bits 0 and 1 mark channels 0 and 1 as constant.
    masked.constant_mask = 0x3;
    std::vector<clap_audio_buffer_t> outputs{masked};
    inst.process({32, {in.clap()}, outputs, nullptr, nullptr});
    EXPECT_EQ(outputs[0].constant_mask, 0x3u);
    EXPECT_EQ(inst.plugin()->process(inst.plugin(), nullptr), CLAP_PROCESS_CONTINUE);
}

TEST_F(Inactive, SilentAfterAFailedOrEndedActivation)
{
    // deactivate is called only when activate succeeded, as CLAP requires. Either way the instance
    // is inactive when process runs.
    if (inst.plugin()->activate(inst.plugin(), 48000, 32, 256))
        inst.plugin()->deactivate(inst.plugin());
    AudioBus<float> in(2, 64, 0.5f), out(2, 64, DIRT);
    EXPECT_EQ(inst.process({64, {in.clap()}, {out.clap()}, nullptr, nullptr}), CLAP_PROCESS_CONTINUE);
    for (uint32_t c = 0; c < 2; ++c)
        for (float s : out.samples(c))
            EXPECT_EQ(s, 0.0f);
}

TEST_F(Inactive, DenormalsAreFlushedInsideAndTheCallersRegisterComesBack)
{
    using namespace vornak;
    AudioBus<float> in(2, 32), out(2, 32);
    // The third case starts with flushing on, so a process call that simply cleared the bit on
    // exit would fail.
    const FloatControl CASES[] = {FLOAT_CONTROL_DEFAULT, FLOAT_CONTROL_DEFAULT | ROUND_TOWARD_ZERO,
                                  FLOAT_CONTROL_DEFAULT | DENORMALS_FLUSHED /* already flushing */};
    for (FloatControl callers : CASES) {
        InputEvents events;
        events.addParamValue(2, 44.0);
        FloatControl inside = 0;
        // Samples the register while the plugin is fetching an event, that is, inside process. If
        // no event were fetched, inside would stay 0 and the flush check below would fail.
        events.onGet = [&] { inside = floatControl(); };
        const FloatControl saved = floatControl();
        setFloatControl(callers);
        inst.process({32, {in.clap()}, {out.clap()}, events.clap(), nullptr});
        const FloatControl after = floatControl();
        // The test's own setting is restored before the expectations, so gtest's code doesn't run
        // under the case's rounding or flushing mode.
        setFloatControl(saved);
        EXPECT_EQ(inside & DENORMALS_FLUSHED, DENORMALS_FLUSHED) << std::hex << callers;
        // Status flags are masked out because ordinary arithmetic may raise them.
        EXPECT_EQ(inside & ~DENORMALS_FLUSHED & ~FLOAT_STATUS, callers & ~DENORMALS_FLUSHED & ~FLOAT_STATUS)
            << "other control bits kept";
        // Unlike the check above, the flush bits are compared too, since they must return to the
        // caller's choice.
        EXPECT_EQ(after & ~FLOAT_STATUS, callers & ~FLOAT_STATUS) << std::hex << callers; // status flags aside
    }
    // The value arrived only through events sent to an inactive instance, so reading 44 shows they
    // were applied.
    EXPECT_EQ(inst.paramValue(2), 44.0);
}

} // namespace
