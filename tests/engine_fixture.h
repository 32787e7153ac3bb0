#pragma once
// Shared helpers of the engine tests: engines loaded with a given response, a plain direct
// convolution as the judge, and block-wise driving of Reverb::process.

#include "dsp/reverb.h"

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace enginetest {

struct Stereo {
    std::vector<float> left;
    std::vector<float> right;
};

// An engine for a host rate, playing `ir` (padded with zeros to the response length), with its
// running state cleared. A pole at 1 turns the bass cut into the identity, so the wet output is
// the bare convolution.
// Engines freshly set up for a host rate, kept for copying: a copy is cheaper than a set-up,
// which enumerates the plate's modes.
inline const vornak::Reverb& setUpEngine(double hostRate)
{
    static std::map<double, std::unique_ptr<vornak::Reverb>> engines;
    auto& engine = engines[hostRate];
    if (!engine) {
        engine = std::make_unique<vornak::Reverb>();
        engine->setup(hostRate);
    }
    return *engine;
}

// `ir`, padded with zeros to the engine's response length, as a response for the engine's rate.
inline vornak::SharedResponse responseOf(const vornak::Reverb& engine, Stereo ir, double decay = 2.0)
{
    ir.left.resize(size_t(engine.responseLength()), 0.0f);
    ir.right.resize(size_t(engine.responseLength()), 0.0f);
    auto response = std::make_shared<vornak::Response>();
    response->rate = engine.rate;
    response->decay = decay;
    response->partitions = vornak::partition(ir.left.data(), ir.right.data(), engine.responseLength());
    return response;
}

inline std::unique_ptr<vornak::Reverb> engineWith(double hostRate, Stereo ir, double decay = 2.0,
                                                  bool bareConvolution = true)
{
    auto engine = std::make_unique<vornak::Reverb>(setUpEngine(hostRate));
    engine->installFirst(responseOf(*engine, std::move(ir), decay));
    engine->clearState();
    if (bareConvolution) engine->bassCoef = 1.0;
    return engine;
}

// Random taps 0..taps-1, zero after.
inline Stereo randomResponse(int32_t taps, uint32_t seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    Stereo ir;
    for (int32_t i = 0; i < taps; ++i) {
        ir.left.push_back(dist(gen));
        ir.right.push_back(dist(gen));
    }
    return ir;
}

inline std::vector<float> noise(size_t n, uint32_t seed, float level = 0.5f)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-level, level);
    std::vector<float> v(n);
    for (float& x : v) x = dist(gen);
    return v;
}

// Sample t of the direct convolution of u with h, in double.
inline double direct(const std::vector<float>& h, const std::vector<float>& u, size_t t)
{
    const size_t n = std::min(t + 1, h.size());
    double sum = 0.0;
    for (size_t j = 0; j < n; ++j) sum += double(h[j]) * double(u[t - j]);
    return sum;
}

// Runs the engine over a mono input (fed to both inputs) in host blocks of `block` frames.
inline Stereo run(vornak::Reverb& engine, const std::vector<float>& input, int32_t block,
                  const vornak::Setting& s)
{
    Stereo out{std::vector<float>(input.size()), std::vector<float>(input.size())};
    for (size_t i = 0; i < input.size(); i += size_t(block)) {
        const auto n = int32_t(std::min(input.size() - i, size_t(block)));
        engine.process(input.data() + i, input.data() + i, out.left.data() + i, out.right.data() + i, n, s);
    }
    return out;
}

inline vornak::Setting wetOnly()
{
    vornak::Setting s;
    s.mix = 1.0;
    s.output = 0.5;
    return s;
}

} // namespace enginetest
