/*
 * Bridges CLAP's callback streams and the host's IBStream. For loading, readRest gathers the
 * host's bytes into a string, which ClapBytesStream can then serve to the plug-in. For saving,
 * ClapOutputStream passes each write straight on to the host.
 */
#include "vst3/streams.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vornakvst {

using namespace Steinberg;

namespace {

// IBStream counts in int32, so a larger CLAP request is served in part.
int32 chunk(uint64_t size) noexcept { return int32(std::min<uint64_t>(size, INT32_MAX)); }

} // namespace

bool readRest(IBStream* stream, std::string& bytes, std::size_t limit)
{
    char chunk[4096];
    for (;;) {
        int32 got = 0;
        const tresult result = stream->read(chunk, int32(sizeof chunk), &got);
        if (result == kResultFalse && got == 0)
            return true;
        // A count larger than the buffer would make the append below read past its end.
        if (result != kResultOk || got < 0 || got > int32(sizeof chunk))
            return false;
        if (got == 0)
            return true;
        // With a limit of 5000, a read of 4096 bytes is kept and a following 1000 fails, leaving
        // the 4096 in the string.
        if (bytes.size() + std::size_t(got) > limit)
            return false;
        bytes.append(chunk, std::size_t(got));
    }
}

ClapBytesStream::ClapBytesStream(const std::string& bytes) : bytes_(bytes), stream_{}
{
    // The callback reaches its position through this pointer, so the object must stay in place
    // while the stream is used.
    stream_.ctx = this;
    stream_.read = [](const clap_istream_t* s, void* buffer, uint64_t size) noexcept -> int64_t {
        auto* self = static_cast<ClapBytesStream*>(s->ctx);
        const std::size_t n = std::size_t(std::min<uint64_t>(size, self->bytes_.size() - self->pos_));
        std::memcpy(buffer, self->bytes_.data() + self->pos_, n);
        self->pos_ += n;
        return int64_t(n);
    };
}

ClapOutputStream::ClapOutputStream(IBStream* stream) : stream_{}
{
    stream_.ctx = stream;
    stream_.write = [](const clap_ostream_t* s, const void* buffer, uint64_t size) noexcept -> int64_t {
        int32 put = 0;
        if (static_cast<IBStream*>(s->ctx)->write(const_cast<void*>(buffer), chunk(size), &put) != kResultOk)
            return -1;
        // May be less than size; CLAP allows partial writes.
        return put;
    };
}

} // namespace vornakvst
