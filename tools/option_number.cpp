/*
 * Turns command-line text into numbers in two passes: a hand-written scan decides whether the
 * notation is acceptable, then from_chars computes the value independently of the locale. The
 * range check builds on that and puts the text as given into its error messages.
 */
#include "option_number.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace vornaktools {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Sign, digits with at most one point (at least one digit), then an optional exponent with digits.
bool decimalNotation(const std::string& text)
{
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    size_t digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        if (isDigit(text[i]))
            ++digits;
        else if (text[i] == '.' && !point)
            point = true;
        else
            break;
    }
    // Turns away "", "+" and ".", while ".5" and "5." pass.
    if (digits == 0)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        const size_t exponentStart = i;
        while (i < text.size() && isDigit(text[i]))
            ++i;
        // An exponent mark needs digits after it, so "1e" and "1e+" fail.
        if (i == exponentStart)
            return false;
    }
    // Leftover characters reject the text: "0x10" stops at the x.
    return i == text.size();
}

} // namespace

std::optional<double> decimalNumber(const std::string& text)
{
    // Has to come first: from_chars would accept "inf" and "nan", and text[0] below needs a
    // non-empty text.
    if (!decimalNotation(text))
        return std::nullopt;
    // from_chars takes no leading plus sign.
    const char* first = text.data() + (text[0] == '+' ? 1 : 0);
    double v = 0.0;
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), v, std::chars_format::general);
    // A value too large for a double, such as 1e999, is reported as an error by from_chars.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::string shown(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

double numberIn(const std::string& option, const std::string& text, double min, double max, bool whole,
                const char* unit)
{
    const std::optional<double> v = decimalNumber(text);
    if (!v)
        throw UsageError(option + " needs a number, not '" + text + "'");
    // Both limits are themselves allowed.
    if (*v < min || *v > max || (whole && *v != std::floor(*v)))
        throw UsageError(option + " must be " + (whole ? "a whole number " : "") + "from " + shown(min) + " to " +
                         shown(max) + (*unit ? std::string(" ") + unit : "") + ", not " + text);
    return *v;
}

} // namespace vornaktools
