#pragma once
// The bypass switch on the panel: a push button under its lamp between the bass-cut selector and
// the mix section, drawn live over the panel image in its lettering and metal, and its hit test.
// A click toggles the bypass parameter.
//
// Contract: drawing into the caller's context in the 2000 x 240 panel units, and pure geometry;
// any thread that owns cr.

#include "gui/panellabels.h"

#include <cairo.h>

#include <cstdint>

namespace vornakgui {

inline constexpr double BYPASS_X = 1120, BYPASS_Y = 132; // the button's centre
inline constexpr double BYPASS_LAMP_Y = 86;
inline constexpr int32_t BYPASS_PARAM = 5;
inline constexpr int32_t BYPASS_TARGET = 60; // hover target number of the switch

// The switch, lit and pressed in when on, ringed when hovered.
void drawBypassSwitch(cairo_t* cr, bool on, bool hovered);
// True when panel position (px, py) is on the switch.
bool onBypassSwitch(double px, double py) noexcept;
// The word under the switch: what the output carries.
PanelLabel bypassStateLabel(bool on) noexcept;
// The readout line for the switch.
const char* bypassReadout(bool on) noexcept;

} // namespace vornakgui
