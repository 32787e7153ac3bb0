#pragma once
// kwx: keeps the plug-in's X errors away from the host.
//
// Xlib has one process-wide error handler, and its default ends the process. Every editor entry
// point holds a kwx::Guard while it calls Xlib; the guard installs kwx::onError, which swallows
// errors on the displays the plug-in opened itself (those in kwx::reg()) and hands every other
// error to the handler that was installed before the outermost guard of the thread.
//
// Contract: Reg is thread-safe; its mutex is held only for set operations, never across an Xlib
// call. Guards nest per thread; only the outermost one installs the handler, and its close syncs
// every registered display (delivering the errors of the guarded requests) before restoring the
// previous handler, unless another component replaced the handler meanwhile.

#include <X11/Xlib.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>

namespace kwx {

using ErrorHandler = int (*)(Display*, XErrorEvent*);

struct Reg {
    std::mutex mutex;                // guards displays
    std::set<Display*> displays;     // every connection the plug-in opened and has not closed
    std::atomic<int32_t> errorCount{0}; // errors swallowed for registered displays (diagnostic)

    void add(Display* display);
    void remove(Display* display);
    bool contains(Display* display);
};

// The process-wide registry, built on first use.
Reg& reg();

// Per-thread: the handler found when this thread's outermost guard opened (null if none, or if it
// was onError itself), and the number of guards open on this thread.
ErrorHandler& prevH();
int32_t& depth();

// The handler an open guard installs; 0 means the error was dealt with.
int onError(Display* display, XErrorEvent* event) noexcept;

class Guard {
public:
    Guard();
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard(Guard&&) = delete;
    Guard& operator=(Guard&&) = delete;
};

} // namespace kwx
