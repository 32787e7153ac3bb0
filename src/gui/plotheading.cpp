#include "gui/plotheading.h"

#include "gui/textplace.h"

#include <algorithm>

namespace vornakgui {

namespace {
constexpr double LINE_TO_TEXT = 8;    // from a sample line's end to its text
constexpr double BETWEEN_ENTRIES = 35; // from the first entry's text to the second entry's line
} // namespace

PlotHeading layoutPlotHeading(cairo_t* cr)
{
    PlotHeading h{};
    selectSans(cr, LEGEND_SIZE);
    h.settingText = PLOT_RIGHT - inkWidth(cr, LEGEND_SETTING);
    h.settingLine = h.settingText - LINE_TO_TEXT - LEGEND_LINE;
    h.plateText = h.settingLine - BETWEEN_ENTRIES - inkWidth(cr, LEGEND_PLATE);
    h.plateLine = h.plateText - LINE_TO_TEXT - LEGEND_LINE;

    // Text extents do not scale exactly with the size (hinting), so the shrunk title is measured
    // again and shrunk further until it fits.
    const double room = h.plateLine - TITLE_GAP - PLOT_LEFT;
    h.titleSize = TITLE_SIZE;
    for (int attempt = 0; attempt < 4; ++attempt) {
        selectSans(cr, h.titleSize, true);
        const double width = inkWidth(cr, PLOT_TITLE);
        if (width <= room || width <= 0.0)
            break;
        h.titleSize *= std::max(room, 0.0) / width * 0.99;
    }
    return h;
}

} // namespace vornakgui
