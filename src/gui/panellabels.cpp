/*
 * Places and draws the fixed lettering of the front panel from one table, in panel units. Small
 * helpers derive the positions of knob, selector and meter labels from the same geometry and angle
 * functions that knobs.h declares, so those labels move with their controls, while the others have
 * literal coordinates. Drawing walks the table in order, and each row's finish picks its colour
 * and whether it gets a light edge. Nothing here scales the context, so the caller must have set
 * it to panel units first.
 */
#include "gui/panellabels.h"

#include "gui/bypassswitch.h"
#include "gui/knobs.h"

#include <cmath>

namespace vornakgui {

namespace {

constexpr double NAME_X = 192;    // centre of the name plate
constexpr double SMALL = SMALL_LETTERING;
constexpr double UNIT_BASELINE = 208; // a knob's unit, under its cap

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
// end of its scale, aligned away from the knob, 16 units lower.
double sweepEndX(int k, double n)
{
    // For knob 0 the radius is 36 + 16 = 52 and the start angle -150 degrees, so x is 760 - 26 + 2
    // = 736; the end gives 784. The 2 units pull both anchors slightly inward.
    const KnobGeometry& g = VORNAKKNOB[k];
    return around(g.x, g.y, g.radius + 16, knobAngle(n)).x + (n < 0.5 ? 2.0 : -2.0);
}
double sweepEndY(int k)
{
    // One height serves both ends, because -150 and +150 degrees have the same cosine. Knob 0
    // gives 128 + 45 + 16, about 189.
    const KnobGeometry& g = VORNAKKNOB[k];
    return around(g.x, g.y, g.radius + 16, knobAngle(0.0)).y + 16;
}
// The larger DECAY knob gets its name at 128 - 36 - 24 = 68, the three others at 74.
double knobNameY(int k) { return VORNAKKNOB[k].y - VORNAKKNOB[k].radius - 24; }
// A step number around the bass-cut selector's cap.
Point step(int b)
{
    // Steps 0 to 3 sit at -45, -15, 15 and 45 degrees. Step 0 lands near (961.8, 89.8) before the
    // shift of 5 units down.
    const Point p = around(BASS_X, BASS_Y, 54, bassAngle(b));
    return {p.x, p.y + 5};
}
// A number of the meter's scale, around the pivot.
Point dial(double t)
{
    // Using meterAngle keeps the numbers on the meter's scale: 1 and 4 fall at -50 and 50 degrees,
    // 2 and 3 at about -16.7 and 16.7.
    const Point p = around(METER_X, METER_Y, 78, meterAngle(t));
    return {p.x, p.y + 5.5};
}

} // namespace

const PanelLabel PANEL_LABELS[] = {
    {"Vornak 140", NAME_X, 62, 36, true, Align::Centre, Finish::PlateName},
    {"PLATE REVERB", NAME_X, 100, 15, true, Align::Centre, Finish::Plate},
    {"steel plate", NAME_X, 126, SMALL, false, Align::Centre, Finish::Plate},
    {"2 m \u00d7 1 m \u00d7 0.5 mm", NAME_X, 152, SMALL, false, Align::Centre, Finish::Plate},
    {"physical model", NAME_X, 178, SMALL, false, Align::Centre, Finish::Plate},
    {"after the EMT 140", NAME_X, 204, SMALL, false, Align::Centre, Finish::Plate},

    {"1", dial(1).x, dial(1).y, 15, true, Align::Centre, Finish::Face},
    {"2", dial(2).x, dial(2).y, 15, true, Align::Centre, Finish::Face},
    {"3", dial(3).x, dial(3).y, 15, true, Align::Centre, Finish::Face},
    {"4", dial(4).x, dial(4).y, 15, true, Align::Centre, Finish::Face},
    {"reverberation time", METER_X, 182, SMALL, false, Align::Centre, Finish::Face},
    {"RT60 in s at 500 Hz", METER_X, 204, SMALL, false, Align::Centre, Finish::Face},

    {"DECAY", VORNAKKNOB[0].x, knobNameY(0), 15, true, Align::Centre, Finish::Metal},
    {"short", sweepEndX(0, 0), sweepEndY(0), SMALL, false, Align::Right, Finish::Metal},
    {"long", sweepEndX(0, 1), sweepEndY(0), SMALL, false, Align::Left, Finish::Metal},
    {"MOTOR", LAMP_X, 104, SMALL, true, Align::Centre, Finish::Metal},
    {"damper", LAMP_X, 130, SMALL, false, Align::Centre, Finish::Metal},

    {"BASS CUT", BASS_X, 50, 15, true, Align::Centre, Finish::Metal},
    {"0", step(0).x, step(0).y, SMALL, true, Align::Centre, Finish::Metal},
    {"1", step(1).x, step(1).y, SMALL, true, Align::Centre, Finish::Metal},
    {"2", step(2).x, step(2).y, SMALL, true, Align::Centre, Finish::Metal},
    {"3", step(3).x, step(3).y, SMALL, true, Align::Centre, Finish::Metal},
    {"0 = off", BASS_X, 194, SMALL, false, Align::Centre, Finish::Metal},
    {"1 to 3 = less bass", BASS_X, 220, SMALL, false, Align::Centre, Finish::Metal},

    {"BYPASS", BYPASS_X, 50, SMALL, true, Align::Centre, Finish::Metal},

    {"MIX", VORNAKKNOB[1].x, knobNameY(1), SMALL, true, Align::Centre, Finish::Metal},
    {"dry", sweepEndX(1, 0), sweepEndY(1), SMALL, false, Align::Right, Finish::Metal},
    {"wet", sweepEndX(1, 1), sweepEndY(1), SMALL, false, Align::Left, Finish::Metal},
    {"PRE-DELAY", VORNAKKNOB[2].x, knobNameY(2), SMALL, true, Align::Centre, Finish::Metal},
    {"0", sweepEndX(2, 0), sweepEndY(2), SMALL, false, Align::Right, Finish::Metal},
    {"200", sweepEndX(2, 1), sweepEndY(2), SMALL, false, Align::Left, Finish::Metal},
    {"ms", VORNAKKNOB[2].x, UNIT_BASELINE, SMALL, false, Align::Centre, Finish::Metal},
    {"OUTPUT", VORNAKKNOB[3].x, knobNameY(3), SMALL, true, Align::Centre, Finish::Metal},
    {"\u221224", sweepEndX(3, 0), sweepEndY(3), SMALL, false, Align::Right, Finish::Metal},
    {"+24", sweepEndX(3, 1), sweepEndY(3), SMALL, false, Align::Left, Finish::Metal},
    {"dB", VORNAKKNOB[3].x, UNIT_BASELINE, SMALL, false, Align::Centre, Finish::Metal},

    {"L", 1868, 70, SMALL, false, Align::Centre, Finish::Metal},
    {"R", 1918, 70, SMALL, false, Align::Centre, Finish::Metal},
    {"MONO IN", 1728, 120, SMALL, true, Align::Centre, Finish::Metal},
    {"STEREO OUT", 1893, 120, SMALL, true, Align::Centre, Finish::Metal},
    {"two pickups", 1822, 164, 15, false, Align::Centre, Finish::Metal},
    {"one steel plate", 1822, 190, SMALL, false, Align::Centre, Finish::Metal},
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

void selectLabelFont(cairo_t* cr, const PanelLabel& label) { selectSans(cr, label.size, label.bold); }

// Leaves its font and source colour set in cr; a caller that needs the earlier ones must save and
// restore them.
void drawPanelLabel(cairo_t* cr, const PanelLabel& label)
{
    selectLabelFont(cr, label);
    if (label.finish == Finish::Metal) {
        // Cut into the metal: a light edge one unit below the dark fill.
        cairo_set_source_rgba(cr, 250 / 255.0, 251 / 255.0, 252 / 255.0, 0.85);
        // The light copy must come first: drawn second, it would cover parts of the dark letters.
        placeText(cr, label.text, label.x, label.y + 1.0, label.align);
    }
    const LabelColour c = labelColour(label.finish);
    // Cairo takes components from 0 to 1, hence the division: 38 becomes about 0.149.
    cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
    placeText(cr, label.text, label.x, label.y, label.align);
}

void drawPanelLabels(cairo_t* cr)
{
    for (std::size_t i = 0; i < PANEL_LABEL_COUNT; ++i)
        drawPanelLabel(cr, PANEL_LABELS[i]);
}

} // namespace vornakgui
