#pragma once
// SHA-1 message digest (FIPS 180-4), used only to derive name-based class ids.
// Plain value type; any thread.

#include <array>
#include <cstddef>
#include <cstdint>

namespace vornakvst {

class Sha1 {
public:
    Sha1() noexcept;
    void update(const void* data, std::size_t size) noexcept;
    std::array<std::uint8_t, 20> finish() noexcept; // pads; the object is spent afterwards

private:
    void compress(const std::uint8_t* block) noexcept;

    std::uint32_t h_[5];
    std::uint8_t block_[64];
    std::size_t blockUsed_ = 0;
    std::uint64_t totalBytes_ = 0;
};

std::array<std::uint8_t, 20> sha1(const void* data, std::size_t size) noexcept;

} // namespace vornakvst
