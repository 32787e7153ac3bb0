// The X error guard against a real X server: errors on our own displays are swallowed, errors on
// anyone else's reach the handler that was there before, and nesting and foreign handlers hold.
// GoogleTest comes before Xlib, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include "gui/kwx.h"
#include "cairo_test_env.h"
#include "x_test_display.h"

#include <cstdlib>
#include <optional>
#include <vector>

namespace {

constexpr Window BOGUS_WINDOW = 0x3fffff1;

struct Seen {
    Display* display;
    unsigned char errorCode;
    unsigned long serial;
};
std::vector<Seen>& hostSeen()
{
    static std::vector<Seen> seen;
    return seen;
}
int hostHandler(Display* display, XErrorEvent* event)
{
    hostSeen().push_back({display, event->error_code, event->serial});
    return 77;
}
int otherHandler(Display*, XErrorEvent*) { return 5; }

// Reads the installed handler without changing it.
kwx::ErrorHandler installedHandler()
{
    const kwx::ErrorHandler current = XSetErrorHandler(&otherHandler);
    XSetErrorHandler(current);
    return current;
}

class XGuard : public ::testing::Test {
protected:
    Display* own = nullptr;     // opened "by the plug-in": registered
    Display* foreign = nullptr; // the host's connection
    kwx::ErrorHandler before = nullptr;

    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "no X server (DISPLAY is not set)";
        own = openTestDisplay();
        foreign = openTestDisplay();
        if (own == nullptr || foreign == nullptr)
            GTEST_SKIP() << "cannot open the X display";
        kwx::reg().add(own);
        before = XSetErrorHandler(&hostHandler);
        hostSeen().clear();
    }
    void TearDown() override
    {
        if (own != nullptr) {
            kwx::reg().remove(own);
            XCloseDisplay(own);
        }
        if (foreign != nullptr)
            XCloseDisplay(foreign);
        if (before != nullptr)
            XSetErrorHandler(before);
    }
};

TEST_F(XGuard, ErrorOnOwnDisplayIsCountedAndSwallowed)
{
    const int32_t count = kwx::reg().errorCount.load();
    {
        kwx::Guard guard;
        EXPECT_EQ(installedHandler(), &kwx::onError);
        XMapWindow(own, BOGUS_WINDOW);
        XUnmapWindow(own, BOGUS_WINDOW);
    } // the close syncs our display: both errors arrive while the guard's handler is in place
    EXPECT_EQ(kwx::reg().errorCount.load(), count + 2);
    EXPECT_TRUE(hostSeen().empty());
    EXPECT_EQ(installedHandler(), &hostHandler);
    EXPECT_EQ(kwx::depth(), 0);
    EXPECT_EQ(kwx::prevH(), nullptr);
}

TEST_F(XGuard, ErrorOnForeignDisplayReachesThePreviousHandler)
{
    const int32_t count = kwx::reg().errorCount.load();
    {
        kwx::Guard guard;
        XMapWindow(foreign, BOGUS_WINDOW);
        XSync(foreign, False);
        ASSERT_EQ(hostSeen().size(), 1u);
        EXPECT_EQ(hostSeen()[0].display, foreign);
        EXPECT_EQ(hostSeen()[0].errorCode, BadWindow);

        // The host's result is handed back, with the very same arguments.
        XErrorEvent event{};
        event.type = 0;
        event.display = foreign;
        event.error_code = BadDrawable;
        event.serial = 4242;
        EXPECT_EQ(kwx::onError(foreign, &event), 77);
        ASSERT_EQ(hostSeen().size(), 2u);
        EXPECT_EQ(hostSeen()[1].display, foreign);
        EXPECT_EQ(hostSeen()[1].errorCode, BadDrawable);
        EXPECT_EQ(hostSeen()[1].serial, 4242u);
    }
    EXPECT_EQ(kwx::reg().errorCount.load(), count);
}

TEST_F(XGuard, InnerGuardNeitherSyncsNorRestores)
{
    const int32_t count = kwx::reg().errorCount.load();
    std::optional<kwx::Guard> outer;
    outer.emplace();
    {
        kwx::Guard inner;
        EXPECT_EQ(kwx::depth(), 2);
        // Left in Xlib's buffer: only a sync (which the inner close must not do) can bring the
        // error back before the outer close. A flush here would race with the server's reply.
        XMapWindow(own, BOGUS_WINDOW);
    }
    EXPECT_EQ(kwx::depth(), 1);
    EXPECT_EQ(installedHandler(), &kwx::onError);
    EXPECT_EQ(kwx::prevH(), &hostHandler);
    EXPECT_EQ(kwx::reg().errorCount.load(), count); // not synced yet
    outer.reset();
    EXPECT_EQ(kwx::reg().errorCount.load(), count + 1);
    EXPECT_EQ(installedHandler(), &hostHandler);
    EXPECT_TRUE(hostSeen().empty());
}

TEST_F(XGuard, HandlerInstalledMeanwhileIsKept)
{
    {
        kwx::Guard guard;
        XSetErrorHandler(&otherHandler);
    }
    EXPECT_EQ(installedHandler(), &otherHandler);
    // An empty registry still restores the saved handler.
    kwx::reg().remove(own);
    XSetErrorHandler(&hostHandler);
    {
        kwx::Guard guard;
    }
    EXPECT_EQ(installedHandler(), &hostHandler);
    kwx::reg().add(own);
}

TEST_F(XGuard, WithoutAPreviousHandlerForeignErrorsAreIgnored)
{
    XErrorEvent event{};
    event.display = foreign;
    event.error_code = BadWindow;
    // The guard opens while onError itself is installed: nothing to hand on to.
    XSetErrorHandler(&kwx::onError);
    {
        kwx::Guard guard;
        EXPECT_EQ(kwx::prevH(), nullptr);
        EXPECT_EQ(kwx::onError(foreign, &event), 0);
        XMapWindow(foreign, BOGUS_WINDOW);
        XSync(foreign, False); // delivered to onError, ignored: the process goes on
    }
    EXPECT_TRUE(hostSeen().empty());
    // Outside any guard a foreign error is ignored too, but our own is still counted.
    const int32_t count = kwx::reg().errorCount.load();
    EXPECT_EQ(kwx::onError(foreign, &event), 0);
    event.display = own;
    EXPECT_EQ(kwx::onError(own, &event), 0);
    EXPECT_EQ(kwx::reg().errorCount.load(), count + 1);
    EXPECT_TRUE(hostSeen().empty());
}

TEST(XRegistry, AddIsIdempotentAndRemoveForgets)
{
    auto* fake = reinterpret_cast<Display*>(0x1000);
    kwx::reg().add(fake);
    kwx::reg().add(fake);
    EXPECT_TRUE(kwx::reg().contains(fake));
    kwx::reg().remove(fake);
    EXPECT_FALSE(kwx::reg().contains(fake));
    EXPECT_EQ(&kwx::reg(), &kwx::reg());
}

} // namespace
