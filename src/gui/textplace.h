#pragma once
// Text placed by its ink rather than by cairo's pen origin, so that an alignment lines up what is
// seen: the editor's labels and the lettering of the panel image.
//
// Contract: pure drawing into the caller's context with its current font and source; any thread
// that owns cr.

#include <cairo.h>

namespace vornakgui {

enum class Align { Left, Centre, Right };

// Shows s on baseline y with its ink starting at, centred on, or ending at x.
void placeText(cairo_t* cr, const char* s, double x, double y, Align align);

// The smallest font size, in device pixels, that the editor draws text at: cap height plus
// descender then stay at 7 pixels or more.
inline constexpr double MIN_TEXT_PX = 8.0;

// Device pixels per user unit of cr (along its y axis).
double pixelsPerUnit(cairo_t* cr);

// size (in cr's user units), raised where needed so that it is at least MIN_TEXT_PX on the device.
double legibleSize(cairo_t* cr, double size);

// The editor's face: upright "Sans" of the given size (never below the legible size), bold or
// normal, laid out with unhinted metrics so that letter spacing scales with the drawing.
void selectSans(cairo_t* cr, double size, bool bold = false);

// The width of s's ink in cr's current font, in user units.
double inkWidth(cairo_t* cr, const char* s);

} // namespace vornakgui
