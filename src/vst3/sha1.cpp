/*
 * Computes SHA-1 incrementally. update() collects input in block_ and hands each full 64 bytes to
 * compress(), which mixes them into the five words of h_. finish() feeds the padding through
 * update() as well, then writes h_ out in big-endian order.
 */
#include "vst3/sha1.h"

#include <algorithm>
#include <cstring>

namespace vornakvst {

namespace {

// n must lie between 1 and 31, since a shift by 32 is undefined; the callers use 1, 5 and 30.
std::uint32_t rotl(std::uint32_t x, int n) noexcept { return (x << n) | (x >> (32 - n)); }

} // namespace

Sha1::Sha1() noexcept : h_{0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u}, block_{} {}

void Sha1::compress(const std::uint8_t* block) noexcept
{
    std::uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = (std::uint32_t(block[4 * i]) << 24) | (std::uint32_t(block[4 * i + 1]) << 16) |
               (std::uint32_t(block[4 * i + 2]) << 8) | std::uint32_t(block[4 * i + 3]);
    for (int i = 16; i < 80; ++i)
        w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

    std::uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4];
    for (int i = 0; i < 80; ++i) {
        std::uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        const std::uint32_t t = rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = t;
    }
    h_[0] += a;
    h_[1] += b;
    h_[2] += c;
    h_[3] += d;
    h_[4] += e;
}

void Sha1::update(const void* data, std::size_t size) noexcept
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    totalBytes_ += size;
    while (size > 0) {
        // Takes no more than the block has room for: with 60 bytes buffered and 10 given, 4
        // complete the block and 6 start the next.
        const std::size_t take = std::min(size, sizeof block_ - blockUsed_);
        std::memcpy(block_ + blockUsed_, p, take);
        blockUsed_ += take;
        p += take;
        size -= take;
        if (blockUsed_ == sizeof block_) {
            compress(block_);
            blockUsed_ = 0;
        }
    }
}

std::array<std::uint8_t, 20> Sha1::finish() noexcept
{
    // Read before padding, because update() also adds the padding bytes to totalBytes_.
    const std::uint64_t bits = totalBytes_ * 8;
    const std::uint8_t one = 0x80, zero = 0;
    update(&one, 1);
    // For a 3-byte message, 0x80 and 52 zeros reach 56. For 60 bytes, 3 zeros complete the block
    // and 56 more fill the next.
    while (blockUsed_ != 56)
        update(&zero, 1);
    std::uint8_t length[8];
    for (int i = 0; i < 8; ++i)
        length[i] = std::uint8_t(bits >> (56 - 8 * i));
    // These 8 bytes bring the block to exactly 64, which triggers the last compress().
    update(length, 8);

    std::array<std::uint8_t, 20> digest{};
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j)
            digest[4 * i + j] = std::uint8_t(h_[i] >> (24 - 8 * j));
    return digest;
}

std::array<std::uint8_t, 20> sha1(const void* data, std::size_t size) noexcept
{
    Sha1 s;
    s.update(data, size);
    return s.finish();
}

} // namespace vornakvst
