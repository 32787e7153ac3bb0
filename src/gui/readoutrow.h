#pragma once
// The top row of the information area: the version at the left, the status line at the right, and
// between them the readout of the control in use, in a label of its own. The readout keeps clear
// of both; where it is too long for the room, its trailing clauses go (", Escape cancels", the
// figures in parentheses) rather than its letters shrinking.
//
// Contract: pure measuring in cr's current transform (the information area scaled to the window);
// it changes cr's font and nothing else. Any thread that owns cr.

#include <cairo.h>

#include <string>

namespace vornakgui {

inline constexpr char VERSION_TEXT[] = "PLUGIN VERSION 1.3";
inline constexpr double ROW_EDGE = 16;      // the version and the status from the area's edges
inline constexpr double ROW_BASELINE = 20;
inline constexpr double ROW_SIZE = 12;      // normal for version and status, bold for the readout
inline constexpr double READOUT_GAP = 12;   // least room between the readout's label and the others
inline constexpr double READOUT_PAD = 10;   // the label's room around its text
inline constexpr double READOUT_TOP = 5, READOUT_HEIGHT = 22;

struct ReadoutPlace {
    std::string text; // the readout as it fits; empty when not even its first clause does
    double x, width;  // the label's left edge and width, information-area units
};

// Where the readout goes in an area infoWidth units wide whose status line reads status.
ReadoutPlace placeReadout(cairo_t* cr, double infoWidth, const std::string& readout, const std::string& status);

} // namespace vornakgui
