// The "clap.params" extension as a host uses it: the table, the text conversions and how host
// parameter events are applied.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "clap_test_host.h"

using namespace testhost;

namespace {

// Drives a plug-in's parameter extension through the CLAP C function table, as a host would, and
// checks tables of exact expectations. Text goes both ways: value to text, text to value, and a
// round trip that joins the two. Host events come from one table of cases that is run through both
// flush() and process(), so the two paths must agree on clamping, skipping and order. Parameter
// values are compared as an array indexed by parameter id, read back from the instance after the
// call under test.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();
using Values = std::array<double, 6>;
const Values DEFAULTS = {2.0, 0.0, 30.0, 0.0, 0.0, 0.0};

// GoogleTest builds a new fixture object for each test, so no parameter value carries over from
// one test to the next. Within a test the instance is shared by all loop passes. The members
// depend on their order: inst is built from lib and host, and params is queried from inst.
class Params : public ::testing::Test {
protected:
    Library lib;
    Host host;
    Instance inst{lib, host};
    const clap_plugin_params_t* params = inst.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);

    Values values() const { return inst.paramValues(); }
    // Returns the plug-in's own success flag. Callers preset value, so they can also tell whether
    // a refused text wrote to it.
    bool textToValue(clap_id id, const char* text, double& value) const
    {
        return params->text_to_value(inst.plugin(), id, text, &value);
    }
};

TEST_F(Params, InfoTable)
{
    struct Row {
        const char* name;
        uint32_t flags;
        double min, max, def;
    };
    // The position in this table is both the index passed to get_info and the id expected back, so
    // rows cannot be reordered freely. Bypass differs from Bass cut in its flags by the bit 0x10
    // alone.
    const Row rows[] = {
        {"Decay (s at 500 Hz)", 0x20, 1.0, 3.8, 2.0},  {"Bass cut", 0x10021, 0.0, 3.0, 0.0},
        {"Mix (%)", 0x20, 0.0, 100.0, 30.0},           {"Pre-delay (ms)", 0x20, 0.0, 200.0, 0.0},
        {"Output (dB)", 0x20, -24.0, 24.0, 0.0},
        {"Bypass", 0x10031, 0.0, 1.0, 0.0}, // stepped, automatable, enum and the host's bypass
    };
    // Fatal on purpose: the loop below asks for exactly six entries.
    ASSERT_EQ(params->count(inst.plugin()), 6u);
    for (uint32_t i = 0; i < 6; ++i) {
        clap_param_info_t info;
        std::memset(&info, 0xAB, sizeof info); // the plug-in must clear what it does not set
        ASSERT_TRUE(params->get_info(inst.plugin(), i, &info));
        EXPECT_EQ(info.id, i);
        EXPECT_EQ(info.flags, rows[i].flags) << i;
        EXPECT_EQ(info.cookie, nullptr);
        EXPECT_STREQ(info.name, rows[i].name);
        EXPECT_STREQ(info.module, "Vornak 140");
        // The memory was filled with 0xAB, so a zero in the last byte proves that the plug-in
        // wrote to the end of the field and not just past the name's terminator.
        EXPECT_EQ(info.module[sizeof info.module - 1], 0);
        EXPECT_EQ(info.min_value, rows[i].min);
        EXPECT_EQ(info.max_value, rows[i].max);
        EXPECT_EQ(info.default_value, rows[i].def);
        // A fresh instance must already hold the default that the table announces.
        EXPECT_EQ(inst.paramValue(i), rows[i].def);
    }
}

TEST_F(Params, Id6IsRejectedByEveryOperation)
{
    clap_param_info_t info{};
    double v = 42.0;
    char text[64] = "untouched";
    // 6 is the first id past the end and 0xFFFFFFFF the largest a clap_id can hold. The outputs
    // are shared by all passes and checked after the loop, so a write by any of the calls shows
    // up. The text "1" is a plain number, which leaves the id as the reason for refusal.
    for (clap_id id : {6u, 7u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(params->get_info(inst.plugin(), id, &info));
        EXPECT_FALSE(params->get_value(inst.plugin(), id, &v));
        EXPECT_FALSE(params->value_to_text(inst.plugin(), id, 1.0, text, sizeof text));
        EXPECT_FALSE(params->text_to_value(inst.plugin(), id, "1", &v));
    }
    EXPECT_EQ(v, 42.0);
    EXPECT_STREQ(text, "untouched");
}

TEST_F(Params, ValueToText)
{
    struct Case {
        clap_id id;
        double value;
        const char* text;
    };
    // Two rounding rules live side by side: the stepped parameters round halves away from zero
    // (0.5 gives step 1), while the pre-delay text rounds an exact half to even (12.5 gives 12).
    // The stepped bass cut also limits its text to the existing steps, so 7.0 reads as step 3,
    // whereas decay and mix print values beyond their range.
    const Case cases[] = {
        {0, 2.0, "2.00 s at 500 Hz (3.8 s at 125 Hz, 0.90 s at 4 kHz)"},
        {0, 1.0, "1.00 s at 500 Hz (1.9 s at 125 Hz, 0.40 s at 4 kHz)"},
        {0, 3.8, "3.80 s at 500 Hz (6.9 s at 125 Hz, 2.28 s at 4 kHz)"},
        {0, 5.0, "5.00 s at 500 Hz (7.3 s at 125 Hz, 2.53 s at 4 kHz)"}, // undamped plate
        // The times belong to the 2.11 s the text shows, not to the value behind it.
        {0, 2.1056873600144974, "2.11 s at 500 Hz (4.0 s at 125 Hz, 0.97 s at 4 kHz)"},
        {1, 1.6, "2 (200 Hz)"},
        {1, 0.5, "1 (100 Hz)"}, // halves away from zero
        {1, 1.49, "1 (100 Hz)"},
        {1, -3.0, "0 (off)"},
        {1, 7.0, "3 (400 Hz)"},
        {2, 30.0, "30.0 %"},
        {2, 150.0, "150.0 %"}, // not clamped for formatting
        {3, 12.5, "12 ms"},    // exact half to even
        {3, 200.0, "200 ms"},
        {4, 0.0, "+0.0 dB"},
        {4, -6.0, "-6.0 dB"},
        {4, 24.0, "+24.0 dB"},
        {5, 0.0, "off"},
        {5, 0.5, "on"}, // halves away from zero
        {5, 0.49, "off"},
        {5, 1.0, "on"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(inst.paramText(c.id, c.value), c.text) << c.id << " " << c.value;
    // No parameter holds a value that is not finite, and no text would read back as one.
    for (clap_id id = 0; id < 6; ++id)
        for (double v : {NaN, -NaN, Inf, -Inf}) {
            char text[64] = "untouched";
            EXPECT_FALSE(params->value_to_text(inst.plugin(), id, v, text, sizeof text)) << id << " " << v;
        }
}

TEST_F(Params, ValueToTextTruncatesToTheCapacity)
{
    char text[16];
    // Capacity counts the terminator. With 5, the text is "30.0", the terminator sits in text[4]
    // and text[5] must still be 'x'. 1 leaves an empty string, and 7 is the exact fit for the six
    // characters of "30.0 %". Truncation still counts as success.
    for (uint32_t capacity : {1u, 3u, 5u, 7u}) {
        std::memset(text, 'x', sizeof text);
        ASSERT_TRUE(params->value_to_text(inst.plugin(), 2, 30.0, text, capacity));
        EXPECT_EQ(std::string(text), std::string("30.0 %").substr(0, capacity - 1)) << capacity;
        EXPECT_EQ(text[capacity], 'x') << "wrote past the capacity " << capacity;
    }
}

TEST_F(Params, TextToValue)
{
    struct Case {
        clap_id id;
        const char* text;
        double value;
    };
    // A leading number is enough and what follows it is ignored, even when cut short, as in "1
    // (100". Conversion does not clamp: "150" stays 150 although the mix ends at 100.
    const Case cases[] = {
        {1, "2 (200 Hz)", 2.0},          {1, "3 (400 Hz) boosted", 3.0}, {1, "0 (off)", 0.0},
        {1, "2", 2.0},                   {1, "1 (100", 1.0},             {1, "off", 0.0},
        {2, "150", 150.0},               {2, "30.0 %", 30.0},            {4, "3 apples", 3.0},
        {0, "2.5 s at 500 Hz", 2.5},     {4, "  -6.5 dB", -6.5},         {4, "+3", 3.0},
        {5, "on", 1.0},                  {5, "off", 0.0},
        {5, "1", 1.0},
    };
    for (const Case& c : cases) {
        double v = -99.0;
        ASSERT_TRUE(textToValue(c.id, c.text, v)) << c.text;
        EXPECT_EQ(v, c.value) << c.id << " '" << c.text << "'";
    }
    // Texts that are no value of the parameter: no number at their start, or one that is not finite.
    const char* const refused[] = {"", "   ", "hello", "ms", "nan", "NaN s", "-nan", "inf", "-inf",
                                   "infinity", "1e999", "-1e400 dB", "s 2.5", "=3"};
    for (clap_id id = 0; id < 6; ++id)
        for (const char* text : refused) {
            // -99 lies outside every parameter's range, so it cannot be mistaken for a converted
            // value; a refused text must leave it in place.
            double v = -99.0;
            EXPECT_FALSE(textToValue(id, text, v)) << id << " '" << text << "'";
            EXPECT_EQ(v, -99.0) << id << " '" << text << "'";
        }
}

// A host's text field: it shows the text of a value, reads the text back as a value and shows that.
// The second text is the first, for every parameter and every value, in range or not.
TEST_F(Params, TextReadBackGivesTheSameText)
{
    const std::vector<double> table[6] = {
        {1.0, 1.004999, 1.005, 1.995, 2.0, 2.1056873600144974, 2.675, 2.999, 3.005, 3.7999999999999998, 3.8,
         0.5, 0.0, -1.0, 4.03, 4.5, 10.0},
        {-3.0, 0.0, 0.4999, 0.5, 1.5, 2.49, 2.6, 3.0, 7.0},
        {0.0, -0.04, 0.04, 0.05, 0.15, 29.95, 30.0, 99.95, 100.0, 150.0},
        {0.0, 0.5, 1.5, 12.5, 13.5, 199.5, 200.0, 250.0},
        {-24.0, -0.05, -0.04, 0.0, 0.04, 0.05, 6.25, 23.95, 24.0},
        {0.0, 0.4999, 0.5, 1.0, -1.0, 2.0},
    };
    const double lo[6] = {1.0, 0.0, 0.0, 0.0, -24.0, 0.0}, hi[6] = {3.8, 3.0, 100.0, 200.0, 24.0, 1.0};
    // The fixed seed repeats the same values on each run of a build, so a failure can be
    // reproduced.
    std::mt19937_64 rng(2105);
    for (clap_id id = 0; id < 6; ++id) {
        std::vector<double> values = table[id];
        // Widens the range by a tenth at both ends, so the mix is drawn from -10 to 110 and values
        // out of range are covered too.
        const double margin = (hi[id] - lo[id]) / 10.0;
        std::uniform_real_distribution<double> any(lo[id] - margin, hi[id] + margin);
        for (int i = 0; i < 3000; ++i)
            values.push_back(any(rng));
        for (double v : values) {
            const std::string text = inst.paramText(id, v);
            double back = NaN;
            ASSERT_TRUE(textToValue(id, text.c_str(), back)) << text;
            // Texts are compared, not values, because formatting loses digits: 2.1056873600144974
            // shows as 2.11 and reads back as 2.11. The times at 125 Hz and 4 kHz are part of the
            // text, so they must follow from the shown 2.11 as well.
            ASSERT_EQ(inst.paramText(id, back), text) << "parameter " << id << " value " << v;
        }
    }
}

struct EventCase {
    const char* what;
    std::vector<std::tuple<clap_id, double, uint16_t, uint16_t>> events; // id, value, space, type
    Values expected;
};

// Expected values are in id order; where only five are given, the sixth, bypass, is zero. Type 5
// in space 0 is CLAP's parameter value event. In the clamping case 500 becomes 100, 0.5 becomes
// 1.0 and -100 becomes -24.
const EventCase EVENT_CASES[] = {
    {"values in range", {{0, 3.1, 0, 5}, {2, 55.5, 0, 5}}, {3.1, 0, 55.5, 0, 0}},
    {"clamped to the range", {{2, 500, 0, 5}, {0, 0.5, 0, 5}, {4, -100, 0, 5}}, {1.0, 0, 100, 0, -24}},
    {"stepped value stored unrounded", {{1, 2.6, 0, 5}}, {2.0, 2.6, 30, 0, 0}},
    {"later event wins", {{3, 10, 0, 5}, {3, 20, 0, 5}}, {2.0, 0, 30, 20, 0}},
    {"non-finite values skipped", {{2, NaN, 0, 5}, {2, Inf, 0, 5}, {2, -Inf, 0, 5}}, DEFAULTS},
    {"foreign id skipped", {{6, 1.0, 0, 5}, {0xFFFFFFFF, 1.0, 0, 5}}, DEFAULTS},
    {"bypass on", {{5, 1.0, 0, 5}}, {2.0, 0, 30, 0, 0, 1}},
    {"bypass clamped", {{5, 7.0, 0, 5}}, {2.0, 0, 30, 0, 0, 1}},
    {"foreign space skipped", {{2, 80, 1, 5}, {2, 80, 0xFFFF, 5}}, DEFAULTS},
    {"other types skipped",
     {{2, 80, 0, CLAP_EVENT_PARAM_MOD}, {2, 80, 0, CLAP_EVENT_PARAM_GESTURE_BEGIN}, {2, 80, 0, CLAP_EVENT_NOTE_ON}},
     DEFAULTS},
    // The audio callback treats denormals as zero; one below a minimum of zero must still be clamped.
    {"negative denormals clamped to a minimum of zero",
     {{1, -4.9406564584124654e-324, 0, 5}, {2, -1e-310, 0, 5}, {3, -2.5e-320, 0, 5}},
     {2.0, 0, 0, 0, 0}},
    {"a bad event does not stop the list", {{2, NaN, 0, 5}, {7, 1, 0, 5}, {2, 40, 0, 5}}, {2.0, 0, 40, 0, 0}},
};

InputEvents eventsOf(const EventCase& c)
{
    InputEvents in;
    // Times rise by one per event, which keeps the list sorted as CLAP demands and well inside the
    // 32 frames that the process test renders.
    uint32_t time = 0;
    for (auto [id, value, space, type] : c.events)
        in.addParamValue(id, value, time++, space, type);
    return in;
}

TEST_F(Params, FlushAppliesHostEvents)
{
    // All cases share one instance, so each must start from the defaults; otherwise the bypass
    // left on by one case would fail a later one that expects DEFAULTS.
    for (const EventCase& c : EVENT_CASES) {
        ASSERT_TRUE(inst.loadState("")); // back to the defaults
        InputEvents in = eventsOf(c);
        OutputEvents out;
        params->flush(inst.plugin(), in.clap(), out.clap());
        EXPECT_EQ(values(), c.expected) << c.what;
        EXPECT_TRUE(out.events.empty()) << c.what;
    }
}

TEST_F(Params, ProcessAppliesHostEventsBeforeActivation)
{
    for (const EventCase& c : EVENT_CASES) {
        ASSERT_TRUE(inst.loadState(""));
        InputEvents in = eventsOf(c);
        AudioBus<float> input(2, 32), output(2, 32);
        EXPECT_EQ(inst.process({32, {input.clap()}, {output.clap()}, in.clap(), nullptr}), CLAP_PROCESS_CONTINUE);
        EXPECT_EQ(values(), c.expected) << c.what;
        // The array comparison above cannot see this, since -0.0 == 0.0 holds; only the sign bit
        // tells them apart.
        for (double v : values())
            EXPECT_FALSE(std::signbit(v) && v == 0.0) << c.what << ": a minimum of zero stored as -0";
    }
}

TEST_F(Params, FlushWithoutListsDoesNothing)
{
    params->flush(inst.plugin(), nullptr, nullptr);
    // Value initialisation leaves the list's function pointers null, so calling one of them would
    // crash.
    clap_input_events_t broken{};
    params->flush(inst.plugin(), &broken, nullptr); // a list without operations
    EXPECT_EQ(values(), DEFAULTS);
    EXPECT_EQ(host.calls.flushRequests, 0);
}

TEST_F(Params, TooShortParameterEventIsSkipped)
{
    // Space and type are those of a genuine parameter value event; only the size, which covers the
    // bare header, gives it away. Reading an id or value from it would run past the end of the
    // event.
    clap_event_header_t header{sizeof(clap_event_header_t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    InputEvents in;
    in.add(header);
    params->flush(inst.plugin(), in.clap(), nullptr);
    EXPECT_EQ(values(), DEFAULTS);
}

} // namespace
