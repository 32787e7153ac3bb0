/*
 * Adapts the stream callbacks of CLAP's state extension to memory: saving appends each chunk to a
 * string, and loading hands out bytes from a Reader that moves through the caller's buffer.
 */
#include "lv2/state_text.h"

#include <algorithm>
#include <cstring>

namespace vornaklv2 {

namespace {

struct Reader {
    const char* data;
    std::size_t left;
};

} // namespace

bool saveStateText(const clap_plugin_t* plugin, const clap_plugin_state_t* state, std::string& text)
{
    text.clear();
    clap_ostream_t out{};
    out.ctx = &text;
    out.write = [](const clap_ostream_t* s, const void* buffer, uint64_t size) noexcept -> int64_t {
        // No exception may leave this callback, so a failed allocation in append becomes -1, the
        // stream's error result.
        try {
            static_cast<std::string*>(s->ctx)->append(static_cast<const char*>(buffer), std::size_t(size));
        } catch (...) {
            return -1;
        }
        return int64_t(size);
    };
    return state->save(plugin, &out);
}

bool loadStateText(const clap_plugin_t* plugin, const clap_plugin_state_t* state, const char* data,
                   std::size_t size) noexcept
{
    Reader reader{data, size};
    clap_istream_t in{};
    in.ctx = &reader;
    in.read = [](const clap_istream_t* s, void* buffer, uint64_t size) noexcept -> int64_t {
        auto& r = *static_cast<Reader*>(s->ctx);
        // With 10 bytes left, a request for 64 returns 10 and the next one 0, which CLAP reads as
        // end of stream.
        const std::size_t n = std::min<std::size_t>(r.left, std::size_t(size));
        std::memcpy(buffer, r.data, n);
        r.data += n;
        r.left -= n;
        return int64_t(n);
    };
    return state->load(plugin, &in);
}

} // namespace vornaklv2
