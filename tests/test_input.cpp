// The editor window on a real X server, driven with XTest: knob drags, double-clicks, the wheel,
// the bass-cut selector, hover, repaint economy, Expose and the host destroying the parent.
// GoogleTest comes before Xlib, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include "gui/bypassswitch.h"
#include "gui/editorsize.h"
#include "gui/gui.h"
#include "gui/kwx.h"
#include "cairo_test_env.h"
#include "x_test_display.h"

#include <X11/extensions/XTest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace vornakgui;

namespace {

constexpr int PARENT_Y = 300; // room above the knobs for a 250-pixel drag up

// One connection for the whole program, registered as the plug-in registers its own. It is never
// closed: cairo leaves some of a display's caches behind when the display closes, which would
// drown real leaks in the leak checker's report.
Display* sharedDisplay()
{
    static Display* display = [] {
        Display* d = openTestDisplay();
        if (d != nullptr)
            kwx::reg().add(d);
        return d;
    }();
    return display;
}

struct Call {
    char kind; // 'g' gesture, 's' set value
    int param;
    double value; // set: the value; gesture: 1 begin, 0 end
    bool operator==(const Call&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Call& c)
{
    return os << c.kind << "(" << c.param << ", " << c.value << ")";
}

class EditorWindow : public ::testing::Test {
protected:
    Display* display = nullptr;
    Window parent = 0;
    std::unique_ptr<Gui> gui;
    std::array<double, 6> params{2.0, 0.0, 30.0, 0.0, 0.0, 0.0};
    std::vector<Call> calls;
    int width = 2000;

    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "no X server (DISPLAY is not set)";
        display = sharedDisplay();
        if (display == nullptr)
            GTEST_SKIP() << "cannot open the X display";
        int event, error, major, minor;
        if (!XTestQueryExtension(display, &event, &error, &major, &minor))
            GTEST_SKIP() << "the X server lacks the XTest extension";
    }

    void open(int w)
    {
        width = w;
        const int h = static_cast<int>(std::lround(heightForWidth(w)));
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, PARENT_Y, static_cast<unsigned>(w),
                                     static_cast<unsigned>(h), 0, 0, 0);
        XMapWindow(display, parent);
        gui = std::make_unique<Gui>();
        gui->getValue = [this](int p) { return params.at(static_cast<std::size_t>(p)); };
        gui->setValue = [this](int p, double v) {
            params.at(static_cast<std::size_t>(p)) = v;
            calls.push_back({'s', p, v});
        };
        gui->gesture = [this](int p, bool begin) { calls.push_back({'g', p, begin ? 1.0 : 0.0}); };
        gui->statusLine = [] { return std::string("CPU 1.2 % of one core \u00b7 48000 Hz"); };
        {
            kwx::Guard guard;
            gui->openWindow(display, parent, w, h);
            gui->show();
        }
        moveTo(-1, -PARENT_Y + 20); // the pointer starts outside the editor
        settle();
        calls.clear();
    }

    void TearDown() override
    {
        if (display == nullptr)
            return;
        {
            kwx::Guard guard;
            gui.reset();
            if (parent != 0)
                XDestroyWindow(display, parent);
        }
        XSync(display, False);
    }

    // Lets the server route the synthetic input, then pumps as the timer tick does: inside the
    // X error guard (freeing the surface of a window the host destroyed raises an X error).
    void settle()
    {
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        XSync(display, False);
        kwx::Guard guard;
        gui->pump();
    }
    // Window coordinates in panel units at the current width.
    void moveTo(double px, double py)
    {
        const double s = width / 2000.0;
        XTestFakeMotionEvent(display, DefaultScreen(display), static_cast<int>(std::lround(px * s)),
                             static_cast<int>(std::lround(py * s)) + PARENT_Y, CurrentTime);
    }
    void button(unsigned b, bool down) { XTestFakeButtonEvent(display, b, down ? True : False, CurrentTime); }
    void click(unsigned b = Button1)
    {
        button(b, true);
        button(b, false);
    }
    void clickAt(double px, double py, unsigned b = Button1)
    {
        moveTo(px, py);
        click(b);
        settle();
    }
};

class DragAtWidth : public EditorWindow, public ::testing::WithParamInterface<int> {};

TEST_P(DragAtWidth, DecayDraggedUpOverTheFullTravelReachesTheTop)
{
    open(GetParam());
    const double s = width / 2000.0;
    params[0] = 1.0;
    moveTo(760, 128);
    button(Button1, true);
    settle();
    EXPECT_EQ(gui->dragKnob, 0);
    EXPECT_TRUE(gui->hoverActive);
    moveTo(760, 128 - 125);
    settle();
    EXPECT_NEAR(params[0], 2.4, 0.011 / s); // half the travel, to within one pixel
    moveTo(900, 128 - 250); // horizontal position does not matter
    settle();
    EXPECT_DOUBLE_EQ(params[0], 3.8);
    moveTo(900, 128 - 280);
    settle();
    EXPECT_DOUBLE_EQ(params[0], 3.8);
    button(Button1, false);
    settle();
    EXPECT_EQ(gui->dragKnob, -1);

    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls.front(), (Call{'g', 0, 1}));
    EXPECT_EQ(calls.back(), (Call{'g', 0, 0}));
    for (std::size_t i = 1; i + 1 < calls.size(); ++i) {
        EXPECT_EQ(calls[i].kind, 's');
        EXPECT_EQ(calls[i].param, 0);
        if (i > 1) {
            EXPECT_GE(calls[i].value, calls[i - 1].value) << "moving up never lowers the value";
        }
    }
    EXPECT_EQ(calls[calls.size() - 2].value, 3.8);
}

INSTANTIATE_TEST_SUITE_P(Widths, DragAtWidth, ::testing::Values(2000, 1000));

TEST_F(EditorWindow, PressAndReleaseWithoutMotionIsAnEmptyGesture)
{
    open(2000);
    clickAt(1590, 128);
    EXPECT_EQ(calls, (std::vector<Call>{{'g', 4, 1}, {'g', 4, 0}}));
}

TEST_F(EditorWindow, DoubleClickResetsAKnobAndAThirdClickAgain)
{
    open(2000);
    params[0] = 3.1;
    moveTo(760, 128);
    click();
    click();
    settle();
    EXPECT_EQ(params[0], 2.0);
    EXPECT_EQ(gui->dragKnob, -1);
    params[0] = 3.3;
    click();
    settle();
    EXPECT_EQ(params[0], 2.0);
    EXPECT_EQ(calls, (std::vector<Call>{{'g', 0, 1}, {'g', 0, 0}, {'s', 0, 2.0}, {'s', 0, 2.0}}));

    // Quick presses on two different knobs are two drags.
    calls.clear();
    params[2] = 80;
    params[4] = 6;
    moveTo(1310, 128);
    click();
    moveTo(1590, 128);
    click();
    settle();
    EXPECT_EQ(calls, (std::vector<Call>{{'g', 2, 1}, {'g', 2, 0}, {'g', 4, 1}, {'g', 4, 0}}));
    EXPECT_EQ(params[2], 80);
    EXPECT_EQ(params[4], 6);
}

TEST_F(EditorWindow, WheelStepsKnobsAndSelector)
{
    open(2000);
    clickAt(1450, 128, Button4); // PRE-DELAY at 0 ms: n 0.02 is 0.08 ms, still 0
    EXPECT_EQ(params[3], 0.0);
    params[3] = 1.0;
    clickAt(1450, 128, Button4);
    EXPECT_EQ(params[3], 2.0);
    clickAt(1590, 128, Button5); // OUTPUT 0 dB down one notch: -0.96 dB, rounded to -1
    EXPECT_EQ(params[4], -1.0);
    clickAt(1310, 128, Button4); // MIX 30 % up to 32 %
    EXPECT_DOUBLE_EQ(params[2], 32.0);
    params[1] = 3.0;
    clickAt(1000, 128, Button4); // the selector stops at 3
    EXPECT_EQ(params[1], 3.0);
    clickAt(1000, 128, Button5);
    EXPECT_EQ(params[1], 2.0);
    for (const Call& c : calls)
        EXPECT_EQ(c.kind, 's') << "the wheel opens no gesture of its own";

    // A notch anywhere repaints, even off the controls.
    calls.clear();
    const uint64_t before = gui->repaints;
    clickAt(200, 400, Button4);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(gui->repaints, before + 1);
}

TEST_F(EditorWindow, SelectorClicksPickTheNearestPositionOrAdvanceAtTheCentre)
{
    open(2000);
    auto at = [](double deg, double r, double& x, double& y) {
        x = 1000 + r * std::sin(deg * vornak::PI / 180);
        y = 128 - r * std::cos(deg * vornak::PI / 180);
    };
    struct Case {
        double start, deg, radius, step;
    };
    const Case cases[] = {
        {0, 45, 40, 3}, {3, -45, 40, 0}, {0, -29, 45, 1}, {0, 14, 50, 2}, {0, 75, 45, 3}, {3, -90, 45, 0},
        {3, 0, 10, 0}, {1, 90, 15, 2}, // within 22 units of the centre: the next step, 3 wraps to 0
    };
    for (const Case& c : cases) {
        params[1] = c.start;
        double x, y;
        at(c.deg, c.radius, x, y);
        calls.clear();
        clickAt(x, y);
        EXPECT_EQ(params[1], c.step) << "click at " << c.deg << " degrees, radius " << c.radius;
        EXPECT_EQ(calls, (std::vector<Call>{{'s', 1, c.step}})) << "the selector opens no gesture";
    }
    EXPECT_EQ(gui->lastClickKnob, -2);
}

TEST_F(EditorWindow, BypassSwitchTogglesOnEachClickAndShowsItsReadout)
{
    open(1400);
    moveTo(BYPASS_X + 10, BYPASS_Y - 10);
    settle();
    EXPECT_EQ(gui->hoverTarget, BYPASS_TARGET);
    EXPECT_EQ(gui->readout(), bypassReadout(false));
    for (double expected : {1.0, 0.0, 1.0}) {
        calls.clear();
        clickAt(BYPASS_X + 10, BYPASS_Y - 10);
        EXPECT_EQ(params[BYPASS_PARAM], expected);
        EXPECT_EQ(calls, (std::vector<Call>{{'s', BYPASS_PARAM, expected}})) << "one change, sent as its own gesture";
    }
    EXPECT_EQ(gui->readout(), bypassReadout(true));
    EXPECT_EQ(gui->dragKnob, -1);
    // The wheel passes over it, and a click beside it changes nothing.
    calls.clear();
    moveTo(BYPASS_X, BYPASS_Y);
    click(Button4);
    settle();
    clickAt(BYPASS_X + 40, BYPASS_Y);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(params[BYPASS_PARAM], 1.0);
}

TEST_F(EditorWindow, SteadyEditorRepaintsNothingAndHoverRepaintsOnChange)
{
    open(2000);
    const uint64_t steady = gui->repaints;
    for (int i = 0; i < 4; ++i)
        settle();
    EXPECT_EQ(gui->repaints, steady);

    moveTo(200, 400); // empty information area
    settle();
    moveTo(300, 420);
    settle();
    EXPECT_EQ(gui->repaints, steady);
    EXPECT_EQ(gui->hoverTarget, -1);

    moveTo(760, 128);
    settle();
    EXPECT_EQ(gui->hoverTarget, 0);
    EXPECT_TRUE(gui->hoverActive);
    EXPECT_EQ(gui->repaints, steady + 1);
    moveTo(765, 130); // still on DECAY
    settle();
    EXPECT_EQ(gui->repaints, steady + 1);
    moveTo(1000, 128);
    settle();
    EXPECT_EQ(gui->hoverTarget, BASS_TARGET);
    EXPECT_EQ(gui->repaints, steady + 2);

    // A change from the host side repaints on the next tick; the needle moving does too.
    params[2] = 55;
    settle();
    EXPECT_EQ(gui->repaints, steady + 3);
    gui->followEngine(2.5, true);
    settle();
    EXPECT_EQ(gui->repaints, steady + 4);
    settle();
    EXPECT_EQ(gui->repaints, steady + 4);
}

TEST_F(EditorWindow, ExposeRepaintsEvenWhenNothingChanged)
{
    open(2000);
    const uint64_t before = gui->repaints;
    XClearArea(display, gui->window, 10, 10, 50, 50, True);
    // A loaded X server may deliver the exposure a little later than one settle.
    for (int i = 0; i < 100 && gui->repaints == before; ++i)
        settle();
    EXPECT_EQ(gui->repaints, before + 1);
    settle();
    EXPECT_EQ(gui->repaints, before + 1);
}

TEST_F(EditorWindow, DestroyedParentClearsTheWindowAndLaterEventsAreDropped)
{
    open(2000);
    XDestroyWindow(display, parent);
    parent = 0;
    settle();
    EXPECT_EQ(gui->window, 0u);
    EXPECT_EQ(gui->surface, nullptr);
    const uint64_t before = gui->repaints;
    clickAt(760, 128);
    settle();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(gui->repaints, before);

    // A new parent brings a new window; the panel is not decoded again.
    cairo_surface_t* panel = gui->panel;
    parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, PARENT_Y, 2000, 857, 0, 0, 0);
    XMapWindow(display, parent);
    {
        kwx::Guard guard;
        gui->openWindow(display, parent, 2000, 857);
        gui->show();
    }
    EXPECT_NE(gui->window, 0u);
    EXPECT_EQ(gui->panel, panel);
    settle();
    clickAt(1590, 128);
    EXPECT_EQ(calls, (std::vector<Call>{{'g', 4, 1}, {'g', 4, 0}}));
}

TEST_F(EditorWindow, LeavingTheWindowClearsHoverButNotARunningDrag)
{
    open(2000);
    moveTo(1310, 128);
    settle();
    EXPECT_EQ(gui->hoverTarget, 1);
    moveTo(1310, -100); // out of the editor, into the root window
    settle();
    EXPECT_EQ(gui->hoverTarget, -1);
    EXPECT_FALSE(gui->hoverActive);

    moveTo(1310, 128);
    button(Button1, true);
    settle();
    moveTo(1310, -100); // the drag goes on outside: 228 units up from 30 %
    settle();
    EXPECT_EQ(gui->dragKnob, 1);
    EXPECT_TRUE(gui->hoverActive);
    EXPECT_DOUBLE_EQ(params[2], 100.0);
    button(Button1, false);
    settle();
    EXPECT_EQ(gui->dragKnob, -1);
}

} // namespace
