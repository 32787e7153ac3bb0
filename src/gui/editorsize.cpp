/*
 * Holds the editor's size in physical pixels and converts to the host's unit only when sizes are
 * exchanged with it. Until hostSets or follow records a size, open derives one from the scale;
 * afterwards that size is kept, and setHostScale rescales it. setScreen only stores its values, so
 * open or openOnScreen must run after it for them to reach the size.
 */
#include "gui/editorsize.h"

#include <algorithm>
#include <cmath>

namespace vornakgui {

namespace {

EditorSize rounded(double width, double height) noexcept
{
    return {static_cast<uint32_t>(std::lround(width)), static_cast<uint32_t>(std::lround(height))};
}

} // namespace

EditorSize adjustSize(double proposedWidth) noexcept
{
    const double w = std::clamp(proposedWidth, MIN_WIDTH, MAX_WIDTH);
    return rounded(w, heightForWidth(w));
}

bool EditorSizing::setHostScale(double scale) noexcept
{
    // Written as a negated range so that a NaN, which fails both comparisons, is refused too.
    if (!(scale >= MIN_SCALE && scale <= MAX_SCALE))
        return false;
    // Read before hostScale_ changes, because scale() depends on it; for the first host scale this
    // is the screen's.
    const double old = this->scale();
    hostScale_ = scale;
    if (!hostSized_) {
        open();
    } else {
        // The same size in the host's eyes: the window grows or shrinks with the scale, but never
        // beyond the screen.
        const double k = scale / old;
        const double widest = screenWidth_ > 0 ? std::min<double>(maxWidth(), screenWidth_) : maxWidth();
        const double w = std::clamp(width_ * k, minWidth(), std::max(minWidth(), widest));
        // Uses the ratio of the clamped width, not k, so the shape survives clamping; it needs the
        // old width_, hence the order.
        height_ *= w / width_;
        width_ = w;
    }
    return true;
}

void EditorSizing::setScreen(double scale, int32_t screenWidth) noexcept
{
    screenScale_ = std::clamp(scale, MIN_SCALE, MAX_SCALE);
    screenWidth_ = std::max(screenWidth, 0);
}

double EditorSizing::minWidth() const noexcept
{
    const double w = MIN_WIDTH * scale();
    return screenWidth_ > 0 ? std::min<double>(w, screenWidth_) : w;
}

double EditorSizing::defaultWidth() const noexcept
{
    double w = DEFAULT_WIDTH * scale();
    // On a 1920-pixel screen at 2x, 2800 drops to 1280, and the minimum then raises it to 1400.
    if (screenWidth_ > 0)
        w = std::min(w, std::floor(screenWidth_ * 2.0 / 3.0));
    return std::max(w, minWidth());
}

void EditorSizing::open() noexcept
{
    if (!hostSized_)
        width_ = defaultWidth();
    height_ = heightForWidth(width_);
}

void EditorSizing::openOnScreen() noexcept
{
    if (!hostSized_)
        open();
}

void EditorSizing::hostSets(uint32_t width, uint32_t height) noexcept
{
    width_ = width * hostUnit();
    height_ = height * hostUnit();
    hostSized_ = true;
}

void EditorSizing::follow(int32_t width, int32_t height) noexcept
{
    // Window sizes are whole pixels, so the stored ones are rounded to compare. Without this
    // return, a report of the unchanged size would set hostSized_ and end the automatic default.
    if (width == std::lround(width_) && height == std::lround(height_))
        return;
    width_ = width;
    height_ = height;
    hostSized_ = true;
}

EditorSize EditorSizing::inHostPixels() const noexcept
{
    return rounded(width_ / hostUnit(), height_ / hostUnit());
}

EditorSize EditorSizing::adjust(uint32_t proposedWidth, uint32_t proposedHeight) const noexcept
{
    const double w = std::clamp(proposedWidth * hostUnit(), minWidth(), maxWidth());
    const double h = proposedHeight == 0 ? heightForWidth(w)
                                         : std::clamp(proposedHeight * hostUnit(), heightForWidth(minWidth()),
                                                      heightForWidth(maxWidth()));
    return rounded(w / hostUnit(), h / hostUnit());
}

} // namespace vornakgui
