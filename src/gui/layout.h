#pragma once
// Where the parts of a frame go in a window of any size. At the natural aspect the panel spans the
// width above the information area. A taller window gives the extra height to the information
// area (its plot grows); a wider one scales the drawing to the height, centres the panel and
// continues its metal to both edges, and widens the information area (its plot grows). The
// drawing reaches every edge and the panel is never cropped.
//
// Contract: pure; any thread.

namespace vornakgui {

struct FrameLayout {
    double panelX;     // left edge of the panel, whole pixels
    double panelScale; // pixels per panel unit
    double infoTop;    // top of the information area, pixels
    double infoScale;  // pixels per information-area unit
    double infoWidth;  // the information area in its own units: 1200 x 370 at the natural aspect
    double infoHeight;
};

// The layout for a window of width x height pixels; a height of 0 or less means the natural one.
FrameLayout layoutFrame(double width, double height) noexcept;

} // namespace vornakgui
