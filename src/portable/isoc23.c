/* Compiled against glibc 2.38 or later, C and C++ code calls strtol, strtoul and sscanf under
 * their C23 names (__isoc23_strtoul...), which older C libraries lack: the C++ runtime that the
 * shipped binaries carry, our own number parsing and the VST3 interface code would tie them to
 * glibc 2.38. These hidden definitions answer those names from the classic functions that glibc
 * 2.35 has. The C23 forms differ from the classic ones only in reading binary numbers: "0b101"
 * with base 0 or 2 for strtol and strtoul, which the two parsers here read too, and %b and a "0b"
 * prefix under %i for scanf; the only sscanf calls (the VST3 class id, "%x" and "%hx") use
 * neither. Built against an older glibc, nothing calls these names and they stay unused. */
#include "isoc23.h"

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#ifdef __GLIBC_USE
#if __GLIBC_USE(C2X_STRTOL)
#error "this file must see the classic strtol and scanf (C17, no _GNU_SOURCE)"
#endif
#endif

long strtol_l(const char* text, char** end, int base, locale_t locale); /* glibc 2.3 */

/* Where the digits of a C23 binary number begin ("0b" or "0B" and a binary digit after the
 * optional space and sign), or null. */
static const char* binary_digits(const char* text, int base, int* negative)
{
    if (base != 0 && base != 2)
        return NULL;
    const char* p = text;
    while (isspace((unsigned char)*p))
        ++p;
    *negative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;
    if (p[0] == '0' && (p[1] == 'b' || p[1] == 'B') && (p[2] == '0' || p[2] == '1'))
        return p + 2;
    return NULL;
}

unsigned long vornak_c23_strtoul(const char* text, char** end, int base)
{
    int negative = 0;
    const char* digits = binary_digits(text, base, &negative);
    if (!digits)
        return strtoul(text, end, base);
    const int saved = errno;
    errno = 0;
    const unsigned long value = strtoul(digits, end, 2);
    if (errno == ERANGE)
        return ULONG_MAX;
    errno = saved;
    return negative ? -value : value;
}

long vornak_c23_strtol_l(const char* text, char** end, int base, locale_t locale)
{
    int negative = 0;
    const char* digits = binary_digits(text, base, &negative);
    if (!digits)
        return strtol_l(text, end, base, locale);
    const int saved = errno;
    errno = 0;
    const unsigned long magnitude = strtoul(digits, end, 2);
    const unsigned long limit = negative ? (unsigned long)LONG_MAX + 1 : (unsigned long)LONG_MAX;
    if (errno == ERANGE || magnitude > limit) {
        errno = ERANGE;
        return negative ? LONG_MIN : LONG_MAX;
    }
    errno = saved;
    return negative ? (long)(0 - magnitude) : (long)magnitude;
}

#define HIDDEN __attribute__((visibility("hidden")))

HIDDEN unsigned long __isoc23_strtoul(const char* text, char** end, int base)
{
    return vornak_c23_strtoul(text, end, base);
}

HIDDEN long __isoc23_strtol_l(const char* text, char** end, int base, locale_t locale)
{
    return vornak_c23_strtol_l(text, end, base, locale);
}

HIDDEN int __isoc23_sscanf(const char* text, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = vsscanf(text, format, args);
    va_end(args);
    return n;
}
