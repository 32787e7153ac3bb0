// The editor as a CLAP host meets it: the gui extension in the orders hosts call it, the size
// rules, the host timer driving the window with real mouse input (XTest), the status line and
// meter, a parent window the host destroys, and the plug-in's destroy with the editor open.
// The instance comes from the plug-in's own factory, linked into this test, so that a case can
// look into the record (the editor's repaint counter, the lock) where the host sees nothing.
// GoogleTest and the CLAP headers come before Xlib, whose macros (None, Bool) clash with them.
#include <gtest/gtest.h>

#include "clap/ext/gui.h"
#include "clap_test_host.h"
#include "gui/gui.h"
#include "gui/kwx.h"
#include "gui/status.h"
#include "plugin/factory.h"
#include "plugin/plugin.h"
#include "plugin/value_text.h"
#include "cairo_test_env.h"
#include "x_test_display.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <utility>
#include <vector>

using namespace testhost;
using vornakgui::KnobGeometry;
using vornakgui::KPARAM;
using vornakgui::VORNAKKNOB;

namespace {

constexpr uint16_t B = CLAP_EVENT_PARAM_GESTURE_BEGIN;
constexpr uint16_t E = CLAP_EVENT_PARAM_GESTURE_END;
constexpr uint16_t V = CLAP_EVENT_PARAM_VALUE;
constexpr int PARENT_Y = 300; // room above the knobs for a drag upwards
constexpr uint32_t BLOCK = 256;

// The test's own connection, playing the host's: it owns the parent windows and fakes the input.
// It stays open for the whole program, so the server never resets between cases.
Display* hostDisplay()
{
    static Display* display = openTestDisplay();
    return display;
}

// What the plug-in's destroy had done and not yet done when it closed its X connection.
struct CloseSeen {
    const Plugin* watched = nullptr;
    int closes = 0;
    bool editorGone = false;
    bool workerRunning = false;
    bool displayRegistered = true;
};
CloseSeen closeSeen;

} // namespace

// Every XCloseDisplay of this program passes through here on its way to Xlib's.
extern "C" int XCloseDisplay(Display* display)
{
    if (closeSeen.watched != nullptr && closeSeen.watched->display == display) {
        ++closeSeen.closes;
        closeSeen.editorGone = closeSeen.watched->gui == nullptr;
        closeSeen.workerRunning = closeSeen.watched->worker != nullptr;
        closeSeen.displayRegistered = kwx::reg().contains(display);
    }
    using Close = int (*)(Display*);
    static const auto real = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "XCloseDisplay"));
    return real(display);
}

namespace {


// One instance of the plug-in, driven only through its CLAP tables.
class Rig {
public:
    Host host;
    std::unique_ptr<Instance> inst;
    const clap_plugin_t* plugin = nullptr;
    Plugin* p = nullptr;
    const clap_plugin_gui_t* gui = nullptr;
    const clap_plugin_timer_support_t* timer = nullptr;
    const clap_plugin_params_t* params = nullptr;

    Rig()
        : inst(std::make_unique<Instance>(FACTORY.create_plugin(&FACTORY, host.clap(), PLUGIN_ID))),
          plugin(inst->plugin()), p(&record(plugin)), gui(inst->ext<clap_plugin_gui_t>(CLAP_EXT_GUI)),
          timer(inst->ext<clap_plugin_timer_support_t>(CLAP_EXT_TIMER_SUPPORT)),
          params(inst->ext<clap_plugin_params_t>(CLAP_EXT_PARAMS))
    {
    }

    bool create(const char* api = CLAP_WINDOW_API_X11, bool floating = false)
    {
        return gui->create(plugin, api, floating);
    }
    bool setParent(Window parent)
    {
        clap_window_t w{};
        w.api = CLAP_WINDOW_API_X11;
        w.x11 = parent;
        return gui->set_parent(plugin, &w);
    }
    std::pair<uint32_t, uint32_t> size()
    {
        uint32_t w = 0, h = 0;
        EXPECT_TRUE(gui->get_size(plugin, &w, &h));
        return {w, h};
    }
    // The host's timer fires, with the id it handed out.
    void tick(int n = 1)
    {
        ASSERT_FALSE(host.calls.timersRegistered.empty());
        for (int i = 0; i < n; ++i)
            timer->on_timer(plugin, host.calls.timersRegistered.back());
    }
    // A parameter flush as the host does it on its main thread, optionally with one value change.
    std::vector<Sent> flush(int param = -1, double value = 0.0)
    {
        InputEvents in;
        if (param >= 0)
            in.addParamValue(clap_id(param), value);
        OutputEvents out;
        params->flush(plugin, in.clap(), out.clap());
        std::vector<Sent> sent;
        for (const auto& e : out.params())
            sent.push_back({e.type, e.param, e.value});
        return sent;
    }
    void activate(double rate)
    {
        ASSERT_TRUE(plugin->activate(plugin, rate, 1, BLOCK));
        ASSERT_TRUE(plugin->start_processing(plugin));
    }
    // Processes `seconds` of audio in host blocks: white noise, or silence.
    void process(double seconds, bool noise)
    {
        std::minstd_rand rng(7);
        std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
        AudioBus<float> in(2, BLOCK), out(2, BLOCK);
        const auto blocks = static_cast<int>(std::ceil(seconds * p->sampleRate / BLOCK));
        for (int b = 0; b < blocks; ++b) {
            for (uint32_t c = 0; c < 2; ++c)
                for (uint32_t i = 0; i < BLOCK; ++i)
                    in.channel(c)[i] = noise ? dist(rng) : 0.0f;
            ASSERT_EQ(inst->process({BLOCK, {in.clap()}, {out.clap()}, nullptr, nullptr}), CLAP_PROCESS_CONTINUE);
        }
    }
    vornakgui::Gui& editor() { return *p->gui; }
};

class Editor : public ::testing::Test {
protected:
    Display* x = nullptr;
    std::unique_ptr<Rig> rig;
    std::vector<Window> parents;

    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "no X server (DISPLAY is not set)";
        x = hostDisplay();
        if (x == nullptr)
            GTEST_SKIP() << "cannot open the X display";
        int event, error, major, minor;
        if (!XTestQueryExtension(x, &event, &error, &major, &minor))
            GTEST_SKIP() << "the X server lacks the XTest extension";
        rig = std::make_unique<Rig>();
        moveToRoot(1900, 20); // the pointer starts away from every editor
    }

    void TearDown() override
    {
        rig.reset();
        if (x == nullptr)
            return;
        for (Window w : parents)
            XDestroyWindow(x, w);
        XSync(x, False);
    }

    // A mapped parent window of the host, as an embedding host makes one.
    Window makeParent(int w = 1400, int h = 600)
    {
        const Window parent = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, PARENT_Y, static_cast<unsigned>(w),
                                                  static_cast<unsigned>(h), 0, 0, 0);
        XMapWindow(x, parent);
        XSync(x, False);
        parents.push_back(parent);
        return parent;
    }
    std::vector<Window> children(Window parent)
    {
        XSync(x, False);
        Window root = 0, up = 0, *list = nullptr;
        unsigned n = 0;
        std::vector<Window> out;
        if (XQueryTree(x, parent, &root, &up, &list, &n) != 0) {
            out.assign(list, list + n);
            XFree(list);
        }
        return out;
    }
    XWindowAttributes attributes(Window w)
    {
        XSync(x, False);
        XWindowAttributes a{};
        XGetWindowAttributes(x, w, &a);
        return a;
    }
    // The server has handled the plug-in's requests once the window shows the state it asked for.
    void waitMapState(Window w, int state)
    {
        for (int i = 0; i < 200 && attributes(w).map_state != state; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(attributes(w).map_state, state);
    }
    // An open, shown editor in a fresh parent, after the first few timer ticks.
    Window openEditor()
    {
        const Window parent = makeParent();
        EXPECT_TRUE(rig->create());
        EXPECT_TRUE(rig->gui->set_size(rig->plugin, 1400, 600)); // the host sizes it to its parent
        EXPECT_TRUE(rig->setParent(parent));
        EXPECT_TRUE(rig->gui->show(rig->plugin));
        waitMapState(rig->editor().window, IsViewable);
        settle();
        rig->tick(3);
        return parent;
    }

    // Root coordinates of a point given in panel units of the default 1400-pixel editor.
    void moveTo(double px, double py, double scale = 0.7)
    {
        XTestFakeMotionEvent(x, DefaultScreen(x), static_cast<int>(std::lround(px * scale)),
                             static_cast<int>(std::lround(py * scale)) + PARENT_Y, CurrentTime);
    }
    void moveToRoot(int rx, int ry) { XTestFakeMotionEvent(x, DefaultScreen(x), rx, ry, CurrentTime); }
    // The pointer goes to the panel's empty metal, so that no control is hovered.
    void hoverAway()
    {
        moveTo(1250, 30);
        settle();
    }
    // Wheel notches up over the DECAY knob, delivered to the plug-in's connection but not yet read:
    // the next tick handles them.
    void queueDecayNotches(int notches)
    {
        moveTo(760, 128);
        settle();
        for (int n = 0; n < notches; ++n) {
            button(Button4, true);
            button(Button4, false);
        }
        XSync(x, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    void button(unsigned b, bool down) { XTestFakeButtonEvent(x, b, down ? True : False, CurrentTime); }
    void key(KeySym sym, bool down)
    {
        XTestFakeKeyEvent(x, XKeysymToKeycode(x, sym), down ? True : False, CurrentTime);
    }
    // Types text as a keyboard would, with Shift for the characters on a key's second level.
    void typeText(const char* text)
    {
        for (const char* c = text; *c != '\0'; ++c) {
            const char name[2] = {*c, '\0'};
            KeySym sym = XStringToKeysym(name);
            if (*c == ' ')
                sym = XK_space;
            else if (sym == NoSymbol) {
                static const std::pair<char, KeySym> PUNCTUATION[] = {
                    {'.', XK_period}, {',', XK_comma}, {'-', XK_minus}, {'+', XK_plus}, {'%', XK_percent}};
                for (const auto& [ch, s] : PUNCTUATION)
                    if (ch == *c)
                        sym = s;
            }
            const KeyCode code = XKeysymToKeycode(x, sym);
            ASSERT_NE(code, 0) << "no key for '" << *c << "'";
            const bool shifted = XkbKeycodeToKeysym(x, code, 0, 0) != sym;
            if (shifted)
                key(XK_Shift_L, true);
            XTestFakeKeyEvent(x, code, True, CurrentTime);
            XTestFakeKeyEvent(x, code, False, CurrentTime);
            if (shifted)
                key(XK_Shift_L, false);
        }
        settle();
    }
    void press(KeySym sym)
    {
        key(sym, true);
        key(sym, false);
        settle();
    }
    Window focus()
    {
        XSync(x, False);
        Window w = 0;
        int revert = 0;
        XGetInputFocus(x, &w, &revert);
        return w;
    }
    // Points at a control (knob 0..3 or the selector), then clicks the value box it shows.
    void openValueField(int control)
    {
        if (control == vornakgui::BASS_TARGET)
            moveTo(vornakgui::BASS_X, vornakgui::BASS_Y);
        else
            moveTo(VORNAKKNOB[control].x, VORNAKKNOB[control].y);
        settle();
        settle();
        const auto& box = rig->editor().shownBox;
        ASSERT_EQ(box.control, control) << "no value box under the control";
        moveTo((box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2);
        settle();
        button(Button1, true);
        button(Button1, false);
        settle();
        ASSERT_TRUE(rig->editor().field.open());
    }

    // Drags the knob at panel position (px, py) up by `pixels` in steps of ten, with Shift held
    // from the start or from `shiftAfter` pixels on (never, for a negative one).
    void dragUp(double px, double py, int pixels, int shiftAfter)
    {
        moveTo(px, py);
        settle();
        if (shiftAfter == 0)
            key(XK_Shift_L, true);
        button(Button1, true);
        settle();
        const int y0 = static_cast<int>(std::lround(py * 0.7)) + PARENT_Y;
        for (int moved = 10; moved <= pixels; moved += 10) {
            if (moved - 10 == shiftAfter && shiftAfter > 0)
                key(XK_Shift_L, true);
            moveToRoot(static_cast<int>(std::lround(px * 0.7)), y0 - moved);
            settle();
        }
        button(Button1, false);
        if (shiftAfter >= 0)
            key(XK_Shift_L, false);
        settle();
    }
    // Lets the server route the faked input to the plug-in's connection, then the host's timer fires.
    void settle()
    {
        XSync(x, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        XSync(x, False);
        rig->tick();
    }
};

// ---- The gui extension's answers and the size rules

// The value field reads what the parameter's texts write, in either unit of its kind, and
// refuses everything else: other units, trailing words, values out of range.
TEST(ValueText, ReadsTheParametersOwnTextsAndRefusesTheRest)
{
    struct Case {
        int param;
        const char* text;
        bool read;
        double value;
    };
    const Case cases[] = {
        {0, "2.5", true, 2.5},           {0, " 2.5 s ", true, 2.5},        {0, "2500 ms", true, 2.5},
        {0, "2.50 s at 500 Hz (4.6 s at 125 Hz, 1.16 s at 4 kHz)", true, 2.5},
        {0, "1,25 S", true, 1.25},       {0, "0.9", false, 0},             {0, "2.5 dB", false, 0},
        {0, "2.5 s long", false, 0},     {0, "s", false, 0},               {0, "", false, 0},
        {1, "3 (400 Hz)", true, 3},      {1, "400 Hz", true, 3},           {1, "100", true, 1},
        {1, "2", true, 2},               {1, "OFF", true, 0},              {1, "300 Hz", false, 0},
        {1, "1.5", false, 0},            {1, "4", false, 0},               {2, "30.0 %", true, 30},
        {2, "100", true, 100},           {2, "101 %", false, 0},           {2, "30 ms", false, 0},
        {3, "50 ms", true, 50},          {3, "0.2 s", true, 200},          {3, "-1 ms", false, 0},
        {4, "-6.0 dB", true, -6},        {4, "\u221212 dB", true, -12},    {4, "+24", true, 24},
        {4, "6 db", true, 6},            {4, "25 dB", false, 0},           {4, "--6", false, 0},
        {5, "on", true, 1},              {6, "1", false, 0},               {-1, "1", false, 0},
    };
    for (const Case& c : cases) {
        double v = -99.0;
        EXPECT_EQ(readValueText(c.param, c.text, v), c.read) << c.param << " '" << c.text << "'";
        EXPECT_EQ(v, c.read ? c.value : -99.0) << c.param << " '" << c.text << "'";
    }
}

// An instance's gui extension without an X server, and a proposed size with the one it becomes.
class EditorSize : public ::testing::Test {
protected:
    Host host;
    Instance inst{FACTORY.create_plugin(&FACTORY, host.clap(), PLUGIN_ID)};
    const clap_plugin_gui_t* gui = inst.ext<clap_plugin_gui_t>(CLAP_EXT_GUI);
    struct Case {
        uint32_t proposed, height, width, expectedHeight;
    };
};

// Any shape: the width within 700..2600, the height within the natural heights of those widths
// (300..1114), a height of 0 taken as the natural one; and hints that keep no aspect, since hosts
// such as Qtractor keep whatever adjust_size answers.
TEST_F(EditorSize, AdjustedSizesTakeAnyShapeWithinTheLimits)
{
    ASSERT_NE(gui, nullptr);
    for (const Case c : {Case{500, 500, 700, 500}, Case{1000, 1, 1000, 300}, Case{3000, 9999, 2600, 1114},
                         Case{1400, 0, 1400, 600}, Case{700, 300, 700, 300}, Case{1500, 1000, 1500, 1000},
                         Case{2600, 700, 2600, 700}, Case{760, 1100, 760, 1100}}) {
        uint32_t w = c.proposed, h = c.height;
        EXPECT_TRUE(gui->adjust_size(inst.plugin(), &w, &h));
        EXPECT_EQ(w, c.width) << c.proposed << "x" << c.height;
        EXPECT_EQ(h, c.expectedHeight) << c.proposed << "x" << c.height;
    }
    clap_gui_resize_hints_t hints{};
    EXPECT_TRUE(gui->get_resize_hints(inst.plugin(), &hints));
    EXPECT_TRUE(hints.can_resize_horizontally && hints.can_resize_vertically);
    EXPECT_FALSE(hints.preserve_aspect_ratio);
    EXPECT_TRUE(gui->can_resize(inst.plugin()));
    // The host's scale is taken within 1x to 4x; the sizes follow it (without an editor, the
    // screen is not known yet, so nothing caps them).
    for (const double refused : {0.5, 0.0, -1.0, 4.5, std::nan("")})
        EXPECT_FALSE(gui->set_scale(inst.plugin(), refused)) << refused;
    EXPECT_TRUE(gui->set_scale(inst.plugin(), 2.0));
    uint32_t w = 100, h = 0;
    EXPECT_TRUE(gui->adjust_size(inst.plugin(), &w, &h));
    EXPECT_EQ(w, 1400u);
    EXPECT_EQ(h, 600u);
    EXPECT_TRUE(gui->get_size(inst.plugin(), &w, &h));
    EXPECT_EQ(w, 2800u);
    EXPECT_EQ(h, 1199u);
    const char* api = nullptr;
    bool floating = true;
    EXPECT_TRUE(gui->get_preferred_api(inst.plugin(), &api, &floating));
    EXPECT_STREQ(api, "x11");
    EXPECT_FALSE(floating);
    EXPECT_TRUE(gui->is_api_supported(inst.plugin(), "x11", false));
    EXPECT_FALSE(gui->is_api_supported(inst.plugin(), "x11", true));
    EXPECT_FALSE(gui->is_api_supported(inst.plugin(), "wayland", false));
    // Without an editor there is nothing to show, hide or embed.
    EXPECT_FALSE(gui->show(inst.plugin()));
    EXPECT_FALSE(gui->hide(inst.plugin()));
    clap_window_t window{};
    window.api = CLAP_WINDOW_API_X11;
    EXPECT_FALSE(gui->set_parent(inst.plugin(), &window));
    EXPECT_NE(inst.ext<clap_plugin_timer_support_t>(CLAP_EXT_TIMER_SUPPORT), nullptr);
}

// A host's set_size beyond the limits is taken as adjust_size gives it, and kept so for the next editor.
TEST_F(EditorSize, SetSizeBeyondTheLimitsIsTakenAsAdjustSizeGivesIt)
{
    ASSERT_NE(gui, nullptr);
    for (const Case c : {Case{0, 0, 700, 300}, Case{100000, 100000, 2600, 1114}, Case{1, 5000, 700, 1114},
                         Case{5000, 1, 2600, 300}, Case{UINT32_MAX, UINT32_MAX, 2600, 1114}, Case{1000, 428, 1000, 428}}) {
        EXPECT_TRUE(gui->set_size(inst.plugin(), c.proposed, c.height));
        uint32_t w = 0, h = 0;
        EXPECT_TRUE(gui->get_size(inst.plugin(), &w, &h));
        EXPECT_EQ(w, c.width) << c.proposed << "x" << c.height;
        EXPECT_EQ(h, c.expectedHeight) << c.proposed << "x" << c.height;
    }
}

TEST_F(Editor, SizeIsDefaultAfterCreateAndKeptFromTheHostUntilTheNextCreate)
{
    using Size = std::pair<uint32_t, uint32_t>;
    EXPECT_EQ(rig->size(), (Size{1400, 0}));
    ASSERT_TRUE(rig->create());
    // The natural 1400 x 600, but at most two thirds as wide as the screen.
    const uint32_t defaultWidth =
        static_cast<uint32_t>(std::max(700, std::min(1400, DisplayWidth(x, DefaultScreen(x)) * 2 / 3)));
    const auto defaultHeight = static_cast<uint32_t>(std::lround(defaultWidth * 856.6666666666666 / 2000.0));
    EXPECT_EQ(rig->size(), (Size{defaultWidth, defaultHeight}));

    const Window parent = makeParent();
    ASSERT_TRUE(rig->setParent(parent));
    const Window window = rig->editor().window;
    EXPECT_EQ(attributes(window).width, static_cast<int>(defaultWidth));
    EXPECT_EQ(attributes(window).height, static_cast<int>(defaultHeight));
    EXPECT_TRUE(rig->gui->set_size(rig->plugin, 1000, 300));
    EXPECT_EQ(rig->size(), (Size{1000, 300}));
    EXPECT_EQ(attributes(window).width, 1000);
    EXPECT_EQ(attributes(window).height, 300);

    rig->gui->destroy(rig->plugin);
    EXPECT_EQ(rig->size(), (Size{1000, 300}));
    EXPECT_TRUE(rig->gui->set_size(rig->plugin, 1000, 300)); // accepted without an editor too
    ASSERT_TRUE(rig->create());
    EXPECT_EQ(rig->size(), (Size{1000, 428}));
    ASSERT_TRUE(rig->setParent(parent));
    EXPECT_EQ(attributes(rig->editor().window).height, 428);
}

// A parent that does not exist, because it never did or because the host destroyed it, gets
// no window: set_parent says so and creates nothing; a real parent afterwards works.
TEST_F(Editor, SetParentWithAWindowThatDoesNotExistCreatesNothing)
{
    ASSERT_TRUE(rig->create());
    const Window gone = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 100, 100, 0, 0, 0);
    XDestroyWindow(x, gone);
    XSync(x, False);
    for (const Window missing : {gone, Window(0x7ffffff0)}) {
        EXPECT_FALSE(rig->setParent(missing)) << missing;
        EXPECT_EQ(rig->editor().window, 0u) << missing;
    }
    const Window parent = makeParent();
    ASSERT_TRUE(rig->setParent(parent));
    EXPECT_NE(rig->editor().window, 0u);
    // Failing again closes the window it had: nothing is left inside the old parent.
    EXPECT_FALSE(rig->setParent(gone));
    EXPECT_EQ(rig->editor().window, 0u);
    Window root = 0, up = 0, *children = nullptr;
    unsigned count = 99;
    ASSERT_NE(XQueryTree(x, parent, &root, &up, &children, &count), 0);
    if (children)
        XFree(children);
    EXPECT_EQ(count, 0u);
}

TEST_F(Editor, CreateAcceptsOnlyEmbeddedX11AndKeepsAnExistingEditor)
{
    EXPECT_FALSE(rig->create(CLAP_WINDOW_API_X11, true));
    EXPECT_FALSE(rig->create("cocoa", false));
    EXPECT_FALSE(rig->create("win32", false));
    EXPECT_EQ(rig->p->gui, nullptr);
    EXPECT_EQ(rig->p->display, nullptr) << "a refused create opens no connection";
    EXPECT_TRUE(rig->host.calls.timersRegistered.empty());

    ASSERT_TRUE(rig->create());
    const Window parent = makeParent();
    ASSERT_TRUE(rig->setParent(parent));
    const vornakgui::Gui* first = rig->p->gui.get();
    const Window window = first->window;
    ASSERT_TRUE(rig->create());
    EXPECT_EQ(rig->p->gui.get(), first);
    EXPECT_EQ(rig->editor().window, window);
    EXPECT_EQ(children(parent), std::vector<Window>{window});
    EXPECT_EQ(rig->host.calls.timerPeriods, std::vector<uint32_t>{33}) << "one timer for the editor";
}

TEST_F(Editor, HostCallOrderMapsResizesHidesAndDestroysTheWindow)
{
    const Window parent = makeParent();
    ASSERT_TRUE(rig->create());
    Display* connection = rig->p->display;
    ASSERT_NE(connection, nullptr);
    EXPECT_TRUE(kwx::reg().contains(connection));
    ASSERT_EQ(rig->host.calls.timersRegistered.size(), 1u);
    const clap_id timerId = rig->host.calls.timersRegistered[0];

    ASSERT_TRUE(rig->setParent(parent));
    const Window window = rig->editor().window;
    EXPECT_EQ(children(parent), std::vector<Window>{window});
    EXPECT_EQ(attributes(window).map_state, IsUnmapped) << "set_parent does not map";
    EXPECT_EQ(rig->editor().repaints, 0u);

    EXPECT_TRUE(rig->gui->show(rig->plugin));
    waitMapState(window, IsViewable);
    EXPECT_EQ(rig->editor().repaints, 1u);

    EXPECT_TRUE(rig->gui->set_size(rig->plugin, 1000, 428));
    EXPECT_EQ(attributes(window).width, 1000);
    EXPECT_EQ(rig->editor().width, 1000);
    EXPECT_EQ(rig->editor().repaints, 2u);

    EXPECT_TRUE(rig->gui->hide(rig->plugin));
    waitMapState(window, IsUnmapped);

    rig->gui->destroy(rig->plugin);
    EXPECT_EQ(rig->p->gui, nullptr);
    EXPECT_TRUE(children(parent).empty());
    EXPECT_EQ(rig->host.calls.timersUnregistered, std::vector<clap_id>{timerId});
    EXPECT_EQ(rig->p->timerId, CLAP_INVALID_ID);
    EXPECT_EQ(rig->p->display, connection) << "the connection outlives the editor";
    EXPECT_FALSE(rig->gui->show(rig->plugin));

    ASSERT_TRUE(rig->create());
    EXPECT_EQ(rig->p->display, connection) << "a reopened editor reuses the connection";
    EXPECT_EQ(rig->host.calls.timersRegistered.size(), 2u);
    EXPECT_EQ(rig->host.calls.timerPeriods, (std::vector<uint32_t>{33, 33}));
}

TEST_F(Editor, SetParentAgainMakesANewWindowWithoutDecodingThePanelAgain)
{
    ASSERT_TRUE(rig->create());
    EXPECT_EQ(rig->editor().panel, nullptr);
    const Window first = makeParent(), second = makeParent();
    ASSERT_TRUE(rig->setParent(first));
    const cairo_surface_t* panel = rig->editor().panel;
    ASSERT_NE(panel, nullptr);
    const Window oldWindow = rig->editor().window;
    ASSERT_TRUE(rig->setParent(second));
    EXPECT_TRUE(children(first).empty()) << "the first window is destroyed";
    ASSERT_EQ(children(second).size(), 1u);
    EXPECT_EQ(children(second)[0], rig->editor().window);
    EXPECT_NE(rig->editor().window, oldWindow);
    EXPECT_EQ(rig->editor().panel, panel);
    EXPECT_EQ(rig->editor().parent, second);
}

// ---- What the window shows

namespace {

// The colour of a pixel of an image read back from a TrueColor window, as 8-bit components.
struct Rgb {
    int r, g, b;
};
Rgb rgbAt(XImage* image, int x, int y)
{
    const unsigned long v = XGetPixel(image, x, y);
    const auto component = [v](unsigned long mask) {
        int shift = 0;
        while (mask != 0 && (mask & 1) == 0) {
            mask >>= 1;
            ++shift;
        }
        return static_cast<int>(((v >> shift) & mask) * 255 / (mask != 0 ? mask : 1));
    };
    return {component(image->red_mask), component(image->green_mask), component(image->blue_mask)};
}

} // namespace

// A host's parent window may have any visual; the editor paints its panel and its plot in each.
TEST_F(Editor, PaintsInAParentOfAnyDepthAndVisual)
{
    XVisualInfo argb{};
    if (XMatchVisualInfo(x, DefaultScreen(x), 32, TrueColor, &argb) == 0)
        GTEST_SKIP() << "the X server offers no 32-bit TrueColor visual (it needs the Composite or RENDER extension)";
    const Window root = DefaultRootWindow(x);
    XSetWindowAttributes attributes{};
    attributes.colormap = XCreateColormap(x, root, argb.visual, AllocNone);
    attributes.border_pixel = 0;
    attributes.background_pixel = 0; // transparent black
    const Window deep = XCreateWindow(x, root, 0, PARENT_Y, 1400, 600, 0, 32, InputOutput, argb.visual,
                                      CWColormap | CWBorderPixel | CWBackPixel, &attributes);
    XMapWindow(x, deep);
    parents.push_back(deep);

    struct Case {
        const char* what;
        Window parent;
    };
    for (const Case& c : {Case{"default visual", makeParent()}, Case{"32-bit ARGB visual", deep}}) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(rig->create());
        ASSERT_TRUE(rig->gui->set_size(rig->plugin, 1400, 600));
        ASSERT_TRUE(rig->setParent(c.parent));
        ASSERT_TRUE(rig->gui->show(rig->plugin));
        const Window window = rig->editor().window;
        waitMapState(window, IsViewable);
        rig->tick(3);
        XSync(rig->p->display, False); // every request of the plug-in's connection is done
        XImage* image = XGetImage(x, window, 0, 0, 1400, 600, AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);

        const Rgb metal = rgbAt(image, 700, 160); // the panel's lower edge, light grey
        EXPECT_GT((metal.r + metal.g + metal.b) / 3, 150) << metal.r << " " << metal.g << " " << metal.b;
        const Rgb info = rgbAt(image, 1397, 172); // the information area's background
        EXPECT_EQ(info.r, 25);
        EXPECT_EQ(info.g, 27);
        EXPECT_EQ(info.b, 31);
        int curve = 0; // pixels of the plate's curve inside the plot box
        for (int y = 290; y < 550; ++y)
            for (int px = 70; px < 1370; ++px) {
                const Rgb p = rgbAt(image, px, y);
                curve += std::abs(p.r - 77) < 20 && std::abs(p.g - 163) < 20 && std::abs(p.b - 255) < 20;
            }
        EXPECT_GT(curve, 1000);
        XDestroyImage(image);
        rig->gui->destroy(rig->plugin);
    }
    XFreeColormap(x, attributes.colormap);
}

// ---- Mouse input through the timer to the host

TEST_F(Editor, DecayDragReachesTheHostAsOneGestureAtTheNextFlush)
{
    openEditor();
    const int flushesBefore = rig->host.calls.flushRequests;
    moveTo(760, 128);
    settle();
    button(Button1, true);
    settle();
    for (int step = 1; step <= 4; ++step) {
        moveTo(760, 128 - 25 * step);
        settle();
    }
    button(Button1, false);
    settle();
    EXPECT_GT(rig->host.calls.flushRequests, flushesBefore);

    const std::vector<Sent> sent = rig->flush();
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent.front(), (Sent{B, 0, 0.0}));
    EXPECT_EQ(sent.back(), (Sent{E, 0, 0.0}));
    for (std::size_t i = 1; i + 1 < sent.size(); ++i) {
        EXPECT_EQ(sent[i].type, V);
        EXPECT_EQ(sent[i].param, 0u);
        EXPECT_GT(sent[i].value, i == 1 ? 2.0 : sent[i - 1].value) << "dragging up raises the decay";
    }
    EXPECT_EQ(rig->inst->paramValue(0), sent[sent.size() - 2].value);
    EXPECT_TRUE(rig->flush().empty()) << "the queue was drained";
}

TEST_F(Editor, WheelNotchOutsideADragIsACompleteGesture)
{
    openEditor();
    moveTo(760, 128);
    settle();
    button(Button4, true);
    button(Button4, false);
    settle();
    const std::vector<Sent> sent = rig->flush();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], (Sent{B, 0, 0.0}));
    EXPECT_EQ(sent[1].type, V);
    EXPECT_GT(sent[1].value, 2.0);
    EXPECT_EQ(sent[2], (Sent{E, 0, 0.0}));
}

// Shift makes a drag a tenth as fast, also when it is pressed halfway, without a jump; the drag
// reaches the host as one gesture either way.
TEST_F(Editor, ShiftDragsMoveATenthAsFar)
{
    openEditor();
    const KnobGeometry& mix = VORNAKKNOB[1];
    struct Case {
        int shiftAfter; // pixels dragged before Shift goes down; -1 never
        double expected; // MIX after 100 pixels up from 30 % (the whole range is 175 pixels)
    };
    for (const Case c : {Case{-1, 30 + 100 / 1.75}, Case{0, 30 + 10 / 1.75}, Case{50, 30 + 55 / 1.75}}) {
        SCOPED_TRACE(c.shiftAfter);
        std::this_thread::sleep_for(std::chrono::milliseconds(400)); // no double-click with the last press
        rig->flush(2, 30.0);
        dragUp(mix.x, mix.y, 100, c.shiftAfter);
        const std::vector<Sent> sent = rig->flush();
        ASSERT_GE(sent.size(), 3u);
        EXPECT_EQ(sent.front(), (Sent{B, 2, 0.0}));
        EXPECT_EQ(sent.back(), (Sent{E, 2, 0.0}));
        for (std::size_t i = 2; i + 1 < sent.size(); ++i)
            EXPECT_LT(sent[i].value - sent[i - 1].value, 10 / 1.75 + 0.15) << "no jump at " << i;
        EXPECT_NEAR(rig->inst->paramValue(2), c.expected, 0.15);
    }
}

// A wheel notch with Shift moves a tenth as far, and at least one step of what the value's text
// shows, so that no fine notch is lost to rounding.
TEST_F(Editor, ShiftWheelNotchesMoveATenthAndAtLeastOneShownStep)
{
    openEditor();
    struct Case {
        int param;
        double from, coarse, fine;
    };
    for (const Case c : {Case{2, 30.0, 32.0, 30.2}, Case{0, 2.0, 2.06, 2.01}, Case{4, 0.0, 1.0, 0.1},
                         Case{3, 0.0, 0.0, 1.0}, Case{3, 50.0, 54.0, 51.0}, Case{2, 100.0, 100.0, 100.0}}) {
        int k = 0;
        while (KPARAM[k] != c.param)
            ++k;
        for (const bool shift : {false, true}) {
            SCOPED_TRACE(std::to_string(c.param) + " from " + std::to_string(c.from) + (shift ? " with Shift" : ""));
            rig->flush(c.param, c.from);
            moveTo(VORNAKKNOB[k].x, VORNAKKNOB[k].y);
            settle();
            if (shift)
                key(XK_Shift_L, true);
            button(Button4, true);
            button(Button4, false);
            if (shift)
                key(XK_Shift_L, false);
            settle();
            EXPECT_NEAR(rig->inst->paramValue(c.param), shift ? c.fine : c.coarse, 1e-9);
            rig->flush();
        }
    }
}

// A value typed into the field under a control, in any of the forms the parameter's texts take,
// reaches the host as gesture begin, value, gesture end once Enter is pressed. The editor takes the
// keyboard only while its field is open and gives it back to the window that had it.
TEST_F(Editor, TypedValuesReachTheHostAsOneGestureInEveryForm)
{
    const Window parent = openEditor();
    XSetInputFocus(x, parent, RevertToParent, CurrentTime);
    struct Case {
        int control;
        const char* text;
        int param;
        double value;
    };
    const Case cases[] = {
        {0, "2.5", 0, 2.5},      {0, "3 s", 0, 3.0},         {0, "1750 ms", 0, 1.75},   {0, "1,5", 0, 1.5},
        {vornakgui::BASS_TARGET, "400 Hz", 1, 3.0},          {vornakgui::BASS_TARGET, "1", 1, 1.0},
        {vornakgui::BASS_TARGET, "off", 1, 0.0},             {1, "45 %", 2, 45.0},
        {1, "12.5", 2, 12.5},    {2, "50 ms", 3, 50.0},      {2, "0.12 s", 3, 120.0},   {3, "-6 dB", 4, -6.0},
        {3, "+3.5", 4, 3.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        rig->flush(1, 2.0); // a bass-cut step that each bass-cut case changes
        hoverAway();
        EXPECT_EQ(focus(), parent) << "the keyboard stays with the host until the field opens";
        openValueField(c.control);
        EXPECT_EQ(focus(), rig->editor().window);
        EXPECT_EQ(XGrabKeyboard(x, parent, True, GrabModeAsync, GrabModeAsync, CurrentTime), AlreadyGrabbed)
            << "the open field holds the keyboard";
        typeText(c.text);
        press(XK_Return);
        EXPECT_FALSE(rig->editor().field.open());
        EXPECT_EQ(focus(), parent) << "the keyboard goes back";
        ASSERT_EQ(XGrabKeyboard(x, parent, True, GrabModeAsync, GrabModeAsync, CurrentTime), GrabSuccess)
            << "the field let go of the keyboard";
        XUngrabKeyboard(x, CurrentTime);
        ASSERT_EQ(XGrabPointer(x, parent, True, ButtonPressMask, GrabModeAsync, GrabModeAsync, 0, 0, CurrentTime),
                  GrabSuccess)
            << "the field let go of the pointer";
        XUngrabPointer(x, CurrentTime);
        const std::vector<Sent> sent = rig->flush();
        ASSERT_EQ(sent.size(), 3u);
        EXPECT_EQ(sent[0], (Sent{B, clap_id(c.param), 0.0}));
        EXPECT_EQ(sent[1].type, V);
        EXPECT_EQ(sent[1].param, clap_id(c.param));
        EXPECT_DOUBLE_EQ(sent[1].value, c.value);
        EXPECT_EQ(sent[2], (Sent{E, clap_id(c.param), 0.0}));
        EXPECT_DOUBLE_EQ(rig->inst->paramValue(clap_id(c.param)), c.value);
    }
}

// A text that names no value of the parameter is refused: it stays in the field, marked, and sets
// nothing; Escape, or a click elsewhere, closes the field without a change and gives the keyboard
// back. Keys typed while no field is open go to the host's window.
TEST_F(Editor, RefusedTextsSetNothingAndEscapeOrAClickElsewhereCancels)
{
    const Window parent = openEditor();
    XSetInputFocus(x, parent, RevertToParent, CurrentTime);
    struct Case {
        int control;
        const char* text;
    };
    for (const Case c : {Case{0, "abc"}, Case{0, "5 Hz"}, Case{0, "4.5"}, Case{2, "250 ms"}, Case{1, "2 s"},
                         Case{3, "-30 dB"}, Case{vornakgui::BASS_TARGET, "300 Hz"}, Case{0, ""}}) {
        SCOPED_TRACE(c.text);
        hoverAway();
        openValueField(c.control);
        typeText(c.text);
        if (*c.text == '\0')
            press(XK_BackSpace); // the selected value's text goes
        press(XK_Return);
        EXPECT_TRUE(rig->editor().field.open());
        EXPECT_TRUE(rig->editor().field.refused);
        EXPECT_EQ(rig->editor().field.text, c.text);
        EXPECT_NE(rig->editor().readout().find("no value"), std::string::npos);
        press(XK_Escape);
        EXPECT_FALSE(rig->editor().field.open());
        EXPECT_EQ(focus(), parent);
        EXPECT_TRUE(rig->flush().empty()) << "nothing was set";
        ASSERT_EQ(XGrabKeyboard(x, parent, True, GrabModeAsync, GrabModeAsync, CurrentTime), GrabSuccess);
        XUngrabKeyboard(x, CurrentTime);
    }
    // Escape and a click elsewhere cancel a value that was being typed.
    for (const bool escape : {true, false}) {
        hoverAway();
        openValueField(1);
        typeText("77");
        if (escape) {
            press(XK_Escape);
        } else {
            moveTo(1000, 230); // empty metal under the selector's captions
            settle();
            button(Button1, true);
            button(Button1, false);
            settle();
        }
        EXPECT_FALSE(rig->editor().field.open()) << (escape ? "Escape" : "a click elsewhere");
        EXPECT_EQ(focus(), parent);
        EXPECT_TRUE(rig->flush().empty());
        EXPECT_DOUBLE_EQ(rig->inst->paramValue(2), 30.0);
    }
    // With no field open, the editor selects no keys: they reach the host's window.
    XSelectInput(x, parent, KeyPressMask);
    moveTo(760, 128);
    settle();
    XSync(x, False);
    while (XPending(x) != 0) {
        XEvent ev;
        XNextEvent(x, &ev);
    }
    press(XK_space);
    XSync(x, False);
    bool hostGotIt = false;
    while (XPending(x) != 0) {
        XEvent ev;
        XNextEvent(x, &ev);
        hostGotIt |= ev.type == KeyPress;
    }
    EXPECT_TRUE(hostGotIt) << "a key over the editor reaches the host";
    XSelectInput(x, parent, NoEventMask);
}

// A window manager that focuses on click grabs the pointer for a moment first, which tells the
// editor the pointer left: the value box stays for the click that follows, and the field opens.
TEST_F(Editor, AWindowManagersClickGrabKeepsTheValueBoxForTheClick)
{
    openEditor();
    moveTo(VORNAKKNOB[1].x, VORNAKKNOB[1].y);
    settle();
    settle();
    const auto box = rig->editor().shownBox;
    ASSERT_EQ(box.control, 1);
    moveTo((box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2);
    settle();
    ASSERT_EQ(XGrabPointer(x, DefaultRootWindow(x), False, ButtonPressMask, GrabModeAsync, GrabModeAsync, 0, 0,
                           CurrentTime),
              GrabSuccess);
    settle();
    XUngrabPointer(x, CurrentTime);
    settle();
    EXPECT_EQ(rig->editor().boxControl, 1) << "the grab's LeaveNotify took the value box away";
    button(Button1, true);
    button(Button1, false);
    settle();
    EXPECT_TRUE(rig->editor().field.open());
    press(XK_Escape);
}

// A DECAY typed while the plug-in plays: the window shows the setting's dashed curve beside the
// plate heard until the engine has crossfaded to the new plate, and then only the plate's.
TEST_F(Editor, DashedSettingCurveShowsWhileThePlateHeardDiffers)
{
    openEditor();
    rig->activate(48000.0);
    rig->process(0.05, true);
    const auto dashedPixels = [this] {
        rig->tick();
        XSync(rig->p->display, False);
        XImage* image = XGetImage(x, rig->editor().window, 0, 0, 1400, 600, AllPlanes, ZPixmap);
        int n = 0;
        for (int y = 300; y < 548; ++y) // inside the plot box, below its legend
            for (int px = 75; px < 1370; ++px) {
                const Rgb p = rgbAt(image, px, y);
                n += std::abs(p.r - 141) < 14 && std::abs(p.g - 145) < 14 && std::abs(p.b - 154) < 14;
            }
        XDestroyImage(image);
        return n;
    };
    EXPECT_EQ(dashedPixels(), 0) << "setting and plate agree";
    openValueField(0);
    typeText("3.5");
    press(XK_Return);
    rig->flush();
    EXPECT_GT(dashedPixels(), 200) << "the new setting is not heard yet";
    for (int i = 0; i < 300 && std::fabs(rig->p->engineDecay.load() - 3.5) > 1e-9; ++i) {
        rig->process(0.05, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_DOUBLE_EQ(rig->p->engineDecay.load(), 3.5) << "the engine never played the new plate";
    EXPECT_EQ(dashedPixels(), 0) << "the plate heard is the setting again";
}

TEST_F(Editor, DestroyDuringADragEndsTheGestureAndAsksForAFlush)
{
    openEditor();
    moveTo(760, 128);
    settle();
    button(Button1, true);
    settle();
    moveTo(760, 100);
    settle();
    ASSERT_EQ(rig->p->gestureParam, 0);
    const int flushesBefore = rig->host.calls.flushRequests;
    rig->gui->destroy(rig->plugin);
    button(Button1, false);
    XSync(x, False);
    EXPECT_EQ(rig->host.calls.flushRequests, flushesBefore + 1);
    const std::vector<Sent> sent = rig->flush();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent.front(), (Sent{B, 0, 0.0}));
    EXPECT_EQ(sent.back(), (Sent{E, 0, 0.0}));
    EXPECT_EQ(rig->p->gestureParam, -1);
}

// ---- The timer tick

TEST_F(Editor, StatusLineShowsLoadAndRateRefreshingEveryFifteenTicksAndIdleAtOnce)
{
    ASSERT_TRUE(rig->create()); // no window: the tick still refreshes the status
    rig->tick();
    EXPECT_EQ(rig->p->statusText, "CPU 0.0 % of one core \u00b7 48000 Hz");
    EXPECT_EQ(rig->editor().statusLine(), rig->p->statusText) << "the editor shows the instance's line";

    rig->activate(44100.0);
    rig->process(0.05, false);
    rig->p->cpuLoad.store(0.0123);
    rig->tick();
    EXPECT_EQ(rig->p->statusText, "CPU 1.2 % of one core \u00b7 44100 Hz") << "a new rate shows at once";

    rig->p->cpuLoad.store(0.05);
    rig->tick(14);
    EXPECT_EQ(rig->p->statusText, "CPU 1.2 % of one core \u00b7 44100 Hz") << "a new figure waits";
    rig->tick();
    EXPECT_EQ(rig->p->statusText, "CPU 5.0 % of one core \u00b7 44100 Hz") << "refreshed on the 15th tick";

    rig->process(2.05, false); // two seconds of silence park the engine
    ASSERT_TRUE(rig->p->idle.load());
    rig->tick();
    EXPECT_EQ(rig->p->statusText, "CPU 0.0 % of one core \u00b7 44100 Hz \u00b7 idle (silent input)");

    rig->process(0.05, true);
    ASSERT_FALSE(rig->p->idle.load());
    rig->tick();
    EXPECT_EQ(rig->p->statusText.find("idle"), std::string::npos) << rig->p->statusText;
}

TEST_F(Editor, NeedleFollowsTheSettingBeforeActivationAndTheResponseHeardAfter)
{
    ASSERT_TRUE(rig->create());
    EXPECT_EQ(rig->editor().needleDecay, 2.0);
    rig->flush(0, 3.0);
    // One second away: a fifth of the gap per tick puts it within 0.002 s after 28 ticks, and the
    // next tick snaps it onto the target.
    for (int t = 1; t <= 27; ++t) {
        rig->tick();
        ASSERT_GE(3.0 - rig->editor().needleDecay, 0.002) << "tick " << t;
    }
    rig->tick();
    EXPECT_LT(3.0 - rig->editor().needleDecay, 0.002);
    EXPECT_NE(rig->editor().needleDecay, 3.0);
    rig->tick();
    EXPECT_EQ(rig->editor().needleDecay, 3.0);
    EXPECT_FALSE(rig->editor().damperMoving);

    rig->activate(48000.0);
    rig->flush(0, 1.0); // a new setting that the engine does not play yet
    rig->tick();
    EXPECT_EQ(rig->editor().plateDecay, 3.0);
    EXPECT_EQ(rig->editor().plateDecay, rig->p->engineDecay.load());
    rig->process(0.05, true);
    rig->tick();
    EXPECT_TRUE(rig->editor().damperMoving) << "the lamp shows the damper moving";
}

TEST_F(Editor, TickWhileTheEditorIsBusyDoesNothing)
{
    ASSERT_TRUE(rig->create());
    rig->flush(0, 3.0);
    std::mutex m;
    std::condition_variable cv;
    int stage = 0; // 1: the other thread holds the lock; 2: it may release it
    std::thread holder([&] {
        std::lock_guard busy(rig->p->guiMutex);
        std::unique_lock lock(m);
        stage = 1;
        cv.notify_all();
        cv.wait(lock, [&] { return stage == 2; });
    });
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return stage == 1; });
    }
    rig->tick(3);
    const bool untouched = rig->p->statusText.empty() && rig->p->statusTicks == 0;
    {
        std::lock_guard lock(m);
        stage = 2;
    }
    cv.notify_all();
    holder.join();
    EXPECT_TRUE(untouched);
    EXPECT_EQ(rig->editor().needleDecay, 2.0);
    rig->tick();
    EXPECT_FALSE(rig->p->statusText.empty());
    EXPECT_GT(rig->editor().needleDecay, 2.0);
}

// A host that runs its timers from inside request_flush (a nested event loop) ticks while the
// tick that asked for the flush is still running: that second tick does nothing.
TEST_F(Editor, TickFromInsideATicksCallbackDoesNothing)
{
    openEditor();
    rig->flush(0, 3.0); // the needle has a long way to go
    rig->tick();
    queueDecayNotches(1);
    const double needle = rig->editor().needleDecay;
    int nested = 0;
    rig->host.onFlushRequest = [&] {
        ++nested;
        rig->tick();
    };
    rig->tick();
    rig->host.onFlushRequest = nullptr;

    EXPECT_EQ(nested, 1);
    EXPECT_EQ(rig->editor().needleDecay, vornakgui::smoothNeedle(needle, 3.0)) << "the needle took two steps";
    const std::vector<Sent> sent = rig->flush();
    ASSERT_EQ(sent.size(), 3u) << "the notch was handled once";
    EXPECT_EQ(sent[1].type, V);
    EXPECT_GT(sent[1].value, 3.0);
    rig->tick();
    EXPECT_NE(rig->editor().needleDecay, vornakgui::smoothNeedle(needle, 3.0)) << "the next tick runs";
}

// The host closes the editor from inside a callback that a tick made: the window goes at once,
// the tick acts on none of the events still queued and stops, and the editor is freed after it.
TEST_F(Editor, EditorClosedFromInsideATicksCallbackIsLeftAlone)
{
    const Window parent = openEditor();
    queueDecayNotches(3);
    int closes = 0;
    rig->host.onFlushRequest = [&] {
        if (closes++ == 0)
            rig->gui->destroy(rig->plugin);
    };
    rig->tick();
    rig->host.onFlushRequest = nullptr;

    EXPECT_EQ(closes, 1);
    EXPECT_EQ(rig->p->gui, nullptr);
    EXPECT_EQ(rig->p->retiredGui, nullptr);
    EXPECT_EQ(rig->p->ticking, nullptr);
    EXPECT_TRUE(children(parent).empty());
    const std::vector<Sent> sent = rig->flush();
    ASSERT_EQ(sent.size(), 3u) << "only the first notch was handled";
    EXPECT_EQ(rig->inst->paramValue(0), sent[1].value);

    // Opened again, the editor works as before; the notches left over belong to no window of it.
    ASSERT_TRUE(rig->create());
    ASSERT_TRUE(rig->setParent(parent));
    ASSERT_TRUE(rig->gui->show(rig->plugin));
    waitMapState(rig->editor().window, IsViewable);
    rig->tick(2);
    EXPECT_TRUE(rig->flush().empty());
    EXPECT_GE(rig->editor().repaints, 1u);
}

TEST_F(Editor, SteadyEditorRepaintsNothingUntilSomethingVisibleChanges)
{
    openEditor();
    rig->tick(5);
    const uint64_t repaints = rig->editor().repaints;
    rig->tick(40); // includes two status refreshes with the same text
    EXPECT_EQ(rig->editor().repaints, repaints);
    rig->flush(3, 80.0); // the host automates PRE-DELAY
    rig->tick();
    EXPECT_EQ(rig->editor().repaints, repaints + 1);
}

TEST_F(Editor, ParentDestroyedByTheHostIsNoticedByTheNextTickAndCanBeReplaced)
{
    const Window parent = openEditor();
    XDestroyWindow(x, parent);
    parents.clear();
    settle();
    EXPECT_EQ(rig->editor().window, 0u);
    EXPECT_EQ(rig->editor().surface, nullptr);
    rig->tick(3);
    EXPECT_TRUE(rig->gui->show(rig->plugin));
    EXPECT_TRUE(rig->gui->set_size(rig->plugin, 1200, 514));

    const Window again = makeParent();
    ASSERT_TRUE(rig->setParent(again));
    EXPECT_EQ(attributes(rig->editor().window).width, 1200);
    EXPECT_TRUE(rig->gui->show(rig->plugin));
    waitMapState(rig->editor().window, IsViewable);
    EXPECT_EQ(children(again), std::vector<Window>{rig->editor().window});
}

// ---- The instance goes away

TEST_F(Editor, DestroyClosesTheEditorAndTheConnectionBeforeStoppingTheWorker)
{
    rig->activate(48000.0);
    const Window parent = openEditor();
    Display* connection = rig->p->display;
    const clap_id timerId = rig->host.calls.timersRegistered.back();
    closeSeen = {rig->p};
    rig->inst.reset();
    const CloseSeen seen = closeSeen;
    closeSeen = {};

    EXPECT_EQ(seen.closes, 1);
    EXPECT_TRUE(seen.editorGone);
    EXPECT_TRUE(seen.workerRunning) << "the connection closes before the worker stops";
    EXPECT_FALSE(seen.displayRegistered) << "removed from the registry before it closes";
    EXPECT_FALSE(kwx::reg().contains(connection));
    EXPECT_TRUE(children(parent).empty());
    EXPECT_EQ(rig->host.calls.timersUnregistered, std::vector<clap_id>{timerId});
}

TEST_F(Editor, DestroyAfterTheEditorClosedUnregistersNoTimerTwice)
{
    ASSERT_TRUE(rig->create());
    rig->gui->destroy(rig->plugin);
    ASSERT_EQ(rig->host.calls.timersUnregistered.size(), 1u);
    closeSeen = {rig->p};
    rig->inst.reset();
    const CloseSeen seen = closeSeen;
    closeSeen = {};
    EXPECT_EQ(seen.closes, 1) << "the kept connection closes with the instance";
    EXPECT_EQ(rig->host.calls.timersUnregistered.size(), 1u);
}

} // namespace
