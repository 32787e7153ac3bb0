/*
 * Turns parameter values into the text shown for them and edits the text of an open value field.
 * typedParam() maps a control to the parameter number that the text functions take. type() and
 * backspace() share the selected and refused flags, and an edit clears both, while typing an empty
 * string changes nothing.
 */
#include "gui/valuefield.h"

#include "gui/knobs.h"
#include "text/number_text.h"

#include <algorithm>
#include <cmath>

namespace vornakgui {

int32_t typedParam(int32_t control) noexcept
{
    if (control >= 0 && control < 4)
        return KPARAM[control];
    return control == BASS_TARGET ? BASS_PARAM : -1;
}

std::string valueText(int32_t p, double v)
{
    static const char* const STEPS[] = {"0 (off)", "1 (100 Hz)", "2 (200 Hz)", "3 (400 Hz)"};
    char text[64];
    switch (p) {
    case 0: formatC(text, sizeof text, "%.2f s", v); break;
    // Rounded, then held to the table: 1.6 gives "2 (200 Hz)" and 7 gives the last entry.
    case 1: return STEPS[std::clamp(std::lround(v), 0L, 3L)];
    case 2: formatC(text, sizeof text, "%.1f %%", v); break;
    case 3: formatC(text, sizeof text, "%.0f ms", v); break;
    default: formatC(text, sizeof text, "%+.1f dB", v); break;
    }
    return text;
}

const char* valueRange(int32_t p) noexcept
{
    switch (p) {
    case 0: return "1.00 to 3.80 s";
    case 1: return "0 to 3, or 100, 200, 400 Hz";
    case 2: return "0 to 100 %";
    case 3: return "0 to 200 ms";
    default: return "\u221224 to +24 dB";
    }
}

const char* paramName(int32_t p) noexcept
{
    static const char* const NAMES[] = {"DECAY", "BASS CUT", "MIX", "PRE-DELAY", "OUTPUT"};
    return p >= 0 && p < 5 ? NAMES[p] : "";
}

void ValueField::type(const std::string& typed)
{
    if (typed.empty())
        return;
    if (selected)
        text.clear();
    selected = false;
    refused = false;
    // The sizes are in bytes, and input that would pass the limit is dropped whole, so no UTF-8
    // character is split.
    if (text.size() + typed.size() <= FIELD_MAX)
        text += typed;
}

void ValueField::backspace()
{
    refused = false;
    if (selected) {
        text.clear();
        selected = false;
        return;
    }
    // One character, whole, however many bytes of UTF-8 it takes.
    while (!text.empty()) {
        const unsigned char last = static_cast<unsigned char>(text.back());
        text.pop_back();
        // Bytes of the form 10xxxxxx continue a character: for C3 A9 the loop drops A9, goes on,
        // and stops after C3.
        if ((last & 0xC0) != 0x80)
            break;
    }
}

} // namespace vornakgui
