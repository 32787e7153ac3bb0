#include "gui/panellabels.h"

#include "gui/bypassswitch.h"
#include "gui/knobs.h"
#include "gui/panelparts.h"

#include <algorithm>
#include <cmath>

namespace vornakgui {

namespace {

constexpr double NAME_X = 192;    // centre of the name plate
constexpr double SMALL = SMALL_LETTERING;
constexpr double UNIT_TOP = 203;      // a knob's unit, under its cap
constexpr double TITLE_BASELINE = 46; // the selector's and the switch's names
// Panel scales (pixels per unit) from which captions that need the room are printed: below these,
// at the legible minimum, the lettering would crowd.
constexpr double ROOMY = 0.42;        // an editor 840 pixels wide
constexpr double ROOMY_BOX = 0.395;   // 790
constexpr double SMALL_PANEL = 0.38;  // 760

struct Point {
    double x, y;
};
// Returns polar's two outputs as one value, so that an initialiser in the table can pick a single
// coordinate.
Point around(double cx, double cy, double r, double deg)
{
    Point p{};
    polar(cx, cy, r, deg, p.x, p.y);
    return p;
}

// The anchor of the text at the start (n = 0) or end (n = 1) of knob k's sweep: just below the
// end of its scale, aligned away from the knob; the text hangs from there.
double sweepEndX(int k, double n)
{
    const KnobGeometry& g = VORNAKKNOB[k];
    return around(g.x, g.y, g.radius + 16, knobAngle(n)).x + (n < 0.5 ? 2.0 : -2.0);
}
double sweepEndY(int k)
{
    const KnobGeometry& g = VORNAKKNOB[k];
    return around(g.x, g.y, g.radius + KNOB_TICKS_OUTER, knobAngle(0.0)).y + 9;
}
double knobNameY(int k) { return VORNAKKNOB[k].y - VORNAKKNOB[k].radius - 24; }
// The middle of a step number around the bass-cut selector's cap.
Point step(int b) { return around(BASS_X, BASS_Y, 66, bassAngle(b)); }
// The middle of a number of the meter's scale, inside the scale around the pivot.
Point dial(double t) { return around(METER_X, METER_Y, 70, meterAngle(t)); }

} // namespace

const PanelLabel PANEL_LABELS[] = {
    {"Vornak 140", NAME_X, 62, 36, true, Align::Centre, Finish::PlateName},
    {"PLATE REVERB", NAME_X, 100, 15, true, Align::Centre, Finish::Plate},
    {"steel plate", NAME_X, 126, SMALL, false, Align::Centre, Finish::Plate},
    {"2 m \u00d7 1 m \u00d7 0.5 mm", NAME_X, 152, SMALL, false, Align::Centre, Finish::Plate, Anchor::Baseline, ROOMY},
    {"physical model", NAME_X, 178, SMALL, false, Align::Centre, Finish::Plate, Anchor::Baseline, ROOMY},
    {"after the EMT 140", NAME_X, 204, SMALL, false, Align::Centre, Finish::Plate},

    {"1", dial(1).x, dial(1).y, 15, true, Align::Centre, Finish::Face, Anchor::CapMiddle},
    {"2", dial(2).x, dial(2).y, 15, true, Align::Centre, Finish::Face, Anchor::CapMiddle},
    {"3", dial(3).x, dial(3).y, 15, true, Align::Centre, Finish::Face, Anchor::CapMiddle},
    {"4", dial(4).x, dial(4).y, 15, true, Align::Centre, Finish::Face, Anchor::CapMiddle},
    {"reverberation time", METER_X, 168, SMALL, false, Align::Centre, Finish::Face, Anchor::CapTop, ROOMY, "RT60 in s"},
    {"RT60 in s at 500 Hz", METER_X, 204, SMALL, false, Align::Centre, Finish::Face, Anchor::Baseline, ROOMY},

    {"DECAY", VORNAKKNOB[0].x, knobNameY(0), 15, true, Align::Centre, Finish::Metal},
    {"short", sweepEndX(0, 0), sweepEndY(0), SMALL, false, Align::Right, Finish::Metal, Anchor::CapTop},
    {"long", sweepEndX(0, 1), sweepEndY(0), SMALL, false, Align::Left, Finish::Metal, Anchor::CapTop},
    {"MOTOR", LAMP_X, 90, SMALL, true, Align::Centre, Finish::Metal, Anchor::CapTop},
    {"damper", LAMP_X, 130, SMALL, false, Align::Centre, Finish::Metal, Anchor::Baseline, SMALL_PANEL},

    {"BASS CUT", BASS_X, TITLE_BASELINE, 15, true, Align::Centre, Finish::Metal},
    {"0", step(0).x, step(0).y, SMALL, true, Align::Centre, Finish::Metal, Anchor::CapMiddle},
    {"1", step(1).x, step(1).y, SMALL, true, Align::Centre, Finish::Metal, Anchor::CapMiddle},
    {"2", step(2).x, step(2).y, SMALL, true, Align::Centre, Finish::Metal, Anchor::CapMiddle},
    {"3", step(3).x, step(3).y, SMALL, true, Align::Centre, Finish::Metal, Anchor::CapMiddle},
    {"0 = off", BASS_X, 180, SMALL, false, Align::Centre, Finish::Metal, Anchor::CapTop},
    {"1 to 3 = less bass", BASS_X, 220, SMALL, false, Align::Centre, Finish::Metal, Anchor::Baseline, SMALL_PANEL},

    {"BYPASS", BYPASS_X, TITLE_BASELINE, SMALL, true, Align::Centre, Finish::Metal},

    {"MIX", VORNAKKNOB[1].x, knobNameY(1), SMALL, true, Align::Centre, Finish::Metal},
    {"dry", sweepEndX(1, 0), sweepEndY(1), SMALL, false, Align::Right, Finish::Metal, Anchor::CapTop},
    {"wet", sweepEndX(1, 1), sweepEndY(1), SMALL, false, Align::Left, Finish::Metal, Anchor::CapTop},
    {"PRE-DELAY", VORNAKKNOB[2].x, knobNameY(2), SMALL, true, Align::Centre, Finish::Metal},
    {"0", sweepEndX(2, 0), sweepEndY(2), SMALL, false, Align::Right, Finish::Metal, Anchor::CapTop},
    {"200", sweepEndX(2, 1), sweepEndY(2), SMALL, false, Align::Left, Finish::Metal, Anchor::CapTop},
    {"ms", VORNAKKNOB[2].x, UNIT_TOP, SMALL, false, Align::Centre, Finish::Metal, Anchor::CapTop},
    {"OUTPUT", VORNAKKNOB[3].x, knobNameY(3), SMALL, true, Align::Centre, Finish::Metal},
    {"\u221224", sweepEndX(3, 0), sweepEndY(3), SMALL, false, Align::Right, Finish::Metal, Anchor::CapTop},
    {"+24", sweepEndX(3, 1), sweepEndY(3), SMALL, false, Align::Left, Finish::Metal, Anchor::CapTop},
    {"dB", VORNAKKNOB[3].x, UNIT_TOP, SMALL, false, Align::Centre, Finish::Metal, Anchor::CapTop},

    {"L", 1868, 70, SMALL, false, Align::Centre, Finish::Metal},
    {"R", 1918, 70, SMALL, false, Align::Centre, Finish::Metal},
    {"MONO IN", 1728, 106, SMALL, true, Align::Centre, Finish::Metal, Anchor::CapTop, ROOMY_BOX, "IN"},
    {"STEREO OUT", 1893, 106, SMALL, true, Align::Centre, Finish::Metal, Anchor::CapTop, ROOMY_BOX, "OUT"},
    {"two pickups", 1822, 164, 15, false, Align::Centre, Finish::Metal},
    {"one steel plate", 1822, 190, SMALL, false, Align::Centre, Finish::Metal, Anchor::Baseline, ROOMY},
};
const std::size_t PANEL_LABEL_COUNT = sizeof PANEL_LABELS / sizeof PANEL_LABELS[0];

LabelColour labelColour(Finish finish) noexcept
{
    switch (finish) {
    case Finish::PlateName: return {214, 196, 148};
    case Finish::Plate: return {222, 220, 212};
    case Finish::Face: return {44, 40, 34};
    case Finish::Metal: break;
    }
    // Metal shares this return with any value outside the enumerators, so every path yields a
    // colour.
    return {38, 40, 44};
}

const char* labelTextAt(const PanelLabel& label, double scale) noexcept
{
    return scale >= label.fullFrom ? label.text : label.shortText;
}

void selectLabelFont(cairo_t* cr, const PanelLabel& label) { selectSans(cr, label.size, label.bold); }

double labelBaseline(cairo_t* cr, const PanelLabel& label)
{
    if (label.anchor == Anchor::Baseline)
        return label.y;
    cairo_text_extents_t cap;
    cairo_text_extents(cr, "H", &cap);
    return label.y - cap.y_bearing * (label.anchor == Anchor::CapTop ? 1.0 : 0.5);
}

void drawPanelLabel(cairo_t* cr, const PanelLabel& label)
{
    const char* text = labelTextAt(label, pixelsPerUnit(cr));
    if (text == nullptr)
        return;
    selectLabelFont(cr, label);
    const double y = labelBaseline(cr, label);
    if (label.finish == Finish::Metal) {
        // Cut into the metal: a light edge one unit below the dark fill.
        cairo_set_source_rgba(cr, 250 / 255.0, 251 / 255.0, 252 / 255.0, 0.85);
        placeText(cr, text, label.x, y + 1.0, label.align);
    }
    const LabelColour c = labelColour(label.finish);
    cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
    placeText(cr, text, label.x, y, label.align);
}

void drawFiguresOverNeedle(cairo_t* cr, double needleDegrees)
{
    constexpr double NEAR_DEGREES = 14; // a figure is wider than the needle's stroke by this much
    for (std::size_t i = 0; i < PANEL_LABEL_COUNT; ++i) {
        const PanelLabel& label = PANEL_LABELS[i];
        if (label.finish != Finish::Face || label.anchor != Anchor::CapMiddle)
            continue;
        const double degrees = std::atan2(label.x - METER_X, METER_Y - label.y) * 180.0 / 3.14159265358979323846;
        if (std::fabs(degrees - needleDegrees) > NEAR_DEGREES)
            continue;
        selectLabelFont(cr, label);
        cairo_text_extents_t e;
        cairo_text_extents(cr, label.text, &e);
        const double y = labelBaseline(cr, label);
        cairo_move_to(cr, label.x - e.x_bearing - e.width / 2.0, y);
        cairo_text_path(cr, label.text);
        cairo_set_source_rgb(cr, 244 / 255.0, 238 / 255.0, 219 / 255.0);
        cairo_set_line_width(cr, std::max(6.0, 4.5 / pixelsPerUnit(cr))); // two pixels or more each side
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke(cr);
        // The figure itself as the panel prints it, glyph for glyph.
        const LabelColour c = labelColour(label.finish);
        cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
        placeText(cr, label.text, label.x, y, Align::Centre);
    }
}

void drawPanelLabels(cairo_t* cr)
{
    for (std::size_t i = 0; i < PANEL_LABEL_COUNT; ++i)
        drawPanelLabel(cr, PANEL_LABELS[i]);
}

} // namespace vornakgui
