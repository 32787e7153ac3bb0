/*
 * Wraps an IBStream in the C structs CLAP expects: ctx carries the host's stream and a captureless
 * lambda forwards each call.
 */
#include "vst3/streams.h"

#include <algorithm>
#include <cstdint>

namespace vornakvst {

using namespace Steinberg;

namespace {

// IBStream counts in int32, so a larger CLAP request is served in part.
int32 chunk(uint64_t size) noexcept { return int32(std::min<uint64_t>(size, INT32_MAX)); }

} // namespace

ClapInputStream::ClapInputStream(IBStream* stream) : stream_{}
{
    stream_.ctx = stream;
    stream_.read = [](const clap_istream_t* s, void* buffer, uint64_t size) noexcept -> int64_t {
        int32 got = 0;
        // Any failure becomes CLAP's -1. A short count is returned as it is, so the plug-in has to
        // call again for the rest.
        if (static_cast<IBStream*>(s->ctx)->read(buffer, chunk(size), &got) != kResultOk)
            return -1;
        return got;
    };
}

ClapOutputStream::ClapOutputStream(IBStream* stream) : stream_{}
{
    stream_.ctx = stream;
    stream_.write = [](const clap_ostream_t* s, const void* buffer, uint64_t size) noexcept -> int64_t {
        int32 put = 0;
        // IBStream::write() takes a non-const pointer, hence the cast.
        if (static_cast<IBStream*>(s->ctx)->write(const_cast<void*>(buffer), chunk(size), &put) != kResultOk)
            return -1;
        return put;
    };
}

} // namespace vornakvst
