#pragma once
// Opens the X display of the environment for a test. An Xvfb that just lost its last client
// resets itself and refuses connections for a moment, so a few retries bridge that gap.
#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <thread>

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
