#pragma once
// Numbers to text and back with a '.' decimal point whatever the process locale, so that saved
// states, parameter texts and the editor's figures read the same in every host and every country.
//
// Contract: any thread; no allocation after the first call (which creates the "C" locale object);
// not for the audio thread (formatting switches the calling thread's locale for its duration).

#include <cstddef>

// snprintf under the "C" locale; the result is snprintf's.
int formatC(char* text, size_t capacity, const char* format, ...) noexcept
    __attribute__((format(printf, 3, 4)));

// strtod under the "C" locale: leading white space skipped, trailing text ignored, 0 without a number.
double readDoubleC(const char* text) noexcept;

// The same reading, true only when the text starts with a number (after white space) and that
// number is finite; value is set only then.
bool readFiniteC(const char* text, double& value) noexcept;

// strtol in base 10 under the "C" locale, with the same rules.
long readLongC(const char* text) noexcept;

// The number that a text of value with that many decimals ("%.*f") shows, read back. Figures that
// a text derives from its value are computed from this, so that the text read back as a value
// gives the same text again.
double shownValue(double value, int decimals) noexcept;
