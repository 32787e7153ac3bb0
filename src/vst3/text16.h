#pragma once
// Conversions between the UTF-8 texts of CLAP and the UTF-16 texts of VST3, into fixed-size
// buffers. Any thread; no allocation.

#include <cstddef>

namespace vornakvst {

// Writes at most capacity - 1 UTF-16 units and a terminating zero (nothing for capacity 0).
void utf8ToUtf16(const char* text, char16_t* out, std::size_t capacity) noexcept;

// Writes at most capacity - 1 bytes and a terminating zero; a character that does not fit whole
// is left out. Unpaired surrogates become U+FFFD.
void utf16ToUtf8(const char16_t* text, char* out, std::size_t capacity) noexcept;

} // namespace vornakvst
