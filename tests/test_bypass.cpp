// The bypass as a host drives it: sample-accurate parameter events on a running instance. Each run
// is judged against a run of the same signal without the bypass (what the reverb plays) and
// against the input itself. The glue is linked statically to watch whether the engine parks.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <tuple>

#include "clap_test_host.h"
#include "plugin/factory.h"
#include "plugin/param_table.h"
#include "plugin/plugin.h"

using namespace testhost;

namespace {

constexpr double RATE = 11025.0;
constexpr uint32_t MAX_FRAMES = 1024;
const int64_t FADE = std::lround(0.01 * RATE); // samples of the 10 ms fade, the switch's own first

struct Stereo {
    std::vector<float> left, right;
};

struct Change {
    uint32_t at; // sample of the run
    clap_id id;
    double value;
};

class Player {
public:
    explicit Player(const std::string& state = "")
    {
        if (!state.empty()) {
            EXPECT_TRUE(inst.loadState(state));
        }
        EXPECT_TRUE(inst.plugin()->activate(inst.plugin(), RATE, 1, MAX_FRAMES));
        EXPECT_TRUE(inst.plugin()->start_processing(inst.plugin()));
    }
    ~Player() { inst.plugin()->stop_processing(inst.plugin()); }

    // The input through the instance in blocks of `frames`, each change sent at its own sample.
    Stereo play(const Stereo& in, uint32_t frames, const std::vector<Change>& changes = {})
    {
        Stereo out{std::vector<float>(in.left.size()), std::vector<float>(in.left.size())};
        for (size_t at = 0; at < in.left.size(); at += frames) {
            const uint32_t n = uint32_t(std::min<size_t>(frames, in.left.size() - at));
            AudioBus<float> bufIn(2, n), bufOut(2, n, 7.0f);
            std::copy_n(in.left.begin() + long(at), n, bufIn.channel(0));
            std::copy_n(in.right.begin() + long(at), n, bufIn.channel(1));
            InputEvents events;
            for (const Change& c : changes)
                if (c.at >= at && c.at < at + n)
                    events.addParamValue(c.id, c.value, uint32_t(c.at - at));
            EXPECT_EQ(inst.process({n, {bufIn.clap()}, {bufOut.clap()}, events.clap(), nullptr}), CLAP_PROCESS_CONTINUE);
            std::copy_n(bufOut.samples(0).begin(), n, out.left.begin() + long(at));
            std::copy_n(bufOut.samples(1).begin(), n, out.right.begin() + long(at));
        }
        return out;
    }
    bool parked() { return record(inst.plugin()).idle.load(); }

private:
    Host host;
    Instance inst{FACTORY.create_plugin(&FACTORY, host.clap(), PLUGIN_ID)};
};

Stereo silence(double seconds)
{
    const size_t n = size_t(seconds * RATE);
    return {std::vector<float>(n, 0.0f), std::vector<float>(n, 0.0f)};
}

// Noise for `loud` seconds, then silence up to `seconds`.
Stereo burst(double loud, double seconds)
{
    Stereo s = silence(seconds);
    std::mt19937 gen(140);
    std::uniform_real_distribution<float> dist(-0.8f, 0.8f);
    for (size_t i = 0; i < size_t(loud * RATE); ++i) {
        s.left[i] = dist(gen);
        s.right[i] = dist(gen);
    }
    return s;
}

// Two tones, one per channel, loud enough that a switch between them and the reverb would click.
Stereo tones(double seconds)
{
    Stereo s = silence(seconds);
    for (size_t i = 0; i < s.left.size(); ++i) {
        s.left[i] = float(0.5 * std::sin(2 * M_PI * 110.0 * double(i) / RATE));
        s.right[i] = float(0.4 * std::sin(2 * M_PI * 165.0 * double(i) / RATE + 1.0));
    }
    return s;
}

// The largest step between neighbouring samples of [from, to).
double largestStep(const std::vector<float>& v, int64_t from, int64_t to)
{
    double step = 0.0;
    for (int64_t i = std::max<int64_t>(from, 1); i < to; ++i)
        step = std::max(step, std::fabs(double(v[size_t(i)]) - double(v[size_t(i - 1)])));
    return step;
}

// The first sample of [from, to) where the two differ in any bit, -1 for none.
long firstDifference(const std::vector<float>& a, const std::vector<float>& b, int64_t from, int64_t to)
{
    for (int64_t i = from; i < to; ++i)
        if (std::memcmp(&a[size_t(i)], &b[size_t(i)], sizeof(float)) != 0)
            return long(i);
    return -1;
}

TEST(Bypass, WhileOnTheOutputIsTheInputAndAroundItTheReverbIsHeard)
{
    const Stereo in = burst(1.0, 1.5);
    const uint32_t on = uint32_t(0.4 * RATE), off = uint32_t(1.1 * RATE);
    Player bypassed, plain;
    const Stereo out = bypassed.play(in, 256, {{on, PARAM_BYPASS, 1.0}, {off, PARAM_BYPASS, 0.0}});
    const Stereo ref = plain.play(in, 256);

    EXPECT_EQ(firstDifference(out.left, ref.left, 0, on), -1) << "changed before the switch";
    // The fade's last sample, 10 ms after the switch's first, is the input itself.
    EXPECT_EQ(firstDifference(out.left, in.left, on + FADE - 1, off), -1);
    EXPECT_EQ(firstDifference(out.right, in.right, on + FADE - 1, off), -1);
    EXPECT_NE(out.left[size_t(on + FADE - 2)], in.left[size_t(on + FADE - 2)]) << "reached the input before 10 ms";
    EXPECT_NE(firstDifference(ref.left, in.left, on + FADE, off), -1) << "the reverb itself plays the input";
    // Once faded back, the reverb is heard as if the bypass had never been on.
    EXPECT_EQ(firstDifference(out.left, ref.left, off + FADE, int64_t(in.left.size())), -1);
    EXPECT_EQ(firstDifference(out.right, ref.right, off + FADE, int64_t(in.left.size())), -1);
}

TEST(Bypass, PassesNeitherNonFiniteNorDenormalSamples)
{
    Stereo in = burst(0.2, 0.2);
    // Each is silence to the engine as well; 1e19 is large, but a signal.
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 1e-40f, -1e-42f, 3e38f, 1e19f};
    const size_t at = in.left.size() - 100;
    for (size_t k = 0; k < std::size(odd); ++k)
        in.left[at + k] = in.right[at + 2 * k] = odd[k];
    Player player("5=1");
    const Stereo out = player.play(in, 64);
    for (size_t k = 0; k < std::size(odd); ++k) {
        const float expected = odd[k] == 1e19f ? odd[k] : 0.0f;
        EXPECT_EQ(out.left[at + k], expected) << k;
        EXPECT_EQ(out.right[at + 2 * k], expected) << k;
    }
    EXPECT_EQ(firstDifference(out.left, in.left, 0, long(at)), -1);
}

TEST(Bypass, EachWayFadesWithoutAClick)
{
    // Fully wet, so that the reverb and the input differ the most.
    const Stereo in = tones(1.2);
    const int64_t on = int64_t(0.5 * RATE) + 3, off = int64_t(0.8 * RATE) + 7;
    Player bypassed("2=100"), plain("2=100");
    const Stereo out = bypassed.play(in, 128, {{uint32_t(on), PARAM_BYPASS, 1.0}, {uint32_t(off), PARAM_BYPASS, 0.0}});
    const Stereo ref = plain.play(in, 128);

    for (int64_t start : {on, off}) {
        for (const auto& [o, r, x] : {std::tie(out.left, ref.left, in.left), std::tie(out.right, ref.right, in.right)}) {
            const double own = std::max(largestStep(r, start - 1, start + FADE + 1), largestStep(x, start - 1, start + FADE + 1));
            double apart = 0.0; // what a switch without a fade would jump
            for (int64_t i = start; i < start + FADE; ++i)
                apart = std::max(apart, std::fabs(double(r[size_t(i)]) - double(x[size_t(i)])));
            ASSERT_GT(apart, 2.0 * own) << "the signals do not tell a click from a fade";
            EXPECT_LE(largestStep(o, start - 1, start + FADE + 1), 1.05 * own) << "a click at " << start;
        }
    }
}

TEST(Bypass, IsTheSameBitForBitAtAnyBlockSize)
{
    const Stereo in = burst(0.3, 0.8);
    const std::vector<Change> changes = {{1000, PARAM_BYPASS, 1.0}, {1033, PARAM_MIX, 80.0},
                                         {3001, PARAM_BYPASS, 0.0}, {3050, PARAM_BYPASS, 1.0},
                                         {5555, PARAM_BYPASS, 0.0}, {7001, PARAM_BYPASS, 1.0}};
    Player first;
    const Stereo expected = first.play(in, 256, changes);
    for (uint32_t frames : {1u, 37u, 64u, 1024u}) {
        Player other;
        const Stereo out = other.play(in, frames, changes);
        EXPECT_EQ(firstDifference(out.left, expected.left, 0, int64_t(in.left.size())), -1) << frames;
        EXPECT_EQ(firstDifference(out.right, expected.right, 0, int64_t(in.left.size())), -1) << frames;
    }
}

TEST(Bypass, TheTailRingsOnBehindTheBypassAndComesBack)
{
    // More than two seconds of silent input and silent (dry) output while bypassed: the engine
    // parks only when the reverb behind the bypass is silent too.
    const Stereo in = burst(0.25, 3.6);
    const uint32_t on = uint32_t(0.3 * RATE), off = uint32_t(3.0 * RATE);
    Player bypassed, plain;
    const Stereo out = bypassed.play(in, 256, {{on, PARAM_BYPASS, 1.0}, {off, PARAM_BYPASS, 0.0}});
    const Stereo ref = plain.play(in, 256);
    EXPECT_FALSE(bypassed.parked());

    float tail = 0.0f;
    for (size_t i = size_t(off + FADE); i < ref.left.size(); ++i)
        tail = std::max(tail, std::fabs(ref.left[i]));
    ASSERT_GT(tail, 1e-3f) << "no tail left to come back";
    EXPECT_EQ(firstDifference(out.left, in.left, on + FADE, off), -1);
    EXPECT_EQ(firstDifference(out.left, ref.left, off + FADE, int64_t(in.left.size())), -1);
    EXPECT_EQ(firstDifference(out.right, ref.right, off + FADE, int64_t(in.left.size())), -1);
}

TEST(Bypass, AParkedEngineStillPassesTheInput)
{
    Player run("5=1");
    run.play(silence(2.2), 256);
    ASSERT_TRUE(run.parked());

    // Below the level that wakes the engine: the input, not silence.
    Stereo faint = silence(0.1);
    for (size_t i = 0; i < faint.left.size(); ++i)
        faint.left[i] = faint.right[i] = (i % 2 ? 0.9e-6f : -0.5e-6f);
    const Stereo passed = run.play(faint, 256);
    EXPECT_TRUE(run.parked());
    EXPECT_EQ(firstDifference(passed.left, faint.left, 0, int64_t(faint.left.size())), -1);

    // Woken by sound, it is bypassed from the first sample: a parked engine has nothing to fade from.
    const Stereo loud = burst(0.1, 0.1);
    const Stereo woken = run.play(loud, 256);
    EXPECT_FALSE(run.parked());
    EXPECT_EQ(firstDifference(woken.left, loud.left, 0, int64_t(loud.left.size())), -1);
    EXPECT_EQ(firstDifference(woken.right, loud.right, 0, int64_t(loud.left.size())), -1);
}

} // namespace
