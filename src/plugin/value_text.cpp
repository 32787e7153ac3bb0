#include "plugin/value_text.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "plugin/param_table.h"
#include "text/number_text.h"

namespace {

// The text without white space at either end.
std::string trimmed(const char* text)
{
    const char* begin = text;
    while (*begin != '\0' && std::isspace(static_cast<unsigned char>(*begin)))
        ++begin;
    const char* end = begin + std::strlen(begin);
    while (end > begin && std::isspace(static_cast<unsigned char>(end[-1])))
        --end;
    return std::string(begin, end);
}

// A plain decimal number at the start of s, with a point or a comma, optionally signed (ASCII or
// U+2212 minus); moves s past it and any spaces after it. False when s does not start with one.
bool takeNumber(const char*& s, double& number)
{
    std::string digits;
    if (std::strncmp(s, "\u2212", 3) == 0) {
        digits += '-';
        s += 3;
    } else if (*s == '-' || *s == '+') {
        digits += *s++;
    }
    bool any = false, point = false;
    for (;; ++s) {
        if (std::isdigit(static_cast<unsigned char>(*s))) {
            digits += *s;
            any = true;
        } else if ((*s == '.' || *s == ',') && !point) {
            digits += '.';
            point = true;
        } else {
            break;
        }
    }
    if (!any)
        return false;
    number = readDoubleC(digits.c_str());
    while (*s == ' ')
        ++s;
    return true;
}

bool equalsNoCase(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

bool startsWithNoCase(const char* s, const char* prefix)
{
    for (; *prefix != '\0'; ++s, ++prefix)
        if (std::tolower(static_cast<unsigned char>(*s)) != std::tolower(static_cast<unsigned char>(*prefix)))
            return false;
    return true;
}

// A unit a number may carry, and what it multiplies the number by to reach the parameter's unit.
struct Unit {
    const char* name;
    double factor;
};

// The number, then nothing or one of the units; for DECAY its own text may follow the seconds.
bool numberWithUnit(int32_t id, const char* s, double& value)
{
    static constexpr Unit SECONDS[] = {{"s", 1.0}, {"ms", 0.001}};
    static constexpr Unit PERCENT[] = {{"%", 1.0}};
    static constexpr Unit MILLISECONDS[] = {{"ms", 1.0}, {"s", 1000.0}};
    static constexpr Unit DECIBELS[] = {{"dB", 1.0}};
    const Unit* units = nullptr;
    std::size_t count = 0;
    switch (id) {
    case PARAM_DECAY: units = SECONDS, count = 2; break;
    case PARAM_MIX: units = PERCENT, count = 1; break;
    case PARAM_PREDELAY: units = MILLISECONDS, count = 2; break;
    case PARAM_OUTPUT: units = DECIBELS, count = 1; break;
    default: return false;
    }
    double number = 0.0;
    if (!takeNumber(s, number))
        return false;
    if (*s == '\0') {
        value = number;
        return true;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t n = std::strlen(units[i].name);
        if (!startsWithNoCase(s, units[i].name))
            continue;
        const char* rest = s + n;
        // The DECAY text goes on with where it is measured: "2.50 s at 500 Hz (...)".
        const bool ownText = id == PARAM_DECAY && i == 0 && std::strncmp(rest, " at 500 Hz", 10) == 0;
        if (*rest != '\0' && !ownText)
            continue;
        value = number * units[i].factor;
        return true;
    }
    return false;
}

// A step by its name (the parameter's text, or for the bass cut "off"), its number, or for the
// bass cut its corner frequency, with or without "Hz".
bool stepOf(const ParamDef& row, int32_t id, const char* s, double& value)
{
    for (int32_t k = 0; k < row.stepCount; ++k)
        if (equalsNoCase(s, row.stepNames[k])) {
            value = k;
            return true;
        }
    if (id == PARAM_BASSCUT && equalsNoCase(s, "off")) {
        value = 0;
        return true;
    }
    double number = 0.0;
    if (!takeNumber(s, number))
        return false;
    if (id == PARAM_BASSCUT && (*s == '\0' || equalsNoCase(s, "Hz"))) {
        static constexpr double CORNERS[] = {100.0, 200.0, 400.0};
        for (int k = 0; k < 3; ++k)
            if (number == CORNERS[k]) {
                value = k + 1;
                return true;
            }
    }
    if (*s != '\0' || number != std::floor(number) || number < 0 || number >= row.stepCount)
        return false;
    value = number;
    return true;
}

} // namespace

bool readValueText(int32_t id, const char* text, double& value) noexcept
{
    if (id < 0 || !validParam(uint32_t(id)) || text == nullptr)
        return false;
    try {
        const std::string s = trimmed(text);
        const ParamDef& row = PD[id];
        double v = 0.0;
        const bool read = row.stepNames ? stepOf(row, id, s.c_str(), v) : numberWithUnit(id, s.c_str(), v);
        if (!read || !(v >= row.minValue && v <= row.maxValue))
            return false;
        value = v;
        return true;
    } catch (...) {
        return false; // no memory for the copy
    }
}
