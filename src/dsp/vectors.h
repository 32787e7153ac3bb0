#pragma once
// Portable float vectors for the hot kernels (GCC vector extensions): the compiler maps them onto
// the vector unit of whatever target the calling function is built for. Unaligned loads and stores.

#include <cstdint>
#include <cstring>

// The helpers are inlined into each target's function and never cross a call boundary, so the ABI
// notes about passing wide vectors do not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace vornak::simd {

using f4 = float __attribute__((vector_size(16)));
using f8 = float __attribute__((vector_size(32)));
using f16 = float __attribute__((vector_size(64)));

template <typename V>
constexpr int32_t LANES = int32_t(sizeof(V) / sizeof(float));

template <typename V>
[[gnu::always_inline]] inline V load(const float* p) noexcept
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename V>
[[gnu::always_inline]] inline void store(float* p, V v) noexcept
{
    std::memcpy(p, &v, sizeof v);
}

} // namespace vornak::simd
