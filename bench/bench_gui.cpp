// One full editor frame as the window gets it (Gui::paintFrame) into an image surface of the
// editor's size, with the panel cache warm as it is after the first frame; and one timer tick of an
// open, steady editor through the plug-in's timer extension (needs an X server: run it under
// xvfb-run).
#include "gui/editorsize.h"
#include "gui/gui.h"
#include "plugin/editor.h"
#include "plugin/factory.h"
#include "plugin/plugin.h"
#include "bench_host.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>

namespace {

void BM_Frame(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    std::array<double, 5> params{2.0, 1.0, 30.0, 20.0, 0.0};
    vornakgui::Gui gui;
    gui.width = width;
    gui.getValue = [&](int p) { return params[static_cast<std::size_t>(p)]; };
    gui.statusLine = [] { return std::string("CPU 1.2 % of one core \u00b7 48000 Hz"); };
    gui.plateDecay = 1.6; // setting and plate differ: both curves are drawn
    gui.needleDecay = 1.7;
    gui.damperMoving = true;
    gui.hoverTarget = 0;
    gui.hoverActive = true;
    gui.decodePanel();
    cairo_surface_t* target = cairo_image_surface_create(
        CAIRO_FORMAT_RGB24, width, static_cast<int>(std::ceil(vornakgui::heightForWidth(width))));
    for (auto _ : state)
        gui.paintFrame(target);
    cairo_surface_destroy(target);
}
BENCHMARK(BM_Frame)->Arg(1400)->Arg(2600)->Unit(benchmark::kMillisecond);

// A tick that finds nothing changed: the status line, the meter step and an empty event pump that
// builds the paint key and draws nothing.
void BM_SteadyTick(benchmark::State& state)
{
    const clap_plugin_t* plugin = FACTORY.create_plugin(&FACTORY, &benchhost::HOST, PLUGIN_ID);
    clap_window_t root{CLAP_WINDOW_API_X11, {}};
    root.x11 = 0;
    if (!EXT_GUI.create(plugin, CLAP_WINDOW_API_X11, false) || !EXT_GUI.set_parent(plugin, &root)) {
        state.SkipWithError("no X server");
        plugin->destroy(plugin);
        return;
    }
    EXT_GUI.show(plugin);
    for (int i = 0; i < 40; ++i) // the needle settles and the first frames are drawn
        EXT_TIMER.on_timer(plugin, 0);
    const uint64_t before = record(plugin).gui->repaints;
    for (auto _ : state)
        EXT_TIMER.on_timer(plugin, 0);
    state.counters["repaints"] = double(record(plugin).gui->repaints - before);
    EXT_GUI.destroy(plugin);
    plugin->destroy(plugin);
}
BENCHMARK(BM_SteadyTick)->Unit(benchmark::kMicrosecond);

} // namespace
