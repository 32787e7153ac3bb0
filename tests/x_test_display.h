#pragma once
// Opens the X display of the environment for a test. An Xvfb that just lost its last client
// resets itself and refuses connections for a moment, so a few retries bridge that gap.
#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

inline Display* openTestDisplay()
{
    if (std::getenv("DISPLAY") == nullptr)
        return nullptr;
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (Display* display = XOpenDisplay(nullptr))
            return display;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
}

// The child windows of `window`, once the server has handled every request made so far.
inline std::vector<Window> childWindows(Display* display, Window window)
{
    XSync(display, False);
    Window root = 0, up = 0, *list = nullptr;
    unsigned n = 0;
    std::vector<Window> out;
    if (XQueryTree(display, window, &root, &up, &list, &n)) {
        out.assign(list, list + n);
        XFree(list);
    }
    return out;
}
