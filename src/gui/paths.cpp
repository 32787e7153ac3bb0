/*
 * Builds each rounded rectangle from four quarter arcs that cairo joins with straight edges, and
 * each radial line from two points that polar() places at the same angle.
 */
#include "gui/paths.h"

#include "gui/knobs.h"

#include <numbers>

namespace vornakgui {

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r)
{
    constexpr double PI = std::numbers::pi;
    // Without this, cairo_arc would first draw a line from the current point to the first corner.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, PI / 2, PI);
    cairo_arc(cr, x + r, y + r, r, PI, 1.5 * PI);
    cairo_close_path(cr);
}

void radialLine(cairo_t* cr, double cx, double cy, double r0, double r1, double deg)
{
    double x0, y0, x1, y1;
    polar(cx, cy, r0, deg, x0, y0);
    polar(cx, cy, r1, deg, x1, y1);
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
}

} // namespace vornakgui
