#pragma once
// Portable float and double vectors for the hot kernels (GCC vector extensions): the compiler maps
// them onto the vector unit of whatever target the calling function is built for. A kernel uses
// vectors no wider than its build's registers: wider ones would go through memory. Unaligned loads
// and stores.

#include "cpu/cpu.h"

#include <cstdint>
#include <cstring>

// The helpers are inlined into each target's function and never cross a call boundary, so the ABI
// notes about passing wide vectors do not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace vornak::simd {

using f2 = float __attribute__((vector_size(8)));
using f4 = float __attribute__((vector_size(16)));
using f8 = float __attribute__((vector_size(32)));
using f16 = float __attribute__((vector_size(64)));
using d2 = double __attribute__((vector_size(16)));
using d4 = double __attribute__((vector_size(32)));
using d8 = double __attribute__((vector_size(64)));

template <typename T, int Bytes>
struct Vector {
    typedef T type __attribute__((vector_size(Bytes)));
};
// The vectors of T of a kernel build, as wide as its registers.
template <typename T, KernelIsa I>
using VectorFor = typename Vector<T, VECTOR_BYTES<I>>::type;

template <typename V>
constexpr int32_t LANES = int32_t(sizeof(V) / sizeof(V{}[0]));

template <typename V, typename T>
[[gnu::always_inline]] inline V load(const T* p) noexcept
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename V, typename T>
[[gnu::always_inline]] inline void store(T* p, V v) noexcept
{
    std::memcpy(p, &v, sizeof v);
}

} // namespace vornak::simd
