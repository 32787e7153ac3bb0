#pragma once
// Where the panel image has its printed parts, in its 2000 x 240 units: the boxes, lines and rings
// that the image tool draws and that the editor's lettering keeps clear of.
//
// Contract: constants; any thread.

namespace vornakgui {

struct PanelRect {
    double x, y, w, h;
};

inline constexpr PanelRect NAME_PLATE = {44, 20, 296, 200};
inline constexpr double NAME_PLATE_INSET = 7.5;  // the stamped border line inside its edge
inline constexpr double NAME_RULE_Y = 76.5;      // the rule under the product's name
inline constexpr double NAME_RULE_INDENT = 40;   // from each side of the plate
inline constexpr PanelRect METER_FACE = {396, 16, 248, 194};
inline constexpr double METER_BEZEL = 6;         // the black bezel around the face
inline constexpr double METER_TICKS_INNER = 92;  // scale ticks from this radius...
inline constexpr double METER_TICKS_OUTER = 109.5; // ...to the red band's outer edge
inline constexpr double METER_HUB_WELL = 11;     // the pivot's well
inline constexpr double DIVIDER_X = 1180;        // the line between the plate's controls and the mix
inline constexpr double DIVIDER_TOP = 30, DIVIDER_BOTTOM = 210;
inline constexpr PanelRect CONNECTIONS = {1672, 40, 300, 164}; // the jacks' box
inline constexpr double CONNECTIONS_RULE_Y = 136.5;
inline constexpr double CONNECTIONS_RULE_INDENT = 16;
inline constexpr double JACK_Y = 88, JACK_R = 8;
inline constexpr double JACK_X[3] = {1728, 1868, 1918}; // mono in; stereo out left, right
inline constexpr double KNOB_TICKS_INNER = 6, KNOB_TICKS_OUTER = 14; // beyond a knob's radius
inline constexpr double SELECTOR_TICKS_INNER = 36, SELECTOR_TICKS_OUTER = 44;
inline constexpr double SELECTOR_CAP = 27;
inline constexpr double LAMP_BEZEL = 12;
inline constexpr double SCREW_R = 9, SCREW_INSET = 18;

} // namespace vornakgui
