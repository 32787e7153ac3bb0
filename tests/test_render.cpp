// Editor frames drawn into image surfaces: pointer and needle positions, lamp, the setting
// curve, the value readout and the panel cache, at the smallest, default and largest widths.
#include "gui/bypassswitch.h"
#include "gui/editorsize.h"
#include "gui/gui.h"
#include "gui/layout.h"
#include "gui/panellabels.h"
#include "gui/plotheading.h"
#include "gui/status.h"
#include "gui/textplace.h"

#include <gtest/gtest.h>

#include "cairo_test_env.h"
#include "comma_locale.h"

#include <cairo.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using namespace vornakgui;

namespace {

struct Pixel {
    int r, g, b;
    int brightness() const { return (r + g + b) / 3; }
};

// An editor with a decoded panel and a plain parameter array behind its callbacks.
struct Editor {
    std::array<double, 6> params{2.0, 0.0, 30.0, 0.0, 0.0, 0.0};
    Gui gui;

    explicit Editor(int width, int height = 0)
    {
        gui.width = width;
        gui.height = height > 0 ? height : static_cast<int>(std::lround(heightForWidth(width)));
        gui.getValue = [this](int p) { return params.at(static_cast<std::size_t>(p)); };
        gui.decodePanel();
    }
};

// One frame rendered the way the window gets it.
struct Frame {
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface{nullptr, &cairo_surface_destroy};
    double s = 1.0;

    explicit Frame(Gui& gui)
    {
        s = gui.width / 2000.0;
        surface.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, gui.width, gui.height));
        gui.paintFrame(surface.get());
    }

    Pixel at(int x, int y) const
    {
        const unsigned char* data = cairo_image_surface_get_data(surface.get());
        const int stride = cairo_image_surface_get_stride(surface.get());
        const uint32_t v = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
        return {int((v >> 16) & 255), int((v >> 8) & 255), int(v & 255)};
    }

    // Darkest and brightest pixel within one pixel of a panel-unit position.
    struct Brightness {
        int darkest = 255, brightest = 0;
    };
    Brightness brightnessNear(double px, double py) const
    {
        Brightness b;
        const int cx = static_cast<int>(std::lround(px * s)), cy = static_cast<int>(std::lround(py * s));
        for (int y = cy - 1; y <= cy + 1; ++y)
            for (int x = cx - 1; x <= cx + 1; ++x) {
                b.darkest = std::min(b.darkest, at(x, y).brightness());
                b.brightest = std::max(b.brightest, at(x, y).brightness());
            }
        return b;
    }
    Pixel panelPixel(double px, double py) const
    {
        return at(static_cast<int>(std::lround(px * s)), static_cast<int>(std::lround(py * s)));
    }
    // Counts pixels of the information area (in its own units, a box) within tol of colour c.
    int countInInfo(double x0, double y0, double x1, double y1, Pixel c, int tol) const
    {
        const double s2 = s * 2000.0 / 1200.0, top = 240.0 * s;
        int n = 0;
        for (int y = static_cast<int>(top + y0 * s2); y < static_cast<int>(top + y1 * s2); ++y)
            for (int x = static_cast<int>(x0 * s2); x < static_cast<int>(x1 * s2); ++x) {
                const Pixel p = at(x, y);
                n += std::abs(p.r - c.r) <= tol && std::abs(p.g - c.g) <= tol && std::abs(p.b - c.b) <= tol;
            }
        return n;
    }
    void save(const std::string& name) const
    {
        cairo_surface_write_to_png(surface.get(), (std::string(VORNAK_SHOT_DIR) + "/" + name).c_str());
    }
};

// A pointer at `deg` shows light along that direction and the dark cap a quarter turn off.
void expectPointer(const Frame& f, double cx, double cy, double r, double deg, const char* what)
{
    double x, y;
    polar(cx, cy, r, deg, x, y);
    EXPECT_GT(f.brightnessNear(x, y).brightest, 170) << what << ": no pointer at " << deg << " degrees";
    for (double off : {90.0, -90.0, 180.0}) {
        polar(cx, cy, r, deg + off, x, y);
        EXPECT_LT(f.brightnessNear(x, y).darkest, 90) << what << ": pointer also at " << deg + off << " degrees";
    }
}

class RenderAtWidth : public ::testing::TestWithParam<int> {};

TEST_P(RenderAtWidth, KnobAndSelectorPointersStandAtTheirAngles)
{
    struct Case {
        std::array<double, 6> params;
        std::array<double, 4> knobDeg; // DECAY, MIX, PRE-DELAY, OUTPUT
        double bassDeg;
    };
    const Case cases[] = {
        // Defaults: DECAY 2.0 s at about -42.9, MIX 30 % at -60, PRE-DELAY 0 at -150, OUTPUT 0 dB up.
        {{2.0, 0.0, 30.0, 0.0, 0.0}, {-300.0 / 7.0, -60.0, -150.0, 0.0}, -45.0},
        {{3.8, 3.0, 100.0, 50.0, 24.0}, {150.0, 150.0, 0.0, 150.0}, 45.0},
        {{1.0, 1.4, 0.0, 200.0, -24.0}, {-150.0, -150.0, 150.0, -150.0}, -15.0},
        {{2.4, 2.0, 50.0, 12.5, 12.0}, {0.0, 0.0, -75.0, 75.0}, 15.0},
    };
    for (const Case& c : cases) {
        Editor e(GetParam());
        e.params = c.params;
        const Frame f(e.gui);
        for (int k = 0; k < 4; ++k)
            expectPointer(f, VORNAKKNOB[k].x, VORNAKKNOB[k].y, 0.4 * VORNAKKNOB[k].radius, c.knobDeg[k], "knob");
        expectPointer(f, BASS_X, BASS_Y, 15.0, c.bassDeg, "bass cut");
    }
}

TEST_P(RenderAtWidth, NeedleAndSettingMarkFollowTheirValues)
{
    const double values[] = {1.5, 2.5, 3.5};
    for (double needle : values) {
        Editor e(GetParam());
        e.gui.needleDecay = needle;
        e.params[0] = needle == 2.5 ? 1.2 : 2.5; // the setting mark elsewhere
        const Frame f(e.gui);
        for (double other : values) {
            double x, y;
            polar(METER_X, METER_Y, 65, meterAngle(other), x, y);
            // At 700 pixels the needle is under one pixel wide, so it only darkens the cream face.
            if (other == needle)
                EXPECT_LT(f.brightnessNear(x, y).darkest, 170) << "needle missing at " << other;
            else
                EXPECT_GT(f.brightnessNear(x, y).darkest, 200) << "needle drawn at " << other << " instead of " << needle;
        }
        double mx, my;
        polar(METER_X, METER_Y, 118, meterAngle(e.params[0]), mx, my);
        const Pixel mark = f.panelPixel(mx, my);
        EXPECT_GT(mark.r - mark.g, 45) << "setting mark missing at " << e.params[0];
        polar(METER_X, METER_Y, 118, meterAngle(3.0), mx, my);
        const Pixel none = f.panelPixel(mx, my);
        EXPECT_LT(none.r - none.g, 25) << "setting mark drawn at 3.0";
    }
}

TEST_P(RenderAtWidth, LampIsLitOnlyWhileTheDamperMoves)
{
    for (bool moving : {false, true}) {
        Editor e(GetParam());
        e.gui.damperMoving = moving;
        const Frame f(e.gui);
        const Pixel lamp = f.panelPixel(LAMP_X, LAMP_Y);
        if (moving)
            EXPECT_GT(lamp.r, 230);
        else
            EXPECT_LT(lamp.r, 130);
        // The glow reaches beyond the lamp's own 6 units only when lit.
        const Pixel glow = f.panelPixel(LAMP_X + 9, LAMP_Y);
        EXPECT_EQ(moving, glow.r - glow.b > 35) << "glow r " << glow.r << " b " << glow.b;
    }
}

TEST_P(RenderAtWidth, BypassLampIsLitAndTheButtonPressedOnlyWhileBypassed)
{
    Pixel button[2];
    for (bool on : {false, true}) {
        Editor e(GetParam());
        e.params[BYPASS_PARAM] = on ? 1.0 : 0.0;
        const Frame f(e.gui);
        const Pixel lamp = f.panelPixel(BYPASS_X, BYPASS_LAMP_Y);
        if (on)
            EXPECT_GT(lamp.r, 200);
        else
            EXPECT_LT(lamp.r, 130);
        EXPECT_GT(lamp.r - lamp.g, 40) << "a red lens, lit or not";
        const Pixel glow = f.panelPixel(BYPASS_X + 12, BYPASS_LAMP_Y);
        EXPECT_EQ(on, glow.r - glow.b > 35) << "glow r " << glow.r << " b " << glow.b;
        button[on] = f.panelPixel(BYPASS_X - 5, BYPASS_Y - 5);
    }
    EXPECT_LT(button[1].g + 20, button[0].g) << "a pressed button sits in shade";
}

TEST_P(RenderAtWidth, DashedSettingCurveOnlyWhenSettingAndPlateDiffer)
{
    const Pixel grey{141, 145, 154};
    struct Case {
        double setting, plate;
        bool dashed;
    };
    for (const Case& c : {Case{2.0, 2.0, false}, Case{2.0, 2.004, false}, Case{3.5, 1.2, true}, Case{1.0, 3.8, true}}) {
        Editor e(GetParam());
        e.params[0] = c.setting;
        e.gui.plateDecay = c.plate;
        const Frame f(e.gui);
        // Inside the plot box (x 58..1182, y 100..330 of the information area), away from the legend.
        const int n = f.countInInfo(60, 110, 1180, 328, grey, 14);
        if (c.dashed)
            EXPECT_GT(n, 40) << c.setting << " vs " << c.plate;
        else
            EXPECT_EQ(n, 0) << c.setting << " vs " << c.plate;
    }
}

// The plot's time axis reaches beyond the longest reverberation time of the curves it draws: at
// every DECAY the plate's curve (and the setting's dashed one where the two differ) climbs to its
// 20 Hz end inside the box, instead of running flat along the top line.
TEST_P(RenderAtWidth, PlotHoldsTheWholeCurveAtEveryDecay)
{
    const Pixel blue{77, 163, 255}, grey{141, 145, 154};
    struct Case {
        double setting, plate;
    };
    for (const Case c : {Case{1.0, 1.0}, Case{2.0, 2.0}, Case{3.0, 3.0}, Case{3.8, 3.8}, Case{3.8, 1.0}}) {
        SCOPED_TRACE(std::to_string(c.setting) + " heard " + std::to_string(c.plate));
        Editor e(GetParam());
        e.params[0] = c.setting;
        e.gui.plateDecay = c.plate;
        const Frame f(e.gui);
        const double s2 = GetParam() / 1200.0, top = 240.0 * GetParam() / 2000.0;
        // Where the box starts: a title split over two lines at small widths pushes it down.
        cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 4, 4);
        cairo_t* cr = cairo_create(scratch);
        cairo_scale(cr, s2, s2);
        const double boxTop = PLOT_FRAME_TOP + PLOT_TOP + layoutPlotHeading(cr).titleDrop;
        cairo_destroy(cr);
        cairo_surface_destroy(scratch);
        // The highest pixel of a curve's colour in the box, in the columns from information-area x
        // to 8 units right of it (a dashed curve has gaps).
        const auto highest = [&](double x, Pixel c, int tol) {
            for (int y = static_cast<int>(top + (boxTop - 2) * s2); y < static_cast<int>(top + 335 * s2); ++y)
                for (int px = static_cast<int>(std::lround(x * s2)); px <= std::lround((x + 8) * s2); ++px) {
                    const Pixel p = f.at(px, y);
                    if (std::abs(p.r - c.r) <= tol && std::abs(p.g - c.g) <= tol && std::abs(p.b - c.b) <= tol)
                        return (y - top) / s2;
                }
            return -1.0;
        };
        const Pixel curve = c.setting == c.plate ? blue : grey;
        const int tol = c.setting == c.plate ? 30 : 14;
        const double at20 = highest(PLOT_LEFT + 2, curve, tol), at40 = highest(PLOT_LEFT + 163, curve, tol);
        ASSERT_GT(at20, 0) << "no curve at 20 Hz";
        ASSERT_GT(at40, 0) << "no curve at 40 Hz";
        EXPECT_GT(at20, boxTop + 3) << "the curve touches the top line at 20 Hz";
        EXPECT_GT(at40, at20 + 3) << "the curve does not rise from 40 Hz down to 20 Hz";
        if (c.setting != c.plate) {
            const double plate20 = highest(PLOT_LEFT + 2, blue, 30);
            EXPECT_GT(plate20, at20 + 3) << "the plate heard lies below the setting";
        }
    }
}

// The needle on a figure of the meter's scale passes behind it: the figure's strokes and the
// face right around them look as they do with the needle elsewhere.
TEST_P(RenderAtWidth, MeterFiguresStayReadableUnderTheNeedle)
{
    const double s = GetParam() / 2000.0;
    for (std::size_t i = 0; i < PANEL_LABEL_COUNT; ++i) {
        const PanelLabel& figure = PANEL_LABELS[i];
        if (figure.finish != Finish::Face || figure.anchor != Anchor::CapMiddle)
            continue;
        SCOPED_TRACE(figure.text);
        const double t = std::atof(figure.text);
        Editor away(GetParam()), on(GetParam());
        away.gui.needleDecay = t < 2.5 ? 3.9 : 1.1;
        on.gui.needleDecay = t;
        const Frame ref(away.gui), f(on.gui);
        // The figure's ink box, in pixels.
        cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 4, 4);
        cairo_t* cr = cairo_create(scratch);
        cairo_scale(cr, s, s);
        selectLabelFont(cr, figure);
        cairo_text_extents_t e;
        cairo_text_extents(cr, figure.text, &e);
        const double y = labelBaseline(cr, figure) + e.y_bearing;
        cairo_destroy(cr);
        cairo_surface_destroy(scratch);
        const int x0 = static_cast<int>((figure.x - e.width / 2) * s) - 1, x1 = static_cast<int>((figure.x + e.width / 2) * s) + 2;
        const int y0 = static_cast<int>(y * s) - 1, y1 = static_cast<int>((y + e.height) * s) + 2;
        int ink = 0, spoilt = 0;
        for (int py = y0; py <= y1; ++py)
            for (int px = x0; px <= x1; ++px) {
                bool nearInk = false;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        nearInk |= ref.at(px + dx, py + dy).brightness() < 120;
                if (!nearInk)
                    continue;
                ink += ref.at(px, py).brightness() < 120;
                spoilt += std::abs(f.at(px, py).brightness() - ref.at(px, py).brightness()) > 40;
            }
        EXPECT_GT(ink, 4) << "no figure found";
        EXPECT_EQ(spoilt, 0) << "the needle runs across the figure";
    }
}

TEST_P(RenderAtWidth, ReadoutLabelShowsOnlyWhileAControlIsActive)
{
    const Pixel labelFill{48, 44, 34};
    for (bool active : {false, true}) {
        Editor e(GetParam());
        e.gui.hoverTarget = 0;
        e.gui.hoverActive = active;
        const Frame f(e.gui);
        const int n = f.countInInfo(300, 6, 800, 26, labelFill, 3);
        if (active)
            EXPECT_GT(n, 100);
        else
            EXPECT_EQ(n, 0);
    }
}

TEST_P(RenderAtWidth, PanelFillsTheTopAndTheInformationAreaTheRest)
{
    // A lively state for the screenshot: DECAY hovered while a new response fades in.
    Editor e(GetParam());
    e.params = {2.6, 1.0, 35.0, 20.0, -1.5};
    e.gui.plateDecay = 1.8;
    e.gui.needleDecay = 2.1;
    e.gui.damperMoving = true;
    e.gui.hoverTarget = 0;
    e.gui.boxControl = 0; // with the value box that a click turns into a field
    e.gui.hoverActive = true;
    e.gui.statusLine = [] { return std::string("CPU 1.2 % of one core \u00b7 48000 Hz"); };
    const Frame f(e.gui);
    const int w = GetParam();
    const double panelBottom = 240.0 * w / 2000.0;
    // Just above the panel's lower edge: light metal; just below it: the information area.
    const Pixel metal = f.at(w / 2, static_cast<int>(panelBottom) - 8);
    EXPECT_GT(metal.brightness(), 150);
    const Pixel info = f.at(w - 3, static_cast<int>(panelBottom) + 2);
    EXPECT_EQ(info.r, 25);
    EXPECT_EQ(info.g, 27);
    EXPECT_EQ(info.b, 31);
    const Pixel last = f.at(w - 3, static_cast<int>(std::floor(heightForWidth(w))) - 1);
    EXPECT_EQ(last.r, 25);
    f.save("editor-" + std::to_string(w) + ".png");
}

INSTANTIATE_TEST_SUITE_P(Widths, RenderAtWidth, ::testing::Values(700, 1400, 2600));

// Windows of other aspects: the frame is drawn to every edge, with the panel whole (its screws at
// both ends where the layout puts them) and the readout, status and plot placed for the width the
// information area has.
TEST(Render, OtherAspectsAreDrawnToEveryEdge)
{
    struct Case {
        int width, height;
    };
    for (const Case c : {Case{1500, 1000}, Case{2600, 700}, Case{700, 1200}, Case{2600, 300}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        Editor e(c.width, c.height);
        e.gui.hoverTarget = 3;
        e.gui.hoverActive = true;
        e.gui.statusLine = [] { return std::string("CPU 1.2 % of one core \u00b7 48000 Hz"); };
        const Frame f(e.gui);
        const FrameLayout l = e.gui.layout();
        int undrawn = 0;
        for (int x = 0; x < c.width; ++x)
            for (const int y : {0, c.height - 1})
                undrawn += f.at(x, y).brightness() < 16;
        for (int y = 0; y < c.height; ++y)
            for (const int x : {0, c.width - 1})
                undrawn += f.at(x, y).brightness() < 16;
        EXPECT_EQ(undrawn, 0);
        const Pixel bottom = f.at(c.width / 2, c.height - 1);
        EXPECT_EQ(bottom.r, 25);
        EXPECT_EQ(bottom.b, 31);
        for (const double px : {18.0, 1982.0}) {
            // The screw's dark slot, within 4 units of its centre.
            const int cx = static_cast<int>(std::lround(l.panelX + px * l.panelScale));
            const int cy = static_cast<int>(std::lround(18 * l.panelScale));
            const int r = std::max(1, static_cast<int>(4 * l.panelScale));
            int darkest = 255;
            for (int y = cy - r; y <= cy + r; ++y)
                for (int x = cx - r; x <= cx + r; ++x)
                    darkest = std::min(darkest, f.at(x, y).brightness());
            EXPECT_LT(darkest, 140) << "no screw at " << px;
        }
        EXPECT_GE(l.panelX, 0.0);
        EXPECT_LE(l.panelX + 2000 * l.panelScale, c.width + 1e-9);
        EXPECT_LE(240 * l.panelScale + 370 * l.infoScale, c.height + 1.0);
        f.save("editor-" + std::to_string(c.width) + "x" + std::to_string(c.height) + ".png");
    }
}

TEST(Render, PanelCacheIsRebuiltOncePerWidth)
{
    Editor e(1400);
    Frame{e.gui};
    Frame{e.gui};
    EXPECT_EQ(e.gui.panelCacheBuilds, 1u);
    EXPECT_EQ(cairo_image_surface_get_width(e.gui.panelCache), 1400);
    EXPECT_EQ(cairo_image_surface_get_height(e.gui.panelCache), 168);
    e.gui.width = 701;
    Frame{e.gui};
    Frame{e.gui};
    EXPECT_EQ(e.gui.panelCacheBuilds, 2u);
    EXPECT_EQ(cairo_image_surface_get_width(e.gui.panelCache), 701);
    EXPECT_EQ(cairo_image_surface_get_height(e.gui.panelCache), 85); // ceil(84.12)
    e.gui.width = 1400;
    Frame{e.gui};
    EXPECT_EQ(e.gui.panelCacheBuilds, 3u);
}

TEST(Render, PanelImageDecodesAtItsFullSize)
{
    Gui gui;
    gui.decodePanel();
    ASSERT_NE(gui.panel, nullptr);
    EXPECT_EQ(cairo_image_surface_get_width(gui.panel), 2000);
    EXPECT_EQ(cairo_image_surface_get_height(gui.panel), 240);
    EXPECT_EQ(cairo_image_surface_get_format(gui.panel), CAIRO_FORMAT_RGB24);
}

TEST(Render, ReadoutTexts)
{
    Editor e(1400);
    e.gui.hoverActive = true;
    struct Case {
        int target;
        int dragged;
        std::array<double, 6> params;
        const char* text;
    };
    const Case cases[] = {
        {0, -1, {2.0, 0, 30, 0, 0}, "DECAY 2.00 s at 500 Hz (damper plate; low 3.8 s at 125 Hz, high 0.90 s at 4 kHz)"},
        // The times belong to the decay shown, as in the host's text for the same value.
        {0, -1, {2.1056873600144974, 0, 30, 0, 0},
         "DECAY 2.11 s at 500 Hz (damper plate; low 4.0 s at 125 Hz, high 0.97 s at 4 kHz)"},
        {1, -1, {2.0, 0, 30, 0, 0}, "MIX 30 % reverb (dry 70 %)"},
        {2, -1, {2.0, 0, 30, 120, 0}, "PRE-DELAY 120 ms"},
        {3, -1, {2.0, 0, 30, 0, -3.5}, "OUTPUT -3.5 dB"},
        {3, -1, {2.0, 0, 30, 0, 6}, "OUTPUT +6.0 dB"},
        {BASS_TARGET, -1, {2.0, 0, 30, 0, 0}, "BASS CUT 0 (off: only DC blocked, 20 Hz)"},
        {BASS_TARGET, -1, {2.0, 2.6, 30, 0, 0}, "BASS CUT 3 (high-pass 400 Hz)"},
        {BYPASS_TARGET, -1, {2.0, 0, 30, 0, 0, 0}, "BYPASS off: click to hear the dry input"},
        {BYPASS_TARGET, -1, {2.0, 0, 30, 0, 0, 1}, "BYPASS on: the dry input, the plate ringing on unheard"},
        // The dragged knob wins over the hovered control.
        {BASS_TARGET, 1, {2.0, 0, 45.5, 0, 0}, "MIX 46 % reverb (dry 54 %)"},
        {-1, -1, {2.0, 0, 30, 0, 0}, ""},
    };
    for (const Case& c : cases) {
        e.params = c.params;
        e.gui.hoverTarget = c.target;
        e.gui.dragKnob = c.dragged;
        EXPECT_EQ(e.gui.readout(), c.text);
    }
    e.gui.hoverActive = false;
    e.gui.hoverTarget = 0;
    EXPECT_EQ(e.gui.readout(), "");
}

// Every number the editor draws is written as the host's parameter texts write it, with a point,
// whatever the process's locale: a frame drawn under a comma-decimal locale is the same frame.
TEST(Render, CommaLocaleDrawsTheSameFrame)
{
    const auto draw = [](Editor& e) {
        e.params = {3.5, 1.0, 35.0, 20.0, -1.5};
        e.gui.plateDecay = 2.25;
        e.gui.hoverTarget = 0;
        e.gui.hoverActive = true;
        e.gui.statusLine = [] { return formatStatus(0.0023, 48000, false); };
        return std::make_unique<Frame>(e.gui);
    };
    Editor plain(1400), comma(1400);
    const auto expected = draw(plain);
    CommaLocale locale;
    ASSERT_TRUE(locale.ok) << "de_DE.UTF-8 missing: scripts/install-deps.sh generates it";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 2.5);
    ASSERT_STREQ(probe, "2,5") << "the locale does not use a decimal comma";

    EXPECT_EQ(formatStatus(0.0023, 48000, false), "CPU 0.2 % of one core \u00b7 48000 Hz");
    EXPECT_EQ(comma.gui.readout(), "");
    const auto got = draw(comma);
    EXPECT_EQ(comma.gui.readout(), "DECAY 3.50 s at 500 Hz (damper plate; low 6.4 s at 125 Hz, high 1.99 s at 4 kHz)");
    const int stride = cairo_image_surface_get_stride(got->surface.get());
    const int height = cairo_image_surface_get_height(got->surface.get());
    EXPECT_EQ(std::memcmp(cairo_image_surface_get_data(got->surface.get()),
                          cairo_image_surface_get_data(expected->surface.get()), std::size_t(stride) * height),
              0);
}

// The plot's title and its legend share one row; at every width from the smallest to the largest
// they keep a clear gap, measured on the texts' extents and seen in the drawn pixels.
TEST(Render, PlotTitleNeverRunsIntoTheLegend)
{
    for (int width = 700; width <= 2600; width += 100) {
        SCOPED_TRACE(width);
        const double s2 = width / 1200.0;
        std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> target(
            cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, 100), &cairo_surface_destroy);
        cairo_t* cr = cairo_create(target.get());
        cairo_scale(cr, s2, s2);
        const PlotHeading h = layoutPlotHeading(cr);
        selectSans(cr, h.titleSize, true);
        // Where even the smallest legible size would not fit, the title's first line is checked.
        const std::string firstLine = h.titleSplit == 0 ? std::string(PLOT_TITLE) : std::string(PLOT_TITLE, h.titleSplit);
        EXPECT_EQ(h.titleSplit != 0, h.titleDrop > 0.0);
        cairo_text_extents_t title;
        cairo_text_extents(cr, firstLine.c_str(), &title);
        selectSans(cr, LEGEND_SIZE);
        cairo_text_extents_t plate, setting;
        cairo_text_extents(cr, LEGEND_PLATE, &plate);
        cairo_text_extents(cr, LEGEND_SETTING, &setting);
        cairo_destroy(cr);

        EXPECT_GT(h.titleSize, 0.8 * TITLE_SIZE);
        EXPECT_LE(PLOT_LEFT + title.width + TITLE_GAP, h.plateLine + 1e-9) << "the title reaches the legend";
        EXPECT_LT(h.plateLine + LEGEND_LINE, h.plateText);
        EXPECT_LT(h.plateText + plate.width, h.settingLine);
        EXPECT_LT(h.settingLine + LEGEND_LINE, h.settingText);
        EXPECT_NEAR(h.settingText + setting.width, PLOT_RIGHT, 1e-9) << "the legend ends at the plot's edge";

        if (width != 700 && width != 2600)
            continue;
        // In the frame: from the legend's first (blue) pixel back over most of the gap, only the
        // information area's background (the column just before it holds the line's soft edge).
        Editor e(width);
        const Frame f(e.gui);
        const double s = width / 2000.0, top = 240.0 * s + 70.0 * s2;
        const int y0 = int(top + 2 * s2), y1 = int(top + 26 * s2);
        int legendStart = width;
        for (int x = 0; x < width; ++x)
            for (int y = y0; y < y1 && legendStart == width; ++y)
                if (const Pixel p = f.at(x, y); p.r < 120 && p.g > 130 && p.b > 220)
                    legendStart = x;
        EXPECT_NEAR(legendStart, h.plateLine * s2, 3.0);
        int ink = 0;
        for (int x = int((h.plateLine - 0.8 * TITLE_GAP) * s2); x < legendStart - 1; ++x)
            for (int y = y0; y < y1; ++y)
                ink += f.at(x, y).brightness() > 45;
        EXPECT_EQ(ink, 0) << "the title's ink runs up to the legend";
    }
}

} // namespace
