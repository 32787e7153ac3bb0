#pragma once
// A sound file as the tools' tests read it back: rate, channels, libsndfile's format word and the
// interleaved samples; empty when the file cannot be opened.

#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <vector>

struct Sound {
    int rate = 0;
    int channels = 0;
    int format = 0;
    std::vector<float> samples; // interleaved

    int64_t frames() const { return channels ? int64_t(samples.size()) / channels : 0; }
    float at(int64_t frame, int channel) const { return samples[size_t(frame * channels + channel)]; }
};

inline Sound readSound(const std::filesystem::path& path)
{
    Sound s;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f)
        return s;
    s.rate = info.samplerate;
    s.channels = info.channels;
    s.format = info.format;
    s.samples.resize(size_t(info.frames) * size_t(info.channels));
    sf_readf_float(f, s.samples.data(), info.frames);
    sf_close(f);
    return s;
}
