#pragma once
// CLAP state streams for a VST3 host's IBStream: the bytes pass through unchanged.
// Main thread; the IBStream must outlive the adapter object.

#include "adapter/clap_ext.h"

#include <pluginterfaces/base/ibstream.h>

#include <cstddef>
#include <string>

namespace vornakvst {

// The rest of a host's stream, read before a load so that one failing part-way loads nothing: false
// when a read fails or more than `limit` bytes follow. A read that answers kResultFalse with no
// bytes is the end of the stream, as some hosts say it.
bool readRest(Steinberg::IBStream* stream, std::string& bytes, std::size_t limit);

// A CLAP input stream over bytes in memory, which must outlive it.
class ClapBytesStream {
public:
    explicit ClapBytesStream(const std::string& bytes);
    const clap_istream_t* clap() const noexcept { return &stream_; }

private:
    const std::string& bytes_;
    std::size_t pos_ = 0;
    clap_istream_t stream_;
};

class ClapOutputStream {
public:
    explicit ClapOutputStream(Steinberg::IBStream* stream);
    const clap_ostream_t* clap() const noexcept { return &stream_; }

private:
    clap_ostream_t stream_;
};

} // namespace vornakvst
