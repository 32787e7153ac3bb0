/* The C23 forms of strtoul and strtol_l for the shipped binaries on older C libraries (isoc23.c);
 * declared for the test that holds them to the C23 rules. */
#pragma once
#include <locale.h>

#ifdef __cplusplus
extern "C" {
#endif

unsigned long vornak_c23_strtoul(const char* text, char** end, int base);
long vornak_c23_strtol_l(const char* text, char** end, int base, locale_t locale);

#ifdef __cplusplus
}
#endif
