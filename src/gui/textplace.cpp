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

double pixelsPerUnit(cairo_t* cr)
{
    double dx = 0.0, dy = 1.0;
    cairo_user_to_device_distance(cr, &dx, &dy);
    return std::hypot(dx, dy);
}

double legibleSize(cairo_t* cr, double size)
{
    const double scale = pixelsPerUnit(cr);
    return scale > 0.0 ? std::max(size, MIN_TEXT_PX / scale) : size;
}

void selectSans(cairo_t* cr, double size, bool bold)
{
    cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, legibleSize(cr, size));
    // Hinted metrics round every glyph's advance to whole pixels, each its own way, so that at a
    // fractional scale some letters crowd and others drift apart ("5 00 Hz"). Unhinted, the
    // advances are the font's own, scaled: the spacing is that of 1x at every scale, whatever the
    // screen's font settings say.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_get_font_options(cr, options);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
}

double inkWidth(cairo_t* cr, const char* s)
{
    cairo_text_extents_t e;
    cairo_text_extents(cr, s, &e);
    return e.width;
}

} // namespace vornakgui
