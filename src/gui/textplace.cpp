/*
 * Measures and places text by cairo's ink extents, and selects fonts whose size is first raised to
 * the legible minimum under the current transform.
 */
#include "gui/textplace.h"

#include <algorithm>
#include <cmath>

namespace vornakgui {

void placeText(cairo_t* cr, const char* s, double x, double y, Align align)
{
    cairo_text_extents_t e;
    cairo_text_extents(cr, s, &e);
    // The bearing is the gap from pen origin to ink; subtracting it puts the ink's left edge at x.
    double px = x - e.x_bearing;
    if (align == Align::Centre)
        px -= e.width / 2.0;
    else if (align == Align::Right)
        px -= e.width;
    cairo_move_to(cr, px, y);
    cairo_show_text(cr, s);
}

double legibleSize(cairo_t* cr, double size)
{
    // One vertical unit taken to device space gives the scale: at 0.5 pixels per unit, the minimum
    // is 8 / 0.5 = 16 units.
    double dx = 0.0, dy = 1.0;
    cairo_user_to_device_distance(cr, &dx, &dy);
    const double pixelsPerUnit = std::hypot(dx, dy);
    return pixelsPerUnit > 0.0 ? std::max(size, MIN_TEXT_PX / pixelsPerUnit) : size;
}

void selectSans(cairo_t* cr, double size, bool bold)
{
    cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, legibleSize(cr, size));
}

double inkWidth(cairo_t* cr, const char* s)
{
    cairo_text_extents_t e;
    cairo_text_extents(cr, s, &e);
    return e.width;
}

} // namespace vornakgui
