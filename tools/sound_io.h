#pragma once
// Sound in and out of the offline renderer: a source of interleaved frames (a sound file read through
// libsndfile, or samples held in memory) and a 32-bit float stereo WAV writer. Main-thread objects.

#include <cstdint>
#include <string>
#include <vector>

#include <sndfile.h>

namespace vornaktools {

class SoundSource {
public:
    virtual ~SoundSource() = default;
    virtual int rate() const = 0;
    virtual int channels() const = 0;
    virtual int64_t frames() const = 0;
    virtual std::string name() const = 0;
    // Reads up to `count` interleaved frames into `out`; returns the number read (0 at the end).
    virtual int64_t read(float* out, int64_t count) = 0;
};

// A WAV, FLAC, AIFF or any other file libsndfile reads. Throws std::runtime_error when it cannot.
class FileSource final : public SoundSource {
public:
    explicit FileSource(const std::string& path);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    int rate() const override { return info_.samplerate; }
    int channels() const override { return info_.channels; }
    int64_t frames() const override { return info_.frames; }
    std::string name() const override { return path_; }
    int64_t read(float* out, int64_t count) override;

private:
    std::string path_;
    SF_INFO info_{};
    SNDFILE* file_ = nullptr;
};

class MemorySource final : public SoundSource {
public:
    MemorySource(std::string name, int rate, int channels, std::vector<float> interleaved);

    int rate() const override { return rate_; }
    int channels() const override { return channels_; }
    int64_t frames() const override { return int64_t(samples_.size()) / channels_; }
    std::string name() const override { return name_; }
    int64_t read(float* out, int64_t count) override;

private:
    std::string name_;
    int rate_;
    int channels_;
    std::vector<float> samples_;
    int64_t position_ = 0; // frames
};

// Writes 32-bit float stereo WAV; every failure throws std::runtime_error.
class StereoWavWriter {
public:
    StereoWavWriter(const std::string& path, int rate);
    ~StereoWavWriter();
    StereoWavWriter(const StereoWavWriter&) = delete;
    StereoWavWriter& operator=(const StereoWavWriter&) = delete;

    void write(const float* interleaved, int64_t frames);
    void close(); // flushes the header; the file is complete only after this returns

private:
    std::string path_;
    SNDFILE* file_ = nullptr;
};

} // namespace vornaktools
