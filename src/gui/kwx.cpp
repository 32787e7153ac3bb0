#include "gui/kwx.h"

#include <vector>

namespace kwx {

void Reg::add(Display* display)
{
    std::lock_guard lock(mutex);
    displays.insert(display);
}

void Reg::remove(Display* display)
{
    std::lock_guard lock(mutex);
    displays.erase(display);
}

bool Reg::contains(Display* display)
{
    std::lock_guard lock(mutex);
    return displays.count(display) != 0;
}

Reg& reg()
{
    static Reg registry;
    return registry;
}

ErrorHandler& prevH()
{
    thread_local ErrorHandler handler = nullptr;
    return handler;
}

int32_t& depth()
{
    thread_local int32_t open = 0;
    return open;
}

int onError(Display* display, XErrorEvent* event) noexcept
{
    Reg& r = reg();
    if (r.contains(display)) {
        r.errorCount.fetch_add(1);
        return 0;
    }
    const ErrorHandler previous = prevH();
    if (previous != nullptr && previous != &onError)
        return previous(display, event);
    return 0;
}

namespace {

std::vector<Display*> registeredDisplays()
{
    Reg& r = reg();
    std::lock_guard lock(r.mutex);
    return {r.displays.begin(), r.displays.end()};
}

} // namespace

Guard::Guard()
{
    const int32_t d = depth()++;
    if (d != 0)
        return;
    const ErrorHandler old = XSetErrorHandler(&onError);
    prevH() = old == &onError ? nullptr : old;
}

Guard::~Guard()
{
    if (--depth() != 0)
        return;
    // Without the mutex: XSync delivers pending errors to onError, which takes it. Should the copy
    // fail for want of memory, the handler is still restored.
    try {
        for (Display* display : registeredDisplays())
            XSync(display, False);
    } catch (...) {
    }
    const ErrorHandler current = XSetErrorHandler(prevH());
    if (current != &onError)
        XSetErrorHandler(current); // someone installed a handler meanwhile: leave theirs in place
    prevH() = nullptr;
}

} // namespace kwx
