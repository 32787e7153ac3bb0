/*
 * Converts zero-terminated text one code point at a time. Both directions check that a whole
 * character and the terminator still fit before storing anything, so the output never ends in half
 * a character. A null text is treated as empty.
 */
#include "vst3/text16.h"

#include <cstdint>

namespace vornakvst {

namespace {

// Decodes one UTF-8 sequence; malformed input yields U+FFFD and consumes one byte.
std::uint32_t nextCodePoint(const unsigned char*& p) noexcept
{
    const unsigned c = *p++;
    if (c < 0x80)
        return c;
    int extra = 0;
    std::uint32_t cp = 0;
    if ((c & 0xE0) == 0xC0) {
        extra = 1;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3;
        cp = c & 0x07;
    } else {
        return 0xFFFD;
    }
    // All continuation bytes are checked before p moves on, so a broken sequence costs only its
    // lead byte. The text's terminating zero fails this test too, which keeps a truncated sequence
    // from reading past the end.
    for (int i = 0; i < extra; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0xFFFD;
    }
    // Each byte adds six bits: E2 82 AC starts from 0x02, becomes 0x82, then 0x20AC.
    for (int i = 0; i < extra; ++i)
        cp = (cp << 6) | (p[i] & 0x3F);
    p += extra;
    return cp > 0x10FFFF ? 0xFFFD : cp;
}

} // namespace

void utf8ToUtf16(const char* text, char16_t* out, std::size_t capacity) noexcept
{
    if (capacity == 0)
        return;
    std::size_t n = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text ? text : "");
    while (*p) {
        const std::uint32_t cp = nextCodePoint(p);
        if (cp >= 0x10000) {
            if (n + 2 >= capacity)
                break;
            // U+1F600 leaves 0xF600 after the subtraction, giving the pair D83D DE00.
            out[n++] = char16_t(0xD800 + ((cp - 0x10000) >> 10));
            out[n++] = char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            if (n + 1 >= capacity)
                break;
            out[n++] = char16_t(cp);
        }
    }
    out[n] = 0;
}

void utf16ToUtf8(const char16_t* text, char* out, std::size_t capacity) noexcept
{
    if (capacity == 0)
        return;
    std::size_t n = 0;
    const char16_t* p = text ? text : u"";
    while (*p) {
        std::uint32_t cp = *p++;
        // If the high surrogate is the last unit, *p is the terminator, which is no low surrogate,
        // so the next branch replaces it.
        if (cp >= 0xD800 && cp < 0xDC00 && *p >= 0xDC00 && *p < 0xE000)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (*p++ - 0xDC00);
        else if (cp >= 0xD800 && cp < 0xE000)
            cp = 0xFFFD;
        char bytes[4];
        int len;
        if (cp < 0x80) {
            bytes[0] = char(cp);
            len = 1;
        } else if (cp < 0x800) {
            bytes[0] = char(0xC0 | (cp >> 6));
            bytes[1] = char(0x80 | (cp & 0x3F));
            len = 2;
        } else if (cp < 0x10000) {
            bytes[0] = char(0xE0 | (cp >> 12));
            bytes[1] = char(0x80 | ((cp >> 6) & 0x3F));
            bytes[2] = char(0x80 | (cp & 0x3F));
            len = 3;
        } else {
            bytes[0] = char(0xF0 | (cp >> 18));
            bytes[1] = char(0x80 | ((cp >> 12) & 0x3F));
            bytes[2] = char(0x80 | ((cp >> 6) & 0x3F));
            bytes[3] = char(0x80 | (cp & 0x3F));
            len = 4;
        }
        // A 3-byte character needs a capacity of at least 4 in an empty buffer; the strict bound
        // reserves the terminator.
        if (n + std::size_t(len) >= capacity)
            break;
        for (int i = 0; i < len; ++i)
            out[n++] = bytes[i];
    }
    out[n] = 0;
}

} // namespace vornakvst
