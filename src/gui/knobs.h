#pragma once
// Geometry of the editor's controls in the 2000 x 240 units of the panel image, and the maps
// between a knob's parameter value, its normalised position and its pointer angle.
//
// Contract: constants and pure functions; any thread.

#include <cstdint>

namespace vornakgui {

struct KnobGeometry {
    double x, y, radius;
};

// The four knobs: DECAY, MIX, PRE-DELAY, OUTPUT.
inline constexpr KnobGeometry VORNAKKNOB[4] = {
    {760, 128, 36}, {1310, 128, 30}, {1450, 128, 30}, {1590, 128, 30}};
// The parameter id that each knob controls.
inline constexpr int32_t KPARAM[4] = {0, 2, 3, 4};

inline constexpr double METER_X = 520, METER_Y = 150;
inline constexpr double LAMP_X = 860, LAMP_Y = 70;
inline constexpr double BASS_X = 1000, BASS_Y = 128;
inline constexpr int32_t BASS_PARAM = 1;
inline constexpr int32_t BASS_TARGET = 50; // hover target number of the bass-cut selector

// Normalised position of value v of parameter p (not clamped).
double knobNorm(int32_t p, double v) noexcept;
// Value of parameter p at position n (clamped to 0..1), rounded to the parameter's step; a fine
// adjustment rounds to the finer step of the value's text where that differs.
double knobValue(int32_t p, double n, bool fine = false) noexcept;
// The finest step a fine adjustment moves parameter p by: what its value text resolves.
double fineStep(int32_t p) noexcept;
// How much slower a knob moves while Shift is held, for drags and the wheel alike.
inline constexpr double FINE_RATE = 0.1;
// Value a double-click resets parameter p to.
double knobDefault(int32_t p) noexcept;
// Pointer angle in degrees clockwise from straight up for position n.
inline double knobAngle(double n) noexcept { return n * 300.0 - 150.0; }
// Meter angle in degrees for a decay t, stopping 0.1 s beyond each end of the 1..4 s scale.
double meterAngle(double t) noexcept;
// Pointer angle in degrees of bass-cut step b (0..3).
inline double bassAngle(int32_t b) noexcept { return 30.0 * b - 45.0; }
// The point (x, y) at radius r and angle deg (clockwise from straight up) around (cx, cy).
void polar(double cx, double cy, double r, double deg, double& x, double& y) noexcept;

// Control under panel position (px, py): knob 0..3, BASS_TARGET, or -1 for none.
int32_t hitTarget(double px, double py) noexcept;

} // namespace vornakgui
