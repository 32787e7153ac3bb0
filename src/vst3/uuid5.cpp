/*
 * Hashes the namespace bytes followed by the name, keeps the first 16 of the 20 digest bytes, and
 * overwrites the version and variant bits.
 */
#include "vst3/uuid5.h"

#include "vst3/sha1.h"

namespace vornakvst {

Uuid uuid5(const Uuid& nameSpace, std::string_view name) noexcept
{
    Sha1 hash;
    hash.update(nameSpace.data(), nameSpace.size());
    hash.update(name.data(), name.size());
    const auto digest = hash.finish();

    Uuid id{};
    for (std::size_t i = 0; i < id.size(); ++i)
        id[i] = digest[i];
    id[6] = std::uint8_t((id[6] & 0x0F) | 0x50); // version 5
    id[8] = std::uint8_t((id[8] & 0x3F) | 0x80); // RFC 4122 variant
    return id;
}

} // namespace vornakvst
