#include "gui/plotheading.h"

#include "gui/textplace.h"

#include <algorithm>
#include <cstring>

namespace vornakgui {

namespace {
constexpr double LINE_TO_TEXT = 8;    // from a sample line's end to its text
constexpr double BETWEEN_ENTRIES = 35; // from the first entry's text to the second entry's line
constexpr double SECOND_LINE = 1.25;   // baseline distance of a split title, in its font size
const char* const SPLIT_BEFORE = "  (";
} // namespace

PlotBox plotBoxFor(double infoWidth, double infoHeight, double titleDrop) noexcept
{
    return {PLOT_LEFT, infoWidth - (1200.0 - PLOT_RIGHT), PLOT_TOP + titleDrop,
            infoHeight - PLOT_FRAME_TOP - (370.0 - PLOT_FRAME_TOP - PLOT_BOTTOM)};
}

PlotHeading layoutPlotHeading(cairo_t* cr, double right)
{
    PlotHeading h{};
    selectSans(cr, LEGEND_SIZE);
    h.settingText = right - inkWidth(cr, LEGEND_SETTING);
    h.settingLine = h.settingText - LINE_TO_TEXT - LEGEND_LINE;
    h.plateText = h.settingLine - BETWEEN_ENTRIES - inkWidth(cr, LEGEND_PLATE);
    h.plateLine = h.plateText - LINE_TO_TEXT - LEGEND_LINE;

    // Text extents do not scale exactly with the size (hinting), so the shrunk title is measured
    // again and shrunk further until it fits; it never shrinks below the legible size.
    const double room = h.plateLine - TITLE_GAP - PLOT_LEFT;
    const double smallest = legibleSize(cr, 0.0);
    h.titleSize = TITLE_SIZE;
    double width = 0.0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        selectSans(cr, h.titleSize, true);
        width = inkWidth(cr, PLOT_TITLE);
        if (width <= room || width <= 0.0 || h.titleSize <= smallest)
            break;
        h.titleSize = std::max(smallest, h.titleSize * std::max(room, 0.0) / width * 0.99);
    }
    selectSans(cr, h.titleSize, true);
    if (inkWidth(cr, PLOT_TITLE) > room) {
        // Too narrow for one line even at the smallest legible size: the parenthesis goes below.
        h.titleSize = TITLE_SIZE;
        h.titleSplit = static_cast<int>(std::strstr(PLOT_TITLE, SPLIT_BEFORE) - PLOT_TITLE);
        h.titleDrop = legibleSize(cr, h.titleSize) * SECOND_LINE;
    }
    return h;
}

} // namespace vornakgui
