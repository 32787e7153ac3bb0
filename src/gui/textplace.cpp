#include "gui/textplace.h"

namespace vornakgui {

void placeText(cairo_t* cr, const char* s, double x, double y, Align align)
{
    cairo_text_extents_t e;
    cairo_text_extents(cr, s, &e);
    double px = x - e.x_bearing;
    if (align == Align::Centre)
        px -= e.width / 2.0;
    else if (align == Align::Right)
        px -= e.width;
    cairo_move_to(cr, px, y);
    cairo_show_text(cr, s);
}

} // namespace vornakgui
