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

// What a label's y is: its baseline, or the top or the middle of its capitals, so that a label
// under or around a part grows away from it where the legible minimum enlarges it.
enum class Anchor { Baseline, CapTop, CapMiddle };

struct PanelLabel {
    const char* text;
    double x, y; // anchor, panel units
    double size; // font size in panel units, before the legible minimum
    bool bold;
    Align align;
    Finish finish;
    Anchor anchor = Anchor::Baseline;
    double fullFrom = 0.0;           // panel scale (pixels per unit) from which it is printed as it is
    const char* shortText = nullptr; // what is printed below that scale; null: nothing
};

inline constexpr double SMALL_LETTERING = 14.5; // 9 px tall or more at the default width

extern const PanelLabel PANEL_LABELS[];
extern const std::size_t PANEL_LABEL_COUNT;

// The colour of a finish's lettering, 8-bit components.
struct LabelColour {
    int r, g, b;
};
LabelColour labelColour(Finish finish) noexcept;

// The text the label shows at a panel scale of `scale` pixels per unit: its own where there is
// room, else its short form, or null where it is left out.
const char* labelTextAt(const PanelLabel& label, double scale) noexcept;

// Selects the label's font in cr (at least the legible size for cr's scale).
void selectLabelFont(cairo_t* cr, const PanelLabel& label);
// The baseline of the label in cr with its font selected.
double labelBaseline(cairo_t* cr, const PanelLabel& label);
// Draws one label, or every label of the table, as they are printed at cr's scale; cr is in panel
// units.
void drawPanelLabel(cairo_t* cr, const PanelLabel& label);
void drawPanelLabels(cairo_t* cr);
// Draws the meter's figures near the needle at needleDegrees again, over it, each ringed by the
// face's cream, so that the needle passes behind a figure instead of across it.
void drawFiguresOverNeedle(cairo_t* cr, double needleDegrees);

} // namespace vornakgui
