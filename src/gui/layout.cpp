/*
 * Fits the drawing into the window by whichever dimension limits it, then measures the leftover
 * space in information-area units; 2000 x 600 gives a drawWidth of about 1401 and a panelX of 299.
 */
#include "gui/layout.h"

#include "gui/editorsize.h"

#include <algorithm>
#include <cmath>

namespace vornakgui {

FrameLayout layoutFrame(double width, double height) noexcept
{
    const double natural = heightForWidth(width);
    if (height <= 0.0)
        height = natural;
    // Wider than natural: the drawing's scale comes from the height.
    const double drawWidth = height < natural ? widthForHeight(height) : width;
    FrameLayout l{};
    l.panelScale = drawWidth / 2000.0;
    l.panelX = std::floor((width - drawWidth) / 2.0);
    l.infoTop = 240.0 * l.panelScale;
    l.infoScale = drawWidth / 1200.0;
    l.infoWidth = width / l.infoScale;
    // The floor of 370 absorbs rounding when the height sets the scale.
    l.infoHeight = std::max(370.0, (height - l.infoTop) / l.infoScale);
    return l;
}

} // namespace vornakgui
