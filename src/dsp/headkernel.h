#pragma once
// The dot product of the convolution's direct head, with a plain, an AVX2/FMA and an AVX-512
// version chosen once per process by the loader.
//
// Contract: audio thread; no allocation, no locks.

#include <cstdint>

namespace vornak {

// left = sum of line[j] * headLeft[j], right likewise, for j = 0..255, with `newest` standing in for
// line[0]. The caller stores the newest sample into the line only afterwards: a wide load over a
// just-stored float cannot be forwarded from the store and stalls.
void headDot(const float* line, float newest, const float* headLeft, const float* headRight, float& left,
             float& right) noexcept;

} // namespace vornak
