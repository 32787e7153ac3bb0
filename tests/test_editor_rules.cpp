// The editor's pure rules: window size and scale, the frame's layout, knob value maps and hit
// areas, the status line's refresh rhythm and the needle's smoothing.
#include "gui/editorsize.h"
#include "gui/knobs.h"
#include "gui/layout.h"
#include "gui/screen.h"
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

// The default width: 1400 times the scale, at most two thirds of the screen, at least the minimum
// (700 times the scale, but never wider than the screen); host pixels are physical once the host
// set a scale, else the screen's logical ones.
TEST(EditorSize, DefaultFollowsTheScaleWithinTheScreen)
{
    struct Case {
        double hostScale, screenScale;
        int32_t screenWidth;
        double physical;     // default width in pixels
        uint32_t hostWidth;  // as get_size reports it
    };
    for (const Case& c : {Case{0, 1, 0, 1400, 1400}, Case{0, 1, 1920, 1280, 1280}, Case{0, 1, 1366, 910, 910},
                          Case{0, 1, 3840, 1400, 1400}, Case{0, 2, 1920, 1400, 700}, Case{0, 2, 1366, 1366, 683},
                          Case{0, 2, 3840, 2560, 1280}, Case{1.5, 1, 3840, 2100, 2100}, Case{2, 2, 1920, 1400, 1400},
                          Case{0, 0.5, 1920, 1280, 1280}}) {
        SCOPED_TRACE(std::to_string(c.hostScale) + " " + std::to_string(c.screenScale) + " " +
                     std::to_string(c.screenWidth));
        EditorSizing sizing;
        sizing.setScreen(c.screenScale, c.screenWidth);
        if (c.hostScale > 0) {
            ASSERT_TRUE(sizing.setHostScale(c.hostScale));
        }
        sizing.open();
        EXPECT_DOUBLE_EQ(sizing.width(), c.physical);
        EXPECT_DOUBLE_EQ(sizing.height(), heightForWidth(c.physical));
        EXPECT_EQ(sizing.inHostPixels().width, c.hostWidth);
    }
    // A size the host set survives reopening and is kept in the host's eyes at a new scale.
    EditorSizing sizing;
    sizing.setScreen(1, 1920);
    sizing.hostSets(1000, 500);
    sizing.open();
    EXPECT_DOUBLE_EQ(sizing.width(), 1000);
    EXPECT_DOUBLE_EQ(sizing.height(), heightForWidth(1000));
    ASSERT_TRUE(sizing.setHostScale(1.5));
    EXPECT_DOUBLE_EQ(sizing.width(), 1500);
    ASSERT_TRUE(sizing.setHostScale(1));
    EXPECT_DOUBLE_EQ(sizing.width(), 1000);
    ASSERT_TRUE(sizing.setHostScale(2.5));
    EXPECT_DOUBLE_EQ(sizing.width(), 1920) << "never wider than the screen";
    EXPECT_DOUBLE_EQ(sizing.minWidth(), 1750);
    ASSERT_TRUE(sizing.setHostScale(3));
    EXPECT_DOUBLE_EQ(sizing.minWidth(), 1920) << "the minimum at 3x is wider than the screen";
}

TEST(ScreenScale, FromXftDpiAndQtScaleFactor)
{
    struct Case {
        const char* resources;
        double scale;
    };
    for (const Case& c : {Case{"", 1}, Case{"Xft.dpi:\t192\n", 2}, Case{"Xft.antialias: 1\nXft.dpi: 144\n", 1.5},
                          Case{"*dpi: 120", 1.25}, Case{"Xft.dpi: 96", 1}, Case{"Xft.dpi: many", 1},
                          Case{"Xft.dpi: -96", 1}, Case{"Xft.hinting: 1", 1}, Case{"Xft.dpi: 72", 0.75}})
        EXPECT_DOUBLE_EQ(scaleFromResources(c.resources), c.scale) << c.resources;
    EXPECT_DOUBLE_EQ(scaleFromResources(nullptr), 1.0);
    struct Factor {
        const char* text;
        double factor;
    };
    for (const Factor& f : {Factor{nullptr, 1}, Factor{"", 1}, Factor{"2", 2}, Factor{"1.5", 1.5}, Factor{"10", 1},
                            Factor{"0.25", 1}, Factor{"x", 1}})
        EXPECT_DOUBLE_EQ(qtScaleFactor(f.text), f.factor) << (f.text ? f.text : "(none)");
}

// A frame at the natural aspect, taller and wider: the panel never cropped, the information area
// filling the rest of the window.
TEST(Layout, PanelWholeAndInformationAreaFillingTheRest)
{
    struct Case {
        double width, height;
    };
    for (const Case& c : {Case{1400, 600}, Case{1500, 1000}, Case{2600, 700}, Case{700, 1200}, Case{2600, 300}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const FrameLayout l = layoutFrame(c.width, c.height);
        EXPECT_GE(l.panelX, 0.0);
        EXPECT_LE(l.panelX + 2000 * l.panelScale, c.width + 1e-9);
        EXPECT_NEAR(l.infoTop, 240 * l.panelScale, 1e-9);
        EXPECT_NEAR(l.infoWidth * l.infoScale, c.width, 1e-6) << "the information area spans the width";
        EXPECT_GE(l.infoTop + l.infoHeight * l.infoScale, c.height - 1e-6) << "and reaches the bottom";
        EXPECT_GE(l.infoHeight, 370.0);
        EXPECT_GE(l.infoWidth, 1200.0 - 1e-9);
    }
    const FrameLayout natural = layoutFrame(1400, 0);
    EXPECT_DOUBLE_EQ(natural.panelScale, 0.7);
    EXPECT_DOUBLE_EQ(natural.panelX, 0.0);
    EXPECT_NEAR(natural.infoHeight, 370.0, 1e-9);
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
