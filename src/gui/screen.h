#pragma once
// What the X server tells about the screen an editor opens on: its scale, from the Xft.dpi entry
// of the root window's resource database (96 dpi being 1x, no entry 1x), and its width.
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

// The screen of window (of the display's default screen for 0), with the resource database as it
// is now on the server: a change made after the connection opened counts.
ScreenInfo screenInfo(Display* display, Window window);

} // namespace vornakgui
