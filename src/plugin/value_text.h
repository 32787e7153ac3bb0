#pragma once
// What a text someone types means for a parameter: a number in the parameter's own unit or in the
// other unit of its kind, as the parameter's texts write it ("2.5", "2.5 s", "2500 ms", "-6 dB",
// "50 ms", "30 %"), the parameter's own full text ("2.50 s at 500 Hz (...)"), and for a stepped
// parameter a step's name, its number or, for the bass cut, its corner frequency ("400 Hz").
//
// Contract: pure; any thread except the audio thread (number reading switches the thread's locale).

#include <cstdint>

// The value of parameter id that text names, within the parameter's range; false (and value
// untouched) for a text that names none: no number, a unit of another kind, trailing words, a
// value out of range, an id out of the table. (The host's text_to_value keeps its own, looser
// rule: the number a text starts with.)
bool readValueText(int32_t id, const char* text, double& value) noexcept;
