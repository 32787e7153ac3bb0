#pragma once
// What the X server tells about the screen an editor opens on: its scale, from the Xft.dpi entry
// of the root window's resource database (96 dpi being 1x, no entry 1x), and its width. A Qt host
// scales by QT_SCALE_FACTOR on top of that (Qtractor does, and takes our sizes as its logical
// pixels), so a factor there is part of the scale.
//
// Contract: host main thread, under a kwx::Guard; scaleFromResources is pure (any thread).

#include <cstdint>

typedef struct _XDisplay Display;
typedef unsigned long XID;
typedef XID Window;

namespace vornakgui {

struct ScreenInfo {
    double scale;  // 1 for 96 dpi or no entry
    int32_t width; // pixels
};

// The scale that the text of a resource database gives through Xft.dpi; 1 without a valid entry.
double scaleFromResources(const char* resources);

// The factor of a QT_SCALE_FACTOR text; 1 for none or one that is not a number from 0.5 to 4.
double qtScaleFactor(const char* text);

// The screen of window (of the display's default screen for 0), with the resource database as it
// is now on the server (a change made after the connection opened counts) and the process's
// QT_SCALE_FACTOR.
ScreenInfo screenInfo(Display* display, Window window);

} // namespace vornakgui
