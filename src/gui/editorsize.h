#pragma once
// Size rules of the editor window: a fixed aspect of 2000 : 856.67, 700 to 2600 pixels wide.
//
// Contract: pure functions; any thread.

#include <cstdint>

namespace vornakgui {

inline constexpr double MIN_WIDTH = 700.0;
inline constexpr double MAX_WIDTH = 2600.0;
inline constexpr double DEFAULT_WIDTH = 1400.0;

// Height in pixels of the whole drawing at width w: the 240-unit panel at w / 2000 above the
// 370-unit information area at w / 1200.
inline double heightForWidth(double w) noexcept { return w * 856.6666666666666 / 2000.0; }

struct EditorSize {
    uint32_t width;
    uint32_t height;
};
// The size the editor accepts for a proposed width; the proposed height does not matter.
EditorSize adjustSize(double proposedWidth) noexcept;

} // namespace vornakgui
