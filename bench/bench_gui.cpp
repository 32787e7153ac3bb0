// One full editor frame as the window gets it (Gui::paintFrame) into an image surface of the
// editor's size. The panel cache is warm, as it is after the first frame.
#include "gui/editorsize.h"
#include "gui/gui.h"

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

} // namespace
