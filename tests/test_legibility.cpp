// Every text the editor shows can be read: tall enough at the default and at the smallest width,
// clear of every other label and control of the panel, and standing out from what is behind it.
#include "gui/bypassswitch.h"
#include "gui/editorsize.h"
#include "gui/gui.h"
#include "gui/knobs.h"
#include "gui/panellabels.h"
#include "gui/panelparts.h"
#include "gui/plotheading.h"
#include "gui/readoutrow.h"
#include "gui/textplace.h"

#include <gtest/gtest.h>

#include "cairo_test_env.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace vornakgui;

namespace {

constexpr double DEFAULT_MIN_PX = 9.0; // cap height plus descender at the default width
constexpr double SMALLEST_MIN_PX = 7.0; // and at the smallest

// A cairo context on a scratch surface, scaled like the editor's panel or information area.
class Scaled {
public:
    explicit Scaled(double scale)
        : surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 16, 16), &cairo_surface_destroy),
          cr_(cairo_create(surface_.get()), &cairo_destroy)
    {
        cairo_scale(cr_.get(), scale, scale);
        scale_ = scale;
    }
    cairo_t* cr() const { return cr_.get(); }
    // Cap height plus descender of the current font, in device pixels.
    double capAndDescenderPx() const
    {
        cairo_text_extents_t cap, descender;
        cairo_text_extents(cr(), "H", &cap);
        cairo_text_extents(cr(), "p", &descender);
        return (-cap.y_bearing + descender.y_bearing + descender.height) * scale_;
    }

private:
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface_;
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr_;
    double scale_ = 1.0;
};

struct Box {
    double x0, y0, x1, y1;
    bool overlaps(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
    bool meetsCircle(double cx, double cy, double r) const
    {
        const double dx = cx - std::clamp(cx, x0, x1), dy = cy - std::clamp(cy, y0, y1);
        return dx * dx + dy * dy < r * r;
    }
};

// The ink of a label as drawn in cr (panel units), placed as placeText places it.
Box inkOf(cairo_t* cr, const PanelLabel& label)
{
    selectLabelFont(cr, label);
    cairo_text_extents_t e;
    cairo_text_extents(cr, label.text, &e);
    double x0 = label.x;
    if (label.align == Align::Centre)
        x0 -= e.width / 2.0;
    else if (label.align == Align::Right)
        x0 -= e.width;
    const double y = labelBaseline(cr, label);
    return {x0, y + e.y_bearing, x0 + e.width, y + e.y_bearing + e.height};
}

// The table's labels, with the word under the bypass switch in one of its two states.
std::vector<PanelLabel> panelLettering(bool bypassOn)
{
    std::vector<PanelLabel> labels(PANEL_LABELS, PANEL_LABELS + PANEL_LABEL_COUNT);
    labels.push_back(bypassStateLabel(bypassOn));
    return labels;
}

// The labels as printed at panel scale s, each with the text it has there; those left out at
// that scale are not among them.
std::vector<PanelLabel> panelLetteringAt(bool bypassOn, double s)
{
    std::vector<PanelLabel> printed;
    for (PanelLabel label : panelLettering(bypassOn)) {
        label.text = labelTextAt(label, s);
        if (label.text != nullptr)
            printed.push_back(label);
    }
    return printed;
}

std::string name(const PanelLabel& label) { return std::string("\"") + label.text + "\""; }

// The printed parts of the panel that lettering must not touch: rings (a centre and a radius) and
// lines (segments with a half width), in panel units.
struct Ring {
    double x, y, r;
    const char* what;
};
struct Line {
    double x0, y0, x1, y1, halfWidth;
    const char* what;
};

std::vector<Ring> panelRings()
{
    std::vector<Ring> rings = {
        {BASS_X, BASS_Y, SELECTOR_TICKS_OUTER, "the selector"},
        {LAMP_X, LAMP_Y, LAMP_BEZEL, "the lamp"},
        {METER_X, METER_Y, METER_HUB_WELL, "the meter's hub"},
        {BYPASS_X, BYPASS_Y, 26.5, "the bypass switch and its hover ring"},
        {BYPASS_X, BYPASS_LAMP_Y, 11, "the bypass lamp"},
    };
    for (const KnobGeometry& k : VORNAKKNOB)
        rings.push_back({k.x, k.y, k.radius + KNOB_TICKS_INNER, "a knob"});
    for (const double jx : JACK_X)
        rings.push_back({jx, JACK_Y, JACK_R + 2, "a jack"});
    for (const double sx : {SCREW_INSET, 2000 - SCREW_INSET})
        for (const double sy : {SCREW_INSET, 240 - SCREW_INSET})
            rings.push_back({sx, sy, SCREW_R + 1, "a screw"});
    return rings;
}

void addRect(std::vector<Line>& lines, PanelRect r, const char* what)
{
    lines.push_back({r.x, r.y, r.x + r.w, r.y, 0.75, what});
    lines.push_back({r.x, r.y + r.h, r.x + r.w, r.y + r.h, 0.75, what});
    lines.push_back({r.x, r.y, r.x, r.y + r.h, 0.75, what});
    lines.push_back({r.x + r.w, r.y, r.x + r.w, r.y + r.h, 0.75, what});
}

void addRadial(std::vector<Line>& lines, double cx, double cy, double r0, double r1, double deg, const char* what)
{
    double x0, y0, x1, y1;
    polar(cx, cy, r0, deg, x0, y0);
    polar(cx, cy, r1, deg, x1, y1);
    lines.push_back({x0, y0, x1, y1, 1.1, what});
}

std::vector<Line> panelLines()
{
    std::vector<Line> lines;
    addRect(lines, {3.5, 3.5, 1993, 233}, "the panel's edge");
    addRect(lines, NAME_PLATE, "the name plate's edge");
    addRect(lines, {NAME_PLATE.x + NAME_PLATE_INSET, NAME_PLATE.y + NAME_PLATE_INSET,
                    NAME_PLATE.w - 2 * NAME_PLATE_INSET, NAME_PLATE.h - 2 * NAME_PLATE_INSET},
            "the name plate's border");
    lines.push_back({NAME_PLATE.x + NAME_RULE_INDENT, NAME_RULE_Y, NAME_PLATE.x + NAME_PLATE.w - NAME_RULE_INDENT,
                     NAME_RULE_Y, 0.5, "the name plate's rule"});
    addRect(lines, METER_FACE, "the meter face's edge");
    addRect(lines, {METER_FACE.x - METER_BEZEL, METER_FACE.y - METER_BEZEL, METER_FACE.w + 2 * METER_BEZEL,
                    METER_FACE.h + 2 * METER_BEZEL},
            "the meter's bezel");
    for (int i = 0; i <= 30; ++i)
        addRadial(lines, METER_X, METER_Y, METER_TICKS_INNER, METER_TICKS_OUTER, meterAngle(1.0 + i * 0.1),
                  "the meter's scale");
    for (const KnobGeometry& k : VORNAKKNOB)
        for (int i = 0; i <= 10; ++i)
            addRadial(lines, k.x, k.y, k.radius + KNOB_TICKS_INNER, k.radius + KNOB_TICKS_OUTER, knobAngle(i / 10.0),
                      "a knob's scale");
    for (int b = 0; b < 4; ++b)
        addRadial(lines, BASS_X, BASS_Y, SELECTOR_TICKS_INNER, SELECTOR_TICKS_OUTER, bassAngle(b), "the selector's ticks");
    lines.push_back({DIVIDER_X, DIVIDER_TOP, DIVIDER_X + 1.3, DIVIDER_BOTTOM, 1.25, "the divider"});
    addRect(lines, CONNECTIONS, "the connections' box");
    lines.push_back({CONNECTIONS.x + CONNECTIONS_RULE_INDENT, CONNECTIONS_RULE_Y,
                     CONNECTIONS.x + CONNECTIONS.w - CONNECTIONS_RULE_INDENT, CONNECTIONS_RULE_Y, 0.5,
                     "the connections' rule"});
    return lines;
}

// The box grown by `by` on every side.
Box grown(const Box& b, double by) { return {b.x0 - by, b.y0 - by, b.x1 + by, b.y1 + by}; }

// Whether a line, `clear` wider on each side, passes through the box: sampled along its length.
bool meetsLine(const Box& b, const Line& l, double clear)
{
    const Box g = grown(b, l.halfWidth + clear);
    for (int i = 0; i <= 64; ++i) {
        const double x = l.x0 + (l.x1 - l.x0) * i / 64.0, y = l.y0 + (l.y1 - l.y0) * i / 64.0;
        if (x > g.x0 && x < g.x1 && y > g.y0 && y < g.y1)
            return true;
    }
    return false;
}

// WCAG's relative luminance of an 8-bit sRGB colour, and the contrast ratio of two.
double luminance(int r, int g, int b)
{
    const auto linear = [](int c) {
        const double v = c / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}
double contrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

} // namespace

// At every width from the smallest to the largest (the default of a 1366-pixel screen, 910,
// among them): every panel label printed there has a font of at least 8 pixels and is tall enough
// (9 pixels of cap height and descender from the natural 1400 up, 7 below), keeps three pixels
// from every other label and two from the knobs, scales, selector, lamps, switch, jacks and screws
// and from every printed line: the edges, the name plate's border and rule, the meter's face, bezel
// and scale, the divider and the connections' box. Captions too big for a small panel are
// shortened or left out instead.
TEST(PanelLabels, TallEnoughAndClearOfEachOtherAndOfThePanelsPartsAtEveryWidth)
{
    std::vector<double> widths = {MIN_WIDTH, 910, DEFAULT_WIDTH, MAX_WIDTH};
    for (double w = MIN_WIDTH + 10; w < MAX_WIDTH; w += w < 1500 ? 10 : 100)
        widths.push_back(w);
    const std::vector<Ring> rings = panelRings();
    const std::vector<Line> lines = panelLines();
    for (const bool bypassOn : {false, true})
    for (const double width : widths) {
        SCOPED_TRACE(width);
        const double s = width / 2000.0;
        const Scaled panel(s);
        const double least = width >= DEFAULT_WIDTH ? DEFAULT_MIN_PX : SMALLEST_MIN_PX;
        const double clear = 2.0 / s;       // from a printed part: two pixels
        const double apart = 3.0 / s;       // from another label: three
        const std::vector<PanelLabel> labels = panelLetteringAt(bypassOn, s);
        std::vector<Box> boxes;
        for (const PanelLabel& label : labels) {
            const Box box = inkOf(panel.cr(), label);
            cairo_matrix_t font;
            cairo_get_font_matrix(panel.cr(), &font);
            EXPECT_GE(font.yy * s, MIN_TEXT_PX - 1e-9) << name(label);
            EXPECT_GE(panel.capAndDescenderPx(), least) << name(label);
            for (const Ring& r : rings)
                EXPECT_FALSE(box.meetsCircle(r.x, r.y, r.r + clear)) << name(label) << " touches " << r.what;
            for (const Line& l : lines)
                EXPECT_FALSE(meetsLine(box, l, clear)) << name(label) << " touches " << l.what;
            for (std::size_t j = 0; j < boxes.size(); ++j)
                EXPECT_FALSE(grown(box, apart).overlaps(boxes[j])) << name(label) << " runs into " << name(labels[j]);
            boxes.push_back(box);
        }
    }
}

// Against the label-free panel image behind it (where it stands at the smallest width, its
// largest extent in panel units), every label has a contrast of at least 4.5 : 1 with at least
// 95 % of the pixels under its ink.
TEST(PanelLabels, StandOutFromThePanelBehindThem)
{
    Gui gui;
    gui.decodePanel();
    ASSERT_EQ(cairo_image_surface_get_width(gui.panel), 2000);
    cairo_surface_flush(gui.panel);
    const unsigned char* data = cairo_image_surface_get_data(gui.panel);
    const int stride = cairo_image_surface_get_stride(gui.panel);
    const Scaled smallest(MIN_WIDTH / 2000.0);
    std::vector<PanelLabel> labels = panelLettering(false);
    labels.push_back(bypassStateLabel(true));
    for (const PanelLabel& label : panelLettering(false))
        if (label.shortText != nullptr) {
            PanelLabel shortened = label;
            shortened.text = label.shortText;
            labels.push_back(shortened);
        }
    for (const PanelLabel& label : labels) {
        const Box box = inkOf(smallest.cr(), label);
        const LabelColour c = labelColour(label.finish);
        const double ink = luminance(c.r, c.g, c.b);
        int pixels = 0, clear = 0;
        for (int y = int(box.y0); y <= int(box.y1); ++y)
            for (int x = int(box.x0); x <= int(box.x1); ++x) {
                const uint32_t v = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
                const double behind = luminance(int((v >> 16) & 255), int((v >> 8) & 255), int(v & 255));
                ++pixels;
                clear += contrast(ink, behind) >= 4.5;
            }
        ASSERT_GT(pixels, 0) << name(label);
        EXPECT_GE(clear, 0.95 * pixels) << name(label) << ": " << clear << " of " << pixels << " pixels";
    }
}

// The information area's texts (status and version 12, plate line 13.5 bold, plot title 13 bold
// or shrunk, readout 12 bold, axis labels 12) at the smallest width, at the default of a
// 1366-pixel screen (910) and at the natural one: a font of 8 pixels or more, and the heights of
// the panel's lettering.
TEST(InformationArea, TextIsTallEnoughAtTheSmallestAndTheDefaultWidth)
{
    for (const double width : {MIN_WIDTH, 910.0, DEFAULT_WIDTH}) {
        SCOPED_TRACE(width);
        const Scaled info(width / 1200.0);
        const double least = width >= DEFAULT_WIDTH ? DEFAULT_MIN_PX : SMALLEST_MIN_PX;
        const PlotHeading heading = layoutPlotHeading(info.cr());
        struct Text {
            double size;
            bool bold;
        };
        for (const Text t : {Text{12, false}, Text{12, true}, Text{13.5, true}, Text{heading.titleSize, true}}) {
            selectSans(info.cr(), t.size, t.bold);
            EXPECT_GE(info.capAndDescenderPx(), least) << t.size << (t.bold ? " bold" : "");
            cairo_matrix_t font;
            cairo_get_font_matrix(info.cr(), &font);
            EXPECT_GE(font.yy * width / 1200.0, MIN_TEXT_PX - 1e-9) << t.size << (t.bold ? " bold" : "");
        }
    }
}

// Letter spacing scales with the drawing: at scales 0.65, 1.17 and 2 every glyph of a line sits
// where the 1x layout puts it, scaled with the font's size in pixels, within a pixel. (Hinted
// metrics round each advance to whole pixels on its own, and the errors add up along the line.)
TEST(Lettering, GlyphPositionsAreThoseOf1xScaledAtEveryScale)
{
    struct Line {
        const char* text;
        double size;
        bool bold;
    };
    const Line lines[] = {
        {"PLATE NOW  RT60 3.80 s at 125 Hz \u00b7 2.00 s at 500 Hz \u00b7 1.25 s at 2 kHz", 13.5, true},
        {"DECAY 2.00 s at 500 Hz (damper plate; low 3.8 s at 125 Hz, high 0.90 s at 4 kHz)", 12, true},
        {"2 m \u00d7 1 m \u00d7 0.5 mm", SMALL_LETTERING, false},
    };
    // Glyph origins in device pixels, and the font's size in device pixels.
    const auto layOut = [](double scale, const Line& line, double& fontPx) {
        const Scaled cr(scale);
        selectSans(cr.cr(), line.size, line.bold);
        cairo_font_extents_t fe;
        cairo_font_extents(cr.cr(), &fe);
        cairo_matrix_t m;
        cairo_get_font_matrix(cr.cr(), &m);
        fontPx = m.yy * scale;
        cairo_glyph_t* glyphs = nullptr;
        int count = 0;
        EXPECT_EQ(cairo_scaled_font_text_to_glyphs(cairo_get_scaled_font(cr.cr()), 0, 0, line.text, -1, &glyphs,
                                                   &count, nullptr, nullptr, nullptr),
                  CAIRO_STATUS_SUCCESS);
        std::vector<double> x;
        for (int i = 0; i < count; ++i)
            x.push_back(glyphs[i].x * scale);
        cairo_glyph_free(glyphs);
        return x;
    };
    for (const Line& line : lines) {
        double px1 = 0;
        const std::vector<double> at1 = layOut(1.0, line, px1);
        for (const double scale : {0.65, 1.17, 2.0}) {
            SCOPED_TRACE(std::string(line.text) + " at " + std::to_string(scale));
            double px = 0;
            const std::vector<double> at = layOut(scale, line, px);
            ASSERT_EQ(at.size(), at1.size());
            double worst = 0;
            for (std::size_t i = 0; i < at.size(); ++i)
                worst = std::max(worst, std::fabs(at[i] - at1[i] * px / px1));
            EXPECT_LE(worst, 1.0) << "glyphs stray from the 1x layout by up to " << worst << " px";
        }
    }
}

// The readout's label keeps clear of the version and of the status line at every width, with the
// longest readouts and the longest status: where the room is short, trailing clauses go, never the
// first, and the text is never shrunk.
TEST(InformationArea, ReadoutKeepsClearOfTheVersionAndTheStatus)
{
    Gui gui;
    const std::array<double, 6> params{2.0, 3.0, 100.0, 200.0, -24.0, 1.0};
    gui.getValue = [&](int p) { return params.at(static_cast<std::size_t>(p)); };
    std::vector<std::string> readouts;
    gui.hoverActive = true;
    for (const int target : {0, 1, 2, 3, BASS_TARGET, BYPASS_TARGET}) {
        gui.hoverTarget = target;
        readouts.push_back(gui.readout());
    }
    for (const int control : {0, 3, BASS_TARGET})
        for (const bool refused : {false, true}) {
            gui.field.control = control;
            gui.field.refused = refused;
            readouts.push_back(gui.readout());
        }
    const std::string status = "CPU 100.0 % of one core \u00b7 192000 Hz \u00b7 idle (silent input)";
    for (const double width : {MIN_WIDTH, 910.0, DEFAULT_WIDTH, MAX_WIDTH})
        for (const std::string& readout : readouts) {
            SCOPED_TRACE(std::to_string(width) + ": " + readout);
            const Scaled info(width / 1200.0);
            const ReadoutPlace at = placeReadout(info.cr(), 1200.0, readout, status);
            ASSERT_FALSE(at.text.empty());
            EXPECT_EQ(readout.compare(0, at.text.size(), at.text), 0) << "shortened from its end";
            selectSans(info.cr(), ROW_SIZE);
            const double versionEnd = ROW_EDGE + inkWidth(info.cr(), VERSION_TEXT);
            const double statusStart = 1200.0 - ROW_EDGE - inkWidth(info.cr(), status.c_str());
            EXPECT_GE(at.x, versionEnd + READOUT_GAP - 1e-9);
            EXPECT_LE(at.x + at.width, statusStart - READOUT_GAP + 1e-9);
            selectSans(info.cr(), ROW_SIZE, true);
            EXPECT_NEAR(at.width, inkWidth(info.cr(), at.text.c_str()) + 2 * READOUT_PAD, 1e-9);
        }
}
