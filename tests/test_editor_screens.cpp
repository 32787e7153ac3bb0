// The editor's size and scale as hosts and screens decide them: the host's scale, the screen's
// resolution (Xft.dpi), a laptop's narrow screen, windows of other aspects and a parent that the
// host resizes without asking. Each case runs on an X server of its own whose screen and resource
// database it sets, and reads the window's pixels back: the editor covers the whole window it gets,
// its drawing reaches every edge, nothing of the panel is cut off, and the knobs answer the mouse
// where they are drawn.
// GoogleTest and the CLAP headers come before Xlib, whose macros (None, Bool) clash with them.
#include <gtest/gtest.h>

#include "clap/ext/gui.h"
#include "clap_test_host.h"
#include "gui/gui.h"
#include "gui/layout.h"
#include "plugin/factory.h"
#include "plugin/plugin.h"
#include "cairo_test_env.h"
#include "private_x_server.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>

using namespace testhost;

namespace {

using Size = std::pair<uint32_t, uint32_t>;

struct Rgb {
    int r, g, b;
    int brightness() const { return (r + g + b) / 3; }
    bool operator==(const Rgb&) const = default;
};

// A window's pixels as the screen shows them.
class Shot {
public:
    Shot(Display* x, Window w)
    {
        XSync(x, False);
        XWindowAttributes a{};
        XGetWindowAttributes(x, w, &a);
        width = a.width;
        height = a.height;
        image_ = XGetImage(x, w, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
    }
    ~Shot()
    {
        if (image_ != nullptr)
            XDestroyImage(image_);
    }
    Shot(const Shot&) = delete;
    Shot& operator=(const Shot&) = delete;

    bool valid() const { return image_ != nullptr; }
    Rgb at(int x, int y) const
    {
        const unsigned long v = XGetPixel(image_, x, y);
        return {int((v >> 16) & 255), int((v >> 8) & 255), int(v & 255)};
    }
    int width = 0, height = 0;

private:
    XImage* image_ = nullptr;
};

// The drawing reaches every edge: metal along the top, the information area along the bottom, and
// nowhere on the left and right edges the plain black that a frame starts from (or an undrawn
// window).
void expectDrawnToEveryEdge(const Shot& s)
{
    ASSERT_TRUE(s.valid());
    int dullTop = 0, wrongBottom = 0, blackSides = 0;
    for (int x = 3; x < s.width - 3; ++x) {
        dullTop += s.at(x, 2).brightness() < 90; // the panel's bevels are lighter than this
        wrongBottom += s.at(x, s.height - 1) != Rgb{25, 27, 31}; // the information area's background
    }
    for (int y = 0; y < s.height; ++y)
        for (const int x : {0, s.width - 1})
            blackSides += s.at(x, y).brightness() < 16;
    EXPECT_EQ(dullTop, 0) << "the panel's metal does not span the top edge";
    EXPECT_EQ(wrongBottom, 0) << "the information area does not reach the bottom edge";
    EXPECT_EQ(blackSides, 0) << "undrawn pixels on the left or right edge";
}

// Nothing of the panel is cut off: its four corner screws (their dark slots) are inside the window.
void expectWholePanel(const Shot& s)
{
    const vornakgui::FrameLayout l = vornakgui::layoutFrame(s.width, s.height);
    for (const auto& [px, py] : {std::pair{18.0, 18.0}, {1982.0, 18.0}, {18.0, 222.0}, {1982.0, 222.0}}) {
        const int cx = static_cast<int>(std::lround(l.panelX + px * l.panelScale));
        const int cy = static_cast<int>(std::lround(py * l.panelScale));
        ASSERT_TRUE(cx >= 0 && cx < s.width && cy >= 0 && cy < s.height) << px << "," << py;
        int darkest = 255;
        const int r = std::max(1, static_cast<int>(4 * l.panelScale));
        for (int y = cy - r; y <= cy + r; ++y)
            for (int x = cx - r; x <= cx + r; ++x)
                darkest = std::min(darkest, s.at(x, y).brightness());
        EXPECT_LT(darkest, 140) << "no screw at panel " << px << "," << py;
    }
}

// The plate's curve: where its blue pixels reach.
struct Reach {
    int right = -1, bottom = -1;
};
Reach curveReach(const Shot& s)
{
    Reach r;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            if (const Rgb p = s.at(x, y); std::abs(p.r - 77) < 25 && std::abs(p.g - 163) < 25 && std::abs(p.b - 255) < 25) {
                r.right = std::max(r.right, x);
                r.bottom = std::max(r.bottom, y);
            }
    return r;
}

// One instance, driven through its CLAP tables by a host on the test's own X server. The host
// answers a resize request by resizing its window and setting the size, as hosts do.
class Rig {
public:
    explicit Rig(Display* x) : x_(x)
    {
        host.onRequestResize = [this](uint32_t w, uint32_t h) {
            if (parent_ != 0)
                XResizeWindow(x_, parent_, w, h);
            XSync(x_, False);
            return gui->set_size(plugin, w, h);
        };
    }
    ~Rig()
    {
        inst.reset();
        if (parent_ != 0)
            XDestroyWindow(x_, parent_);
        XSync(x_, False);
    }

    Size size() const
    {
        uint32_t w = 0, h = 0;
        EXPECT_TRUE(gui->get_size(plugin, &w, &h));
        return {w, h};
    }
    // The host's window of w x h at the screen's top left, with the editor in it, shown.
    void open(uint32_t w, uint32_t h)
    {
        parent_ = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, w, h, 0, 0, 0);
        XMapWindow(x_, parent_);
        XSync(x_, False);
        clap_window_t window{};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = parent_;
        ASSERT_TRUE(gui->set_parent(plugin, &window));
        ASSERT_TRUE(gui->show(plugin));
        settle();
    }
    // The host resizes its window (without asking the plug-in).
    void resizeParent(uint32_t w, uint32_t h)
    {
        XResizeWindow(x_, parent_, w, h);
        settle();
    }
    // The server has done every request of both connections, and the host's timer fired.
    void settle()
    {
        XSync(x_, False);
        if (p->display != nullptr)
            XSync(p->display, False);
        timer->on_timer(plugin, host.calls.timersRegistered.back());
        XSync(p->display, False);
    }
    Window editorWindow() const { return p->gui->window; }
    Window parent() const { return parent_; }

    Host host;
    std::unique_ptr<Instance> inst{std::make_unique<Instance>(FACTORY.create_plugin(&FACTORY, host.clap(), PLUGIN_ID))};
    const clap_plugin_t* plugin = inst->plugin();
    Plugin* p = &record(plugin);
    const clap_plugin_gui_t* gui = inst->ext<clap_plugin_gui_t>(CLAP_EXT_GUI);
    const clap_plugin_timer_support_t* timer = inst->ext<clap_plugin_timer_support_t>(CLAP_EXT_TIMER_SUPPORT);

private:
    Display* x_;
    Window parent_ = 0;
};

// The window the editor made covers the parent exactly.
void expectCoversParent(Display* x, const Rig& rig)
{
    XWindowAttributes editor{}, parent{};
    XSync(x, False);
    ASSERT_TRUE(XGetWindowAttributes(x, rig.editorWindow(), &editor));
    ASSERT_TRUE(XGetWindowAttributes(x, rig.parent(), &parent));
    EXPECT_EQ(editor.x, 0);
    EXPECT_EQ(editor.y, 0);
    EXPECT_EQ(editor.width, parent.width);
    EXPECT_EQ(editor.height, parent.height);
}

#define NEED_SERVER(server)                                                                                            \
    if ((server).display() == nullptr)                                                                                \
    GTEST_SKIP() << "cannot start an X server of the test's own (Xvfb)"

} // namespace

// On a 1920-pixel screen: a host that sets a scale is answered in physical pixels; one that says
// nothing, in pixels of the screen's scale, which it multiplies as Qtractor does. The default is
// 1400 x 600 times the scale, at most two thirds of the screen's width, never below the minimum
// (700 times the scale).
TEST(EditorScreens, DefaultSizeFollowsTheHostsOrTheScreensScale)
{
    PrivateXServer server(1920, 1080);
    NEED_SERVER(server);
    struct Case {
        double hostScale; // 0: the host sets none
        int dpi;          // 0: no Xft.dpi in the resource database
        Size reported;    // what get_size answers
        Size window;      // the host's window (and the editor) on the screen
    };
    for (const Case& c : {
             Case{0, 0, {1280, 548}, {1280, 548}},
             Case{1.5, 0, {1280, 548}, {1280, 548}},
             Case{2, 0, {1400, 600}, {1400, 600}},
             Case{0, 96, {1280, 548}, {1280, 548}},
             Case{0, 144, {853, 366}, {1280, 549}},
             Case{0, 192, {700, 300}, {1400, 600}},
             Case{2, 192, {1400, 600}, {1400, 600}},
         }) {
        SCOPED_TRACE("host scale " + std::to_string(c.hostScale) + ", Xft.dpi " + std::to_string(c.dpi));
        server.setResources(c.dpi > 0 ? "Xft.antialias:\t1\nXft.dpi:\t" + std::to_string(c.dpi) + "\n" : "");
        Rig rig(server.display());
        ASSERT_TRUE(rig.gui->create(rig.plugin, CLAP_WINDOW_API_X11, false));
        if (c.hostScale > 0) {
            ASSERT_TRUE(rig.gui->set_scale(rig.plugin, c.hostScale));
        }
        EXPECT_EQ(rig.size(), c.reported);
        // The host makes its window of that size, in its own pixels.
        const double unit = c.hostScale > 0 ? 1.0 : (c.dpi > 0 ? c.dpi / 96.0 : 1.0);
        EXPECT_EQ(Size(static_cast<uint32_t>(std::lround(c.reported.first * unit)),
                       static_cast<uint32_t>(std::lround(c.reported.second * unit))),
                  c.window);
        rig.open(c.window.first, c.window.second);
        expectCoversParent(server.display(), rig);
        const Shot shot(server.display(), rig.editorWindow());
        expectDrawnToEveryEdge(shot);
        expectWholePanel(shot);
    }
}

// Qtractor run with QT_SCALE_FACTOR=2 (and no Xft.dpi) doubles our sizes just the same.
TEST(EditorScreens, QtScaleFactorCountsAsTheScreensScale)
{
    PrivateXServer server(1920, 1080);
    NEED_SERVER(server);
    struct QtScale {
        QtScale() { setenv("QT_SCALE_FACTOR", "2", 1); }
        ~QtScale() { unsetenv("QT_SCALE_FACTOR"); }
    } qt;
    Rig rig(server.display());
    ASSERT_TRUE(rig.gui->create(rig.plugin, CLAP_WINDOW_API_X11, false));
    EXPECT_EQ(rig.size(), Size(700, 300));
    rig.open(1400, 600);
    expectCoversParent(server.display(), rig);
    expectDrawnToEveryEdge(Shot(server.display(), rig.editorWindow()));
}

// A 1366 x 768 laptop screen: the editor opens at two thirds of its width, and at 2x at no more
// than the screen's width; a host that takes our sizes as physical pixels gets a window that fits
// and an editor that covers it.
TEST(EditorScreens, LaptopScreenGetsAnEditorThatFits)
{
    PrivateXServer server(1366, 768);
    NEED_SERVER(server);
    {
        Rig rig(server.display());
        ASSERT_TRUE(rig.gui->create(rig.plugin, CLAP_WINDOW_API_X11, false));
        EXPECT_EQ(rig.size(), Size(910, 390));
        rig.open(910, 390);
        expectCoversParent(server.display(), rig);
        expectDrawnToEveryEdge(Shot(server.display(), rig.editorWindow()));
    }
    server.setResources("Xft.dpi: 192\n");
    {
        Rig rig(server.display());
        ASSERT_TRUE(rig.gui->create(rig.plugin, CLAP_WINDOW_API_X11, false));
        EXPECT_EQ(rig.size(), Size(683, 293));
        // A host that takes these as physical pixels: its window is half as big, all of it drawn.
        rig.open(683, 293);
        ASSERT_TRUE(rig.gui->set_size(rig.plugin, 683, 293));
        rig.settle();
        expectCoversParent(server.display(), rig);
        const Shot shot(server.display(), rig.editorWindow());
        expectDrawnToEveryEdge(shot);
        expectWholePanel(shot);
    }
}

// Windows of other aspects than the natural one, set by the host: covered to every edge, the panel
// whole, and the plot taking the extra height or width.
TEST(EditorScreens, WindowsOfOtherAspectsAreCoveredWithTheWholePanel)
{
    PrivateXServer server(2800, 1400);
    NEED_SERVER(server);
    struct Case {
        Size size;
        bool taller; // taller than the natural aspect (else wider)
    };
    for (const Case& c : {Case{{1500, 1000}, true}, Case{{2600, 700}, false}, Case{{760, 1100}, true}}) {
        SCOPED_TRACE(std::to_string(c.size.first) + "x" + std::to_string(c.size.second));
        Rig rig(server.display());
        ASSERT_TRUE(rig.gui->create(rig.plugin, CLAP_WINDOW_API_X11, false));
        ASSERT_TRUE(rig.gui->set_size(rig.plugin, c.size.first, c.size.second));
        EXPECT_EQ(rig.size(), c.size);
        rig.open(c.size.first, c.size.second);
        expectCoversParent(server.display(), rig);
        const Shot shot(server.display(), rig.editorWindow());
        expectDrawnToEveryEdge(shot);
        expectWholePanel(shot);
        const Reach reach = curveReach(shot);
        const double naturalHeight = c.size.first * 856.6666666666666 / 2000.0;
        const double naturalWidth = c.size.second * 2000.0 / 856.6666666666666;
        if (c.taller)
            EXPECT_GT(reach.bottom, naturalHeight) << "the plot keeps its natural height";
        else
            EXPECT_GT(reach.right, naturalWidth) << "the plot keeps its natural width";

        // The knobs answer where they are drawn: a wheel notch up over OUTPUT (0 dB) gives 1 dB.
        const vornakgui::FrameLayout l = vornakgui::layoutFrame(c.size.first, c.size.second);
        const auto& knob = vornakgui::VORNAKKNOB[3];
        XTestFakeMotionEvent(server.display(), 0, static_cast<int>(std::lround(l.panelX + knob.x * l.panelScale)),
                             static_cast<int>(std::lround(knob.y * l.panelScale)), CurrentTime);
        XTestFakeButtonEvent(server.display(), Button4, True, CurrentTime);
        XTestFakeButtonEvent(server.display(), Button4, False, CurrentTime);
        rig.settle();
        EXPECT_DOUBLE_EQ(rig.p->params[4].load(), 1.0) << "the notch missed the OUTPUT knob";
    }
}

// The host resizes its window under the editor without a word, or before or after telling the
// plug-in a size in its own (logical) pixels, as Qtractor on a 2x screen does: the editor covers
// the window each time and reports the size it took.
TEST(EditorScreens, ParentResizedUnderTheEditorIsFollowed)
{
    PrivateXServer server(2000, 1200);
    NEED_SERVER(server);
    {
        SCOPED_TRACE("silent resize at 1x");
        Rig rig(server.display());
        ASSERT_TRUE(rig.gui->create(rig.plugin, CLAP_WINDOW_API_X11, false));
        ASSERT_TRUE(rig.gui->set_size(rig.plugin, 1400, 600));
        rig.open(1400, 600);
        rig.resizeParent(1900, 1000);
        expectCoversParent(server.display(), rig);
        EXPECT_EQ(rig.size(), Size(1900, 1000)) << "the host reads the size the editor took";
        expectDrawnToEveryEdge(Shot(server.display(), rig.editorWindow()));
        rig.resizeParent(900, 300);
        expectCoversParent(server.display(), rig);
        const Shot small(server.display(), rig.editorWindow());
        expectDrawnToEveryEdge(small);
        expectWholePanel(small);
    }
    server.setResources("Xft.dpi:\t192\n");
    for (const bool setSizeFirst : {false, true}) {
        SCOPED_TRACE(setSizeFirst ? "2x, set_size before the resize" : "2x, set_size after the resize");
        Rig rig(server.display());
        ASSERT_TRUE(rig.gui->create(rig.plugin, CLAP_WINDOW_API_X11, false));
        ASSERT_EQ(rig.size(), Size(700, 300));
        rig.open(1400, 600);
        expectCoversParent(server.display(), rig);
        if (setSizeFirst) {
            ASSERT_TRUE(rig.gui->set_size(rig.plugin, 950, 500));
        }
        rig.resizeParent(1900, 1000);
        if (!setSizeFirst) {
            ASSERT_TRUE(rig.gui->set_size(rig.plugin, 950, 500));
        }
        rig.settle();
        expectCoversParent(server.display(), rig);
        EXPECT_EQ(rig.size(), Size(950, 500));
        const Shot shot(server.display(), rig.editorWindow());
        expectDrawnToEveryEdge(shot);
        expectWholePanel(shot);
    }
}

// A scale the host sets while the editor is open resizes it: the host is asked for the new size
// (which it sets), and the limits follow the scale.
TEST(EditorScreens, HostScaleSetOnAnOpenEditorRescalesIt)
{
    PrivateXServer server(1920, 1080);
    NEED_SERVER(server);
    Rig rig(server.display());
    ASSERT_TRUE(rig.gui->create(rig.plugin, CLAP_WINDOW_API_X11, false));
    ASSERT_EQ(rig.size(), Size(1280, 548));
    rig.open(1280, 548);
    ASSERT_TRUE(rig.gui->set_scale(rig.plugin, 2.0));
    ASSERT_EQ(rig.host.calls.resizeRequests.size(), 1u);
    EXPECT_EQ(rig.host.calls.resizeRequests[0], Size(1400, 600));
    rig.settle();
    expectCoversParent(server.display(), rig);
    EXPECT_EQ(rig.size(), Size(1400, 600));
    expectDrawnToEveryEdge(Shot(server.display(), rig.editorWindow()));
    uint32_t w = 500, h = 0;
    ASSERT_TRUE(rig.gui->adjust_size(rig.plugin, &w, &h));
    EXPECT_EQ(Size(w, h), Size(1400, 600)) << "the minimum is 700 x 300 at 2x";
    w = 9000;
    h = 9000;
    ASSERT_TRUE(rig.gui->adjust_size(rig.plugin, &w, &h));
    EXPECT_EQ(Size(w, h), Size(5200, 2227)) << "the maximum is 2600 x 1114 at 2x";

    // A host that set a size keeps it in its own eyes at the next scale, within the screen.
    ASSERT_TRUE(rig.gui->set_size(rig.plugin, 1200, 514));
    rig.settle();
    ASSERT_TRUE(rig.gui->set_scale(rig.plugin, 1.0));
    EXPECT_EQ(rig.host.calls.resizeRequests.back(), Size(700, 300));
    ASSERT_TRUE(rig.gui->set_scale(rig.plugin, 2.5));
    EXPECT_EQ(rig.host.calls.resizeRequests.back(), Size(1750, 750));
    rig.settle();
    expectCoversParent(server.display(), rig);
}

// Qtractor embeds the editor in its window while that still has Qt's first size, then reads the
// editor's size and resizes its window to it: the editor, held within the small window meanwhile,
// still asks for its default size, and then covers the window.
TEST(EditorScreens, HostThatEmbedsBeforeSizingGetsTheDefaultSize)
{
    PrivateXServer server(1920, 1080);
    NEED_SERVER(server);
    for (const int dpi : {96, 192}) {
        SCOPED_TRACE(dpi);
        server.setResources("Xft.dpi: " + std::to_string(dpi) + "\n");
        const uint32_t unit = dpi / 96;
        Rig rig(server.display());
        ASSERT_TRUE(rig.gui->create(rig.plugin, CLAP_WINDOW_API_X11, false));
        const Size wanted = rig.size();
        rig.open(640 * unit, 480 * unit);
        rig.settle();
        EXPECT_EQ(rig.size(), wanted) << "the first window's size is not taken for the editor's";
        rig.resizeParent(wanted.first * unit, wanted.second * unit);
        expectCoversParent(server.display(), rig);
        EXPECT_EQ(rig.size(), wanted);
        expectDrawnToEveryEdge(Shot(server.display(), rig.editorWindow()));
    }
}
