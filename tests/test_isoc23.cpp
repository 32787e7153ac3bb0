// The C23 forms of strtoul and strtol_l that the shipped binaries carry for C libraries older than
// glibc 2.38: the classic results for every number that is not binary, and binary numbers with
// base 0 or 2 ("0b101"), their sign, their end and their overflow as C23 reads them.

#include <gtest/gtest.h>

#include "portable/isoc23.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

namespace {

struct Case {
    const char* text;
    int base;
    long value;    // what strtol_l gives
    size_t used;   // characters read
    bool overflow; // ERANGE
};

// Beyond 64 binary digits, and the largest and smallest longs in binary.
const std::string ONES_65 = "0b" + std::string(65, '1');
const std::string LONG_MAX_BIN = "0b" + std::string(63, '1');
const std::string LONG_MIN_BIN = "-0b1" + std::string(63, '0');

const Case CASES[] = {
    {"0b101", 0, 5, 5, false},
    {"0B11", 2, 3, 4, false},
    {"  -0b110 tail", 0, -6, 8, false},
    {"+0b1", 0, 1, 4, false},
    {"0b102", 0, 2, 4, false}, // stops at the first digit that is not binary
    {"0b2", 0, 0, 1, false},   // no binary digit: the 0 alone
    {"0b101", 10, 0, 1, false},
    {"0b101", 16, 0xb101, 5, false},
    {"0x1f", 0, 31, 4, false},
    {"017", 0, 15, 3, false},
    {"-42", 10, -42, 3, false},
    {"abc", 10, 0, 0, false},
    {LONG_MAX_BIN.c_str(), 0, LONG_MAX, 65, false},
    {LONG_MIN_BIN.c_str(), 0, LONG_MIN, 67, false},
    {ONES_65.c_str(), 2, LONG_MAX, 67, true},
};

} // namespace

TEST(Isoc23, StrtolReadsBinaryNumbersAsC23AndTheRestAsBefore)
{
    const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    ASSERT_NE(c, locale_t(0));
    for (const Case& k : CASES) {
        SCOPED_TRACE(std::string(k.text) + " base " + std::to_string(k.base));
        char* end = nullptr;
        errno = 0;
        EXPECT_EQ(vornak_c23_strtol_l(k.text, &end, k.base, c), k.value);
        EXPECT_EQ(size_t(end - k.text), k.used);
        EXPECT_EQ(errno == ERANGE, k.overflow);
    }
    freelocale(c);
}

TEST(Isoc23, StrtoulNegatesAndSaturatesAsC23)
{
    struct UCase {
        const char* text;
        int base;
        unsigned long value;
        size_t used;
        bool overflow;
    };
    const UCase cases[] = {
        {"0b1010", 0, 10, 6, false},
        {"-0b1", 2, ULONG_MAX, 4, false}, // negated in the unsigned type, as for decimals
        {"-1", 10, ULONG_MAX, 2, false},
        {ONES_65.c_str(), 0, ULONG_MAX, 67, true},
        {"0b", 0, 0, 1, false},
        {" 12", 0, 12, 3, false},
    };
    for (const UCase& k : cases) {
        SCOPED_TRACE(std::string(k.text) + " base " + std::to_string(k.base));
        char* end = nullptr;
        errno = 0;
        EXPECT_EQ(vornak_c23_strtoul(k.text, &end, k.base), k.value);
        EXPECT_EQ(size_t(end - k.text), k.used);
        EXPECT_EQ(errno == ERANGE, k.overflow);
    }
}
