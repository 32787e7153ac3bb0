/*
 * Draws a push button, the lamp above it and the word below it from a single on/off flag, and
 * tells whether a point lies on the button. Nothing is remembered between calls: the caller passes
 * the state in for each frame and acts on the hit test itself. Positions are fixed panel units, so
 * cr must already carry the panel's shift and scale. The hover ring is painted last, over the
 * finished button.
 */
#include "gui/bypassswitch.h"

#include <cmath>

namespace vornakgui {

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double BUTTON_R = 17;
// Reaches past the collar (17 + 3 = 20) to about the hover ring, whose line spans 23.5 to 26.5.
constexpr double HIT_R = 26;

void arc(cairo_t* cr, double x, double y, double r)
{
    // Without a new sub-path, cairo would join any current point to the circle's start with a
    // straight line.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, r, 0, 2 * PI);
}

// A chrome bezel with a red lens, dark until the bypass is on; then it glows as the motor lamp does.
void lamp(cairo_t* cr, bool on)
{
    cairo_pattern_t* chrome = cairo_pattern_create_linear(0, BYPASS_LAMP_Y - 10, 0, BYPASS_LAMP_Y + 10);
    cairo_pattern_add_color_stop_rgb(chrome, 0, 0.95, 0.95, 0.96);
    cairo_pattern_add_color_stop_rgb(chrome, 0.5, 0.60, 0.61, 0.63);
    cairo_pattern_add_color_stop_rgb(chrome, 1, 0.85, 0.86, 0.87);
    arc(cr, BYPASS_X, BYPASS_LAMP_Y, 10);
    cairo_set_source(cr, chrome);
    cairo_fill(cr);
    cairo_pattern_destroy(chrome);
    arc(cr, BYPASS_X, BYPASS_LAMP_Y, 6);
    if (on)
        cairo_set_source_rgb(cr, 235 / 255.0, 52 / 255.0, 40 / 255.0);
    else
        cairo_set_source_rgb(cr, 92 / 255.0, 30 / 255.0, 26 / 255.0);
    cairo_fill(cr);
    if (!on)
        return;
    // The glow's alpha falls to 0 exactly at the filled radius of 20, so the disc shows no edge.
    cairo_pattern_t* glow = cairo_pattern_create_radial(BYPASS_X, BYPASS_LAMP_Y, 2, BYPASS_X, BYPASS_LAMP_Y, 20);
    cairo_pattern_add_color_stop_rgba(glow, 0, 0.92, 0.2, 0.16, 0.8);
    cairo_pattern_add_color_stop_rgba(glow, 1, 0.92, 0.2, 0.16, 0.0);
    arc(cr, BYPASS_X, BYPASS_LAMP_Y, 20);
    cairo_set_source(cr, glow);
    cairo_fill(cr);
    cairo_pattern_destroy(glow);
}

// A round metal button in a dark collar; pressed in, it sits lower, smaller and in shade.
void button(cairo_t* cr, bool on)
{
    // The discs shrink from radius 26 to 21.2 and overlap, so the shade deepens inwards to about
    // 18 % black (1 - 0.96^5).
    for (int i = 5; i >= 1; --i) { // the collar's soft shadow, as the panel's knobs cast
        arc(cr, BYPASS_X + 1.5, BYPASS_Y + 3, BUTTON_R + 3 + i * 1.2);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.04);
        cairo_fill(cr);
    }
    arc(cr, BYPASS_X, BYPASS_Y, BUTTON_R + 3);
    cairo_set_source_rgb(cr, 0.13, 0.13, 0.14);
    cairo_fill(cr);
    // Pressed, the cap spans 117.2 to 149.2 instead of 115 to 149: its top edge drops while it
    // stays within the collar.
    const double y = BYPASS_Y + (on ? 1.2 : 0.0);
    const double r = BUTTON_R - (on ? 1.0 : 0.0);
    cairo_pattern_t* cap = cairo_pattern_create_radial(BYPASS_X - 5, y - 6, 1, BYPASS_X, y, r);
    const double light = on ? 0.78 : 0.97;
    cairo_pattern_add_color_stop_rgb(cap, 0, light, light, light + 0.01);
    cairo_pattern_add_color_stop_rgb(cap, 0.75, light - 0.30, light - 0.29, light - 0.27);
    cairo_pattern_add_color_stop_rgb(cap, 1, light - 0.48, light - 0.47, light - 0.45);
    arc(cr, BYPASS_X, y, r);
    cairo_set_source(cr, cap);
    // Keeps the circle as the path for the dark outline stroked below.
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(cap);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
    cairo_set_line_width(cr, 0.8);
    cairo_stroke(cr);
}

} // namespace

void drawBypassSwitch(cairo_t* cr, bool on, bool hovered)
{
    cairo_save(cr);
    lamp(cr, on);
    button(cr, on);
    drawPanelLabel(cr, bypassStateLabel(on));
    if (hovered) {
        arc(cr, BYPASS_X, BYPASS_Y, BUTTON_R + 8);
        cairo_set_source_rgb(cr, 208 / 255.0, 154 / 255.0, 16 / 255.0);
        cairo_set_line_width(cr, 3);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

PanelLabel bypassStateLabel(bool on) noexcept
{
    return {on ? "dry input" : "plate", BYPASS_X, 165, SMALL_LETTERING, false, Align::Centre, Finish::Metal,
            Anchor::CapTop};
}

bool onBypassSwitch(double px, double py) noexcept
{
    // Compares squares, so no root is needed, and the rim counts: (24, 10) from the centre gives
    // 676 = 26 x 26, a hit.
    const double dx = px - BYPASS_X, dy = py - BYPASS_Y;
    return dx * dx + dy * dy <= HIT_R * HIT_R;
}

const char* bypassReadout(bool on) noexcept
{
    return on ? "BYPASS on: the dry input, the plate ringing on unheard" : "BYPASS off: click to hear the dry input";
}

} // namespace vornakgui
