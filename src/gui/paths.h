#pragma once
// Paths that both the editor and the panel image are built from: rounded rectangles and lines
// along a radius (scale ticks, the needle, knurling).
//
// Contract: each adds to the current path of cr and draws nothing; any thread that owns cr.

#include <cairo.h>

namespace vornakgui {

// The rectangle at (x, y) of w x h with corners of radius r, as a closed sub-path.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r);
// A line from radius r0 to r1 at angle deg (clockwise from straight up) around (cx, cy).
void radialLine(cairo_t* cr, double cx, double cy, double r0, double r1, double deg);

} // namespace vornakgui
