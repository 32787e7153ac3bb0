#pragma once
// Name-based UUIDs, version 5 (SHA-1), in the byte order of their text form: the VST3 class id
// of a CLAP plug-in is the UUID of its plug-in id in the DNS namespace.

#include <array>
#include <cstdint>
#include <string_view>

namespace vornakvst {

using Uuid = std::array<std::uint8_t, 16>;

// 6ba7b810-9dad-11d1-80b4-00c04fd430c8
inline constexpr Uuid UUID_NAMESPACE_DNS = {0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1,
                                            0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};

Uuid uuid5(const Uuid& nameSpace, std::string_view name) noexcept;

} // namespace vornakvst
