#pragma once
// The lettering of the front panel. The panel image carries none: the editor draws these texts over
// it at every size, sharp, never below the legible size, in colours that stand out from the metal,
// the name plate and the meter face behind them (contrast at least 4.5 : 1).
//
// Contract: constants and drawing into the caller's context, in panel units (2000 x 240); any
// thread that owns cr.

#include "gui/textplace.h"

#include <cairo.h>

#include <cstddef>

namespace vornakgui {

// What a label is printed on, which fixes its colour.
enum class Finish {
    Metal,     // engraved into the brushed front plate
    PlateName, // the product's name on the dark name plate
    Plate,     // the rest of the name plate's lettering
    Face,      // printed on the meter's cream face
};

struct PanelLabel {
    const char* text;
    double x, y; // anchor and baseline, panel units
    double size; // font size in panel units, before the legible minimum
    bool bold;
    Align align;
    Finish finish;
};

inline constexpr double SMALL_LETTERING = 14.5; // 9 px tall or more at the default width

extern const PanelLabel PANEL_LABELS[];
extern const std::size_t PANEL_LABEL_COUNT;

// The colour of a finish's lettering, 8-bit components.
struct LabelColour {
    int r, g, b;
};
LabelColour labelColour(Finish finish) noexcept;

// Selects the label's font in cr (at least the legible size for cr's scale).
void selectLabelFont(cairo_t* cr, const PanelLabel& label);
// Draws one label, or every label of the table; cr is in panel units.
void drawPanelLabel(cairo_t* cr, const PanelLabel& label);
void drawPanelLabels(cairo_t* cr);

} // namespace vornakgui
