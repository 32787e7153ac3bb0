#include "sound_header.h"

#include <cstring>
#include <fstream>
#include <string_view>

namespace vornaktools {

namespace {

uint32_t littleEndian32(const unsigned char* b) { return b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24; }
uint16_t littleEndian16(const unsigned char* b) { return uint16_t(b[0] | b[1] << 8); }
uint32_t bigEndian32(const unsigned char* b) { return uint32_t(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3]; }

bool readBytes(std::ifstream& in, unsigned char* to, std::streamsize n)
{
    return bool(in.read(reinterpret_cast<char*>(to), n));
}

// Calls visit(id, size) for each chunk after the form header, with the stream at the chunk's body,
// until visit returns true or the chunks end.
template <typename Visit> void walkChunks(std::ifstream& in, bool bigEndian, Visit visit)
{
    unsigned char head[8];
    while (readBytes(in, head, sizeof head)) {
        const uint32_t size = bigEndian ? bigEndian32(head + 4) : littleEndian32(head + 4);
        const std::streampos body = in.tellg();
        if (visit(std::string_view(reinterpret_cast<const char*>(head), 4), size))
            return;
        in.clear();
        in.seekg(body + std::streamoff(size) + std::streamoff(size & 1)); // chunks are padded to even sizes
    }
}

std::optional<int64_t> wavFrames(std::ifstream& in)
{
    uint16_t blockAlign = 0;
    std::optional<int64_t> frames;
    walkChunks(in, false, [&](std::string_view id, uint32_t size) {
        unsigned char fmt[16];
        if (id == "fmt " && size >= sizeof fmt && readBytes(in, fmt, sizeof fmt))
            blockAlign = littleEndian16(fmt + 12);
        if (id != "data")
            return false;
        // A streaming writer leaves the size 0 or all ones until it knows it.
        if (blockAlign != 0 && size != 0 && size != 0xFFFFFFFFu)
            frames = size / blockAlign;
        return true;
    });
    return frames;
}

std::optional<int64_t> aiffFrames(std::ifstream& in)
{
    std::optional<int64_t> frames;
    walkChunks(in, true, [&](std::string_view id, uint32_t size) {
        unsigned char comm[6]; // channels, then the frame count
        if (id != "COMM")
            return false;
        if (size >= sizeof comm && readBytes(in, comm, sizeof comm))
            frames = bigEndian32(comm + 2);
        return true;
    });
    return frames;
}

} // namespace

std::optional<int64_t> announcedFrames(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    char form[12];
    if (!in.read(form, sizeof form))
        return std::nullopt;
    const std::string_view kind(form + 8, 4);
    if (std::memcmp(form, "RIFF", 4) == 0 && kind == "WAVE")
        return wavFrames(in);
    if (std::memcmp(form, "FORM", 4) == 0 && (kind == "AIFF" || kind == "AIFC"))
        return aiffFrames(in);
    return std::nullopt;
}

} // namespace vornaktools
