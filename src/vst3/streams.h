#pragma once
// CLAP state streams over a VST3 host's IBStream: the bytes pass through unchanged.
// Main thread; the IBStream must outlive the adapter object.

#include "adapter/clap_ext.h"

#include <pluginterfaces/base/ibstream.h>

namespace vornakvst {

class ClapInputStream {
public:
    explicit ClapInputStream(Steinberg::IBStream* stream);
    const clap_istream_t* clap() const noexcept { return &stream_; }

private:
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
