// vornak-panel: draws the editor's front panel (2000 x 240) and writes it as a baseline JPEG.
//
//   vornak-panel OUT.jpg [OUT.png]
//
// The knob caps, the selector cap, the lamp bezel and the meter face are printed without their
// moving parts and without lettering: the editor draws pointers, needle, setting mark, the lit
// lamp and every label over the image, so every control is placed with the editor's own geometry
// (gui/knobs.h) and every text is sharp and legible at any size (gui/panellabels.h).
#include "gui/knobs.h"
#include "gui/panelparts.h"
#include "gui/paths.h"

#include <cairo.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO_UNUSED
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

namespace {

using namespace vornakgui;

constexpr int W = 2000;
constexpr int H = 240;
constexpr double PI = 3.14159265358979323846;
constexpr double DEG = PI / 180.0;

struct Rgb {
    double r, g, b;
};
Rgb rgb(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0}; }
void setColour(cairo_t* cr, Rgb c, double a = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, a); }

// Panel units are image pixels.
const Rgb INK = rgb(38, 40, 44);       // engraved ticks
const Rgb SHINE = rgb(250, 251, 252);  // the light edge under engraved ticks

// A tick cut into the metal from radius r0 to r1 at angle a around (cx, cy), its lower edge lit.
void engravedTick(cairo_t* cr, double cx, double cy, double r0, double r1, double a, double width)
{
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, width);
    setColour(cr, SHINE, 0.8);
    radialLine(cr, cx, cy + 1, r0, r1, a);
    cairo_stroke(cr);
    setColour(cr, INK);
    radialLine(cr, cx, cy, r0, r1, a);
    cairo_stroke(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
}

// Brushed aluminium: long horizontal streaks of smoothed noise over a light grey.
void brushedMetal(cairo_surface_t* img)
{
    cairo_surface_flush(img);
    unsigned char* data = cairo_image_surface_get_data(img);
    const int stride = cairo_image_surface_get_stride(img);
    std::mt19937 rng(140);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<double> raw(W + 64), streak(W);
    for (int y = 0; y < H; ++y) {
        for (double& v : raw)
            v = noise(rng);
        constexpr int LEN = 48;
        double acc = 0;
        for (int i = 0; i < LEN; ++i)
            acc += raw[i];
        for (int x = 0; x < W; ++x) {
            streak[x] = acc / std::sqrt(double(LEN));
            acc += raw[x + LEN] - raw[x];
        }
        const double row = noise(rng) * 2.2;
        auto* px = reinterpret_cast<uint32_t*>(data + y * stride);
        for (int x = 0; x < W; ++x) {
            const double fine = noise(rng) * 1.6;
            const double v = 204.0 + row + streak[x] * 2.4 + fine;
            const auto c = static_cast<uint32_t>(std::lround(std::fmin(255.0, std::fmax(0.0, v))));
            const uint32_t b = std::min<uint32_t>(255, c + 3);
            px[x] = 0xFF000000u | (c << 16) | (c << 8) | b;
        }
    }
    cairo_surface_mark_dirty(img);
}

void panelShading(cairo_t* cr)
{
    // Light from above: brighter top, darker bottom.
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, H);
    cairo_pattern_add_color_stop_rgba(g, 0.0, 1, 1, 1, 0.22);
    cairo_pattern_add_color_stop_rgba(g, 0.45, 1, 1, 1, 0.0);
    cairo_pattern_add_color_stop_rgba(g, 1.0, 0, 0, 0, 0.14);
    cairo_set_source(cr, g);
    cairo_paint(cr);
    cairo_pattern_destroy(g);

    // Bevelled edges of the front plate.
    cairo_set_line_width(cr, 2);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.75);
    cairo_move_to(cr, 1, H - 1);
    cairo_line_to(cr, 1, 1);
    cairo_line_to(cr, W - 1, 1);
    cairo_stroke(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
    cairo_move_to(cr, W - 1, 1);
    cairo_line_to(cr, W - 1, H - 1);
    cairo_line_to(cr, 1, H - 1);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 1);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.12);
    cairo_rectangle(cr, 3.5, 3.5, W - 7, H - 7);
    cairo_stroke(cr);
}

// A soft shadow cast down and to the right, built from a few widening translucent discs.
void discShadow(cairo_t* cr, double x, double y, double r, double strength)
{
    for (int i = 6; i >= 1; --i) {
        cairo_arc(cr, x + 1.5, y + 3.5, r + i * 1.3, 0, 2 * PI);
        cairo_set_source_rgba(cr, 0, 0, 0, strength / 6.0);
        cairo_fill(cr);
    }
}

void screw(cairo_t* cr, double x, double y, double slot)
{
    discShadow(cr, x, y, 8, 0.25);
    cairo_pattern_t* g = cairo_pattern_create_radial(x - 3, y - 3, 1, x, y, 9);
    cairo_pattern_add_color_stop_rgb(g, 0, 0.96, 0.96, 0.97);
    cairo_pattern_add_color_stop_rgb(g, 0.7, 0.66, 0.67, 0.69);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.42, 0.43, 0.45);
    cairo_arc(cr, x, y, SCREW_R, 0, 2 * PI);
    cairo_set_source(cr, g);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
    cairo_set_line_width(cr, 0.8);
    cairo_stroke(cr);
    // The slot, with its lit lower edge.
    double x0, y0, x1, y1;
    polar(x, y, 7.5, slot, x0, y0);
    polar(x, y, 7.5, slot + 180, x1, y1);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, 2.6);
    cairo_set_source_rgba(cr, 0.12, 0.12, 0.13, 0.9);
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 0.8);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.5);
    cairo_move_to(cr, x0, y0 + 1.4);
    cairo_line_to(cr, x1, y1 + 1.4);
    cairo_stroke(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
}

// A recessed area: dark rim above and left, light rim below and right.
void recess(cairo_t* cr, double x, double y, double w, double h, double r)
{
    roundedRect(cr, x + 1, y + 1.5, w, h, r);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.7);
    cairo_fill(cr);
    roundedRect(cr, x - 1, y - 1, w, h, r);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
    cairo_fill(cr);
}

void namePlate(cairo_t* cr)
{
    const double x = NAME_PLATE.x, y = NAME_PLATE.y, w = NAME_PLATE.w, h = NAME_PLATE.h;
    recess(cr, x, y, w, h, 6);
    roundedRect(cr, x, y, w, h, 6);
    cairo_pattern_t* g = cairo_pattern_create_linear(0, y, 0, y + h);
    cairo_pattern_add_color_stop_rgb(g, 0, 0.19, 0.20, 0.22);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.09, 0.10, 0.11);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    // A fine inset line like a stamped border.
    roundedRect(cr, x + NAME_PLATE_INSET, y + NAME_PLATE_INSET, w - 2 * NAME_PLATE_INSET, h - 2 * NAME_PLATE_INSET, 3);
    cairo_set_source_rgba(cr, 0.78, 0.72, 0.55, 0.55);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    // The rule between the name and the description.
    cairo_set_source_rgba(cr, 0.78, 0.72, 0.55, 0.6);
    cairo_move_to(cr, x + NAME_RULE_INDENT, NAME_RULE_Y);
    cairo_line_to(cr, x + w - NAME_RULE_INDENT, NAME_RULE_Y);
    cairo_stroke(cr);
}

void meter(cairo_t* cr)
{
    const double x = METER_FACE.x, y = METER_FACE.y, w = METER_FACE.w, h = METER_FACE.h, b = METER_BEZEL;
    recess(cr, x - b, y - b, w + 2 * b, h + 2 * b, 10);
    // Black bezel.
    roundedRect(cr, x - b, y - b, w + 2 * b, h + 2 * b, 10);
    cairo_pattern_t* bz = cairo_pattern_create_linear(0, y - b, 0, y + h + b);
    cairo_pattern_add_color_stop_rgb(bz, 0, 0.25, 0.26, 0.28);
    cairo_pattern_add_color_stop_rgb(bz, 1, 0.08, 0.08, 0.09);
    cairo_set_source(cr, bz);
    cairo_fill(cr);
    cairo_pattern_destroy(bz);

    // Cream face, slightly darker towards its edges.
    roundedRect(cr, x, y, w, h, 6);
    cairo_pattern_t* face = cairo_pattern_create_radial(METER_X, METER_Y - 40, 20, METER_X, METER_Y - 20, 190);
    cairo_pattern_add_color_stop_rgb(face, 0, 0.975, 0.955, 0.885);
    cairo_pattern_add_color_stop_rgb(face, 1, 0.895, 0.865, 0.78);
    cairo_set_source(cr, face);
    cairo_fill(cr);
    cairo_pattern_destroy(face);

    // Scale arc and ticks, 1 to 4 s spanning -50..+50 degrees; the needle reaches radius 110.
    const Rgb ink = rgb(44, 40, 34);
    setColour(cr, ink);
    cairo_set_line_width(cr, 1.6);
    cairo_arc(cr, METER_X, METER_Y, 104, (-90 - 50) * DEG, (-90 + 50) * DEG);
    cairo_stroke(cr);
    for (int i = 0; i <= 30; ++i) {
        const double t = 1.0 + i * 0.1;
        const bool major = i % 10 == 0;
        const bool half = i % 5 == 0;
        cairo_set_line_width(cr, major ? 2.2 : 1.1);
        radialLine(cr, METER_X, METER_Y, major ? METER_TICKS_INNER : (half ? 96 : 99), 104, meterAngle(t));
        cairo_stroke(cr);
    }
    // A red band over the long end, where the damper is nearly lifted.
    cairo_set_source_rgba(cr, 0.66, 0.16, 0.12, 0.85);
    cairo_set_line_width(cr, 4);
    cairo_arc(cr, METER_X, METER_Y, 107.5, (-90 + meterAngle(3.5)) * DEG, (-90 + 50) * DEG);
    cairo_stroke(cr);

    // Pivot well under the live hub.
    cairo_arc(cr, METER_X, METER_Y, METER_HUB_WELL, 0, 2 * PI);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.18);
    cairo_fill(cr);

    // Glass: a faint diagonal sheen and an inner shadow under the bezel's top edge.
    roundedRect(cr, x, y, w, h, 6);
    cairo_pattern_t* sheen = cairo_pattern_create_linear(x, y, x + w * 0.6, y + h);
    cairo_pattern_add_color_stop_rgba(sheen, 0, 1, 1, 1, 0.20);
    cairo_pattern_add_color_stop_rgba(sheen, 0.5, 1, 1, 1, 0.0);
    cairo_set_source(cr, sheen);
    cairo_fill(cr);
    cairo_pattern_destroy(sheen);
    cairo_pattern_t* inner = cairo_pattern_create_linear(0, y, 0, y + 12);
    cairo_pattern_add_color_stop_rgba(inner, 0, 0, 0, 0, 0.35);
    cairo_pattern_add_color_stop_rgba(inner, 1, 0, 0, 0, 0.0);
    cairo_rectangle(cr, x, y, w, 12);
    cairo_set_source(cr, inner);
    cairo_fill(cr);
    cairo_pattern_destroy(inner);
}

// Scale ticks around a knob over its 300-degree sweep.
void knobScale(cairo_t* cr, double cx, double cy, double r, int ticks)
{
    for (int i = 0; i < ticks; ++i) {
        const bool major = i == 0 || i == ticks - 1 || i * 2 == ticks - 1;
        engravedTick(cr, cx, cy, r + KNOB_TICKS_INNER, major ? r + KNOB_TICKS_OUTER : r + 12,
                     knobAngle(double(i) / (ticks - 1)),
                     major ? 2.2 : 1.3);
    }
}

// A black cap: soft shadow, knurled skirt, domed top lit from the upper left.
void knobCap(cairo_t* cr, double cx, double cy, double r)
{
    discShadow(cr, cx, cy, r, 0.33);

    cairo_pattern_t* skirt = cairo_pattern_create_linear(cx, cy - r, cx, cy + r);
    cairo_pattern_add_color_stop_rgb(skirt, 0, 0.30, 0.30, 0.32);
    cairo_pattern_add_color_stop_rgb(skirt, 1, 0.05, 0.05, 0.06);
    cairo_arc(cr, cx, cy, r, 0, 2 * PI);
    cairo_set_source(cr, skirt);
    cairo_fill(cr);
    cairo_pattern_destroy(skirt);

    // Knurling on the skirt.
    cairo_set_line_width(cr, 1);
    const int ridges = static_cast<int>(r * 2.2);
    for (int i = 0; i < ridges; ++i) {
        const double a = 360.0 * i / ridges;
        const double lit = 0.5 + 0.5 * std::cos((a + 40) * DEG);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.05 + 0.12 * lit);
        radialLine(cr, cx, cy, r * 0.86, r - 0.8, a);
        cairo_stroke(cr);
    }

    const double top = r * 0.8;
    cairo_arc(cr, cx, cy, top + 1.2, 0, 2 * PI);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
    cairo_fill(cr);
    cairo_pattern_t* dome = cairo_pattern_create_radial(cx - top * 0.35, cy - top * 0.45, top * 0.05, cx, cy, top);
    cairo_pattern_add_color_stop_rgb(dome, 0, 0.36, 0.36, 0.38);
    cairo_pattern_add_color_stop_rgb(dome, 0.55, 0.15, 0.15, 0.16);
    cairo_pattern_add_color_stop_rgb(dome, 1, 0.07, 0.07, 0.08);
    cairo_arc(cr, cx, cy, top, 0, 2 * PI);
    cairo_set_source(cr, dome);
    cairo_fill(cr);
    cairo_pattern_destroy(dome);
    // Rim highlight on the upper edge of the top.
    cairo_set_line_width(cr, 1.2);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.22);
    cairo_arc(cr, cx, cy, top - 0.6, (-90 - 70) * DEG, (-90 + 40) * DEG);
    cairo_stroke(cr);
}

// Knob k of VORNAKKNOB with its scale.
void knob(cairo_t* cr, int k)
{
    const double cx = VORNAKKNOB[k].x, cy = VORNAKKNOB[k].y, r = VORNAKKNOB[k].radius;
    knobScale(cr, cx, cy, r, 11);
    knobCap(cr, cx, cy, r);
}

void lamp(cairo_t* cr)
{
    discShadow(cr, LAMP_X, LAMP_Y, 11, 0.25);
    cairo_pattern_t* chrome = cairo_pattern_create_linear(LAMP_X, LAMP_Y - 12, LAMP_X, LAMP_Y + 12);
    cairo_pattern_add_color_stop_rgb(chrome, 0, 0.95, 0.95, 0.96);
    cairo_pattern_add_color_stop_rgb(chrome, 0.5, 0.60, 0.61, 0.63);
    cairo_pattern_add_color_stop_rgb(chrome, 1, 0.85, 0.86, 0.87);
    cairo_arc(cr, LAMP_X, LAMP_Y, LAMP_BEZEL, 0, 2 * PI);
    cairo_set_source(cr, chrome);
    cairo_fill(cr);
    cairo_pattern_destroy(chrome);
    cairo_arc(cr, LAMP_X, LAMP_Y, 8.5, 0, 2 * PI);
    cairo_set_source_rgb(cr, 0.16, 0.09, 0.06);
    cairo_fill(cr);
    // Unlit amber lens; the editor lights it.
    cairo_pattern_t* lens = cairo_pattern_create_radial(LAMP_X - 2, LAMP_Y - 2, 0.5, LAMP_X, LAMP_Y, 7);
    cairo_pattern_add_color_stop_rgb(lens, 0, 0.55, 0.32, 0.20);
    cairo_pattern_add_color_stop_rgb(lens, 1, 0.30, 0.16, 0.10);
    cairo_arc(cr, LAMP_X, LAMP_Y, 7, 0, 2 * PI);
    cairo_set_source(cr, lens);
    cairo_fill(cr);
    cairo_pattern_destroy(lens);
}

void bassSelector(cairo_t* cr)
{
    for (int b = 0; b < 4; ++b)
        engravedTick(cr, BASS_X, BASS_Y, SELECTOR_TICKS_INNER, SELECTOR_TICKS_OUTER, bassAngle(b), 2.2);
    // A pointer-shaped skirt would fight the live pointer, so the selector is a plain fluted cap.
    knobCap(cr, BASS_X, BASS_Y, SELECTOR_CAP);
}

void divider(cairo_t* cr)
{
    cairo_set_line_width(cr, 1.2);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
    cairo_move_to(cr, DIVIDER_X, DIVIDER_TOP);
    cairo_line_to(cr, DIVIDER_X, DIVIDER_BOTTOM);
    cairo_stroke(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.8);
    cairo_move_to(cr, DIVIDER_X + 1.3, DIVIDER_TOP);
    cairo_line_to(cr, DIVIDER_X + 1.3, DIVIDER_BOTTOM);
    cairo_stroke(cr);
}

void jack(cairo_t* cr, double x, double y)
{
    discShadow(cr, x, y, 7, 0.2);
    cairo_arc(cr, x, y, JACK_R, 0, 2 * PI);
    cairo_pattern_t* nut = cairo_pattern_create_linear(x, y - 8, x, y + 8);
    cairo_pattern_add_color_stop_rgb(nut, 0, 0.92, 0.92, 0.93);
    cairo_pattern_add_color_stop_rgb(nut, 1, 0.55, 0.56, 0.58);
    cairo_set_source(cr, nut);
    cairo_fill(cr);
    cairo_pattern_destroy(nut);
    cairo_arc(cr, x, y, 4, 0, 2 * PI);
    cairo_set_source_rgb(cr, 0.08, 0.08, 0.09);
    cairo_fill(cr);
}

// The connections' box: the mono input jack, the two output jacks and, below a rule, room for the
// pickups' note.
void legend(cairo_t* cr)
{
    const double x = CONNECTIONS.x, y = CONNECTIONS.y, w = CONNECTIONS.w, h = CONNECTIONS.h;
    roundedRect(cr, x, y, w, h, 5);
    cairo_set_line_width(cr, 1.2);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.28);
    cairo_stroke(cr);
    roundedRect(cr, x + 1, y + 1.2, w, h, 5);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.6);
    cairo_stroke(cr);

    for (const double jx : JACK_X)
        jack(cr, jx, JACK_Y);
    cairo_set_line_width(cr, 1);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.25);
    cairo_move_to(cr, x + CONNECTIONS_RULE_INDENT, CONNECTIONS_RULE_Y);
    cairo_line_to(cr, x + w - CONNECTIONS_RULE_INDENT, CONNECTIONS_RULE_Y);
    cairo_stroke(cr);
}

void drawPanel(cairo_t* cr)
{
    panelShading(cr);
    screw(cr, SCREW_INSET, SCREW_INSET, 35);
    screw(cr, W - SCREW_INSET, SCREW_INSET, -20);
    screw(cr, SCREW_INSET, H - SCREW_INSET, 70);
    screw(cr, W - SCREW_INSET, H - SCREW_INSET, 10);
    namePlate(cr);
    meter(cr);
    for (int k = 0; k < 4; ++k)
        knob(cr, k);
    lamp(cr);
    bassSelector(cr);
    divider(cr);
    legend(cr);
}

std::vector<unsigned char> toRgb(cairo_surface_t* img)
{
    cairo_surface_flush(img);
    const unsigned char* data = cairo_image_surface_get_data(img);
    const int stride = cairo_image_surface_get_stride(img);
    std::vector<unsigned char> out(static_cast<size_t>(W) * H * 3);
    for (int y = 0; y < H; ++y) {
        const auto* px = reinterpret_cast<const uint32_t*>(data + y * stride);
        for (int x = 0; x < W; ++x) {
            unsigned char* o = &out[(static_cast<size_t>(y) * W + x) * 3];
            o[0] = static_cast<unsigned char>(px[x] >> 16);
            o[1] = static_cast<unsigned char>(px[x] >> 8);
            o[2] = static_cast<unsigned char>(px[x]);
        }
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s OUT.jpg [OUT.png]\n", argv[0]);
        return 2;
    }
    cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
    brushedMetal(img);
    cairo_t* cr = cairo_create(img);
    drawPanel(cr);
    cairo_destroy(cr);

    const std::vector<unsigned char> rgbData = toRgb(img);
    int ok = stbi_write_jpg(argv[1], W, H, 3, rgbData.data(), 92);
    if (ok && argc == 3)
        ok = cairo_surface_write_to_png(img, argv[2]) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(img);
    if (!ok) {
        std::fprintf(stderr, "%s: could not write the panel image\n", argv[0]);
        return 1;
    }
    return 0;
}
