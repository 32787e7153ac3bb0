#include "gui/gui.h"

#include "gui/panelimage.h"
#include "gui/status.h"
#include "gui/windowevents.h"

#include <X11/Xlib.h>
#include <cairo-xlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace vornakgui {

Gui::~Gui()
{
    closeWindow();
    if (panelCache != nullptr)
        cairo_surface_destroy(panelCache);
    if (panel != nullptr)
        cairo_surface_destroy(panel);
}

namespace {

// The screen a window is on; the display's default screen if it cannot be asked.
Screen* screenOf(Display* display, Window window)
{
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) != 0 && attributes.screen != nullptr)
        return attributes.screen;
    return DefaultScreenOfDisplay(display);
}

// The window's width or height for a wanted one in a parent of parentSize (0: no parent to fit):
// never beyond the parent, and the parent's own where that is at most snap pixels more.
int32_t fitted(int32_t wanted, int32_t parentSize, int32_t snap)
{
    if (parentSize <= 0)
        return wanted;
    return parentSize - wanted <= snap ? parentSize : wanted;
}

} // namespace

void Gui::openWindow(Display* on, Window parentHandle, int32_t w, int32_t h, int32_t snap)
{
    closeWindow();
    display = on;
    parent = parentHandle;
    const Window into = parent != 0 ? parent : DefaultRootWindow(display);
    XWindowAttributes parentAttributes{};
    parentWidth = parentHeight = 0;
    if (parent != 0 && XGetWindowAttributes(display, parent, &parentAttributes) != 0) {
        parentWidth = parentAttributes.width;
        parentHeight = parentAttributes.height;
        // Our own connection's interest in the parent: the host's resizing reaches pump.
        XSelectInput(display, parent, StructureNotifyMask);
    }
    width = fitted(w, parentWidth, snap);
    height = fitted(h, parentHeight, snap);
    // The window has its screen's default visual, depth and colormap, never its parent's: cairo
    // draws for that visual, and a host's parent may have any other (a 32-bit ARGB one, say).
    // A depth other than the parent's needs a border pixel of its own as well.
    Screen* screen = screenOf(display, into);
    XSetWindowAttributes attributes{};
    attributes.background_pixmap = None; // cairo paints every pixel; no flash of a background
    attributes.border_pixel = 0;
    attributes.colormap = DefaultColormapOfScreen(screen);
    attributes.event_mask = WINDOW_EVENTS;
    window = XCreateWindow(display, into, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                           DefaultDepthOfScreen(screen), InputOutput, DefaultVisualOfScreen(screen),
                           CWBackPixmap | CWBorderPixel | CWColormap | CWEventMask, &attributes);
    surface = cairo_xlib_surface_create(display, window, DefaultVisualOfScreen(screen), width, height);
    if (panel == nullptr)
        decodePanel();
}

void Gui::closeWindow()
{
    if (window == 0)
        return;
    closeField();
    if (surface != nullptr) {
        cairo_surface_destroy(surface);
        surface = nullptr;
    }
    if (panelCache != nullptr) {
        cairo_surface_destroy(panelCache);
        panelCache = nullptr;
        panelCacheScale = 0.0;
    }
    if (parentWidth > 0)
        XSelectInput(display, parent, NoEventMask);
    XDestroyWindow(display, window);
    window = 0;
    parentWidth = parentHeight = 0;
}

void Gui::decodePanel()
{
    int w = 0, h = 0, components = 0;
    unsigned char* rgb = stbi_load_from_memory(VORNAKPANEL_JPG, static_cast<int>(VORNAKPANEL_JPG_SIZE), &w, &h,
                                               &components, 3);
    if (rgb == nullptr) {
        // The embedded image always decodes; should it not, a plain grey panel keeps the editor usable.
        panel = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 2000, 240);
        cairo_t* cr = cairo_create(panel);
        cairo_set_source_rgb(cr, 0.8, 0.8, 0.8);
        cairo_paint(cr);
        cairo_destroy(cr);
        return;
    }
    panel = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_surface_flush(panel);
    unsigned char* data = cairo_image_surface_get_data(panel);
    const int stride = cairo_image_surface_get_stride(panel);
    for (int y = 0; y < h; ++y) {
        const unsigned char* in = rgb + static_cast<std::size_t>(y) * w * 3;
        auto* out = reinterpret_cast<uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        for (int x = 0; x < w; ++x, in += 3)
            out[x] = 0xFF000000u | (uint32_t(in[0]) << 16) | (uint32_t(in[1]) << 8) | uint32_t(in[2]);
    }
    cairo_surface_mark_dirty(panel);
    stbi_image_free(rgb);
}

void Gui::show()
{
    if (window != 0 && surface != nullptr) {
        XMapWindow(display, window);
        XFlush(display);
        repaint();
    } else if (window == 0 && surface != nullptr) {
        repaint();
    }
}

void Gui::hide()
{
    if (window == 0)
        return;
    XUnmapWindow(display, window);
    XFlush(display);
}

void Gui::resize(int32_t w, int32_t h)
{
    if (window == 0)
        return;
    // A host whose parent is smaller than what it asked for (one that takes our sizes as physical
    // pixels on a scaled screen, say) still sees the whole editor.
    setSize(fitted(w, parentWidth, 0), fitted(h, parentHeight, 0));
    if (surface != nullptr)
        repaint();
}

bool Gui::onParentResized(int32_t w, int32_t h)
{
    if (w == parentWidth && h == parentHeight)
        return false;
    parentWidth = w;
    parentHeight = h;
    setSize(w, h);
    parentResized = true;
    return true;
}

void Gui::setSize(int32_t w, int32_t h)
{
    width = w;
    height = h;
    if (surface == nullptr)
        return;
    XResizeWindow(display, window, static_cast<unsigned>(w), static_cast<unsigned>(h));
    cairo_xlib_surface_set_size(surface, w, h);
}

void Gui::followEngine(double decay, bool moving)
{
    plateDecay = decay;
    damperMoving = moving;
    needleDecay = smoothNeedle(needleDecay, plateDecay);
}

void Gui::paintFrame(cairo_surface_t* target)
{
    cairo_t* cr = cairo_create(target);
    cairo_push_group(cr);
    drawTo(cr);
    cairo_pop_group_to_source(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(target);
}

void Gui::repaint()
{
    paintFrame(surface);
    if (display != nullptr)
        XFlush(display);
    ++repaints;
}

int32_t Gui::bass() const
{
    return static_cast<int32_t>(std::clamp(std::lround(getValue(BASS_PARAM)), 0L, 3L));
}

} // namespace vornakgui
