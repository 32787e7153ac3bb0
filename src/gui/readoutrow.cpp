#include "gui/readoutrow.h"

#include "gui/textplace.h"

#include <algorithm>

namespace vornakgui {

namespace {

// The text without its last clause: up to the last ". ", "; ", ", " or " (" , whichever comes last.
std::string withoutLastClause(const std::string& text)
{
    std::size_t cut = std::string::npos;
    for (const char* mark : {". ", "; ", ", ", " ("}) {
        const std::size_t at = text.rfind(mark);
        if (at != std::string::npos && (cut == std::string::npos || at > cut))
            cut = at;
    }
    return cut == std::string::npos ? std::string() : text.substr(0, cut);
}

} // namespace

ReadoutPlace placeReadout(cairo_t* cr, double infoWidth, const std::string& readout, const std::string& status)
{
    selectSans(cr, ROW_SIZE);
    const double left = ROW_EDGE + inkWidth(cr, VERSION_TEXT) + READOUT_GAP;
    const double right = infoWidth - ROW_EDGE - (status.empty() ? 0.0 : inkWidth(cr, status.c_str()) + READOUT_GAP);
    selectSans(cr, ROW_SIZE, true);
    std::string text = readout;
    while (!text.empty() && inkWidth(cr, text.c_str()) + 2 * READOUT_PAD > right - left)
        text = withoutLastClause(text);
    if (text.empty())
        return {};
    const double width = inkWidth(cr, text.c_str()) + 2 * READOUT_PAD;
    // Centred a little left of the middle, over the plate figures' start, within the room.
    const double x = std::clamp(infoWidth * 560.0 / 1200.0 - width / 2.0, left, right - width);
    return {text, x, width};
}

} // namespace vornakgui
