/*
 * Delivers sound as interleaved float frames, from a file through libsndfile or from memory, and
 * writes stereo 32-bit float WAV files. FileSource repairs samples as it reads and keeps counts
 * that warnings() turns into text, which is complete only once read() has met the end.
 * StereoWavWriter puts a header down first, counts frames in write() and needs close() to put the
 * final lengths into that header.
 */
#include "sound_io.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include <sys/stat.h>

#include "sound_header.h"

namespace vornaktools {

namespace {

// Returns how many of the `count` samples had to change.
int64_t makeUsable(float* samples, int64_t count)
{
    int64_t changed = 0;
    for (int64_t i = 0; i < count; ++i) {
        float& v = samples[i];
        // NaN is tested first because every comparison with it is false: it would pass the limit
        // test as usable. Infinities exceed the limit and keep their sign.
        if (std::isnan(v))
            v = 0.0f;
        else if (std::fabs(v) > FileSource::USABLE_LIMIT)
            v = std::copysign(FileSource::USABLE_LIMIT, v);
        else
            continue;
        ++changed;
    }
    return changed;
}

// libsndfile's messages as a clause: "Error : flac decoder lost sync." becomes "flac decoder lost sync".
std::string plainMessage(std::string text)
{
    if (text.starts_with("Error : "))
        text.erase(0, 8);
    while (!text.empty() && (text.back() == '.' || text.back() == '\n'))
        text.pop_back();
    return text;
}

std::string secondsAndFrames(int64_t frames, int rate)
{
    char text[64];
    // 66150 frames at 44100 give "1.50 s (66150 frames)".
    std::snprintf(text, sizeof text, "%.2f s (%lld frames)", double(frames) / rate, static_cast<long long>(frames));
    return text;
}

} // namespace

FileSource::FileSource(const std::string& path) : path_(path)
{
    struct stat st{};
    // A path that stat cannot reach is not taken for a stream; sf_open then reports the failure.
    stream_ = stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
    file_ = sf_open(path.c_str(), SFM_READ, &info_);
    if (!file_)
        throw std::runtime_error("cannot read " + path + ": " + sf_strerror(nullptr));
    // A stream's header is read once, by libsndfile: what it says of the length is not a length.
    if (!stream_)
        announced_ = std::max<int64_t>(info_.frames, announcedFrames(path).value_or(0));
}

FileSource::~FileSource() { sf_close(file_); }

int64_t FileSource::read(float* out, int64_t count)
{
    if (ended_)
        return 0;
    // The count is in frames, so out needs room for count times the channels.
    const int64_t got = std::max<sf_count_t>(0, sf_readf_float(file_, out, count));
    // A short read counts as the end for good, and later calls return 0. A decoding error after
    // some audio is kept for warnings() instead of thrown, so what was read remains usable.
    if (got < count) {
        ended_ = true;
        if (sf_error(file_) != SF_ERR_NO_ERROR)
            readError_ = plainMessage(sf_strerror(file_));
        if (read_ + got == 0)
            throw std::runtime_error(path_ + " holds no audio that can be read" +
                                     (readError_.empty() ? "" : " (" + readError_ + ")"));
    }
    // Counts samples, not frames: a stereo frame with NaN in both channels adds 2.
    replaced_ += makeUsable(out, got * info_.channels);
    read_ += got;
    return got;
}

std::vector<std::string> FileSource::warnings() const
{
    std::vector<std::string> said;
    // Before the end is reached, a low count only means that reading is still under way.
    if (ended_ && read_ < announced_)
        said.push_back(path_ + " ends early: " + secondsAndFrames(read_, rate()) + " read of the " +
                       secondsAndFrames(announced_, rate()) + " it announces" +
                       (readError_.empty() ? "" : " (" + readError_ + ")") + "; the render holds what was read");
    if (replaced_ > 0)
        said.push_back(path_ + " holds " + std::to_string(replaced_) +
                       " samples that are NaN, infinite or beyond +60 dBFS: NaN was rendered as silence, the "
                       "others clipped to ±1000");
    return said;
}

MemorySource::MemorySource(std::string name, int rate, int channels, std::vector<float> interleaved)
    : name_(std::move(name)), rate_(rate), channels_(channels), samples_(std::move(interleaved))
{
}

int64_t MemorySource::read(float* out, int64_t count)
{
    // Positions are in frames and scaled by the channels for the copy; at the end n is 0.
    const int64_t n = std::min(count, frames() - position_);
    std::copy_n(samples_.begin() + position_ * channels_, n * channels_, out);
    position_ += n;
    return n;
}

namespace {

constexpr int CHANNELS = 2;
constexpr int BYTES_PER_FRAME = CHANNELS * int(sizeof(float));
// 58 bytes, of which the RIFF size counts 50, so MAX_FRAMES is (4294967295 - 50) / 8 = 536870905.
constexpr uint32_t HEADER_BYTES = 12 + 8 + 18 + 8 + 4 + 8; // RIFF form, fmt, fact, data chunk header
// The RIFF size field counts everything after itself, in 32 bits.
constexpr int64_t MAX_FRAMES = (int64_t(UINT32_MAX) - (HEADER_BYTES - 8)) / BYTES_PER_FRAME;
constexpr uint16_t WAVE_FORMAT_IEEE_FLOAT = 3;

static_assert(std::endian::native == std::endian::little, "samples are written as they lie in memory");

// The put functions advance the caller's pointer, so the order of calls is the order of bytes in
// the file.
void put16(unsigned char*& at, uint16_t v)
{
    *at++ = uint8_t(v);
    *at++ = uint8_t(v >> 8);
}
void put32(unsigned char*& at, uint32_t v)
{
    // Low half first: 0x12345678 is stored as 78 56 34 12.
    put16(at, uint16_t(v));
    put16(at, uint16_t(v >> 16));
}
void putId(unsigned char*& at, const char* id)
{
    std::memcpy(at, id, 4);
    at += 4;
}

} // namespace

StereoWavWriter::StereoWavWriter(const std::string& path, const std::string& shownAs, int rate)
    : shownAs_(shownAs), rate_(rate)
{
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_)
        throw std::runtime_error("cannot write " + shownAs + ": " + std::strerror(errno));
    writeHeader();
}

StereoWavWriter::~StereoWavWriter()
{
    if (file_)
        std::fclose(file_);
}

void StereoWavWriter::fail(int error)
{
    throw std::runtime_error("writing " + shownAs_ + " failed: " + std::strerror(error));
}

void StereoWavWriter::writeHeader()
{
    // Fits 32 bits because write() refuses to go past MAX_FRAMES.
    const auto dataBytes = uint32_t(frames_ * BYTES_PER_FRAME);
    unsigned char header[HEADER_BYTES];
    unsigned char* at = header;
    putId(at, "RIFF");
    put32(at, HEADER_BYTES - 8 + dataBytes);
    putId(at, "WAVE");
    putId(at, "fmt ");
    put32(at, 18);
    put16(at, WAVE_FORMAT_IEEE_FLOAT);
    put16(at, CHANNELS);
    put32(at, uint32_t(rate_));
    // Bytes per second: 48000 frames of 8 bytes give 384000.
    put32(at, uint32_t(rate_) * BYTES_PER_FRAME);
    put16(at, BYTES_PER_FRAME);
    put16(at, 32);
    put16(at, 0); // cbSize: no extension follows
    putId(at, "fact");
    put32(at, 4);
    put32(at, uint32_t(frames_));
    putId(at, "data");
    put32(at, dataBytes);
    if (std::fwrite(header, 1, sizeof header, file_) != sizeof header)
        fail(errno);
}

void StereoWavWriter::write(const float* interleaved, int64_t frames)
{
    // Checked before anything is written, so a refused block changes neither the file nor the
    // count.
    if (frames_ + frames > MAX_FRAMES)
        throw std::runtime_error("writing " + shownAs_ + " failed: longer than the 4 GiB a WAV file can hold");
    if (std::fwrite(interleaved, BYTES_PER_FRAME, size_t(frames), file_) != size_t(frames))
        fail(errno);
    frames_ += frames;
}

void StereoWavWriter::close()
{
    if (std::fseek(file_, 0, SEEK_SET) != 0)
        fail(errno);
    // The header has a fixed size, so this overwrites exactly the first one and leaves the samples
    // in place.
    writeHeader();
    std::FILE* file = file_;
    // Cleared before fclose, which ends the stream even when it fails, so the destructor cannot
    // close it twice. No write() or second close() may follow.
    file_ = nullptr;
    // Buffered data may reach the disk only here, so a full disk can first show up as this
    // failure.
    if (std::fclose(file) != 0)
        fail(errno);
}

} // namespace vornaktools
