#include "gui/editorsize.h"

#include <algorithm>
#include <cmath>

namespace vornakgui {

EditorSize adjustSize(double proposedWidth) noexcept
{
    const double w = std::clamp(proposedWidth, MIN_WIDTH, MAX_WIDTH);
    return {static_cast<uint32_t>(std::lround(w)), static_cast<uint32_t>(std::lround(heightForWidth(w)))};
}

} // namespace vornakgui
