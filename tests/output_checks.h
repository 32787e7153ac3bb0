#pragma once
// What third-party validators demand of every output sample: a finite value that is either zero
// or a normal number. Shared by the hardening tests.
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>

namespace outcheck {

template <typename T> bool clean(T x)
{
    return std::isfinite(x) && (x == T(0) || std::isnormal(x));
}

// Empty when every sample is clean, otherwise a description of the first bad one.
template <typename T> std::string firstUnclean(const T* samples, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (!clean(samples[i]))
        {
            char text[64];
            std::snprintf(text, sizeof text, "sample %zu is %.9g", i, double(samples[i]));
            return text;
        }
    return {};
}

} // namespace outcheck
