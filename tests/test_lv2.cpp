// The library as an LV2 host meets it, through Debian's lilv: the bundle's two plug-ins and UI as
// their Turtle declares them, the same bits as the CLAP plug-in for the same input and settings,
// the state text through the state extension, a host that offers no features at all (lv2apply),
// and the editor embedded as an LV2 UI under Xvfb.

#include "clap_test_host.h"
#include "lv2_test_host.h"

#include <gtest/gtest.h>

#include "cairo_test_env.h"
#include "gui/knobs.h"
#include "lv2/port_layout.h"
#include "lv2/uris.h"
#include "test_noise.h"
#include "x_test_display.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/units/units.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <thread>

using namespace lv2host;
using namespace vornaklv2;

namespace {

// Both renders of a comparison run at this rate: the LV2 instances are created with it and the
// CLAP reference is activated with it. A difference in rate would change the samples, so the tests
// that compare bits depend on the two staying the same.
constexpr double RATE = 48000.0;

// The settings of a render: the port values of the six parameters, in id order, BYPASS as the
// host's "enabled".
using Settings = std::array<float, N_PARAMS>;
// The same numbers as the fallback column of the port table below. The state tests rely on this:
// they leave the ports of a fresh instance alone and compare its sound with a CLAP render of these
// values.
const Settings DEFAULTS = {2.0f, 0.0f, 30.0f, 0.0f, 0.0f, 1.0f};
// Differs from DEFAULTS in all but the last value, so a setting lost on its way to the plug-in
// leaves a default behind that the comparisons can notice.
const Settings SET = {3.1f, 2.0f, 55.0f, 12.5f, -3.0f, 1.0f};
// Indexed by parameter id. The test of the parameter ports checks this order against the bundle;
// setPorts and the preset test depend on it.
const char* const SYMBOLS[N_PARAMS] = {"decay", "bass_cut", "mix", "pre_delay", "output", "enabled"};

struct Sound {
    std::vector<float> left, right;
};

// Returns -1 when the sounds are equal, otherwise the index of the first frame that differs.
// Unequal lengths also give 0. Samples are compared as bytes, so 0.0 and -0.0 count as different.
// The right channel is read up to the length of the left, so both channels of a Sound must be
// equally long, as renderClap and play make them.
long firstDifference(const Sound& a, const Sound& b)
{
    if (a.left.size() != b.left.size())
        return 0;
    for (std::size_t i = 0; i < a.left.size(); ++i)
        if (std::memcmp(&a.left[i], &b.left[i], sizeof(float)) || std::memcmp(&a.right[i], &b.right[i], sizeof(float)))
            return long(i);
    return -1;
}

// The reference: the CLAP plug-in, set before activation as the LV2 ports are.
Sound renderClap(const Settings& s, bool mono, bool offline, std::uint32_t frames, const std::string& state = "")
{
    // A new library, host and instance for each render, so the reference starts without a tail or
    // settings from an earlier one.
    testhost::Library lib;
    testhost::Host host;
    testhost::Instance inst(lib, host);
    const clap_plugin_t* plugin = inst.plugin();
    // One input channel and two output channels, requested before activation because the port
    // layout of a CLAP plug-in may change only while it is inactive.
    if (mono) {
        const auto* ports = inst.ext<testhost::ConfigurablePorts>("clap.configurable-audio-ports/1");
        const testhost::PortRequest requests[2] = {{true, 0, 1, "mono", nullptr}, {false, 0, 2, "stereo", nullptr}};
        EXPECT_TRUE(ports && ports->apply(plugin, requests, 2));
    }
    // A state text replaces the settings altogether: when one is given, s is not read. Without
    // one, the port values are turned into parameter values first, which matters for the last of
    // them, where enabled 1 means BYPASS 0.
    if (state.empty()) {
        testhost::InputEvents events;
        for (std::int32_t p = 0; p < N_PARAMS; ++p)
            events.addParamValue(clap_id(p), paramFromPort(p, s[std::size_t(p)]));
        testhost::OutputEvents out;
        inst.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS)->flush(plugin, events.clap(), out.clap());
    } else {
        EXPECT_TRUE(inst.loadState(state));
    }
    // The counterpart of the LV2 freewheel port. A comparison has to use the same mode on both
    // sides, so callers pass true here where they set freewheel to 1.
    inst.ext<testhost::RenderExtension>("clap.render")
        ->set(plugin, offline ? testhost::RENDER_OFFLINE : testhost::RENDER_REALTIME);
    EXPECT_TRUE(plugin->activate(plugin, RATE, 1, 512));
    EXPECT_TRUE(plugin->start_processing(plugin));
    Sound sound;
    // Fixed blocks of at most 512, whatever length the LV2 side uses; 24000 frames make 46 full
    // blocks and one of 448. The input is taken at pos + i, the position in the whole render, so
    // both sides get the same signal however it is cut up.
    for (std::uint32_t pos = 0; pos < frames; pos += 512) {
        const std::uint32_t n = std::min(512u, frames - pos);
        testhost::AudioBus<float> in(mono ? 1 : 2, n), out(2, n);
        for (std::uint32_t i = 0; i < n; ++i)
            for (std::uint32_t c = 0; c < in.channels(); ++c)
                in.channel(c)[i] = noiseAt(pos + i, int(c));
        testhost::InputEvents none;
        EXPECT_EQ(inst.process({n, {in.clap()}, {out.clap()}, none.clap(), nullptr}), CLAP_PROCESS_CONTINUE);
        sound.left.insert(sound.left.end(), out.samples(0).begin(), out.samples(0).end());
        sound.right.insert(sound.right.end(), out.samples(1).begin(), out.samples(1).end());
    }
    plugin->stop_processing(plugin);
    plugin->deactivate(plugin);
    return sound;
}

// Writes the host's port memory and nothing else. The plug-in takes the values up when it is
// activated or next run, so a test must do one of these before it expects an effect.
void setPorts(Instance& inst, const Settings& s)
{
    for (std::int32_t p = 0; p < N_PARAMS; ++p)
        inst.control(SYMBOLS[p]) = s[std::size_t(p)];
}

// Plays `frames` of the test input through an activated LV2 instance in blocks of `block`.
Sound play(Instance& inst, bool mono, std::uint32_t frames, std::uint32_t block)
{
    // The block must fit the buffers the instance was created with. Position starts at 0 in every
    // call, so a second call feeds the same noise again while the instance carries on from where
    // it was.
    Sound sound;
    std::vector<float>& inL = inst.audio(mono ? "in" : "in_l");
    std::vector<float>* inR = mono ? nullptr : &inst.audio("in_r");
    for (std::uint32_t pos = 0; pos < frames; pos += block) {
        const std::uint32_t n = std::min(block, frames - pos);
        for (std::uint32_t i = 0; i < n; ++i) {
            inL[i] = noiseAt(pos + i, 0);
            if (inR)
                (*inR)[i] = noiseAt(pos + i, 1);
        }
        inst.run(n);
        // A last block can be short: 24000 frames in blocks of 37 end with one of 24. Only the
        // first n samples of a port's buffer belong to this run, hence the copies up to begin() +
        // n.
        const std::vector<float>& l = inst.audio("out_l");
        const std::vector<float>& r = inst.audio("out_r");
        sound.left.insert(sound.left.end(), l.begin(), l.begin() + n);
        sound.right.insert(sound.right.end(), r.begin(), r.begin() + n);
    }
    return sound;
}

const char* uriOf(bool mono) { return mono ? URI_MONO : URI_STEREO; }

struct PortCase {
    const char* symbol;
    float minimum, maximum, fallback;
    const char* unit; // null for none
    bool integer, toggled;
    const char* designation; // null for none
};

// The node is made for this one question and belongs to the caller, so it is freed before
// returning.
bool hasProperty(const LilvPlugin* plugin, const LilvPort* port, const World& w, const char* property)
{
    LilvNode* node = w.uri(property);
    const bool has = lilv_port_has_property(plugin, port, node);
    lilv_node_free(node);
    return has;
}

// Gives the first value of the predicate, or an empty string if the port has none, which is how a
// null unit or designation in the table is checked. The text is copied before the collection is
// freed, since the node it comes from belongs to that collection.
std::string portValue(const LilvPlugin* plugin, const LilvPort* port, const World& w, const char* predicate)
{
    LilvNode* p = w.uri(predicate);
    LilvNodes* values = lilv_port_get_value(plugin, port, p);
    std::string out = values && lilv_nodes_size(values) > 0 ? lilv_node_as_string(lilv_nodes_get_first(values)) : "";
    lilv_nodes_free(values);
    lilv_node_free(p);
    return out;
}

} // namespace

TEST(Lv2Bundle, BothPlugInsAreFoundWithThePortsTheyDeclare)
{
    World world;
    // The first six rows are the parameters in id order, with the ranges hosts see. Ports without
    // a row, such as decay_heard and sample_rate, enter this test only through the total port
    // count.
    const PortCase cases[] = {
        {"decay", 1.0f, 3.8f, 2.0f, LV2_UNITS__s, false, false, nullptr},
        {"bass_cut", 0.0f, 3.0f, 0.0f, nullptr, true, false, nullptr},
        {"mix", 0.0f, 100.0f, 30.0f, LV2_UNITS__pc, false, false, nullptr},
        {"pre_delay", 0.0f, 200.0f, 0.0f, LV2_UNITS__ms, false, false, nullptr},
        {"output", -24.0f, 24.0f, 0.0f, LV2_UNITS__db, false, false, nullptr},
        {"enabled", 0.0f, 1.0f, 1.0f, nullptr, false, true, LV2_CORE__enabled},
        {"freewheel", 0.0f, 1.0f, 0.0f, nullptr, false, true, LV2_CORE__freeWheeling},
        {"latency", 0.0f, 192000.0f, 0.0f, LV2_UNITS__frame, true, false, LV2_CORE__latency},
    };
    for (const bool mono : {false, true}) {
        SCOPED_TRACE(mono ? "mono" : "stereo");
        const LilvPlugin* plugin = world.plugin(uriOf(mono));
        ASSERT_NE(plugin, nullptr);
        EXPECT_EQ(lilv_plugin_get_num_ports(plugin), portCount(mono));
        LilvNodes* required = lilv_plugin_get_required_features(plugin);
        EXPECT_EQ(lilv_nodes_size(required), 0u) << "every host must be able to load it";
        lilv_nodes_free(required);
        for (const PortCase& c : cases) {
            SCOPED_TRACE(c.symbol);
            LilvNode* symbol = lilv_new_string(world.lilv(), c.symbol);
            const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, symbol);
            lilv_node_free(symbol);
            ASSERT_NE(port, nullptr);
            // lilv hands over new nodes for the default, minimum and maximum, and the caller must
            // free all three.
            LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
            lilv_port_get_range(plugin, port, &def, &min, &max);
            EXPECT_FLOAT_EQ(lilv_node_as_float(min), c.minimum);
            EXPECT_FLOAT_EQ(lilv_node_as_float(max), c.maximum);
            EXPECT_FLOAT_EQ(lilv_node_as_float(def), c.fallback);
            lilv_node_free(def);
            lilv_node_free(min);
            lilv_node_free(max);
            EXPECT_EQ(portValue(plugin, port, world, LV2_UNITS__unit), c.unit ? c.unit : "");
            EXPECT_EQ(hasProperty(plugin, port, world, LV2_CORE__integer), c.integer);
            EXPECT_EQ(hasProperty(plugin, port, world, LV2_CORE__toggled), c.toggled);
            EXPECT_EQ(portValue(plugin, port, world, LV2_CORE__designation), c.designation ? c.designation : "");
        }
        // The audio ports: a stereo output, and a stereo or mono input.
        LilvNode* audio = world.uri(LV2_CORE__AudioPort);
        // The classes are combined: a port is counted if it is an audio port and also an input.
        // The null ends the list of classes.
        LilvNode* input = world.uri(LV2_CORE__InputPort);
        EXPECT_EQ(lilv_plugin_get_num_ports_of_class(plugin, audio, input, nullptr), mono ? 1u : 2u);
        lilv_node_free(input);
        lilv_node_free(audio);

        LilvUIs* uis = lilv_plugin_get_uis(plugin);
        ASSERT_EQ(lilv_uis_size(uis), 1u);
        const LilvUI* ui = lilv_uis_get(uis, lilv_uis_begin(uis));
        EXPECT_STREQ(lilv_node_as_uri(lilv_ui_get_uri(ui)), URI_UI);
        LilvNode* x11 = world.uri(LV2_UI__X11UI);
        EXPECT_TRUE(lilv_ui_is_a(ui, x11));
        lilv_node_free(x11);
        lilv_uis_free(uis);
    }
}

TEST(Lv2Bundle, ParameterPortsMatchTheClapParametersAndTheBassCutNamesItsSteps)
{
    World world;
    const LilvPlugin* plugin = world.plugin(URI_STEREO);
    ASSERT_NE(plugin, nullptr);
    testhost::Library lib;
    testhost::Host host;
    testhost::Instance inst(lib, host);
    const auto* params = inst.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    // Fatal, because the loop below uses every id up to N_PARAMS as an index into the plug-in's
    // parameters.
    ASSERT_EQ(params->count(inst.plugin()), std::uint32_t(N_PARAMS));
    for (std::int32_t p = 0; p < N_PARAMS; ++p) {
        clap_param_info_t info{};
        ASSERT_TRUE(params->get_info(inst.plugin(), std::uint32_t(p), &info));
        // The rule that links the two formats: parameter p sits at port PORT_PARAM0 + p. The
        // editor tests use the same sum to address a control.
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, PORT_PARAM0 + std::uint32_t(p));
        EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(plugin, port)), SYMBOLS[p]);
        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range(plugin, port, &def, &min, &max);
        // A port's range and default, read as the parameter's value, are the CLAP parameter's.
        const double low = paramFromPort(p, lilv_node_as_float(min));
        // For the enabled port the conversion turns the range round: port 0 becomes BYPASS 1 and
        // port 1 becomes BYPASS 0, so low is the larger value. Taking the smaller and the larger
        // of the two makes the checks work in either direction.
        const double high = paramFromPort(p, lilv_node_as_float(max));
        // LV2 control values are single floats.
        EXPECT_EQ(std::min(low, high), double(float(info.min_value))) << info.name;
        // The CLAP value is a double and has to pass through float before an exact comparison. A
        // maximum of 3.8, for instance, is about 3.79999995 in single precision and would not
        // equal the double 3.8.
        EXPECT_EQ(std::max(low, high), double(float(info.max_value))) << info.name;
        EXPECT_EQ(paramFromPort(p, lilv_node_as_float(def)), double(float(info.default_value))) << info.name;
        lilv_node_free(def);
        lilv_node_free(min);
        lilv_node_free(max);
    }
    const LilvPort* bass = lilv_plugin_get_port_by_index(plugin, PORT_PARAM0 + PARAM_BASSCUT);
    EXPECT_TRUE(hasProperty(plugin, bass, world, LV2_CORE__enumeration));
    LilvScalePoints* points = lilv_port_get_scale_points(plugin, bass);
    ASSERT_EQ(lilv_scale_points_size(points), 4u);
    // Keyed by the value of the scale point, so the check does not depend on the order in which
    // lilv lists them. A step without a point would read as an empty label in the loop below.
    std::map<int, std::string> labels;
    LILV_FOREACH (scale_points, i, points) {
        const LilvScalePoint* point = lilv_scale_points_get(points, i);
        labels[int(lilv_node_as_float(lilv_scale_point_get_value(point)))] =
            lilv_node_as_string(lilv_scale_point_get_label(point));
    }
    lilv_scale_points_free(points);
    for (int step = 0; step < 4; ++step)
        EXPECT_EQ(labels[step], inst.paramText(PARAM_BASSCUT, step));
}

// The same input and port values give the very bits of the CLAP plug-in, offline (freewheeling)
// and in real time, at any block length the host picks, with or without announcing a maximum.
TEST(Lv2Render, SameBitsAsTheClapPlugInAtEveryBlockLength)
{
    // Half a second at RATE. SET has 12.5 ms of pre-delay, which is 600 frames, so the comparison
    // runs far past the moment the delayed sound enters.
    constexpr std::uint32_t FRAMES = 24000;
    World world;
    struct Case {
        bool mono, offline;
        std::uint32_t block;
        std::int32_t announced; // 0: the host announces no maximum
        Settings settings;
    };
    const Settings bypassed = {3.1f, 2.0f, 55.0f, 12.5f, -3.0f, 0.0f};
    // The block length and the announced maximum vary independently. One case runs 4096 frames
    // after announcing 1024, so the announcement cannot be taken as a hard limit; 37 does not
    // divide the length and leaves a short last block. The single bypassed case must match the
    // CLAP plug-in in bypass too.
    const Case cases[] = {
        {false, true, 1, 0, SET},       {false, true, 37, 64, SET},    {false, true, 4096, 1024, SET},
        {false, false, 1, 0, SET},      {false, false, 512, 512, SET}, {false, false, 3000, 0, SET},
        {true, true, 300, 0, SET},      {true, false, 128, 128, SET},  {false, false, 256, 0, bypassed},
        {false, true, 64, 0, DEFAULTS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.mono ? "mono" : "stereo") << (c.offline ? " offline" : " real time")
                                        << ", blocks of " << c.block << ", announced " << c.announced
                                        << ", enabled " << c.settings[PARAM_BYPASS]);
        Features features(true, c.announced);
        Instance inst(world, uriOf(c.mono), RATE, features, c.block);
        ASSERT_TRUE(inst.ok());
        // Ports and freewheel are set before activation because the engine is prepared from them
        // there. Set later, DECAY would change during the render, while the reference has it from
        // the first sample.
        setPorts(inst, c.settings);
        inst.control("freewheel") = c.offline ? 1.0f : 0.0f;
        inst.activate();
        const Sound lv2 = play(inst, c.mono, FRAMES, c.block);
        inst.deactivate();
        // The plate for the ports' decay was built at activation: the meter shows it at once.
        EXPECT_FLOAT_EQ(inst.control("decay_heard"), c.settings[PARAM_DECAY]);
        EXPECT_EQ(inst.control("sample_rate"), float(RATE));
        // Zero even with 12.5 ms of pre-delay set: the delay is part of the effect. If it were
        // reported as latency, a host would compensate for it and shift the sound back.
        EXPECT_EQ(inst.control("latency"), 0.0f);
        const Sound clap = renderClap(c.settings, c.mono, c.offline, FRAMES);
        EXPECT_EQ(firstDifference(lv2, clap), -1);
        // Two silent renders would also be equal to the bit, so the comparison above proves
        // something only if there is sound.
        float peak = 0.0f;
        for (float v : lv2.left)
            peak = std::max(peak, std::fabs(v));
        EXPECT_GT(peak, 0.01f) << "the render is not silence";
    }
}

// A port the host changes reaches the plug-in at the next block, as a CLAP event would.
TEST(Lv2Render, APortChangedBetweenBlocksIsHeardFromTheNextBlock)
{
    World world;
    Features features(true, 256);
    std::array<Sound, 2> second; // OUTPUT kept, OUTPUT lowered by 20 dB
    // Two instances with the same history: the first block is identical in both, and only the
    // second instance has its port changed before the next one. OUTPUT goes from -3 to -23 dB,
    // still inside the port's range of -24 to 24.
    for (int lowered = 0; lowered < 2; ++lowered) {
        Instance inst(world, URI_STEREO, RATE, features, 256);
        setPorts(inst, SET);
        inst.control("freewheel") = 1.0f;
        inst.activate();
        play(inst, false, 256, 256);
        if (lowered)
            inst.control("output") -= 20.0f;
        second[std::size_t(lowered)] = play(inst, false, 256, 256);
    }
    // OUTPUT glides to its new gain: the glide starts with the block after the change.
    EXPECT_NE(second[0].left[1], second[1].left[1]);
    double kept = 0.0, lowered = 0.0;
    for (std::size_t i = 0; i < 256; ++i) {
        kept += std::fabs(second[0].left[i]);
        lowered += std::fabs(second[1].left[i]);
    }
    // A drop of 20 dB is a factor of ten, but the gain is still gliding down from its old value at
    // the start of these 256 frames, about 5.3 ms. The test therefore asks only for a sum at least
    // five per cent lower.
    EXPECT_LT(lowered, kept * 0.95) << "OUTPUT -20 dB was not applied";
}

// As lv2apply runs it: no features at all, every optional port left unconnected, one frame a run.
TEST(Lv2Render, RunsWithoutAnyFeatureOneFrameAtATime)
{
    World world;
    Features none(false);
    Instance inst(world, URI_STEREO, RATE, none, 1);
    ASSERT_TRUE(inst.ok());
    // Covers the ports from PORT_FREEWHEEL up to the one before PORT_OUT_L, so it depends on the
    // optional ports being numbered together there. A null connection means the plug-in must
    // neither read nor write the port.
    for (std::uint32_t port = PORT_FREEWHEEL; port < PORT_OUT_L; ++port)
        lilv_instance_connect_port(inst.lilv(), port, nullptr);
    setPorts(inst, SET);
    inst.activate();
    const Sound sound = play(inst, false, 4800, 1);
    inst.deactivate();
    double energy = 0.0;
    for (float v : sound.left) {
        // Checked sample by sample because an infinite value would satisfy the energy test below.
        ASSERT_TRUE(std::isfinite(v));
        energy += double(v) * v;
    }
    EXPECT_GT(energy, 0.0);
    std::vector<Instance::Property> stored;
    EXPECT_EQ(inst.save(stored), LV2_STATE_ERR_NO_FEATURE) << "a state needs the host's URID map";
    EXPECT_TRUE(stored.empty());
}

// A rate no engine can be built for is refused at instantiation, the one place LV2 lets a plug-in
// say no; a host that runs an instance it never activated, or connects a port that does not exist,
// hears silence and breaks nothing.
TEST(Lv2Render, RefusesRatesItCannotPlayAndIsSilentUntilActivated)
{
    World world;
    Features features(true, 256);
    // NaN needs a case of its own: every ordered comparison with it is false, so a check that
    // merely rejects rates of zero or less would let it pass.
    for (const double rate : {0.0, -48000.0, double(NAN), double(INFINITY)}) {
        Instance inst(world, URI_STEREO, rate, features, 256);
        EXPECT_FALSE(inst.ok()) << rate;
    }
    Instance inst(world, URI_MONO, RATE, features, 256);
    ASSERT_TRUE(inst.ok());
    float stray = 0.0f;
    // Ports are numbered from 0, so the count itself is the first index that does not exist; 1000
    // is far beyond it.
    lilv_instance_connect_port(inst.lilv(), portCount(true), &stray);
    lilv_instance_connect_port(inst.lilv(), 1000, &stray);
    // The buffer starts out full of ones, so the zeros found after the run must have been written
    // by the plug-in and are not what was there before.
    std::fill(inst.audio("out_l").begin(), inst.audio("out_l").end(), 1.0f);
    const Sound sound = play(inst, true, 256, 256);
    for (float v : sound.left)
        ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(inst.control("sample_rate"), 0.0f) << "an instance that never played reports no rate";
}

TEST(Lv2State, SavesTheClapStateTextAndRestoresItExactly)
{
    constexpr std::uint32_t FRAMES = 6000;
    World world;
    Features features(true, 512);
    // Declared outside the block so that the saved properties outlive the instance that wrote
    // them; everything below works from them alone.
    std::vector<Instance::Property> stored;
    {
        Instance inst(world, URI_STEREO, RATE, features, 512);
        setPorts(inst, SET);
        inst.activate();
        play(inst, false, 512, 512);
        ASSERT_EQ(inst.save(stored), LV2_STATE_SUCCESS);
    }
    ASSERT_EQ(stored.size(), 1u);
    const Instance::Property& p = stored[0];
    EXPECT_STREQ(features.urids.unmap(p.key), URI_STATE_KEY);
    EXPECT_STREQ(features.urids.unmap(p.type), LV2_ATOM__String);
    // POD tells the host it may copy the value as plain bytes, PORTABLE that the value still holds
    // on another machine.
    EXPECT_EQ(p.flags, std::uint32_t(LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE));
    // The very text the CLAP plug-in saves for these settings, closed by the zero byte of an atom:String.
    std::string clapText;
    {
        testhost::Library lib;
        testhost::Host host;
        testhost::Instance clap(lib, host);
        testhost::InputEvents events;
        for (std::int32_t i = 0; i < N_PARAMS; ++i)
            events.addParamValue(clap_id(i), paramFromPort(i, SET[std::size_t(i)]));
        testhost::OutputEvents out;
        clap.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS)->flush(clap.plugin(), events.clap(), out.clap());
        clapText = clap.saveState();
    }
    // The stored value is compared with its full length, so the closing zero byte must be counted
    // in the property's size.
    EXPECT_EQ(p.value, clapText + '\0');
    EXPECT_EQ(std::count(clapText.begin(), clapText.end(), '\n'), N_PARAMS);

    struct Case {
        const char* what;
        std::vector<Instance::Property> properties;
        LV2_State_Status status;
        std::string heard; // the CLAP state the render must equal, empty for the defaults
    };
    const LV2_URID key = features.urids.map(URI_STATE_KEY);
    const LV2_URID string = features.urids.map(LV2_ATOM__String);
    // The text is one id=value line per parameter, and a state may name only some of them: the
    // second case sets DECAY to 3.5 and MIX to 80 and leaves the rest at their defaults. The
    // wrongly typed case carries the valid text of SET, so a plug-in that read it despite the type
    // would not sound like the defaults.
    const Case cases[] = {
        {"the saved state", stored, LV2_STATE_SUCCESS, clapText},
        {"a CLAP state without the zero byte", {{key, "0=3.5\n2=80\n", string, 0}}, LV2_STATE_SUCCESS, "0=3.5\n2=80\n"},
        {"a state of another type", {{key, clapText, features.urids.map(LV2_ATOM__Chunk), 0}}, LV2_STATE_ERR_BAD_TYPE, ""},
        {"no state", {}, LV2_STATE_ERR_NO_PROPERTY, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Instance inst(world, URI_STEREO, RATE, features, 512);
        inst.control("freewheel") = 1.0f;
        inst.activate();
        play(inst, false, 512, 512); // the ports' defaults are in the plug-in
        // The ports still hold the defaults after this, and the block before has already shown
        // them to the plug-in. Since the render must follow the state, a port counts only when its
        // value has changed since the last run, not because it differs from the state.
        EXPECT_EQ(inst.restore(c.properties), c.status);
        // A fresh activation, so that the render starts from rest as the reference does and not in
        // the tail of the block played before.
        inst.deactivate();
        inst.activate();
        const Sound lv2 = play(inst, false, FRAMES, 512);
        // With no state expected, the empty text makes renderClap use DEFAULTS; otherwise it loads
        // the text and ignores them.
        EXPECT_EQ(firstDifference(lv2, renderClap(DEFAULTS, false, true, FRAMES, c.heard.empty() ? "" : c.heard)), -1);
    }
}

// The host's ports stay the host's: a port changed after a state was loaded wins over the state.
TEST(Lv2State, APortChangedAfterALoadWins)
{
    World world;
    Features features(true, 512);
    Instance inst(world, URI_STEREO, RATE, features, 512);
    inst.control("freewheel") = 1.0f;
    inst.activate();
    // Lets the plug-in see MIX at its default of 30. The later 0 is then a change of the port,
    // while the state in between sets the parameter to 100.
    play(inst, false, 512, 512);
    const LV2_URID key = features.urids.map(URI_STATE_KEY);
    ASSERT_EQ(inst.restore({{key, "2=100\n", features.urids.map(LV2_ATOM__String), 0}}), LV2_STATE_SUCCESS);
    inst.control("mix") = 0.0f;
    // The new port value is taken up in a run, so a block has to be played before the state is
    // saved.
    play(inst, false, 512, 512);
    std::vector<Instance::Property> stored;
    ASSERT_EQ(inst.save(stored), LV2_STATE_SUCCESS);
    ASSERT_EQ(stored.size(), 1u);
    // The line breaks on both sides make this match the whole line of parameter 2; a value such as
    // 0.5 or an id ending in 2 would not do.
    EXPECT_NE(stored[0].value.find("\n2=0\n"), std::string::npos) << stored[0].value;
}

// As a host keeps a preset or a session: lilv's snapshot of the ports and the state, written as
// Turtle, read back and restored into a fresh instance, plays what the saved one played.
TEST(Lv2State, AHostPresetWrittenAndReadBackRestoresExactly)
{
    constexpr std::uint32_t FRAMES = 6000;
    World world;
    Features features(true, 512);
    const LilvPlugin* plugin = world.plugin(URI_STEREO);
    ASSERT_NE(plugin, nullptr);
    std::string text;
    {
        Instance saved(world, URI_STEREO, RATE, features, 512);
        setPorts(saved, SET);
        saved.activate();
        play(saved, false, 512, 512);
        // lilv takes a plain function pointer and one data pointer, so the lambda cannot capture;
        // what it needs travels in this struct.
        struct Ports {
            Instance& inst;
            LV2_URID floatType;
        } ports{saved, features.urids.map(LV2_ATOM__Float)};
        const auto getValue = [](const char* symbol, void* data, uint32_t* size, uint32_t* type) -> const void* {
            auto& p = *static_cast<Ports*>(data);
            *size = sizeof(float);
            *type = p.floatType;
            // Looking up an unknown symbol may throw, and an exception must not pass through
            // lilv's C code, so it becomes a null value here.
            try {
                return &p.inst.control(symbol);
            } catch (...) {
                return nullptr;
            }
        };
        LilvState* state = lilv_state_new_from_instance(plugin, saved.lilv(), features.urids.feature(), nullptr,
                                                        nullptr, nullptr, nullptr, getValue, &ports, 0, nullptr);
        ASSERT_NE(state, nullptr);
        // Both directions of the URID mapping go in, because the numbers inside the state have to
        // be written out as URIs for another session to understand them. The string returned
        // belongs to the caller.
        char* written = lilv_state_to_string(world.lilv(), features.urids.feature(), features.urids.unmapFeature(),
                                             state, "urn:test:preset", nullptr);
        ASSERT_NE(written, nullptr);
        text = written;
        lilv_free(written);
        lilv_state_free(state);
    }
    // Needed because the preset holds the port values as well: with those alone the restored
    // instance would play the same, and the comparison at the end would not notice that the
    // plug-in's own state was missing.
    EXPECT_NE(text.find(URI_STATE_KEY), std::string::npos) << text;
    LilvState* state = lilv_state_new_from_string(world.lilv(), features.urids.feature(), text.c_str());
    ASSERT_NE(state, nullptr);
    Instance restored(world, URI_STEREO, RATE, features, 512);
    restored.control("freewheel") = 1.0f;
    const auto setValue = [](const char* symbol, void* data, const void* value, uint32_t size, uint32_t) {
        if (size == sizeof(float))
            static_cast<Instance*>(data)->control(symbol) = *static_cast<const float*>(value);
    };
    lilv_state_restore(state, restored.lilv(), setValue, &restored, 0, nullptr);
    lilv_state_free(state);
    // Exact equality on purpose: values such as 3.1f must survive being written as decimal text
    // and read back without losing a bit.
    for (std::int32_t p = 0; p < N_PARAMS; ++p)
        EXPECT_EQ(restored.control(SYMBOLS[p]), SET[std::size_t(p)]) << SYMBOLS[p];
    restored.activate();
    EXPECT_EQ(firstDifference(play(restored, false, FRAMES, 512), renderClap(SET, false, true, FRAMES)), -1);
}

namespace {

// Plays the host's part: it owns a parent window on its own X connection, injects pointer events
// through XTest and looks at the window the editor creates inside the parent. A Ui has to be
// destroyed before TearDown closes the parent, which holds when it is local to the test.
class Lv2Ui : public testing::Test {
protected:
    static constexpr int PARENT_Y = 40;

    void SetUp() override
    {
        display = openTestDisplay();
        if (!display)
            GTEST_SKIP() << "no X display";
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, PARENT_Y, 2600, 1200, 0, 0, 0);
        XMapWindow(display, parent);
        // Waits until the server has handled the requests, so the parent exists before the editor
        // asks to be embedded in it.
        XSync(display, False);
    }

    void TearDown() override
    {
        // TearDown also runs after a skipped SetUp, when there is neither a display nor a window
        // to release.
        if (display) {
            XDestroyWindow(display, parent);
            XCloseDisplay(display);
        }
    }

    std::vector<Window> children() { return childWindows(display, parent); }

    // Returns all zeros unless the parent has exactly one child, so a missing or second window
    // shows up as a width of 0.
    XWindowAttributes editor()
    {
        XWindowAttributes attrs{};
        const std::vector<Window> list = children();
        if (list.size() == 1)
            XGetWindowAttributes(display, list[0], &attrs);
        return attrs;
    }

    // The editor works when the host calls idle, so events sent before this have no effect until
    // then. The pauses give the server time to deliver them: four rounds take at least 48 ms.
    void settle(Ui& ui)
    {
        XSync(display, False);
        for (int i = 0; i < 4; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(12));
            ui.idle();
        }
    }

    // Takes panel units, 2000 to the editor's width, and moves the pointer in screen coordinates,
    // hence the added PARENT_Y. In an editor 1000 pixels wide the point (800, 100) becomes (400,
    // 50) and then (400, 90) on the screen.
    void moveTo(double px, double py, double width)
    {
        const double s = width / 2000.0;
        XTestFakeMotionEvent(display, DefaultScreen(display), int(std::lround(px * s)),
                             int(std::lround(py * s)) + PARENT_Y, CurrentTime);
    }

    Display* display = nullptr;
    Window parent = 0;
};

} // namespace

TEST_F(Lv2Ui, EmbedsInTheParentAndAKnobDragReachesTheHostAsTouchAndWrites)
{
    Ui ui(URI_STEREO, parent);
    ASSERT_TRUE(ui.ok());
    const std::vector<Window> list = children();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(ui.widget(), list[0]) << "the widget is the embedded window";
    XWindowAttributes attrs = editor();
    EXPECT_EQ(attrs.map_state, IsViewable);
    ASSERT_FALSE(ui.resizeRequests.empty()) << "the UI asks the host for its size";
    EXPECT_EQ(ui.resizeRequests.back(), std::make_pair(attrs.width, attrs.height));

    // The host's values are the editor's, and what the editor shows of the engine comes in ports.
    ui.portEvent(PORT_PARAM0 + PARAM_MIX, 40.0f);
    ui.portEvent(PORT_DECAY_HEARD, 3.0f);
    ui.portEvent(PORT_SAMPLE_RATE, 48000.0f);
    settle(ui);
    EXPECT_TRUE(ui.writes.empty()) << "a value from the host is not echoed back";

    // The knob table has an order of its own: MIX is entry 1 here but third among the parameters,
    // so a port number must not be derived from this index.
    const auto& knob = vornakgui::VORNAKKNOB[1]; // MIX
    const double width = attrs.width;
    moveTo(knob.x, knob.y, width);
    settle(ui);
    XTestFakeButtonEvent(display, Button1, True, CurrentTime);
    settle(ui);
    // Four steps of 20 panel units, each settled so that the editor sees a drag and not one jump.
    // Screen y grows downwards, so subtracting moves the pointer up.
    for (int step = 1; step <= 4; ++step) {
        moveTo(knob.x, knob.y - 20.0 * step, width);
        settle(ui);
    }
    XTestFakeButtonEvent(display, Button1, False, CurrentTime);
    settle(ui);

    const std::uint32_t mix = PORT_PARAM0 + PARAM_MIX;
    // One grab and one release for the whole drag, however many values are written in between; a
    // host recording automation takes the pair as the bounds of one gesture.
    ASSERT_EQ(ui.touches.size(), 2u);
    EXPECT_EQ(ui.touches[0].port, mix);
    EXPECT_TRUE(ui.touches[0].grabbed);
    EXPECT_EQ(ui.touches[1].port, mix);
    EXPECT_FALSE(ui.touches[1].grabbed);
    ASSERT_FALSE(ui.writes.empty());
    for (const Ui::Write& w : ui.writes)
        EXPECT_EQ(w.port, mix);
    EXPECT_GT(ui.writes.back().value, 40.0f) << "dragging up raises MIX from the host's value";
}

TEST_F(Lv2Ui, FollowsTheHostsSizeAndScale)
{
    float defaultWidth = 0.0f;
    {
        Ui ui(URI_MONO, parent);
        ASSERT_TRUE(ui.ok());
        defaultWidth = float(editor().width);
        // Zero is LV2's answer for success here.
        EXPECT_EQ(ui.hostResizes(1000, 600), 0);
        settle(ui);
        EXPECT_EQ(editor().width, 1000);
        // Bypass arrives as the host's "enabled": the editor's switch writes it back inverted.
        ui.portEvent(PORT_PARAM0 + PARAM_BYPASS, 0.0f);
        settle(ui);
        // The switch stores the opposite of enabled, so the arriving 0 is converted on its way in;
        // that conversion must not come back to the host as a write.
        EXPECT_TRUE(ui.writes.empty());
    }
    Ui orphan(URI_STEREO, 0);
    EXPECT_FALSE(orphan.ok()) << "an X11 UI needs the host's parent window";
    Ui scaled(URI_STEREO, parent, 2.0f);
    ASSERT_TRUE(scaled.ok());
    // Fatal, because back() on an empty list is undefined. The size requested is compared with the
    // width the unscaled editor had above.
    ASSERT_FALSE(scaled.resizeRequests.empty());
    EXPECT_GT(float(scaled.resizeRequests.back().first), defaultWidth) << "the host's scale 2 enlarges the editor";
}
