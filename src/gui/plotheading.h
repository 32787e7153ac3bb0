#pragma once
// The row above the reverberation-time plot: its title at the plot's left edge and the legend of
// its two curves ending at the plot's right edge. The legend is laid out from its texts' ink, and
// the title keeps a clear gap before it, so the two never run into each other at any width.
//
// Contract: pure measuring in cr's current transform (the information area scaled to the window)
// and font; it changes cr's font and nothing else. Any thread that owns cr.

#include <cairo.h>

namespace vornakgui {

// The plot box at the natural size, in information-area units of the plot frame (which starts 70
// units below the information area's top).
inline constexpr double PLOT_LEFT = 58, PLOT_RIGHT = 1182, PLOT_TOP = 30, PLOT_BOTTOM = 260;
inline constexpr double PLOT_FRAME_TOP = 70;

struct PlotBox {
    double left, right, top, bottom;
};
// The box in an information area of width x height units: it keeps its margins and takes the
// rest. A title on two lines (PlotHeading) pushes its top down by titleDrop.
PlotBox plotBoxFor(double infoWidth, double infoHeight, double titleDrop = 0.0) noexcept;

inline constexpr char PLOT_TITLE[] =
    "REVERBERATION TIME RT60 OVER FREQUENCY  (plate model: thermoelastic + damper plate + high-frequency loss)";
inline constexpr char LEGEND_PLATE[] = "plate now";
inline constexpr char LEGEND_SETTING[] = "DECAY setting";
inline constexpr double TITLE_SIZE = 13;  // bold
inline constexpr double LEGEND_SIZE = 12; // normal weight
inline constexpr double TITLE_BASELINE = 18, LEGEND_BASELINE = 22, LEGEND_LINE_Y = 18;
inline constexpr double LEGEND_LINE = 30;  // length of each legend's sample line
inline constexpr double TITLE_GAP = 24;    // least clear space between the title and the legend

struct PlotHeading {
    double titleSize;   // the title's font size: TITLE_SIZE unless it had to shrink to fit
    int titleSplit;     // 0: one line; else the title's first line is its first titleSplit bytes
                        // and the rest goes on a second line, where even the smallest legible
                        // size would not fit on one
    double titleDrop;   // how far the second line pushes the plot down (0 for one line)
    double plateLine;   // start of the "plate now" sample line, the legend's left end
    double plateText;   // where the ink of "plate now" starts
    double settingLine; // start of the dashed "DECAY setting" sample line
    double settingText; // where the ink of "DECAY setting" starts; its ink ends at the right edge
};

// The heading of a plot whose right edge is at `right`.
PlotHeading layoutPlotHeading(cairo_t* cr, double right = PLOT_RIGHT);

} // namespace vornakgui
