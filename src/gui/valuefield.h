#pragma once
// Typing a value: the value box that the hovered control shows under itself, and the text field
// that a click on it opens there. The field starts with the value's text selected, so typing
// replaces it; Enter sets what it names, Escape or a click elsewhere cancels, and a text that
// names no value of the parameter stays in the field, marked as refused.
//
// Contract: plain values and pure functions; the editor's thread.

#include <cstdint>
#include <string>

namespace vornakgui {

inline constexpr int32_t VALUE_TARGET = 70; // hover target number of the value box

// The parameter of a control that can take a typed value (knob 0..3 or the bass-cut selector);
// -1 for any other target.
int32_t typedParam(int32_t control) noexcept;

// The short text of value v of parameter p, as the value box and the field show it.
std::string valueText(int32_t p, double v);
// What the field may take for parameter p, for its prompt: "1.00 to 3.80 s".
const char* valueRange(int32_t p) noexcept;
// The name of parameter p as the panel prints it.
const char* paramName(int32_t p) noexcept;

struct ValueField {
    int32_t control = -1;  // knob 0..3 or BASS_TARGET while open; -1 closed
    std::string text;
    bool selected = false; // the whole text is selected: typing replaces it
    bool refused = false;  // Enter found no value in text

    bool open() const noexcept { return control >= 0; }
    // Typed characters (printable ASCII, or UTF-8 as the keyboard gives it) and BackSpace.
    void type(const std::string& typed);
    void backspace();
};

inline constexpr std::size_t FIELD_MAX = 40; // characters a field takes

} // namespace vornakgui
