#pragma once
// vornakgui::Gui: the editor, an X11 child window inside the host's window, painted with cairo.
//
// Contract: every method runs on the host's main thread, with a kwx::Guard open and the owner's
// editor lock held; the editor has no thread of its own and is driven by the host timer (pump).
// It never touches parameters directly: it reads them through getValue and changes them through
// setValue and gesture, which the owner binds to its parameter store and event queue.
// drawTo and paintFrame need no X connection and may draw into any cairo context or surface.

#include "gui/knobs.h"
#include "gui/layout.h"
#include "gui/valuefield.h"
#include "plate/plate.h"

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <string>

// The two Xlib types the record holds, declared exactly as Xlib does, so that users of the editor
// do not inherit Xlib's macros (None, Bool, Status...).
typedef struct _XDisplay Display;
typedef unsigned long XID;
typedef XID Window;

namespace vornakgui {

struct PlotHeading;
struct PlotBox;

class Gui {
public:
    Display* display = nullptr;        // the owner's X connection while a window exists
    Window window = 0;                 // 0 when there is none
    Window parent = 0;                 // the host's parent window handle
    cairo_surface_t* surface = nullptr; // Xlib surface of window
    cairo_surface_t* panel = nullptr;  // decoded panel image, 2000 x 240 RGB24
    int32_t width = 0, height = 0;     // window size in pixels
    int32_t parentWidth = 0, parentHeight = 0; // the parent's size as last seen; 0 for the root
    bool parentResized = false;        // the window followed the parent; the owner clears it

    std::function<double(int)> getValue;
    std::function<void(int, double)> setValue;
    std::function<std::string()> statusLine;
    std::function<void(int, bool)> gesture;
    // Reads a typed text as a value of a parameter; false when it names none. Without it the
    // value field refuses every text.
    std::function<bool(int, const char*, double&)> readText;

    double needleDecay = 2.0;          // what the meter needle shows, smoothed
    double plateDecay = 2.0;           // decay of the response the engine plays now
    bool damperMoving = false;         // the motor lamp
    vornak::Plate plate{};

    int32_t dragKnob = -1;             // knob 0..3 being dragged, -1 none
    double pressY = 0.0;               // window y of the press that started the drag
    double pressNorm = 0.0;            // the dragged knob's position at that press (or at the last
                                       // change of rate)
    bool dragFine = false;             // Shift held: the drag moves at FINE_RATE
    double lastDragY = 0.0;            // window y of the drag's last motion
    int32_t hoverTarget = -1;          // knob 0..3, BASS_TARGET, BYPASS_TARGET, or -1
    bool hoverActive = false;          // pointer over a control, or a knob pressed
    double lastClickTime = 0.0;        // s, server time of the last knob press
    int32_t lastClickKnob = -2;

    ValueField field;                  // the typed value, while its field is open
    int32_t boxControl = -1;           // the control whose value box shows: hovered or dragged
    struct Box {
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0; // panel units
        int32_t control = -1;          // whose box was drawn there last; -1 none
        bool contains(double x, double y) const noexcept { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
    } shownBox;                        // the value box or field as last drawn
    Window focusBefore = 0;            // who had the keyboard before the field took it
    bool keyboardHeld = false;         // the open field grabbed the keyboard...
    bool pointerHeld = false;          // ...and the pointer
    unsigned long eventTime = 0;       // server time of the last input event

    cairo_surface_t* panelCache = nullptr; // panel scaled to panelCacheScale
    double panelCacheScale = 0.0;
    std::string paintKey;              // everything visible at the last repaint

    uint64_t repaints = 0;             // frames painted to the window
    uint64_t panelCacheBuilds = 0;     // times panelCache was rebuilt

    Gui() = default;
    ~Gui();
    Gui(const Gui&) = delete;
    Gui& operator=(const Gui&) = delete;

    // Creates the (unmapped) editor window of w x h pixels in parent on display, its surface,
    // and decodes the panel if not done yet. The window has its screen's default visual and depth,
    // whatever the parent's, and is never larger than the parent, whose changes of size it
    // follows (pump). A parent up to `snap` pixels larger than w x h in either direction (the
    // host rounded a size it scaled) is covered whole. A parent of 0 means the root window. Any
    // previous window is torn down first.
    void openWindow(Display* on, Window parentHandle, int32_t w, int32_t h, int32_t snap = 0);
    // Destroys the surface, the panel cache and the window, if there is one.
    void closeWindow();
    // Decodes the embedded panel image into panel (a blank panel if it cannot be decoded).
    void decodePanel();

    // Map / unmap the window; show repaints.
    void show();
    void hide();
    // Follows a size the host set, within the parent: the window, its surface and a repaint.
    void resize(int32_t w, int32_t h);
    // The meter's target and lamp from the engine, and one step of needle smoothing.
    void followEngine(double decay, bool moving);

    // Paints one frame on the window, so it never shows a half-drawn frame.
    void repaint();
    // Draws one complete frame into cr, at the scale of width.
    void drawTo(cairo_t* cr);
    // Paints one complete frame onto target as the window gets it: drawn into a group, then
    // copied over target's pixels in one SOURCE paint. Needs no X connection.
    void paintFrame(cairo_surface_t* target);
    // Drains the X events of the display while the window exists, acts on mouse input, covers the
    // parent again when the host resized it, and repaints when asked to or when anything visible
    // changed. A callback that closes the window ends the drain; the object itself must outlive
    // the call.
    void pump();
    // Where the parts of the frame go at the current size.
    FrameLayout layout() const noexcept { return layoutFrame(width, height); }

    // The bass-cut step, 0..3.
    int32_t bass() const;
    // Opens the value field of a control (knob 0..3 or BASS_TARGET) with its value selected, and
    // takes the keyboard focus; closeField cancels and gives the focus back to whoever had it.
    void openField(int32_t control);
    void closeField();
    // Text describing the dragged or hovered control; empty when the pointer is on none.
    std::string readout() const;

private:
    void drawPanel(cairo_t* cr, const FrameLayout& l);
    void drawLiveParts(cairo_t* cr);
    void drawInfo(cairo_t* cr, const FrameLayout& l);
    void drawPlot(cairo_t* cr, const FrameLayout& l);
    void drawCurve(cairo_t* cr, const PlotBox& box, double decay, double topSeconds);
    void drawLegend(cairo_t* cr, const PlotHeading& at);
    void drawReadout(cairo_t* cr, const FrameLayout& l);
    void drawValueBox(cairo_t* cr);
    // The window and its surface take w x h; nothing is painted.
    void setSize(int32_t w, int32_t h);
    // The host resized the parent: the window covers it again. Returns whether the size changed.
    bool onParentResized(int32_t w, int32_t h);
    // Panel units of a window position.
    void toPanel(double x, double y, double& px, double& py) const noexcept;

    // Input handlers take window pixels and return whether the frame must be repainted.
    // fine: Shift is held, so the knob moves at FINE_RATE.
    bool onPress(double x, double y, double seconds, bool fine);
    bool onWheel(double x, double y, int32_t notch, bool fine);
    bool onRelease();
    bool onMotion(double x, double y, bool fine);
    // The dragged knob's position with the pointer at window y.
    double dragNorm(double y) const;
    bool onLeave();
    // A key while the field is open: its keysym and the text it types.
    bool onKey(unsigned long keysym, const std::string& typed);
    // Enter: the field's text set as the value, through a gesture as a drag sets one; or refused.
    void commitField();
    // The control under panel position (px, py): the value box first, then the rest of the panel.
    int32_t targetAt(double px, double py) const;
    std::string visibleKey() const;
};

} // namespace vornakgui
