// One frame of the editor: the panel image with its live parts, then the information area with
// the status line, the plate's reverberation times and their plot over frequency.
#include "gui/gui.h"
#include "gui/bypassswitch.h"
#include "gui/panellabels.h"
#include "gui/paths.h"
#include "gui/plotheading.h"
#include "gui/plotscale.h"
#include "gui/readoutrow.h"
#include "gui/textplace.h"
#include "text/number_text.h"

#include <algorithm>
#include <cmath>

namespace vornakgui {

namespace {

constexpr double PI = vornak::PI;
constexpr double DEG = PI / 180.0;
constexpr double VALUE_BOX_SIZE = 15; // panel units, before the legible minimum

// Channels run 0..255, alpha 0..1. This replaces cr's whole source, a gradient or surface
// included.
void colour(cairo_t* cr, int r, int g, int b, double a = 1.0)
{
    cairo_set_source_rgba(cr, r / 255.0, g / 255.0, b / 255.0, a);
}

// A stroke along the radius of the meter from r0 to r1 at angle a (degrees clockwise from up).
void meterRay(cairo_t* cr, double r0, double r1, double a)
{
    // Uses the colour, line width and cap the caller has set.
    radialLine(cr, METER_X, METER_Y, r0, r1, a);
    cairo_stroke(cr);
}

void ring(cairo_t* cr, double x, double y, double r)
{
    // Starts apart from any current point, so no line leads into the circle. The colour and width
    // set here stay in cr afterwards.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, r, 0, 2 * PI);
    colour(cr, 208, 154, 16);
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);
}

// A pointer from r0 to r1 above (x, y), turned by angle degrees.
void pointer(cairo_t* cr, double x, double y, double angle, double r0, double r1, double lineWidth)
{
    // The line is drawn straight up, towards negative y, and the rotation turns it clockwise: 90
    // degrees points right. The restore also drops the round cap.
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_rotate(cr, angle * DEG);
    colour(cr, 240, 240, 234);
    cairo_set_line_width(cr, lineWidth);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr, 0, -r0);
    cairo_line_to(cr, 0, -r1);
    cairo_stroke(cr);
    cairo_restore(cr);
}

// Logarithmic: PLOT_BOTTOM_S lands on the box's bottom, topSeconds on its top, and their geometric
// mean halfway. Seconds must be above 0 and topSeconds above PLOT_BOTTOM_S. Times outside that
// range land outside the box, so drawCurve clamps the result.
double plotY(const PlotBox& box, double seconds, double topSeconds)
{
    return box.bottom -
           std::log(seconds / PLOT_BOTTOM_S) * (box.bottom - box.top) / std::log(topSeconds / PLOT_BOTTOM_S);
}

// Three decades, 20 Hz to 20 kHz, fill the width, each taking a third: 200 Hz lies at ln 10 / ln
// 1000 = 1/3 from the left.
double plotX(const PlotBox& box, double hz)
{
    return box.left + std::log(hz / 20.0) * (box.right - box.left) / std::log(1000.0);
}

// Moves cr into the information area's units.
void enterInfo(cairo_t* cr, const FrameLayout& l)
{
    // The shift comes before the scale, so infoTop counts in window units. The caller must save
    // and restore cr around this.
    cairo_translate(cr, 0, l.infoTop);
    cairo_scale(cr, l.infoScale, l.infoScale);
}

} // namespace

// One layout serves the whole frame, so the panel, the live parts and the information area agree
// on their scales. The order matters: the live parts go over the cached panel, and the readout
// comes last because drawInfo fills the area it sits in.
void Gui::drawTo(cairo_t* cr)
{
    const FrameLayout l = layout();
    cairo_save(cr);
    colour(cr, 10, 10, 10);
    cairo_paint(cr);
    drawPanel(cr, l);
    cairo_save(cr);
    cairo_translate(cr, l.panelX, 0);
    cairo_scale(cr, l.panelScale, l.panelScale);
    drawLiveParts(cr);
    cairo_restore(cr);
    drawInfo(cr, l);
    drawReadout(cr, l);
    cairo_restore(cr);
}

// The panel and its lettering are drawn once per scale into panelCache. Beside a panel narrower
// than the window its metal continues to the window's edges, like a wider front plate.
void Gui::drawPanel(cairo_t* cr, const FrameLayout& l)
{
    // Without a panel image the background stays bare here, and the live parts are still drawn
    // over it.
    if (panel == nullptr)
        return;
    const double s = l.panelScale;
    // The scale is compared exactly, so a changed scale rebuilds the cache once and frames at an
    // unchanged scale only copy it.
    if (panelCache == nullptr || panelCacheScale != s) {
        if (panelCache != nullptr)
            cairo_surface_destroy(panelCache);
        // Rounded up so that a fractional size still fits: at s = 0.6003 the panel is 1200.6 wide
        // and the surface 1201.
        panelCache = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(std::ceil(2000.0 * s)),
                                                static_cast<int>(std::ceil(240.0 * s)));
        cairo_t* pc = cairo_create(panelCache);
        cairo_scale(pc, s, s);
        cairo_set_source_surface(pc, panel, 0, 0);
        // Repeats the image's edge pixels beyond it; otherwise scaling would blend the border with
        // transparency.
        cairo_pattern_set_extend(cairo_get_source(pc), CAIRO_EXTEND_PAD);
        cairo_rectangle(pc, 0, 0, 2000, 240);
        cairo_fill(pc);
        // Drawn through the same scale into the cache, so the lettering is rendered at its final
        // size instead of being enlarged or shrunk as pixels.
        drawPanelLabels(pc);
        cairo_destroy(pc);
        panelCacheScale = s;
        ++panelCacheBuilds;
    }
    const double panelWidth = cairo_image_surface_get_width(panelCache);
    const double panelHeight = cairo_image_surface_get_height(panelCache);
    if (l.panelX > 0.0) {
        // One column of plain metal, clear of the screws and the bevels' sides, stretched over both
        // bands.
        cairo_surface_t* metal = cairo_surface_create_for_rectangle(panelCache, std::floor(40.0 * s), 0, 1, panelHeight);
        // The strip is one pixel wide, and the padding repeats that pixel sideways across both
        // bands while each row keeps its own shade. Its column starts on a whole pixel, so no
        // neighbouring column is blended in.
        cairo_set_source_surface(cr, metal, l.panelX - 1.0, 0);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_rectangle(cr, 0, 0, l.panelX, 240.0 * s);
        // Starts one pixel inside the cached panel, which is drawn afterwards. With the 1201-pixel
        // surface of a 1200.6-wide panel, the band begins at 1200 and lies under the last, partly
        // covered column.
        cairo_rectangle(cr, l.panelX + panelWidth - 1.0, 0, width - (l.panelX + panelWidth - 1.0), 240.0 * s);
        cairo_fill(cr);
        // Gives up only this function's reference; cr's source pattern holds its own until the
        // source is replaced below.
        cairo_surface_destroy(metal);
    }
    cairo_set_source_surface(cr, panelCache, l.panelX, 0);
    // Limited to the true scaled width, not the rounded-up surface, so the surplus part of the
    // last column is not painted.
    cairo_rectangle(cr, l.panelX, 0, std::min(panelWidth, 2000.0 * s), 240.0 * s);
    cairo_fill(cr);
}

void Gui::drawLiveParts(cairo_t* cr)
{
    // DECAY setting mark on the meter's rim, then the needle and its hub.
    colour(cr, 168, 40, 32);
    cairo_set_line_width(cr, 3);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    // The mark shows the parameter's value while the needle below shows needleDecay, so the two
    // can stand apart. The butt cap keeps the mark exactly between radii 114 and 122; a round one
    // would add 1.5 at each end.
    meterRay(cr, 114, 122, meterAngle(getValue(0)));
    colour(cr, 20, 20, 20);
    cairo_set_line_width(cr, 2.2);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    meterRay(cr, 20, 110, meterAngle(needleDecay));
    // Needs no new sub-path: the stroke in meterRay has emptied the path, so no line leads into
    // the circle.
    cairo_arc(cr, METER_X, METER_Y, 7, 0, 2 * PI);
    colour(cr, 34, 34, 34);
    cairo_fill(cr);
    // Has to follow the needle and hub, which would otherwise cover what it draws.
    drawFiguresOverNeedle(cr, meterAngle(needleDecay));

    cairo_arc(cr, LAMP_X, LAMP_Y, 6, 0, 2 * PI);
    if (damperMoving)
        colour(cr, 255, 138, 58);
    else
        colour(cr, 96, 50, 30);
    cairo_fill(cr);
    if (damperMoving) {
        cairo_pattern_t* glow = cairo_pattern_create_radial(LAMP_X, LAMP_Y, 2, LAMP_X, LAMP_Y, 18);
        cairo_pattern_add_color_stop_rgba(glow, 0, 1.0, 0.55, 0.23, 0.6);
        cairo_pattern_add_color_stop_rgba(glow, 1, 1.0, 0.55, 0.23, 0.0);
        cairo_arc(cr, LAMP_X, LAMP_Y, 18, 0, 2 * PI);
        cairo_set_source(cr, glow);
        cairo_fill(cr);
        cairo_pattern_destroy(glow);
    }

    // The switch counts as on from 0.5, the same threshold readout() uses, so picture and text
    // agree.
    drawBypassSwitch(cr, getValue(BYPASS_PARAM) >= 0.5, hoverTarget == BYPASS_TARGET);

    pointer(cr, BASS_X, BASS_Y, bassAngle(bass()), 6, 22, 5);
    if (hoverTarget == BASS_TARGET)
        ring(cr, BASS_X, BASS_Y, 32);

    // k is the knob's index and also its hover target number; KPARAM turns it into the parameter
    // number, which differs from it.
    for (int32_t k = 0; k < 4; ++k) {
        const KnobGeometry& g = VORNAKKNOB[k];
        const double n = knobNorm(KPARAM[k], getValue(KPARAM[k]));
        pointer(cr, g.x, g.y, knobAngle(n), 0.15 * g.radius, 0.62 * g.radius, 4);
        // A dragged knob keeps its ring even after the pointer has left it.
        if (k == dragKnob || k == hoverTarget)
            ring(cr, g.x, g.y, 1.12 * g.radius);
    }
    // Last, so that the box lies over any control it overlaps.
    drawValueBox(cr);
}

// The value box hangs under its control: a dark label with the value's text, or, while the field
// is open, the field with the typed text, selected or followed by the caret, and a red edge once
// Enter refused it. Where it lands is remembered for the hit test.
void Gui::drawValueBox(cairo_t* cr)
{
    // An open field takes the box over, whichever control boxControl names.
    const int32_t control = field.open() ? field.control : boxControl;
    const int32_t p = typedParam(control);
    // Cleared before the early return, so that a frame without a box leaves no old rectangle for
    // the hit test.
    shownBox.control = -1;
    if (p < 0)
        return;
    const std::string text = field.open() ? field.text : valueText(p, getValue(p));
    // control indexes VORNAKKNOB here, so whatever gets past the check above must be BASS_TARGET
    // or a knob's index.
    const double cx = control == BASS_TARGET ? BASS_X : VORNAKKNOB[control].x;
    const double top = control == BASS_TARGET ? BASS_Y + 39 : VORNAKKNOB[control].y + VORNAKKNOB[control].radius + 8;
    selectSans(cr, VALUE_BOX_SIZE);
    cairo_matrix_t font;
    cairo_get_font_matrix(cr, &font);
    // Read back from cr because the selected size can be larger than the one asked for; the whole
    // box is proportioned from it.
    const double size = font.yy, pad = 0.6 * size, h = 1.6 * size;
    const double ink = inkWidth(cr, text.c_str());
    // The minimum width keeps the box steady for short texts. At size 15 with 50 units of ink, a
    // closed box needs 50 + 18 = 68, above its minimum of 60; an open one needs 72.5 with the
    // caret's room and gets its minimum of 90.
    const double w = std::max(ink + 2 * pad + (field.open() ? 0.3 * size : 0.0), (field.open() ? 6.0 : 4.0) * size);
    // Keeps 8 units clear at both ends of the 2000-unit panel. std::clamp needs its bounds in
    // order, so w must not exceed 1984.
    const double x0 = std::clamp(cx - w / 2, 8.0, 1992.0 - w);
    // A box that would pass the panel's lower edge moves up over its control instead: at size 15
    // it is 24 high and starts at 210 at the lowest.
    const double y0 = std::min(top, 234.0 - h);
    roundedRect(cr, x0, y0, w, h, 0.3 * size);
    if (field.open())
        colour(cr, 14, 15, 18);
    else
        colour(cr, 48, 44, 34);
    cairo_fill_preserve(cr);
    if (field.refused) {
        colour(cr, 232, 72, 56);
        cairo_set_line_width(cr, 2.5);
    } else {
        colour(cr, 208, 154, 16);
        cairo_set_line_width(cr, field.open() ? 2.0 : 1.2);
    }
    cairo_stroke(cr);
    // 0.36 of the size below the middle, which centres figures about 0.72 of the size high.
    const double baseline = y0 + h / 2 + 0.36 * size;
    // Typed text starts at the left padding, so that it grows to the right; a closed box centres
    // its value.
    const double textX = field.open() ? x0 + pad : x0 + (w - ink) / 2;
    // Painted before the text, which then stays readable on top of it.
    if (field.open() && field.selected && !text.empty()) {
        colour(cr, 58, 96, 156);
        cairo_rectangle(cr, textX - 0.1 * size, y0 + 0.25 * size, ink + 0.2 * size, h - 0.5 * size);
        cairo_fill(cr);
    }
    if (field.open())
        colour(cr, 244, 244, 240);
    else
        colour(cr, 246, 214, 128);
    placeText(cr, text.c_str(), textX, baseline, Align::Left);
    if (field.open() && !field.selected) {
        const double caret = textX + ink + 0.12 * size;
        cairo_set_line_width(cr, std::max(1.0, 0.08 * size));
        cairo_move_to(cr, caret, y0 + 0.3 * size);
        cairo_line_to(cr, caret, y0 + h - 0.3 * size);
        cairo_stroke(cr);
    }
    // Stored in panel units, so the hit test must bring the pointer into those units first.
    shownBox = {x0, y0, x0 + w, y0 + h, control};
}

void Gui::drawInfo(cairo_t* cr, const FrameLayout& l)
{
    cairo_save(cr);
    enterInfo(cr, l);
    // One unit taller than the area, so that a fractional lower edge leaves no strip of
    // background.
    cairo_rectangle(cr, 0, 0, l.infoWidth, l.infoHeight + 1.0);
    colour(cr, 25, 27, 31);
    cairo_fill(cr);

    selectSans(cr, ROW_SIZE);
    colour(cr, 141, 145, 154);
    placeText(cr, VERSION_TEXT, ROW_EDGE, ROW_BASELINE, Align::Left);
    if (statusLine) {
        const std::string status = statusLine();
        placeText(cr, status.c_str(), l.infoWidth - ROW_EDGE, ROW_BASELINE, Align::Right);
    }

    // The damper position is found for the decay as printed, to two decimals, so the other three
    // times belong to the 500 Hz figure beside them and not to hidden digits.
    const double T = shownValue(plateDecay, 2);
    const double D = vornak::damperForDecay(plate, T);
    char line[260];
    formatC(line, sizeof line,
            "PLATE NOW  RT60 %.2f s at 125 Hz \u00b7 %.2f s at 500 Hz \u00b7 %.2f s at 2 kHz \u00b7 %.2f s at 8 kHz%s",
            vornak::rt60At(plate, D, 125.0), T, vornak::rt60At(plate, D, 2000.0), vornak::rt60At(plate, D, 8000.0),
            damperMoving ? "   \u00b7   damper moving" : "");
    selectSans(cr, 13.5, true);
    colour(cr, 220, 222, 226);
    placeText(cr, line, 16, 50, Align::Left);

    // From here y counts from the plot frame's top; the restore below undoes it together with
    // enterInfo.
    cairo_translate(cr, 0, PLOT_FRAME_TOP);
    drawPlot(cr, l);
    cairo_restore(cr);
}

void Gui::drawPlot(cairo_t* cr, const FrameLayout& l)
{
    // Laid out twice: the heading needs the box's right edge, and the final box needs the
    // heading's titleDrop to make room for a second title row.
    const PlotBox natural = plotBoxFor(l.infoWidth, l.infoHeight);
    const PlotHeading heading = layoutPlotHeading(cr, natural.right);
    const PlotBox box = plotBoxFor(l.infoWidth, l.infoHeight, heading.titleDrop);
    selectSans(cr, heading.titleSize, true);
    colour(cr, 200, 204, 212);
    // titleSplit is a byte offset into PLOT_TITLE, and 0 means the title fits on one row.
    if (heading.titleSplit == 0) {
        placeText(cr, PLOT_TITLE, box.left, TITLE_BASELINE, Align::Left);
    } else {
        const std::string first(PLOT_TITLE, static_cast<std::size_t>(heading.titleSplit));
        placeText(cr, first.c_str(), box.left, TITLE_BASELINE, Align::Left);
        const char* rest = PLOT_TITLE + heading.titleSplit;
        // Skips the spaces at the break, so that the second row starts flush with the first.
        while (*rest == ' ')
            ++rest;
        placeText(cr, rest, box.left, TITLE_BASELINE + heading.titleDrop, Align::Left);
    }

    const double setting = getValue(0);
    // Half of the last decimal shown: a setting of 2.004 s against a plate at 2.000 s draws a
    // single curve.
    const bool settingDiffers = std::fabs(setting - plateDecay) > 0.005;
    // Covers the longer of the curves to be drawn, so both share one scale; the 0.0 leaves a
    // setting without its own curve out of the maximum.
    const double top = plotTopSeconds(
        std::max(longestCurveTime(plate, plateDecay), settingDiffers ? longestCurveTime(plate, setting) : 0.0));

    cairo_set_line_width(cr, 1);
    selectSans(cr, 12);
    static constexpr double TIMES[] = {0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 50, 100, 200, 500, 1000};
    for (double t : TIMES) {
        // The times ascend, so the first one past the top ends the grid. The small margin keeps a
        // line that falls on the top itself despite rounding: with a top of 5 s, 5 is drawn and 10
        // is not.
        if (t > top * 1.0001)
            break;
        const double y = plotY(box, t, top);
        if (t == 1.0)
            colour(cr, 90, 94, 102);
        else
            colour(cr, 42, 45, 51);
        cairo_move_to(cr, box.left, y);
        cairo_line_to(cr, box.right, y);
        cairo_stroke(cr);
        char label[16];
        formatC(label, sizeof label, t < 1.0 ? "%.1f" : "%.0f", t);
        colour(cr, 154, 158, 166);
        placeText(cr, label, box.left - 8, y + 4, Align::Right);
    }
    static constexpr double FREQS[] = {20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000};
    static const char* const FREQ_LABELS[] = {"20", "50", "100", "200", "500", "1k", "2k", "5k", "10k", "20k"};
    // The bound is the length of both FREQS and FREQ_LABELS; the three must change together.
    for (int i = 0; i < 10; ++i) {
        const double x = plotX(box, FREQS[i]);
        colour(cr, 58, 62, 70);
        cairo_move_to(cr, x, box.top);
        cairo_line_to(cr, x, box.bottom);
        cairo_stroke(cr);
        colour(cr, 154, 158, 166);
        placeText(cr, FREQ_LABELS[i], x, box.bottom + 17, Align::Centre);
    }
    placeText(cr, "Hz", (box.left + box.right) / 2.0, box.bottom + 34, Align::Centre);
    cairo_save(cr);
    // The origin moves to the label's place first, so that the quarter turn spins the text about
    // that point.
    cairo_translate(cr, 18, (box.top + box.bottom) / 2.0);
    cairo_rotate(cr, -90 * DEG);
    placeText(cr, "s", 0, 4, Align::Centre);
    cairo_restore(cr);

    // Drawn before the plate's curve, so that the solid line lies on top where they cross.
    if (settingDiffers) {
        static constexpr double DASH[] = {8, 6};
        colour(cr, 141, 145, 154);
        cairo_set_line_width(cr, 2);
        cairo_set_dash(cr, DASH, 2, 0);
        drawCurve(cr, box, setting, top);
        // The dash stays in cr until cleared and would otherwise break up the plate's curve and
        // its legend line.
        cairo_set_dash(cr, nullptr, 0, 0);
    }
    colour(cr, 77, 163, 255);
    cairo_set_line_width(cr, 3);
    drawCurve(cr, box, plateDecay, top);

    drawLegend(cr, heading);
}

// Both samples appear even when drawPlot leaves the setting's curve out. Their colours and dash
// repeat those drawPlot uses and have to be changed along with them.
void Gui::drawLegend(cairo_t* cr, const PlotHeading& at)
{
    selectSans(cr, LEGEND_SIZE);
    colour(cr, 77, 163, 255);
    cairo_set_line_width(cr, 3);
    cairo_move_to(cr, at.plateLine, LEGEND_LINE_Y);
    cairo_line_to(cr, at.plateLine + LEGEND_LINE, LEGEND_LINE_Y);
    cairo_stroke(cr);
    colour(cr, 200, 204, 212);
    placeText(cr, LEGEND_PLATE, at.plateText, LEGEND_BASELINE, Align::Left);
    static constexpr double LEGEND_DASH[] = {8, 6};
    colour(cr, 141, 145, 154);
    cairo_set_dash(cr, LEGEND_DASH, 2, 0);
    cairo_move_to(cr, at.settingLine, LEGEND_LINE_Y);
    cairo_line_to(cr, at.settingLine + LEGEND_LINE, LEGEND_LINE_Y);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
    colour(cr, 200, 204, 212);
    placeText(cr, LEGEND_SETTING, at.settingText, LEGEND_BASELINE, Align::Left);
}

// The caller sets colour, width and dash. The damper position is worked out once for the decay,
// then the time is evaluated along the frequency axis.
void Gui::drawCurve(cairo_t* cr, const PlotBox& box, double decay, double topSeconds)
{
    const double D = vornak::damperForDecay(plate, decay);
    for (int i = 0; i < CURVE_POINTS; ++i) {
        const double f = curveFrequency(i);
        // A time outside the axis runs along the box's edge instead of leaving the plot.
        const double y = std::clamp(plotY(box, vornak::rt60At(plate, D, f), topSeconds), box.top, box.bottom);
        if (i == 0)
            cairo_move_to(cr, plotX(box, f), y);
        else
            cairo_line_to(cr, plotX(box, f), y);
    }
    // One stroke for the whole line, so that the dashes run on across the points; stroking each
    // piece would restart the pattern.
    cairo_stroke(cr);
}

// The first match wins: an open field, then the value box under the pointer, then the dragged or
// hovered control. An empty string means there is nothing to say, and drawReadout then draws no
// label.
std::string Gui::readout() const
{
    char buf[200];
    if (field.open()) {
        const int32_t p = typedParam(field.control);
        formatC(buf, sizeof buf, field.refused ? "%s: no value in that text; %s. Escape cancels"
                                                : "%s: type a value, %s. Enter sets it, Escape cancels",
                paramName(p), valueRange(p));
        return buf;
    }
    // Tested after the field, whose instructions therefore stay up when the pointer is elsewhere.
    if (!hoverActive)
        return {};
    if (dragKnob < 0 && hoverTarget == VALUE_TARGET) {
        const int32_t p = typedParam(boxControl);
        if (p < 0)
            return {};
        formatC(buf, sizeof buf, "%s %s \u00b7 click to type a value", paramName(p), valueText(p, getValue(p)).c_str());
        return buf;
    }
    // A drag outranks the hover, so the text stays with the knob being turned even when the
    // pointer passes over another control.
    const int32_t target = dragKnob >= 0 ? dragKnob : hoverTarget;
    if (target == BASS_TARGET) {
        static const char* const STEPS[] = {"0 (off: only DC blocked, 20 Hz)", "1 (high-pass 100 Hz)",
                                            "2 (high-pass 200 Hz)", "3 (high-pass 400 Hz)"};
        // Indexes STEPS directly, so bass() must stay within 0..3.
        formatC(buf, sizeof buf, "BASS CUT %s", STEPS[bass()]);
        return buf;
    }
    if (target == BYPASS_TARGET)
        return bypassReadout(getValue(BYPASS_PARAM) >= 0.5);
    // Past this check the target is a knob's index and can be used on KPARAM.
    if (target < 0 || target > 3)
        return {};
    const double v = getValue(KPARAM[target]);
    // The cases are parameter numbers, not knob positions; the default serves the remaining knob,
    // the output gain.
    switch (KPARAM[target]) {
    // Each figure follows from the value as the readout shows it, as in the host's texts.
    case 0: {
        const double shown = shownValue(v, 2);
        const double D = vornak::damperForDecay(plate, shown);
        formatC(buf, sizeof buf, "DECAY %.2f s at 500 Hz (damper plate; low %.1f s at 125 Hz, high %.2f s at 4 kHz)",
                shown, vornak::rt60At(plate, D, 125.0), vornak::rt60At(plate, D, 4000.0));
        break;
    }
    case 2: {
        const double shown = shownValue(v, 0);
        // The dry share comes from the rounded mix, so the two always add up to 100: 33.4 reads as
        // 33 and 67.
        formatC(buf, sizeof buf, "MIX %.0f %% reverb (dry %.0f %%)", shown, 100.0 - shown);
        break;
    }
    case 3: formatC(buf, sizeof buf, "PRE-DELAY %.0f ms", v); break;
    default: formatC(buf, sizeof buf, "OUTPUT %+.1f dB", v); break;
    }
    return buf;
}

// The readout sits in a dark label at the top of the information area, between the version and
// the status line, so that it covers neither the panel's lettering nor the plate figures.
void Gui::drawReadout(cairo_t* cr, const FrameLayout& l)
{
    const std::string label = readout();
    if (label.empty())
        return;
    cairo_save(cr);
    enterInfo(cr, l);
    // The status text is passed along so that the label can be fitted beside it. The text may come
    // back empty, and then nothing is drawn.
    const ReadoutPlace at = placeReadout(cr, l.infoWidth, label, statusLine ? statusLine() : std::string());
    if (!at.text.empty()) {
        selectSans(cr, ROW_SIZE, true);
        roundedRect(cr, at.x, READOUT_TOP, at.width, READOUT_HEIGHT, 6);
        colour(cr, 48, 44, 34);
        cairo_fill_preserve(cr);
        colour(cr, 208, 154, 16, 0.8);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        colour(cr, 246, 214, 128);
        placeText(cr, at.text.c_str(), at.x + READOUT_PAD, READOUT_TOP + 15.5, Align::Left);
    }
    cairo_restore(cr);
}

} // namespace vornakgui
