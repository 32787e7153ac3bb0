#include "sound_io.h"

#include <algorithm>
#include <stdexcept>

namespace vornaktools {

FileSource::FileSource(const std::string& path) : path_(path)
{
    file_ = sf_open(path.c_str(), SFM_READ, &info_);
    if (!file_)
        throw std::runtime_error("cannot read " + path + ": " + sf_strerror(nullptr));
}

FileSource::~FileSource() { sf_close(file_); }

int64_t FileSource::read(float* out, int64_t count)
{
    const sf_count_t got = sf_readf_float(file_, out, count);
    if (got < count && sf_error(file_) != SF_ERR_NO_ERROR)
        throw std::runtime_error("reading " + path_ + " failed: " + sf_strerror(file_));
    return got;
}

MemorySource::MemorySource(std::string name, int rate, int channels, std::vector<float> interleaved)
    : name_(std::move(name)), rate_(rate), channels_(channels), samples_(std::move(interleaved))
{
}

int64_t MemorySource::read(float* out, int64_t count)
{
    const int64_t n = std::min(count, frames() - position_);
    std::copy_n(samples_.begin() + position_ * channels_, n * channels_, out);
    position_ += n;
    return n;
}

StereoWavWriter::StereoWavWriter(const std::string& path, int rate) : path_(path)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    file_ = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file_)
        throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
    // The PEAK chunk carries the time of writing: without it, the same render is the same bytes.
    sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
}

StereoWavWriter::~StereoWavWriter()
{
    if (file_)
        sf_close(file_);
}

void StereoWavWriter::write(const float* interleaved, int64_t frames)
{
    if (sf_writef_float(file_, interleaved, frames) != frames)
        throw std::runtime_error("writing " + path_ + " failed: " + sf_strerror(file_));
}

void StereoWavWriter::close()
{
    const int result = sf_close(file_);
    file_ = nullptr;
    if (result != 0)
        throw std::runtime_error("writing " + path_ + " failed: " + sf_error_number(result));
}

} // namespace vornaktools
