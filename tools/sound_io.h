#pragma once
// Sound in and out of the offline renderer: a source of interleaved frames (a sound file read through
// libsndfile, or samples held in memory) and a 32-bit float stereo WAV writer. Main-thread objects.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <sndfile.h>

namespace vornaktools {

class SoundSource {
public:
    virtual ~SoundSource() = default;
    virtual int rate() const = 0;
    virtual int channels() const = 0;
    // Frames the source holds; -1 for a stream whose length is known only at its end (a pipe).
    virtual int64_t frames() const = 0;
    virtual std::string name() const = 0;
    // Reads up to `count` interleaved frames into `out`; returns the number read (0 at the end).
    virtual int64_t read(float* out, int64_t count) = 0;
    // What the user should hear about the input read so far, one sentence each (none by default).
    virtual std::vector<std::string> warnings() const { return {}; }
};

// A WAV, FLAC, AIFF or any other file libsndfile reads, or a pipe, FIFO or /dev/stdin carrying one
// (read once, by one reader, to its end; its length is not known before). Throws std::runtime_error
// when it cannot be opened, or when not a single frame of it can be read. Its samples reach the reader usable: NaN as
// 0, infinities and samples beyond ±USABLE_LIMIT clipped to it. A file whose data ends before its
// header says, or whose decoding stops early, ends where the readable part ends. Both are told by
// warnings().
class FileSource final : public SoundSource {
public:
    static constexpr float USABLE_LIMIT = 1000.0f; // +60 dBFS

    explicit FileSource(const std::string& path);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    int rate() const override { return info_.samplerate; }
    int channels() const override { return info_.channels; }
    int64_t frames() const override { return stream_ ? -1 : info_.frames; }
    std::string name() const override { return path_; }
    int64_t read(float* out, int64_t count) override;
    std::vector<std::string> warnings() const override;

private:
    std::string path_;
    bool stream_ = false;   // not a regular file: no second look at its header, no length
    SF_INFO info_{};
    SNDFILE* file_ = nullptr;
    int64_t announced_ = 0; // frames the file claims to hold
    int64_t read_ = 0;
    bool ended_ = false;
    std::string readError_; // why decoding stopped early, if it did
    int64_t replaced_ = 0;  // samples made usable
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

// Writes a 32-bit float stereo WAV file in its canonical form: WAVE_FORMAT_IEEE_FLOAT with the
// 18-byte format chunk (cbSize 0) and the fact chunk that strict readers ask for, and nothing that
// depends on the time of writing, so the same samples are the same bytes. Every failure throws
// std::runtime_error naming the file and the system's reason.
class StereoWavWriter {
public:
    // Writes `path`; the messages call it `shownAs` (a pending output's final name).
    StereoWavWriter(const std::string& path, const std::string& shownAs, int rate);
    ~StereoWavWriter();
    StereoWavWriter(const StereoWavWriter&) = delete;
    StereoWavWriter& operator=(const StereoWavWriter&) = delete;

    void write(const float* interleaved, int64_t frames);
    void close(); // writes the final header; the file is complete only after this returns

private:
    [[noreturn]] void fail(int error);
    void writeHeader();

    std::string shownAs_;
    std::FILE* file_ = nullptr;
    int rate_;
    int64_t frames_ = 0;
};

} // namespace vornaktools
