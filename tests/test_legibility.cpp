// Every text the editor shows can be read: tall enough at the default and at the smallest width,
// clear of every other label and control of the panel, and standing out from what is behind it.
#include "gui/bypassswitch.h"
#include "gui/editorsize.h"
#include "gui/gui.h"
#include "gui/knobs.h"
#include "gui/panellabels.h"
#include "gui/plotheading.h"
#include "gui/textplace.h"

#include <gtest/gtest.h>

#include "cairo_test_env.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace vornakgui;

namespace {

constexpr double DEFAULT_MIN_PX = 9.0; // cap height plus descender at the default width
constexpr double SMALLEST_MIN_PX = 7.0; // and at the smallest

// A cairo context on a scratch surface, scaled like the editor's panel or information area.
class Scaled {
public:
    explicit Scaled(double scale)
        : surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 16, 16), &cairo_surface_destroy),
          cr_(cairo_create(surface_.get()), &cairo_destroy)
    {
        cairo_scale(cr_.get(), scale, scale);
        scale_ = scale;
    }
    cairo_t* cr() const { return cr_.get(); }
    // Cap height plus descender of the current font, in device pixels.
    double capAndDescenderPx() const
    {
        cairo_text_extents_t cap, descender;
        cairo_text_extents(cr(), "H", &cap);
        cairo_text_extents(cr(), "p", &descender);
        return (-cap.y_bearing + descender.y_bearing + descender.height) * scale_;
    }

private:
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface_;
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr_;
    double scale_ = 1.0;
};

struct Box {
    double x0, y0, x1, y1;
    bool overlaps(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
    bool meetsCircle(double cx, double cy, double r) const
    {
        const double dx = cx - std::clamp(cx, x0, x1), dy = cy - std::clamp(cy, y0, y1);
        return dx * dx + dy * dy < r * r;
    }
};

// The ink of a label as drawn in cr (panel units), placed as placeText places it.
Box inkOf(cairo_t* cr, const PanelLabel& label)
{
    selectLabelFont(cr, label);
    cairo_text_extents_t e;
    cairo_text_extents(cr, label.text, &e);
    double x0 = label.x;
    if (label.align == Align::Centre)
        x0 -= e.width / 2.0;
    else if (label.align == Align::Right)
        x0 -= e.width;
    return {x0, label.y + e.y_bearing, x0 + e.width, label.y + e.y_bearing + e.height};
}

// The table's labels, with the word under the bypass switch in one of its two states.
std::vector<PanelLabel> panelLettering(bool bypassOn)
{
    std::vector<PanelLabel> labels(PANEL_LABELS, PANEL_LABELS + PANEL_LABEL_COUNT);
    labels.push_back(bypassStateLabel(bypassOn));
    return labels;
}

std::string name(const PanelLabel& label) { return std::string("\"") + label.text + "\""; }

// WCAG's relative luminance of an 8-bit sRGB colour, and the contrast ratio of two.
double luminance(int r, int g, int b)
{
    const auto linear = [](int c) {
        const double v = c / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}
double contrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

} // namespace

// At the smallest, the default and the largest width: every panel label is tall enough, lies on
// the panel, and keeps clear of the other labels and of the knobs' scales, the selector's ticks,
// the lamp and the meter's hub.
TEST(PanelLabels, TallEnoughAndClearOfEachOtherAndOfTheControls)
{
    for (const bool bypassOn : {false, true})
    for (const double width : {MIN_WIDTH, DEFAULT_WIDTH, MAX_WIDTH}) {
        SCOPED_TRACE(width);
        const Scaled panel(width / 2000.0);
        const double least = width == MIN_WIDTH ? SMALLEST_MIN_PX : DEFAULT_MIN_PX;
        const std::vector<PanelLabel> labels = panelLettering(bypassOn);
        std::vector<Box> boxes;
        for (const PanelLabel& label : labels) {
            const Box box = inkOf(panel.cr(), label);
            EXPECT_GE(panel.capAndDescenderPx(), least) << name(label);
            EXPECT_TRUE(box.x0 >= 4 && box.x1 <= 1996 && box.y0 >= 4 && box.y1 <= 236) << name(label) << " leaves the panel";
            for (const KnobGeometry& k : VORNAKKNOB)
                EXPECT_FALSE(box.meetsCircle(k.x, k.y, k.radius + 6)) << name(label) << " covers a knob's scale";
            EXPECT_FALSE(box.meetsCircle(BASS_X, BASS_Y, 44)) << name(label) << " covers the selector";
            EXPECT_FALSE(box.meetsCircle(LAMP_X, LAMP_Y, 12)) << name(label) << " covers the lamp";
            EXPECT_FALSE(box.meetsCircle(METER_X, METER_Y, 11)) << name(label) << " covers the meter's hub";
            EXPECT_FALSE(box.meetsCircle(BYPASS_X, BYPASS_Y, 22)) << name(label) << " covers the bypass switch";
            EXPECT_FALSE(box.meetsCircle(BYPASS_X, BYPASS_LAMP_Y, 11)) << name(label) << " covers the bypass lamp";
            for (std::size_t j = 0; j < boxes.size(); ++j)
                EXPECT_FALSE(box.overlaps(boxes[j])) << name(label) << " runs into " << name(labels[j]);
            boxes.push_back(box);
        }
    }
}

// Against the label-free panel image behind it (where it stands at the smallest width, its
// largest extent in panel units), every label has a contrast of at least 4.5 : 1 with at least
// 95 % of the pixels under its ink.
TEST(PanelLabels, StandOutFromThePanelBehindThem)
{
    Gui gui;
    gui.decodePanel();
    ASSERT_EQ(cairo_image_surface_get_width(gui.panel), 2000);
    cairo_surface_flush(gui.panel);
    const unsigned char* data = cairo_image_surface_get_data(gui.panel);
    const int stride = cairo_image_surface_get_stride(gui.panel);
    const Scaled smallest(MIN_WIDTH / 2000.0);
    std::vector<PanelLabel> labels = panelLettering(false);
    labels.push_back(bypassStateLabel(true));
    for (const PanelLabel& label : labels) {
        const Box box = inkOf(smallest.cr(), label);
        const LabelColour c = labelColour(label.finish);
        const double ink = luminance(c.r, c.g, c.b);
        int pixels = 0, clear = 0;
        for (int y = int(box.y0); y <= int(box.y1); ++y)
            for (int x = int(box.x0); x <= int(box.x1); ++x) {
                const uint32_t v = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
                const double behind = luminance(int((v >> 16) & 255), int((v >> 8) & 255), int(v & 255));
                ++pixels;
                clear += contrast(ink, behind) >= 4.5;
            }
        ASSERT_GT(pixels, 0) << name(label);
        EXPECT_GE(clear, 0.95 * pixels) << name(label) << ": " << clear << " of " << pixels << " pixels";
    }
}

// The information area's texts (status and version 12, plate line 13.5 bold, plot title 13 bold
// or shrunk, readout 12 bold, axis labels 12) at the smallest and the default width.
TEST(InformationArea, TextIsTallEnoughAtTheSmallestAndTheDefaultWidth)
{
    for (const double width : {MIN_WIDTH, DEFAULT_WIDTH}) {
        SCOPED_TRACE(width);
        const Scaled info(width / 1200.0);
        const double least = width == MIN_WIDTH ? SMALLEST_MIN_PX : DEFAULT_MIN_PX;
        const PlotHeading heading = layoutPlotHeading(info.cr());
        struct Text {
            double size;
            bool bold;
        };
        for (const Text t : {Text{12, false}, Text{12, true}, Text{13.5, true}, Text{heading.titleSize, true}}) {
            selectSans(info.cr(), t.size, t.bold);
            EXPECT_GE(info.capAndDescenderPx(), least) << t.size << (t.bold ? " bold" : "");
        }
    }
}
