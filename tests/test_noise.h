#pragma once

#include <cstdint>

// Reproducible white noise for renders that tests compare bit for bit: sample i of a channel,
// uniform within +-amplitude/2, a different sequence for every seed and channel.
inline float noiseAt(std::int64_t i, int channel, std::uint32_t seed = 12345u, float amplitude = 0.4f)
{
    std::uint32_t x = std::uint32_t(i) * 2654435761u + std::uint32_t(channel) * 40503u + seed;
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    return float(double(x >> 8) / double(1u << 24) - 0.5) * amplitude;
}
