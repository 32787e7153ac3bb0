#pragma once
// Numbers on the tools' command lines: plain decimal notation only (digits, an optional point and
// exponent, an optional sign), never hexadecimal, "inf" or "nan", and never depending on the locale.
// A value that is not such a number, or lies outside its option's range, is a usage error whose
// message echoes what was given.

#include <optional>
#include <stdexcept>
#include <string>

namespace vornaktools {

// A mistake in the command line: the tools report it and end with status 2.
class UsageError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The value of `text` in decimal notation; empty when the text is anything else or the value overflows.
std::optional<double> decimalNumber(const std::string& text);

// The value of `option`'s argument `text`, within min .. max (and whole when asked); throws
// UsageError naming the option, the range with its unit and the text given.
double numberIn(const std::string& option, const std::string& text, double min, double max, bool whole,
                const char* unit);

// A number as the messages show it ("%g").
std::string shown(double v);

} // namespace vornaktools
