// What third-party plug-in validators check before a host ever sees the plug-in: output samples
// that are finite and never subnormal whatever the input, rate and block size; a saved state
// that is the same bytes every time for the same parameters; a library that loads with every
// symbol bound at once and without leaking its symbols into the host; a factory that refuses ids
// with trailing characters.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "clap_test_host.h"
#include "output_checks.h"

using namespace testhost;

namespace {

constexpr uint32_t MAX_BLOCK = 8192;

// pixman (under cairo) allocates its tables in a load-time constructor and never frees them. A
// host keeps it loaded through its own toolkit; pinned here before any test loads the plug-in,
// so that every unload of the plug-in does not leave another set behind.
const bool PIXMAN_PINNED = dlopen("libpixman-1.so.0", RTLD_NOW | RTLD_NODELETE) != nullptr;
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NAN_D = std::numeric_limits<double>::quiet_NaN();

// An input signal by sample index; 64-bit blocks take the value as it is, 32-bit blocks convert it.
struct Input {
    const char* name;
    std::function<double(uint32_t, std::mt19937&)> at;
};

double noise(std::mt19937& g)
{
    return std::uniform_real_distribution<double>(-1.0, 1.0)(g);
}

const std::vector<Input>& inputs()
{
    static const std::vector<Input> table = {
        {"noise", [](uint32_t, std::mt19937& g) { return noise(g); }},
        {"huge 1e30", [](uint32_t i, std::mt19937&) { return i % 2 ? 1e30 : -1e30; }},
        {"huge noise", [](uint32_t, std::mt19937& g) { return 1e30 * noise(g); }},
        {"beyond float", [](uint32_t i, std::mt19937&) { return i % 3 ? 1e300 : -1e39; }},
        {"NaN", [](uint32_t, std::mt19937&) { return NAN_D; }},
        {"infinities", [](uint32_t i, std::mt19937&) { return i % 2 ? INF : -INF; }},
        {"NaN in noise", [](uint32_t i, std::mt19937& g) { return i % 31 ? noise(g) : NAN_D; }},
        {"denormals", [](uint32_t i, std::mt19937&) { return i % 2 ? 1e-40 : -1e-310; }},
        {"denormal noise", [](uint32_t, std::mt19937& g) { return 1e-39 * noise(g); }},
        {"impulses", [](uint32_t i, std::mt19937&) { return i % 4000 == 0 ? 1.0 : 0.0; }},
    };
    return table;
}

// Runs `frames` frames of `input` through the instance in blocks cycling through `blocks`,
// 32-bit and 64-bit alternately; empty when every output sample is clean.
std::string runClean(Instance& inst, const Input& input, uint32_t frames, const std::vector<uint32_t>& blocks,
                     std::mt19937& g)
{
    AudioBus<float> in32(2, MAX_BLOCK), out32(2, MAX_BLOCK);
    AudioBus<double> in64(2, MAX_BLOCK), out64(2, MAX_BLOCK);
    uint32_t done = 0;
    for (size_t b = 0; done < frames; ++b) {
        const uint32_t n = std::min(blocks[b % blocks.size()], frames - done);
        const bool wide = b % 2 == 1;
        for (uint32_t c = 0; c < 2; ++c)
            for (uint32_t i = 0; i < n; ++i) {
                const double x = input.at(done + i, g);
                in64.channel(c)[i] = x;
                in32.channel(c)[i] = float(x);
            }
        Block block;
        block.frames = n;
        block.inputs.push_back(wide ? in64.clap() : in32.clap());
        block.outputs.push_back(wide ? out64.clap() : out32.clap());
        inst.process(block);
        for (uint32_t c = 0; c < 2; ++c) {
            const std::string bad =
                wide ? outcheck::firstUnclean(out64.channel(c), n) : outcheck::firstUnclean(out32.channel(c), n);
            if (!bad.empty())
                return "frame " + std::to_string(done) + " channel " + std::to_string(c) + ", " + bad;
        }
        done += n;
    }
    return {};
}

void setParams(Instance& inst, const std::vector<std::pair<clap_id, double>>& values)
{
    InputEvents events;
    for (const auto& [id, v] : values)
        events.addParamValue(id, v);
    inst.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS)->flush(inst.plugin(), events.clap(), nullptr);
}

// The loudest the plug-in gets: full wet, +24 dB, longest pre-delay, strongest bass cut.
const std::vector<std::pair<clap_id, double>> LOUDEST = {{1, 3}, {2, 100}, {3, 200}, {4, 24}};

TEST(Hygiene, OutputIsCleanForEveryInputRateAndBlockSize)
{
    Library lib;
    Host host;
    const double rates[] = {8000, 11025, 22050, 44100, 96000, 192000, 768000};
    const std::vector<uint32_t> blocks = {1, 7, 256, 4096, 333, MAX_BLOCK, 64};
    std::mt19937 g(7);
    for (double rate : rates) {
        Instance inst(lib, host);
        setParams(inst, LOUDEST);
        ASSERT_TRUE(inst.plugin()->activate(inst.plugin(), rate, 1, MAX_BLOCK));
        inst.plugin()->start_processing(inst.plugin());
        // Past the first long partitions of the response, behind the resampler too.
        const uint32_t frames = uint32_t(rate * 0.6);
        for (const Input& input : inputs()) {
            SCOPED_TRACE(std::to_string(int(rate)) + " Hz, " + input.name);
            EXPECT_EQ(runClean(inst, input, frames, blocks, g), "");
            // Whatever the input left inside the engine must not spoil what follows.
            EXPECT_EQ(runClean(inst, inputs()[0], 4 * MAX_BLOCK, blocks, g), "") << "after " << input.name;
        }
        inst.plugin()->stop_processing(inst.plugin());
        inst.plugin()->deactivate(inst.plugin());
    }
}

// Input near the top of the float range (about 1e36 and above, at +24 dB and full wet) would
// overflow the convolution to infinities, and the recursive filters behind it would keep the NaNs
// that follow until the host resets the instance.
TEST(Hygiene, InputNearTheFloatLimitDoesNotPoisonTheInstance)
{
    Library lib;
    Host host;
    const Input nearLimit{"near the float limit", [](uint32_t i, std::mt19937&) { return i % 2 ? FLT_MAX : -FLT_MAX; }};
    const std::vector<uint32_t> blocks = {256};
    std::mt19937 g(11);
    for (double rate : {8000.0, 96000.0}) {
        SCOPED_TRACE(std::to_string(int(rate)) + " Hz");
        Instance inst(lib, host);
        setParams(inst, LOUDEST);
        ASSERT_TRUE(inst.plugin()->activate(inst.plugin(), rate, 1, MAX_BLOCK));
        EXPECT_EQ(runClean(inst, nearLimit, uint32_t(rate * 0.6), blocks, g), "");
        EXPECT_EQ(runClean(inst, inputs()[0], uint32_t(rate), blocks, g), "") << "in the noise that follows";
        inst.plugin()->deactivate(inst.plugin());
    }
}

TEST(Hygiene, SavedStateIsTheSameBytesEveryTime)
{
    Library lib;
    Host host;
    const std::vector<std::vector<std::pair<clap_id, double>>> settings = {
        {},
        LOUDEST,
        {{0, 1.0}, {1, 0}, {2, 0}, {3, 0}, {4, -24}},
        {{0, 3.8}, {2, 0.1 + 0.2}, {3, 1.0 / 3.0}, {4, -1e-300}},
        {{0, 2.0000000000000004}, {2, 99.99999999999999}, {3, 5e-324}, {1, 2.5}},
    };
    for (size_t s = 0; s < settings.size(); ++s) {
        SCOPED_TRACE("setting " + std::to_string(s));
        Instance a(lib, host), b(lib, host);
        setParams(a, settings[s]);
        setParams(b, settings[s]);
        const std::string first = a.saveState();
        EXPECT_EQ(a.saveState(), first);
        EXPECT_EQ(b.saveState(), first) << "another instance with the same parameters";
        // Activation, processing and an editor-free session change nothing that is saved.
        ASSERT_TRUE(a.plugin()->activate(a.plugin(), 8000, 1, 64));
        AudioBus<float> in(2, 64, 0.25f), out(2, 64);
        Block block;
        block.frames = 64;
        block.inputs.push_back(in.clap());
        block.outputs.push_back(out.clap());
        a.process(block);
        EXPECT_EQ(a.saveState(), first) << "after activation and processing";
        a.plugin()->deactivate(a.plugin());
        // What a project stores comes back as the same bytes in a new session.
        Instance c(lib, host);
        ASSERT_TRUE(c.loadState(first));
        EXPECT_EQ(c.saveState(), first) << "after loading it into a new instance";
    }
}

TEST(Hygiene, LoadsWithEverySymbolBoundAndNothingExportedToTheHost)
{
    ASSERT_TRUE(PIXMAN_PINNED);
    for (int cycle = 0; cycle < 3; ++cycle) {
        void* handle = dlopen(pluginPath(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        const auto* entry = static_cast<const clap_plugin_entry_t*>(dlsym(handle, "clap_entry"));
        ASSERT_NE(entry, nullptr);
        // RTLD_LOCAL: nothing of the plug-in is visible to symbol lookups across the process.
        EXPECT_EQ(dlsym(RTLD_DEFAULT, "clap_entry"), nullptr);
        ASSERT_TRUE(entry->init(pluginPath()));
        {
            // A used instance, so that unloading follows a full life.
            const auto* factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
            ASSERT_NE(factory, nullptr);
            Host host;
            Instance inst(factory->create_plugin(factory, host.clap(), factory->get_plugin_descriptor(factory, 0)->id));
            ASSERT_TRUE(inst.plugin()->activate(inst.plugin(), 8000, 1, 256));
            inst.plugin()->deactivate(inst.plugin());
        }
        entry->deinit();
        EXPECT_EQ(dlclose(handle), 0);
    }
}

TEST(Hygiene, CreateRefusesIdsWithTrailingCharacters)
{
    Library lib;
    Host host;
    const clap_plugin_factory_t* factory = lib.factory();
    const std::string id = factory->get_plugin_descriptor(factory, 0)->id;
    const std::string wrong[] = {id + "x", id + " ", id + "\n", id + ".", id + "/1", id.substr(0, id.size() - 1), ""};
    for (const std::string& w : wrong) {
        const clap_plugin_t* p = factory->create_plugin(factory, host.clap(), w.c_str());
        EXPECT_EQ(p, nullptr) << "created for \"" << w << "\"";
        if (p)
            p->destroy(p);
    }
    const clap_plugin_t* right = factory->create_plugin(factory, host.clap(), id.c_str());
    ASSERT_NE(right, nullptr);
    right->destroy(right);
}

} // namespace
