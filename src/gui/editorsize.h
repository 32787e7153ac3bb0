#pragma once
// Size rules of the editor window. Its natural aspect is 2000 : 856.67 (the panel above the
// information area); at 1x it is 700 to 2600 pixels wide and opens at 1400. Everything scales with
// the scale the host gives or, from a host that says nothing, with the screen's.
//
// Contract: plain values and pure functions; any thread. EditorSizing belongs to one plug-in
// instance and is used on the host's main thread under the instance's editor lock.

#include <cstdint>

namespace vornakgui {

inline constexpr double MIN_WIDTH = 700.0;
inline constexpr double MAX_WIDTH = 2600.0;
inline constexpr double DEFAULT_WIDTH = 1400.0;
inline constexpr double MIN_SCALE = 1.0;
inline constexpr double MAX_SCALE = 4.0;

// Height in pixels of the whole drawing at width w: the 240-unit panel at w / 2000 above the
// 370-unit information area at w / 1200.
inline double heightForWidth(double w) noexcept { return w * 856.6666666666666 / 2000.0; }
// The width of the drawing at its natural aspect for a height h.
inline double widthForHeight(double h) noexcept { return h * 2000.0 / 856.6666666666666; }

struct EditorSize {
    uint32_t width;
    uint32_t height;
};

// The size of one instance's editor and the scale it is drawn at.
//
// Sizes exchanged with the host are in host pixels. A host that sets a scale speaks in physical
// pixels. A host that says nothing is taken to speak in logical pixels of the screen's scale, as
// Qtractor does (it doubles a CLAP editor's size on a 2x screen). The window never grows beyond
// its parent, so a host that does take the numbers as physical pixels still gets a complete
// editor, only a smaller one.
class EditorSizing {
public:
    // The host's scale; false (and no change) for a scale outside MIN_SCALE..MAX_SCALE.
    bool setHostScale(double scale) noexcept;
    // What the X server says: the screen's scale (at least 1) and width in pixels (0 unknown).
    void setScreen(double scale, int32_t screenWidth) noexcept;
    // The editor is created: a size that no host set yet becomes the default one, and the height
    // follows the width.
    void open() noexcept;
    // The screen may have changed: a size that no host set yet becomes its default one.
    void openOnScreen() noexcept;
    // The host sets a size in host pixels; its physical size is kept.
    void hostSets(uint32_t width, uint32_t height) noexcept;
    // The window took this physical size (the host resized its parent, say).
    void follow(int32_t width, int32_t height) noexcept;

    double scale() const noexcept { return hostScale_ > 0.0 ? hostScale_ : screenScale_; }
    // Physical pixels per host pixel.
    double hostUnit() const noexcept { return hostScale_ > 0.0 ? 1.0 : screenScale_; }
    // The smallest width at the scale, but never wider than the screen.
    double minWidth() const noexcept;
    double maxWidth() const noexcept { return MAX_WIDTH * scale(); }
    // The natural width at the scale, but at most two thirds of the screen's width, never below
    // the minimum: a laptop's host window fits on its screen with room beside it.
    double defaultWidth() const noexcept;

    // Physical pixels.
    double width() const noexcept { return width_; }
    double height() const noexcept { return height_; }
    // The current size in host pixels.
    EditorSize inHostPixels() const noexcept;
    // The size the editor takes for one the host proposes (host pixels): any shape, since the
    // layout fills any window, with the width within its limits and the height within those of the
    // natural heights at the smallest and largest width. A height of 0 asks for the natural one.
    EditorSize adjust(uint32_t proposedWidth, uint32_t proposedHeight) const noexcept;

private:
    double hostScale_ = 0.0;   // 0 while the host has set none
    double screenScale_ = 1.0;
    int32_t screenWidth_ = 0;
    double width_ = DEFAULT_WIDTH, height_ = 0.0;
    bool hostSized_ = false;   // the host set a size: it is kept over reopening and rescaling
};

// The size the editor accepts for a proposed width at 1x; the proposed height does not matter.
EditorSize adjustSize(double proposedWidth) noexcept;

} // namespace vornakgui
