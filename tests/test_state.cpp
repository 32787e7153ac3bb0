// The saved state: its exact text, how loads treat good and bad input, streams that misbehave,
// and that a state survives any host and any locale bit for bit.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdio>
#include <random>

#include "clap_test_host.h"
#include "comma_locale.h"

using namespace testhost;

namespace {

using Values = std::array<double, 6>;
// The index is the parameter id, here and in every Values of these tests.
const Values DEFAULTS = {2.0, 0.0, 30.0, 0.0, 0.0, 0.0};
// Loads start from these values, so a parameter that the text does not name must visibly return to
// its default.
const Values AWAY = {3.3, 2.0, 77.0, 150.0, -12.0, 1.0}; // no value a default
// A macro, because only a literal can be joined at compile time to the byte-order mark in the load
// table.
#define DEFAULT_TEXT_LITERAL "0=2\n1=0\n2=30\n3=0\n4=0\n5=0\n"
const std::string DEFAULT_TEXT = DEFAULT_TEXT_LITERAL;

// Compares the bits, not the numbers: == would let -0.0 pass for 0.0. The checks are not fatal, so
// one call reports every id that differs.
void expectBitExact(const Values& a, const Values& b)
{
    for (int id = 0; id < 6; ++id)
        EXPECT_EQ(std::bit_cast<uint64_t>(a[id]), std::bit_cast<uint64_t>(b[id])) << id << " " << a[id];
}

// GoogleTest builds a new fixture for each test, so each begins with a fresh instance.
class State : public ::testing::Test {
protected:
    // The order of these members matters: inst is built from lib and host, and state is asked of
    // inst. Destruction runs the other way, so the instance goes before the host and library it
    // uses.
    Library lib;
    Host host;
    Instance inst{lib, host};
    const clap_plugin_state_t* state = inst.ext<clap_plugin_state_t>(CLAP_EXT_STATE);

    Values values() const { return inst.paramValues(); }
    // Each set of values saved by this instance loads bit-exact into the other.
    void expectRoundTrips(Instance& other, const std::vector<Values>& states)
    {
        for (const Values& v : states) {
            setAll(v);
            ASSERT_TRUE(other.loadState(inst.saveState()));
            expectBitExact(v, other.paramValues());
        }
    }
    // Changes one parameter the way a host does while no audio is processed: a single event
    // through flush, with no list for output events.
    void set(clap_id id, double value)
    {
        InputEvents in;
        in.addParamValue(id, value);
        inst.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS)->flush(inst.plugin(), in.clap(), nullptr);
    }
    void setAll(const Values& v)
    {
        for (clap_id id = 0; id < 6; ++id)
            set(id, v[id]);
        // Proves that the starting point really was reached, so a later check cannot pass on
        // values that were never set. A fatal failure here leaves only setAll, not the test that
        // called it.
        ASSERT_EQ(values(), v);
    }
};

TEST_F(State, DefaultsSaveAs25Bytes)
{
    const std::string saved = inst.saveState();
    EXPECT_EQ(saved, DEFAULT_TEXT);
    // Five lines of 4 bytes and \"2=30\" with its line feed, 5 bytes.
    EXPECT_EQ(saved.size(), 25u);
}

TEST_F(State, ValuesSaveWith17SignificantDigits)
{
    set(0, 3.8);
    // 17 significant digits are enough to bring back any double exactly; 3.8 has no exact binary
    // form, so its digits show. The 21 characters are \"0=\", 18 for the number and the line feed.
    EXPECT_EQ(inst.saveState().substr(0, 21), "0=3.7999999999999998\n");
    set(0, 2.5);
    set(4, -6.25);
    EXPECT_EQ(inst.saveState(), "0=2.5\n1=0\n2=30\n3=0\n4=-6.25\n5=0\n");
    set(5, 1.0);
    EXPECT_EQ(inst.saveState(), "0=2.5\n1=0\n2=30\n3=0\n4=-6.25\n5=1\n");
}

TEST_F(State, LoadTable)
{
    struct Case {
        const char* what;
        std::string text;
        // Ids left out of a shorter list are zero, so five values expect bypass off.
        Values expected;
    };
    // Foreign text shows two rules at once: in <preset name=\"x\"/> the key before '=' is no
    // number and reads as id 0, and the value reads as 0, which is clamped to 1.0. A value that is
    // not finite is skipped instead of clamped, so the default stays.
    const Case cases[] = {
        {"decay clamped, the rest default", "0=5", {3.8, 0, 30, 0, 0}},
        {"empty key reads as id 0", "=3", {3.0, 0, 30, 0, 0}},
        {"no number reads as 0, clamped", "0=abc", {1.0, 0, 30, 0, 0}},
        {"nan skipped", "2=nan\n", DEFAULTS},
        {"inf skipped", "2=inf\n2=-inf\n", DEFAULTS},
        {"stepped value unrounded", "1=2.6", {2.0, 2.6, 30, 0, 0}},
        {"CRLF lines", "0=2.5\r\n2=40\r\n4=-3\r\n", {2.5, 0, 40, 0, -3}},
        {"later line wins", "2=10\n2=20\n", {2.0, 0, 20, 0, 0}},
        {"lines without '=' skipped", "hello\n3=50\nworld", {2.0, 0, 30, 50, 0}},
        {"foreign ids skipped", "6=1\n-1=2\n99=3\n", DEFAULTS},
        {"an earlier version's five lines: bypass off", "0=2\n1=0\n2=30\n3=0\n4=0\n", DEFAULTS},
        {"bypass on", "5=1", {2.0, 0, 30, 0, 0, 1}},
        {"bypass unrounded, clamped", "5=0.7\n", {2.0, 0, 30, 0, 0, 0.7}},
        {"bypass clamped", "5=3\n", {2.0, 0, 30, 0, 0, 1}},
        {"white space and signs", " +4= -6\n\t2 =  12.5", {2.0, 0, 12.5, 0, -6}},
        {"out of range clamped", "4=-100\n3=1e9\n", {2.0, 0, 30, 200, -24}},
        {"last line without a line feed", "0=2\n1=0\n2=30\n3=0\n4=12", {2.0, 0, 30, 0, 12}},
        {"empty state", "", DEFAULTS},
        {"foreign text", "<preset name=\"x\"/>\n", {1.0, 0, 30, 0, 0}},
        {"every line", DEFAULT_TEXT, DEFAULTS},
        // Lines that read as another parameter than they name are mended: a key too large for an
        // id names none (it does not wrap around to 0), a byte-order mark is not part of the first
        // key, and a carriage return alone ends a line as a line feed does.
        {"key 2^32 is no id", "4294967296=3.5\n2=40\n", {2.0, 0, 40, 0, 0}},
        {"key 2^32 + 2 is no id", "4294967298=80\n", DEFAULTS},
        {"key -2^32 is no id", "-4294967296=3.5\n", DEFAULTS},
        {"key beyond any integer is no id", "99999999999999999999=3\n", DEFAULTS},
        {"byte-order mark", "\xEF\xBB\xBF" "2=40\n0=2.5", {2.5, 0, 40, 0, 0}},
        {"byte-order mark before every line", "\xEF\xBB\xBF" DEFAULT_TEXT_LITERAL, DEFAULTS},
        {"carriage returns alone", "0=2.5\r2=40\r4=-3\r", {2.5, 0, 40, 0, -3}},
        {"every kind of line end", "0=2.5\r\n2=40\r4=-3\n\n5=1", {2.5, 0, 40, 0, -3, 1}},
    };
    for (const Case& c : cases) {
        setAll(AWAY);
        // Malformed lines never fail a load; each is skipped or mended and the result is still
        // true.
        EXPECT_TRUE(inst.loadState(c.text)) << c.what;
        EXPECT_EQ(values(), c.expected) << c.what;
    }
}

TEST_F(State, SizeLimit)
{
    const std::string line = "2=55\n";
    // The 5-byte line and 65531 spaces make exactly 65536 bytes. The spaces form a last line
    // without '=', which is skipped.
    std::string exact = line + std::string(65536 - line.size(), ' ');
    ASSERT_EQ(exact.size(), 65536u);
    setAll(AWAY);
    EXPECT_TRUE(inst.loadState(exact));
    EXPECT_EQ(values(), (Values{2.0, 0, 55, 0, 0, 0}));

    setAll(AWAY);
    // One byte more refuses the whole state, even though its first line is good.
    EXPECT_FALSE(inst.loadState(exact + " "));
    EXPECT_EQ(values(), AWAY);
}

TEST_F(State, ShortReadsAndReadErrors)
{
    const std::string text = "0=2.5\n2=40\n";
    // The text has 11 bytes: reads of 3 cut inside \"2.5\", reads of 7 part the key 2 from its
    // '=', and 256 asks for more than there is.
    for (size_t chunk : {1u, 3u, 7u, 256u}) {
        setAll(AWAY);
        InputStream in(text);
        in.chunk = chunk;
        ASSERT_TRUE(state->load(inst.plugin(), in.clap()));
        EXPECT_EQ(values(), (Values{2.5, 0, 40, 0, 0, 0})) << chunk;
    }
}

// A stream that fails, at once or after any number of bytes and however it cuts its reads, fails
// the load and leaves every parameter as it was; at its end, the same stream loads.
TEST_F(State, AFailingStreamLoadsNothing)
{
    const std::string text = "0=3.1\n1=2\n2=55\n3=120\n4=-3\n5=1\n";
    const Values loaded = {3.1, 2, 55, 120, -3, 1};
    // The failures fall after a key (1), after a whole line (6), after \"2=\" (12) and before a
    // line feed (20 and size - 1). At text.size() every byte has arrived and only the read that
    // should report the end fails; that too must refuse the load, so nothing may be applied before
    // the end is seen.
    for (size_t chunk : {size_t(1), size_t(7), SIZE_MAX})
        for (size_t failAt : {size_t(0), size_t(1), size_t(6), size_t(12), size_t(20), text.size() - 1, text.size()}) {
            SCOPED_TRACE(testing::Message() << "fails after " << failAt << " bytes, " << chunk << " per read");
            setAll(AWAY);
            InputStream broken(text);
            broken.chunk = chunk;
            broken.failAt = failAt;
            EXPECT_FALSE(state->load(inst.plugin(), broken.clap()));
            expectBitExact(values(), AWAY);
        }
    setAll(AWAY);
    InputStream whole(text);
    whole.chunk = 7;
    EXPECT_TRUE(state->load(inst.plugin(), whole.clap()));
    expectBitExact(values(), loaded);
}

TEST_F(State, SaveThroughAStreamThatTakesOneBytePerCall)
{
    OutputStream out;
    out.chunk = 1;
    ASSERT_TRUE(state->save(inst.plugin(), out.clap()));
    EXPECT_EQ(out.bytes, DEFAULT_TEXT);
    // One call per byte: a short write is continued from where it stopped, and nothing is written
    // after the last byte.
    EXPECT_EQ(out.writes, 25);
}

TEST_F(State, SaveFailsWhenTheStreamFails)
{
    // A write that takes nothing counts as a failure just as an error does; otherwise a save could
    // retry for ever.
    for (int64_t result : {int64_t(0), int64_t(-1)}) {
        for (size_t failAt : {0u, 1u, 10u, 20u}) {
            OutputStream out;
            out.chunk = 4;
            out.failAt = failAt;
            out.failResult = result;
            EXPECT_FALSE(state->save(inst.plugin(), out.clap())) << failAt << " " << result;
            // What arrived before the failure is an exact prefix, with no byte repeated or left
            // out.
            EXPECT_EQ(out.bytes, DEFAULT_TEXT.substr(0, failAt));
        }
    }
}

TEST_F(State, BinaryGarbageLoadsAsUsableValues)
{
    // The fixed seed repeats the same garbage in every run.
    std::mt19937 rng(140);
    for (int round = 0; round < 20; ++round) {
        // At most 3000 bytes, far below the size limit, so every round must load.
        std::string junk(1 + rng() % 3000, '\0');
        for (char& c : junk)
            c = char(rng());
        // The leading line feed ends the garbage's last line, and as later lines win, no \"2=\"
        // within the garbage can override the 41.
        if (round % 2)
            junk += "\n2=41\n"; // a good line after garbage still counts
        ASSERT_TRUE(inst.loadState(junk));
        const Values v = values();
        const double lo[6] = {1, 0, 0, 0, -24, 0}, hi[6] = {3.8, 3, 100, 200, 24, 1};
        // NaN fails both comparisons, so this catches it as well.
        for (int id = 0; id < 6; ++id)
            EXPECT_TRUE(v[id] >= lo[id] && v[id] <= hi[id]) << id << " " << v[id];
        if (round % 2) {
            EXPECT_EQ(v[2], 41.0);
        }
    }
}

TEST_F(State, NullStreamsAreRefused)
{
    setAll(AWAY);
    EXPECT_FALSE(state->save(inst.plugin(), nullptr));
    EXPECT_FALSE(state->load(inst.plugin(), nullptr));
    // Zero-initialised, so the stream exists but its read function is null.
    clap_istream_t noRead{};
    EXPECT_FALSE(state->load(inst.plugin(), &noRead));
    EXPECT_EQ(values(), AWAY);
}

// Random finite values in each parameter's range, including its ends, as a host would store them.
std::vector<Values> randomStates(int count)
{
    const double lo[6] = {1, 0, 0, 0, -24, 0}, hi[6] = {3.8, 3, 100, 200, 24, 1};
    std::mt19937_64 rng(1400);
    std::vector<Values> states;
    for (int i = 0; i < count; ++i) {
        Values v{};
        for (int id = 0; id < 6; ++id) {
            // Drawn even when it is replaced below, so the random sequence does not depend on the
            // replacement.
            v[id] = std::uniform_real_distribution<double>(lo[id], hi[id])(rng);
            // Every tenth state, from the first on, takes the double just below each upper end,
            // which needs all its digits to survive.
            if (i % 10 == 0)
                v[id] = std::nextafter(hi[id], lo[id]);
        }
        states.push_back(v);
    }
    return states;
}

TEST_F(State, RandomValuesRoundTripBitExact)
{
    Instance other(lib, host);
    expectRoundTrips(other, randomStates(300));
}

TEST_F(State, CommaLocaleChangesNothing)
{
    CommaLocale locale;
    ASSERT_TRUE(locale.ok) << "de_DE.UTF-8 missing: scripts/install-deps.sh generates it";
    char probe[16];
    // Without this probe the test could pass under a locale that still writes a point, and would
    // prove nothing.
    std::snprintf(probe, sizeof probe, "%.1f", 2.5);
    ASSERT_STREQ(probe, "2,5") << "the locale does not use a decimal comma";

    set(0, 2.5);
    set(2, 12.25);
    // The exact text matters here: a round trip alone would also succeed if saving and loading
    // both used commas.
    EXPECT_EQ(inst.saveState(), "0=2.5\n1=0\n2=12.25\n3=0\n4=0\n5=0\n");
    // A parser that followed the locale would stop at the point and read 2 and -1.
    ASSERT_TRUE(inst.loadState("0=2.75\n4=-1.5\n"));
    EXPECT_EQ(values(), (Values{2.75, 0, 30, 0, -1.5, 0}));

    Instance other(lib, host);
    expectRoundTrips(other, randomStates(50));

    // The parameter texts read the same in every host.
    EXPECT_EQ(inst.paramText(0, 2.0), "2.00 s at 500 Hz (3.8 s at 125 Hz, 0.90 s at 4 kHz)");
    EXPECT_EQ(inst.paramText(2, 30.0), "30.0 %");
    EXPECT_EQ(inst.paramText(4, -6.0), "-6.0 dB");
    double v = 0;
    ASSERT_TRUE(inst.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS)->text_to_value(inst.plugin(), 0, "2.5", &v));
    EXPECT_EQ(v, 2.5);
}

} // namespace
