/*
 * Synthesises a fixed demo phrase in mono buffers and mixes it to stereo. The drum gets a buffer
 * of its own, and each plucked string a temporary one that is panned into left and right; the drum
 * then goes equally to both sides. Levels are free to exceed full scale while adding up, because
 * the finished mix is scaled by its own peak before it becomes float.
 */
#include "demophrase.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vornaktools {

namespace {

constexpr double TWO_PI = 6.283185307179586;

// Deterministic noise so that every render of the default phrase is identical.
class Noise {
public:
    double next()
    {
        // The state wraps modulo 2^64, which unsigned arithmetic defines. The upper 53 bits fill a
        // double exactly, giving 0 up to but not including 1, then stretched to -1 up to but not
        // including 1.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return double(state >> 11) / double(1ULL << 53) * 2.0 - 1.0;
    }

private:
    uint64_t state = 0x5eed1234abcdULL;
};

// A low tom-like hit: a pitch-dropping sine with a short noise click on top.
void addDrum(std::vector<double>& mono, double rate, double start)
{
    Noise noise;
    const size_t first = size_t(start * rate);
    const size_t count = size_t(0.6 * rate);
    double phase = 0.0;
    for (size_t i = 0; i < count && first + i < mono.size(); ++i) {
        const double t = double(i) / rate;
        const double freq = 55.0 + 110.0 * std::exp(-t * 28.0);
        // Summing the phase step by step keeps the sine continuous while the pitch falls from 165
        // Hz towards 55 Hz.
        phase += TWO_PI * freq / rate;
        const double body = std::sin(phase) * std::exp(-t * 7.0);
        const double click = noise.next() * std::exp(-t * 90.0) * 0.5;
        mono[first + i] += 0.9 * body + click;
    }
}

// Karplus-Strong string: a noise burst circulating through a damped delay line.
void addPluck(std::vector<double>& out, double rate, double start, double freq, double level)
{
    Noise noise;
    // The delay length sets the pitch: 48000 / 82.41 = 582.45 rounds to 582 samples.
    const size_t period = std::max<size_t>(2, size_t(std::lround(rate / freq)));
    std::vector<double> line(period);
    for (auto& v : line) v = noise.next() * level;
    const size_t first = size_t(start * rate);
    const size_t count = size_t(1.6 * rate);
    double previous = 0.0;
    for (size_t i = 0; i < count && first + i < out.size(); ++i) {
        const size_t k = i % period;
        const double v = line[k];
        // Averaging with the sample before it dulls the string on each pass, and 0.996 makes it
        // die away.
        line[k] = 0.996 * 0.5 * (v + previous);
        previous = v;
        out[first + i] += v;
    }
}

} // namespace

std::vector<float> demoPhrase(double rate)
{
    const size_t frames = size_t(2.5 * rate);
    std::vector<double> left(frames), right(frames);
    std::vector<double> drum(frames);
    addDrum(drum, rate, 0.05);
    // An open E minor chord, strummed downwards, panned slightly across the stereo field.
    const double chord[] = {82.41, 123.47, 164.81, 196.00, 246.94, 329.63};
    for (int s = 0; s < 6; ++s) {
        std::vector<double> string(frames);
        addPluck(string, rate, 0.55 + 0.025 * s, chord[s], 0.35);
        const double pan = 0.3 + 0.08 * s;
        for (size_t i = 0; i < frames; ++i) {
            left[i] += string[i] * (1.0 - pan);
            right[i] += string[i] * pan;
        }
    }
    // Starting above zero keeps the division below defined for a silent mix.
    double peak = 1e-9;
    for (size_t i = 0; i < frames; ++i) {
        left[i] += drum[i];
        right[i] += drum[i];
        peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    }
    const double scale = 0.5 / peak;
    std::vector<float> interleaved(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        interleaved[2 * i] = float(left[i] * scale);
        interleaved[2 * i + 1] = float(right[i] * scale);
    }
    return interleaved;
}

} // namespace vornaktools
