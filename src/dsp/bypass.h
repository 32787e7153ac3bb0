#pragma once
// The bypass: a linear crossfade of 10 ms between the reverb's output and the dry input. While it
// rests on bypass the output is the input exactly; the reverb behind it goes on running, so that
// leaving the bypass brings back a tail that never stopped.
//
// Contract: owned by the engine and run on the audio thread only: no allocation, no locks, no
// system calls. `setup` runs with the engine's on the main thread.

#include <array>
#include <cstdint>

namespace vornak {

class BypassFade {
public:
    static constexpr double FADE_SECONDS = 0.01;
    static constexpr int32_t CHUNK = 256; // the most samples one call of keepDry or apply takes

    // The fade's length in samples for a host rate; the fade starts resting off.
    void setup(double hostRate) noexcept;
    // Where the fade heads from the next sample on; a jump places it there at once.
    void aim(bool on) noexcept { on_ = on; }
    void jump(bool on) noexcept;
    // True while the output is anything but the reverb's own: bypassed or fading.
    bool blending() const noexcept { return on_ || pos_ > 0; }
    // The dry input of a chunk of n <= CHUNK samples, sanitised as the engine reads it (a null
    // in1 reads in0); taken before the chunk's output is written, which may overwrite the input.
    void keepDry(const float* in0, const float* in1, int32_t n) noexcept;
    // Turns the reverb's output of that chunk into the bypass's, sample by sample along the fade;
    // returns the largest magnitude of the reverb's output it replaced.
    double apply(float* out0, float* out1, int32_t n) noexcept;
    // One sample further, then the share of the dry input in the output (exactly 1 at rest on).
    double next() noexcept;
    // The output of one channel for the reverb's output y, the dry input x and a dry share d:
    // exactly y at 0 and exactly x at 1, whatever a block's chunks make of the fade's ends.
    static double blend(double y, double x, double d) noexcept
    {
        return d <= 0.0 ? y : d >= 1.0 ? x : y * (1.0 - d) + x * d;
    }

private:
    std::array<std::array<float, CHUNK>, 2> dry_{};
    int32_t length_ = 1;
    int32_t pos_ = 0; // samples into the fade, 0 (reverb) .. length_ (dry)
    bool on_ = false;
};

// The dry input as the bypass passes it: each channel sanitised as the engine reads it and
// denormals flushed, a null in1 reading in0. The outputs may be the inputs.
void passDry(const float* in0, const float* in1, float* out0, float* out1, int32_t frames) noexcept;

} // namespace vornak
