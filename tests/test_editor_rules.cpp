// The editor's pure rules: window size, knob value maps and hit areas, the status line's refresh
// rhythm and the needle's smoothing.
#include "gui/editorsize.h"
#include "gui/knobs.h"
#include "gui/status.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace vornakgui;

namespace {

TEST(EditorSize, AdjustClampsTheWidthAndKeepsTheAspect)
{
    struct Case {
        double proposed;
        uint32_t width, height;
    };
    for (const Case& c : {Case{500, 700, 300}, Case{1000, 1000, 428}, Case{1400, 1400, 600}, Case{3000, 2600, 1114},
                          Case{2000, 2000, 857}, Case{699.6, 700, 300}}) {
        const EditorSize s = adjustSize(c.proposed);
        EXPECT_EQ(s.width, c.width) << c.proposed;
        EXPECT_EQ(s.height, c.height) << c.proposed;
    }
    // The drawing is the 240-unit panel plus the 370-unit area scaled by width / 1200.
    EXPECT_NEAR(heightForWidth(1400), 168.0 + 370.0 * 1400 / 1200, 1e-9);
}

TEST(Knobs, ValueMapsRoundToEachParametersStep)
{
    struct Case {
        int param;
        double n;
        double value;
    };
    const Case cases[] = {
        {0, 0.0, 1.0}, {0, 1.0, 3.8}, {0, 0.5, 2.4}, {0, 0.3333, 1.93}, {0, 1.7, 3.8}, {0, -0.2, 1.0},
        {2, 0.3, 30.0}, {2, 0.12345, 12.3}, {2, 0.00049, 0.0},
        {3, 0.02, 0.0}, {3, 0.5, 50.0}, {3, 1.0, 200.0}, {3, std::sqrt(0.005) + 0.02, 2.0},
        {4, 0.5, 0.0}, {4, 0.0, -24.0}, {4, 0.51, 0.5}, {4, 0.515, 0.5}, {4, 0.5157, 1.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(knobValue(c.param, c.n), c.value) << "param " << c.param << " n " << c.n;
    // Positions are the inverse maps, unclamped.
    EXPECT_DOUBLE_EQ(knobNorm(0, 2.4), 0.5);
    EXPECT_DOUBLE_EQ(knobNorm(2, 30), 0.3);
    EXPECT_DOUBLE_EQ(knobNorm(3, 50), 0.5);
    EXPECT_DOUBLE_EQ(knobNorm(3, 0), 0.0);
    EXPECT_DOUBLE_EQ(knobNorm(4, 0), 0.5);
    EXPECT_DOUBLE_EQ(knobNorm(0, 0.5), -0.5 / 2.8);
    // Defaults for the double-click.
    EXPECT_EQ(knobDefault(0), 2.0);
    EXPECT_EQ(knobDefault(2), 30.0);
    EXPECT_EQ(knobDefault(3), 0.0);
    EXPECT_EQ(knobDefault(4), 0.0);
}

TEST(Knobs, MeterAngleStopsJustBeyondTheScale)
{
    EXPECT_DOUBLE_EQ(meterAngle(2.5), 0.0);
    EXPECT_DOUBLE_EQ(meterAngle(1.0), -50.0);
    EXPECT_DOUBLE_EQ(meterAngle(4.0), 50.0);
    EXPECT_DOUBLE_EQ(meterAngle(0.2), meterAngle(0.9));
    EXPECT_DOUBLE_EQ(meterAngle(9.0), meterAngle(4.1));
    EXPECT_NEAR(meterAngle(4.1), 53.333333, 1e-6);
}

TEST(Knobs, HitAreasAreTheEnlargedCirclesInOrder)
{
    struct Case {
        double x, y;
        int target;
    };
    const Case cases[] = {
        {760, 128, 0}, {760 + 46.8, 128, 0}, {760 + 46.9, 128, -1}, {760, 128 - 46.8, 0},
        {1310, 128, 1}, {1310 + 39, 128, 1}, {1310 + 39.1, 128, -1}, {1450, 90, 2}, {1590, 167, 3},
        {1000, 128, BASS_TARGET}, {1000 - 55, 128, BASS_TARGET}, {1000, 128 + 55.1, -1},
        {520, 150, -1}, {860, 70, -1}, {0, 0, -1}, {1900, 128, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hitTarget(c.x, c.y), c.target) << c.x << "," << c.y;
}

TEST(Status, TextFormatAndTail)
{
    EXPECT_EQ(formatStatus(0.0123, 48000, false), "CPU 1.2 % of one core \u00b7 48000 Hz");
    EXPECT_EQ(formatStatus(0.5, 44100, true), "CPU 50.0 % of one core \u00b7 44100 Hz \u00b7 idle (silent input)");
    EXPECT_EQ(statusTailOf("CPU 1.2 % of one core \u00b7 48000 Hz"), " \u00b7 48000 Hz");
    EXPECT_EQ(statusTailOf("no separator"), "");
}

TEST(Status, CpuFigureRefreshesEveryFifteenTicksButIdleShowsAtOnce)
{
    std::string text, tail;
    int32_t ticks = 0;
    // The first tick fills an empty text.
    EXPECT_TRUE(tickStatus(text, tail, ticks, 0.01, 48000, false));
    EXPECT_EQ(text, "CPU 1.0 % of one core \u00b7 48000 Hz");
    // A fluctuating load alone: the next refresh is the 15th tick after it.
    int refreshedAt = 0;
    for (int i = 1; i <= 30 && refreshedAt == 0; ++i)
        if (tickStatus(text, tail, ticks, 0.01 + 0.001 * i, 48000, false))
            refreshedAt = i;
    EXPECT_EQ(refreshedAt, 15);
    EXPECT_EQ(text, "CPU 2.5 % of one core \u00b7 48000 Hz");
    // Silence parks the engine: shown on the very next tick, although the CPU text was just refreshed.
    EXPECT_TRUE(tickStatus(text, tail, ticks, 0.02, 48000, true));
    EXPECT_EQ(text, "CPU 2.0 % of one core \u00b7 48000 Hz \u00b7 idle (silent input)");
    // A new sample rate too.
    EXPECT_FALSE(tickStatus(text, tail, ticks, 0.03, 48000, true));
    EXPECT_TRUE(tickStatus(text, tail, ticks, 0.03, 96000, true));
    EXPECT_EQ(ticks, 0);
}

TEST(Needle, ClosesAFifthOfTheGapAndSnaps)
{
    // A needle 1 s off is within 0.002 s after 28 ticks (0.8^28) and lands on the 29th.
    double needle = 1.0;
    int ticks = 0;
    while (needle != 2.0 && ticks < 100) {
        needle = smoothNeedle(needle, 2.0);
        ++ticks;
        if (ticks == 28) {
            EXPECT_LT(std::fabs(2.0 - needle), 0.002);
        }
    }
    EXPECT_EQ(ticks, 29);
    EXPECT_DOUBLE_EQ(smoothNeedle(3.0, 2.0), 2.8);
    EXPECT_DOUBLE_EQ(smoothNeedle(2.0015, 2.0), 2.0);
}

} // namespace
