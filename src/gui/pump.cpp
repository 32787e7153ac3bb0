// The editor's event loop: mouse input to parameter changes and gestures, and the decision
// whether anything visible changed since the last frame.
#include "gui/gui.h"
#include "gui/bypassswitch.h"
#include "gui/windowevents.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vornakgui {

namespace {
constexpr double DOUBLE_CLICK_S = 0.35;
constexpr double DRAG_TRAVEL = 250.0; // panel units of vertical travel for the whole range
constexpr double WHEEL_NOTCH = 0.02;  // of the whole range
constexpr double PI = vornak::PI;
} // namespace

void Gui::pump()
{
    if (display == nullptr)
        return;
    bool requested = false;
    // Stops as soon as the window is gone, also when the host closed the editor from inside one of
    // its callbacks: the events left belong to no window of this editor.
    while (window != 0 && XPending(display) != 0) {
        XEvent ev;
        XNextEvent(display, &ev);
        if (ev.type == DestroyNotify) {
            if (ev.xdestroywindow.window == window) {
                // The host destroyed our parent, and with it the window.
                if (surface != nullptr) {
                    cairo_surface_destroy(surface);
                    surface = nullptr;
                }
                window = 0;
                closeField(); // the server gave the focus back and let go of the grabs
            }
            continue;
        }
        if (ev.type == ConfigureNotify && parentWidth > 0 && ev.xconfigure.window == parent) {
            requested |= onParentResized(ev.xconfigure.width, ev.xconfigure.height);
            continue;
        }
        if (ev.xany.window != window)
            continue;
        switch (ev.type) {
        case ButtonPress:
            eventTime = ev.xbutton.time;
            if (field.open()) {
                double px, py;
                toPanel(ev.xbutton.x, ev.xbutton.y, px, py);
                if (!(shownBox.control == field.control && shownBox.contains(px, py)))
                    closeField(); // a click elsewhere cancels, and does nothing else
                requested = true;
            } else if (ev.xbutton.button == Button1)
                requested |= onPress(ev.xbutton.x, ev.xbutton.y, ev.xbutton.time / 1000.0,
                                     (ev.xbutton.state & ShiftMask) != 0);
            else if (ev.xbutton.button == Button4 || ev.xbutton.button == Button5)
                requested |= onWheel(ev.xbutton.x, ev.xbutton.y, ev.xbutton.button == Button4 ? 1 : -1,
                                     (ev.xbutton.state & ShiftMask) != 0);
            break;
        case ButtonRelease:
            if (ev.xbutton.button == Button1)
                requested |= onRelease();
            break;
        case MotionNotify:
            requested |= onMotion(ev.xmotion.x, ev.xmotion.y, (ev.xmotion.state & ShiftMask) != 0);
            break;
        case LeaveNotify:
            // A window manager's grab for click-to-focus sends one without the pointer moving: the
            // control under it, and its value box, stay for the click that follows.
            if (ev.xcrossing.mode == NotifyNormal)
                requested |= onLeave();
            break;
        case KeyPress: {
            eventTime = ev.xkey.time;
            char typed[16];
            KeySym sym = NoSymbol;
            const int n = XLookupString(&ev.xkey, typed, sizeof typed, &sym, nullptr);
            requested |= onKey(sym, std::string(typed, static_cast<std::size_t>(std::max(n, 0))));
            break;
        }
        case FocusOut:
            // The host or the window manager took the keyboard from a field that could not hold it
            // (another client had it grabbed): the field cannot be typed into. While the field
            // holds the keyboard, focus changes do not matter (they come as NotifyWhileGrabbed).
            if (field.open() && !keyboardHeld && ev.xfocus.mode == NotifyNormal && ev.xfocus.detail != NotifyInferior &&
                ev.xfocus.detail != NotifyPointer) {
                closeField();
                requested = true;
            }
            break;
        case Expose: requested = true; break;
        default: break;
        }
    }
    if (window == 0)
        return;
    std::string key = visibleKey();
    if (requested || key != paintKey) {
        paintKey = std::move(key);
        if (surface != nullptr)
            repaint();
    }
}

void Gui::toPanel(double x, double y, double& px, double& py) const noexcept
{
    const FrameLayout l = layout();
    px = (x - l.panelX) / l.panelScale;
    py = y / l.panelScale;
}

int32_t Gui::targetAt(double px, double py) const
{
    if (boxControl >= 0 && shownBox.control == boxControl && shownBox.contains(px, py))
        return VALUE_TARGET;
    return onBypassSwitch(px, py) ? BYPASS_TARGET : hitTarget(px, py);
}

void Gui::openField(int32_t control)
{
    const int32_t p = typedParam(control);
    if (window == 0 || p < 0)
        return;
    field = ValueField{control, valueText(p, getValue(p)), true, false};
    int revert = 0;
    XGetInputFocus(display, &focusBefore, &revert);
    XSelectInput(display, window, TYPING_EVENTS);
    const Time time = eventTime != 0 ? eventTime : CurrentTime;
    XSetInputFocus(display, window, RevertToParent, time);
    // Hosts take the focus back for their own window as soon as it is clicked (the window
    // manager's WM_TAKE_FOCUS), so while the field is open it holds the keyboard and the pointer as
    // a pop-up does: every key comes to it, and a click anywhere, in the host too, ends it.
    keyboardHeld = XGrabKeyboard(display, window, True, GrabModeAsync, GrabModeAsync, time) == GrabSuccess;
    pointerHeld = XGrabPointer(display, window, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                               GrabModeAsync, GrabModeAsync, None, None, time) == GrabSuccess;
}

void Gui::closeField()
{
    if (!field.open())
        return;
    field = ValueField{};
    const bool held = keyboardHeld || pointerHeld;
    keyboardHeld = pointerHeld = false;
    if (window == 0)
        return; // the server let go of the grabs as the window went
    if (held) {
        XUngrabKeyboard(display, CurrentTime);
        XUngrabPointer(display, CurrentTime);
    }
    XSelectInput(display, window, WINDOW_EVENTS);
    // Given back only while it is still ours: a host that took it meanwhile keeps it.
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == window)
        XSetInputFocus(display, focusBefore, RevertToParent, CurrentTime);
}

void Gui::commitField()
{
    const int32_t p = typedParam(field.control);
    double v = 0.0;
    if (!readText || !readText(p, field.text.c_str(), v)) {
        field.refused = true;
        return;
    }
    closeField();
    gesture(p, true);
    setValue(p, v);
    gesture(p, false);
}

bool Gui::onKey(unsigned long keysym, const std::string& typed)
{
    if (!field.open())
        return false;
    switch (keysym) {
    case XK_Return:
    case XK_KP_Enter: commitField(); return true;
    case XK_Escape: closeField(); return true;
    case XK_BackSpace: field.backspace(); return true;
    default: break;
    }
    std::string printable;
    for (const char c : typed)
        if (c >= 0x20 && c < 0x7f)
            printable += c;
    field.type(printable);
    return !printable.empty();
}

bool Gui::onPress(double x, double y, double t, bool fine)
{
    double px, py;
    toPanel(x, y, px, py);
    const int32_t target = targetAt(px, py);
    if (target == VALUE_TARGET) {
        openField(shownBox.control);
        return true;
    }
    if (target == BYPASS_TARGET) { // a value change of its own reaches the host as one gesture
        setValue(BYPASS_PARAM, getValue(BYPASS_PARAM) >= 0.5 ? 0.0 : 1.0);
        return true;
    }
    if (target == BASS_TARGET) {
        const double dx = px - BASS_X, dy = py - BASS_Y;
        const double a = std::atan2(dx, -dy) * 180.0 / PI;
        long step = std::clamp(std::lround((a + 45.0) / 30.0), 0L, 3L);
        if (std::hypot(dx, dy) < 22.0)
            step = (bass() + 1) % 4; // a click on the cap steps through the positions
        setValue(BASS_PARAM, static_cast<double>(step));
        return true;
    }
    if (target < 0)
        return false;
    const int32_t p = KPARAM[target];
    if (lastClickKnob == target && t - lastClickTime < DOUBLE_CLICK_S) {
        setValue(p, knobDefault(p));
    } else {
        dragKnob = boxControl = target;
        pressY = lastDragY = y;
        pressNorm = knobNorm(p, getValue(p));
        dragFine = fine;
        gesture(p, true);
    }
    hoverActive = true;
    lastClickTime = t;
    lastClickKnob = target;
    return true;
}

bool Gui::onWheel(double x, double y, int32_t notch, bool fine)
{
    double px, py;
    toPanel(x, y, px, py);
    int32_t target = targetAt(px, py);
    if (target == VALUE_TARGET)
        target = shownBox.control; // the wheel on a value box turns its control
    if (target == BASS_TARGET) {
        setValue(BASS_PARAM, static_cast<double>(std::clamp(bass() + notch, 0, 3)));
    } else if (target >= 0 && target < 4) {
        const int32_t p = KPARAM[target];
        const double now = getValue(p);
        const double n = std::clamp(knobNorm(p, now) + WHEEL_NOTCH * (fine ? FINE_RATE : 1.0) * notch, 0.0, 1.0);
        double v = knobValue(p, n, fine);
        // A fine notch too small to show in the value's text still moves it by one step of that text.
        if (fine && v == now)
            v = std::clamp(now + notch * fineStep(p), knobValue(p, 0.0), knobValue(p, 1.0));
        setValue(p, v);
    }
    return true;
}

bool Gui::onRelease()
{
    if (dragKnob < 0)
        return false;
    gesture(KPARAM[dragKnob], false);
    dragKnob = -1;
    return true;
}

double Gui::dragNorm(double y) const
{
    const double rate = dragFine ? FINE_RATE : 1.0;
    return std::clamp((pressY - y) / DRAG_TRAVEL / layout().panelScale * rate + pressNorm, 0.0, 1.0);
}

bool Gui::onMotion(double x, double y, bool fine)
{
    if (dragKnob >= 0) {
        const int32_t p = KPARAM[dragKnob];
        if (fine != dragFine) {
            // Shift pressed or let go during the drag: the knob goes on from where it is, at the new
            // rate, rather than jumping to where the other rate would have put it.
            pressNorm = dragNorm(lastDragY);
            pressY = lastDragY;
            dragFine = fine;
        }
        lastDragY = y;
        setValue(p, knobValue(p, dragNorm(y), fine));
        return true;
    }
    double px, py;
    toPanel(x, y, px, py);
    const int32_t target = targetAt(px, py);
    const bool changed = target != hoverTarget;
    hoverActive = target != -1;
    hoverTarget = target;
    // The hovered control shows its value box under it, and keeps it while the pointer is on it.
    if (target != VALUE_TARGET)
        boxControl = typedParam(target) >= 0 ? target : -1;
    return changed;
}

bool Gui::onLeave()
{
    const int32_t old = hoverTarget;
    hoverTarget = -1;
    if (dragKnob < 0) {
        hoverActive = false;
        boxControl = -1;
    }
    return old >= 0;
}

// Everything the frame shows, as text: parameters, interaction state, size, meter, lamp, status.
std::string Gui::visibleKey() const
{
    constexpr int CAP = 399;
    char buf[CAP + 1];
    int len = 0;
    auto grow = [&](int written) { len = std::min(CAP, len + std::max(0, written)); };
    for (int i = 0; i < 6; ++i)
        if (len < CAP)
            grow(std::snprintf(buf + len, sizeof buf - len, "%.4g|", getValue(i)));
    if (len < CAP)
        grow(std::snprintf(buf + len, sizeof buf - len, "%d|%d|%d|%dx%d|%.3f|%.3f|%d", dragKnob, hoverTarget,
                           hoverActive ? 1 : 0, width, height, needleDecay, plateDecay, damperMoving ? 1 : 0));
    std::string key(buf, static_cast<std::size_t>(len));
    char typing[48];
    std::snprintf(typing, sizeof typing, "|%d|%d%s%s|", boxControl, field.control, field.selected ? "s" : "",
                  field.refused ? "r" : "");
    key.append(typing).append(field.text);
    if (statusLine)
        key += statusLine();
    return key;
}

} // namespace vornakgui
