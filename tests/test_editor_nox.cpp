// The built plug-in in a process without an X server: the editor cannot open, says so, leaves
// nothing behind and tries again on the next request, while the audio goes on as before.
#include <gtest/gtest.h>

#include "clap/ext/gui.h"
#include "clap_test_host.h"
#include "x_test_display.h"

#include <cstdlib>
#include <optional>
#include <string>

using namespace testhost;

namespace {

// The server of the environment, if any. Every case starts without it; one case puts it back to
// show that a later create retries.
const std::optional<std::string> SAVED_DISPLAY = [] {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr ? std::optional<std::string>(display) : std::nullopt;
}();

struct NoX : ::testing::Test {
    Library lib;
    Host host;
    Instance inst{lib, host};
    const clap_plugin_t* plugin = inst.plugin();
    const clap_plugin_gui_t* gui = inst.ext<clap_plugin_gui_t>(CLAP_EXT_GUI);

    void SetUp() override { unsetenv("DISPLAY"); }
    bool setParent()
    {
        clap_window_t w{};
        w.api = CLAP_WINDOW_API_X11;
        return gui->set_parent(plugin, &w);
    }
};

TEST_F(NoX, CreateFailsLeavingNoEditorAndAudioStillRuns)
{
    ASSERT_EQ(std::getenv("DISPLAY"), nullptr);
    ASSERT_NE(gui, nullptr);
    EXPECT_FALSE(gui->create(plugin, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE(gui->create(plugin, CLAP_WINDOW_API_X11, false)) << "every request tries again";
    EXPECT_FALSE(setParent());
    EXPECT_FALSE(gui->show(plugin));
    EXPECT_FALSE(gui->hide(plugin));
    EXPECT_TRUE(host.calls.timersRegistered.empty());
    gui->destroy(plugin); // the host cleans up after the failure
    EXPECT_TRUE(host.calls.timersUnregistered.empty());

    ASSERT_TRUE(plugin->activate(plugin, 48000.0, 1, 256));
    ASSERT_TRUE(plugin->start_processing(plugin));
    AudioBus<float> in(2, 256), out(2, 256);
    in.channel(0)[0] = 1.0f;
    in.channel(1)[0] = 1.0f;
    ASSERT_EQ(inst.process({256, {in.clap()}, {out.clap()}, nullptr, nullptr}), CLAP_PROCESS_CONTINUE);
    double energy = 0.0;
    for (uint32_t c = 0; c < 2; ++c)
        for (float s : out.samples(c))
            energy += double(s) * s;
    EXPECT_GT(energy, 0.0);
    plugin->stop_processing(plugin);
    plugin->deactivate(plugin);
}

TEST_F(NoX, ALaterCreateOpensTheEditorOnceTheServerIsThere)
{
    EXPECT_FALSE(gui->create(plugin, CLAP_WINDOW_API_X11, false));
    if (!SAVED_DISPLAY)
        GTEST_SKIP() << "no X server to come back to (DISPLAY was not set)";
    setenv("DISPLAY", SAVED_DISPLAY->c_str(), 1);
    // Holding a connection of our own keeps a just-abandoned Xvfb from resetting under the plug-in.
    Display* held = openTestDisplay();
    ASSERT_NE(held, nullptr);
    EXPECT_TRUE(gui->create(plugin, CLAP_WINDOW_API_X11, false));
    EXPECT_TRUE(gui->show(plugin)) << "an editor exists now";
    EXPECT_EQ(host.calls.timersRegistered.size(), 1u);
    gui->destroy(plugin);
    XCloseDisplay(held);
}

} // namespace
