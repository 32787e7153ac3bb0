/*
 * Multiplies two factors into an editor's scale: the dpi in the root window's resource text over
 * 96, and the factor from the environment. screenInfo picks the screen, reads its text through
 * rootResources and passes it to scaleFromResources. A missing or unusable value counts as 1, so
 * either factor can be absent.
 */
#include "gui/screen.h"

#include "text/number_text.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace vornakgui {

namespace {

constexpr double BASE_DPI = 96.0;

// The RESOURCE_MANAGER property of the root window, read now; Xlib's own copy is the one the
// connection found when it opened.
std::string rootResources(Display* display, Window root)
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    // The length limit counts 32-bit units, so 1L << 20 admits up to 4 MiB of text.
    if (XGetWindowProperty(display, root, XA_RESOURCE_MANAGER, 0, 1L << 20, False, XA_STRING, &type, &format,
                           &items, &after, &data) == Success &&
        data != nullptr) {
        // At format 8 an item is one byte, which makes items the text's length; another type or
        // format leaves text empty.
        if (type == XA_STRING && format == 8)
            text.assign(reinterpret_cast<const char*>(data), items);
        XFree(data);
    }
    return text;
}

} // namespace

double scaleFromResources(const char* resources)
{
    if (resources == nullptr || *resources == '\0')
        return 1.0;
    XrmInitialize();
    XrmDatabase db = XrmGetStringDatabase(resources);
    if (db == nullptr)
        return 1.0;
    char* type = nullptr;
    XrmValue value{};
    double scale = 1.0;
    if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) == True && value.addr != nullptr) {
        // value.addr points into the database's own memory, so it is read before the database is
        // destroyed. An entry of 144 gives 144 / 96 = 1.5.
        const double dpi = readDoubleC(value.addr);
        if (std::isfinite(dpi) && dpi > 0.0)
            scale = dpi / BASE_DPI;
    }
    XrmDestroyDatabase(db);
    return scale;
}

double qtScaleFactor(const char* text)
{
    if (text == nullptr || *text == '\0')
        return 1.0;
    const double factor = readDoubleC(text);
    // NaN fails both comparisons and so gives 1 as well.
    return factor >= 0.5 && factor <= 4.0 ? factor : 1.0;
}

ScreenInfo screenInfo(Display* display, Window window)
{
    Screen* screen = DefaultScreenOfDisplay(display);
    XWindowAttributes attributes{};
    if (window != 0 && XGetWindowAttributes(display, window, &attributes) != 0 && attributes.screen != nullptr)
        screen = attributes.screen;
    const std::string resources = rootResources(display, RootWindowOfScreen(screen));
    return {scaleFromResources(resources.c_str()) * qtScaleFactor(std::getenv("QT_SCALE_FACTOR")),
            WidthOfScreen(screen)};
}

} // namespace vornakgui
