/*
 * Formats numbers by switching the calling thread to one shared "C" locale around vsnprintf, and
 * parses them by passing that same locale to the strto calls, which leaves the thread's own locale
 * alone.
 */
#include "text/number_text.h"

#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace {

locale_t cLocale() noexcept
{
    // glibc answers "C" with its built-in locale object, so nothing is allocated or leaked.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c;
}

} // namespace

int formatC(char* text, size_t capacity, const char* format, ...) noexcept
{
    const locale_t previous = uselocale(cLocale());
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, capacity, format, args);
    va_end(args);
    uselocale(previous);
    return n;
}

double readDoubleC(const char* text) noexcept
{
    return strtod_l(text, nullptr, cLocale());
}

bool readFiniteC(const char* text, double& value) noexcept
{
    char* end = nullptr;
    const double number = strtod_l(text, &end, cLocale());
    // end == text means no number was found; "inf", "nan" and an overflow such as 1e999 do parse
    // but fail the finite test.
    if (end == text || !std::isfinite(number))
        return false;
    value = number;
    return true;
}

long readLongC(const char* text) noexcept
{
    return strtol_l(text, nullptr, 10, cLocale());
}

double shownValue(double value, int decimals) noexcept
{
    // With decimals 1, a value of 0.26 prints as "0.3" and comes back as 0.3.
    char text[400]; // room for every finite double in full
    formatC(text, sizeof text, "%.*f", decimals, value);
    return readDoubleC(text);
}
