// The CPU load meter: ticks converted at the rate measured between anchors, blocks counted before
// the rate is known, and counters or clocks that misbehave leaving the meter sound.

#include <gtest/gtest.h>

#include "plugin/loadmeter.h"

#include <cmath>
#include <cstdint>

namespace {

using vornak::LoadMeter;

constexpr double RATE = 48000.0;
constexpr LoadMeter::Ticks T0 = 5'000'000'000ull;
constexpr double S0 = 1000.0;
constexpr double TICK_HZ = 3.0e9;

// The load as the meter defines it: seconds a block over its duration, smoothed by 0.9.
double smoothedShare(double previous, double seconds, uint32_t frames)
{
    return 0.9 * previous + 0.1 * seconds / (frames / RATE);
}

// A meter whose rate is known: its activation anchor, then one a millisecond later.
LoadMeter calibrated()
{
    LoadMeter m;
    m.start(RATE, T0, S0, 0.0);
    m.anchor(T0 + LoadMeter::Ticks(1e-3 * TICK_HZ), S0 + 1e-3);
    return m;
}

TEST(LoadMeter, ConvertsTicksAtTheMeasuredRateCountingBlocksTimedBeforeIt)
{
    LoadMeter m;
    m.start(RATE, T0, S0, 0.0);
    EXPECT_TRUE(m.anchorDue()) << "no rate yet";
    double expected = 0.0;
    struct Block { int64_t ticks; uint32_t frames; };
    const Block early[] = {{600, 32}, {4800, 256}, {900, 32}};
    for (const Block& b : early) {
        EXPECT_EQ(m.add(b.ticks, b.frames), 0.0) << "the load reads 0 while the rate is unknown";
        expected = smoothedShare(expected, b.ticks / TICK_HZ, b.frames);
    }
    m.anchor(T0 + LoadMeter::Ticks(2e-3 * TICK_HZ), S0 + 2e-3);
    EXPECT_NEAR(m.secondsPerTick(), 1.0 / TICK_HZ, 1e-6 / TICK_HZ);
    EXPECT_FALSE(m.anchorDue());
    const Block later[] = {{3000, 128}, {12000, 4096}, {0, 64}, {90000, 32}};
    for (const Block& b : later) {
        expected = smoothedShare(expected, b.ticks / TICK_HZ, b.frames);
        EXPECT_NEAR(m.add(b.ticks, b.frames), expected, 1e-6 * expected);
    }
}

TEST(LoadMeter, ABlockWhoseCounterRanBackwardsIsLeftOut)
{
    LoadMeter m = calibrated();
    const double before = m.add(3000, 32);
    EXPECT_GT(before, 0.0);
    EXPECT_EQ(m.add(-1, 32), before);
    EXPECT_EQ(m.add(INT64_MIN, 32), before);
    EXPECT_TRUE(std::isfinite(m.add(3000, 0))) << "a block of no frames";
    m.clear();
    EXPECT_EQ(m.add(-1, 32), 0.0) << "cleared when the engine parks";
}

TEST(LoadMeter, AnAnchorThatCannotMeasureKeepsTheRate)
{
    struct Case { const char* what; int64_t ticks; double seconds; bool windowGoesOn; };
    const Case cases[] = {
        {"a window too short to trust", int64_t(100e-6 * TICK_HZ), 100e-6, true},
        {"the counter ran backwards", -1000, 0.5, false},
        {"the counter stood still", 0, 0.5, false},
        {"the clock stood still", int64_t(0.5 * TICK_HZ), 0.0, false},
        {"the clock ran backwards", int64_t(0.5 * TICK_HZ), -0.5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoadMeter m = calibrated();
        const double rate = m.secondsPerTick();
        const LoadMeter::Ticks from = T0 + LoadMeter::Ticks(1e-3 * TICK_HZ);
        const double at = S0 + 1e-3;
        m.anchor(from + LoadMeter::Ticks(c.ticks), at + c.seconds);
        EXPECT_EQ(m.secondsPerTick(), rate);
        // The next good reading measures from the anchor in force: the old one if the window went on.
        const LoadMeter::Ticks base = c.windowGoesOn ? from : from + LoadMeter::Ticks(c.ticks);
        const double baseAt = c.windowGoesOn ? at : at + c.seconds;
        m.anchor(base + LoadMeter::Ticks(0.25 * 2.0 * TICK_HZ), baseAt + 0.25);
        EXPECT_NEAR(m.secondsPerTick(), 0.5 / TICK_HZ, 1e-9 / TICK_HZ) << "a counter at half the rate";
    }
}

TEST(LoadMeter, AnchorsAQuarterSecondOfTimedAudioApart)
{
    LoadMeter m = calibrated();
    const int blocks = int(LoadMeter::WINDOW_AUDIO_SECONDS * RATE / 32);
    for (int b = 0; b < blocks - 1; ++b) {
        m.add(100, 32);
        ASSERT_FALSE(m.anchorDue()) << "block " << b;
    }
    m.add(100, 32);
    EXPECT_TRUE(m.anchorDue());
    m.anchor(T0 + LoadMeter::Ticks(0.3 * TICK_HZ), S0 + 0.3);
    EXPECT_FALSE(m.anchorDue());

    LoadMeter stated;
    stated.start(RATE, T0, S0, 24e6);
    EXPECT_FALSE(stated.anchorDue()) << "a rate the processor states needs no first window";
    EXPECT_DOUBLE_EQ(stated.secondsPerTick(), 1.0 / 24e6);
}

// This processor's counter against the system clock: a wrong unit or a counter that does not
// advance would be off by orders of magnitude, which no scheduling delay explains.
TEST(LoadMeter, ThisProcessorsCounterMeasuresTheClocksTime)
{
    LoadMeter m;
    m.start(RATE);
    const auto spin = [](double seconds) {
        const double until = LoadMeter::clockNow() + seconds;
        while (LoadMeter::clockNow() < until) {
        }
    };
    spin(5e-3);
    m.anchorNow();
    ASSERT_GT(m.secondsPerTick(), 0.0);
    const LoadMeter::Ticks t = LoadMeter::ticksNow();
    const double s = LoadMeter::clockNow();
    spin(5e-3);
    const double counted = double(LoadMeter::ticksNow() - t) * m.secondsPerTick();
    const double clocked = LoadMeter::clockNow() - s;
    EXPECT_GT(counted, 0.5 * clocked);
    EXPECT_LT(counted, 2.0 * clocked);
}

} // namespace
