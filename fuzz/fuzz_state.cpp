// State load and save against hostile streams.
//
// Input: byte 0 holds the pattern length n - 1 in bits 0-2, bit 3 "repeat the text", bit 4
// "save through the chunked stream" and bit 5 "load on a thread that flushes denormals" (some
// hosts run their main thread so); then n pattern bytes; then, with bit 3, a repeat count r
// (the text is delivered r + 1 times, enough to pass the 64 KiB limit); the rest is the text.
// Pattern byte s, used in turn for each read and write call: 0 answers 0, 255 answers -1 (an
// error), anything else moves at most s bytes.
//
// Rules: a load reads until the stream ends and never after, answers false with the parameters
// untouched for more than 65536 bytes or a read error, and otherwise leaves exactly the values that
// the line rules give (lines end at a line feed, a carriage return or both, a byte-order mark
// before the first is skipped, a key that is no id skips its line); the save writes the unwritten rest each call, stops at the first refusal, writes the five
// "%d=%.17g\n" lines, and reloads to bit-identical values that save to the same bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "clap/ext/state.h"
#include "cpu/cpu.h"
#include "clap/stream.h"
#include "fuzz_host.h"

namespace {

using fuzzhost::Instance;
using fuzzhost::N_IDS;

constexpr size_t MAX_STATE = 65536;
constexpr uint8_t ANSWER_ZERO = 0;
constexpr uint8_t ANSWER_ERROR = 255;

struct Pattern {
    std::vector<uint8_t> sizes{1, 0}; // never empty
    size_t next = 0;
    uint8_t take() { return sizes[next++ % sizes.size()]; }
};

class FuzzIn {
public:
    FuzzIn(std::string text, Pattern pattern) : text_(std::move(text)), pattern_(std::move(pattern))
    {
        stream_.ctx = this;
        stream_.read = [](const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t {
            return static_cast<FuzzIn*>(s->ctx)->read(static_cast<char*>(buffer), size);
        };
    }
    const clap_istream_t* clap() const { return &stream_; }
    std::string delivered() const { return text_.substr(0, pos_); }
    bool failed() const { return failed_; }

private:
    int64_t read(char* buffer, uint64_t size)
    {
        FUZZ_CHECK(!ended_);           // no read after the stream reported its end
        FUZZ_CHECK(pos_ <= MAX_STATE); // no read after the text passed the limit
        const uint8_t s = pattern_.take();
        if (s == ANSWER_ZERO || s == ANSWER_ERROR || pos_ == text_.size()) {
            ended_ = true;
            failed_ = s == ANSWER_ERROR;
            return s == ANSWER_ERROR ? -1 : 0;
        }
        const size_t n = std::min<size_t>({size_t(size), s, text_.size() - pos_});
        std::memcpy(buffer, text_.data() + pos_, n);
        pos_ += n;
        return int64_t(n);
    }

    std::string text_;
    Pattern pattern_;
    size_t pos_ = 0;
    bool ended_ = false;
    bool failed_ = false;
    clap_istream_t stream_{};
};

// Takes what the pattern allows and checks that each call offers exactly the unwritten rest of
// the expected text.
class FuzzOut {
public:
    FuzzOut(std::string expected, Pattern pattern) : expected_(std::move(expected)), pattern_(std::move(pattern))
    {
        stream_.ctx = this;
        stream_.write = [](const clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t {
            return static_cast<FuzzOut*>(s->ctx)->write(static_cast<const char*>(buffer), size);
        };
    }
    const clap_ostream_t* clap() const { return &stream_; }
    bool refused() const { return refused_; }
    const std::string& bytes() const { return bytes_; }

private:
    int64_t write(const char* buffer, uint64_t size)
    {
        FUZZ_CHECK(!refused_); // the save stops at the first refusal
        FUZZ_CHECK(size == expected_.size() - bytes_.size() && size > 0);
        FUZZ_CHECK(std::memcmp(buffer, expected_.data() + bytes_.size(), size) == 0);
        const uint8_t s = pattern_.take();
        if (s == ANSWER_ZERO || s == ANSWER_ERROR) {
            refused_ = true;
            return s == ANSWER_ERROR ? -1 : 0;
        }
        const size_t n = std::min<size_t>(size, s);
        bytes_.append(buffer, n);
        return int64_t(n);
    }

    std::string expected_;
    Pattern pattern_;
    std::string bytes_;
    bool refused_ = false;
    clap_ostream_t stream_{};
};

// The values a state text must leave, read line by line with the C library's own readers.
std::vector<double> expectedValues(const std::string& text)
{
    std::vector<double> v(N_IDS);
    std::vector<bool> seen(N_IDS, false);
    size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const long id = std::strtol(line.substr(0, eq).c_str(), nullptr, 10);
        const double value = std::strtod(line.substr(eq + 1).c_str(), nullptr);
        if (id < 0 || id >= long(N_IDS) || !std::isfinite(value))
            continue;
        v[size_t(id)] = fuzzhost::clampTo(uint32_t(id), value);
        seen[size_t(id)] = true;
    }
    for (uint32_t id = 0; id < N_IDS; ++id)
        if (!seen[id])
            v[id] = fuzzhost::RANGE[id].def;
    return v;
}

std::vector<double> valuesOf(const Instance& inst)
{
    std::vector<double> v(N_IDS);
    for (uint32_t id = 0; id < N_IDS; ++id)
        v[id] = inst.value(id);
    return v;
}

std::string expectedSave(const std::vector<double>& v)
{
    std::string text;
    char line[64];
    for (uint32_t id = 0; id < N_IDS; ++id) {
        std::snprintf(line, sizeof line, "%d=%.17g\n", int(id), v[id]);
        text += line;
    }
    return text;
}

bool load(const Instance& inst, const clap_istream_t* stream)
{
    return inst.ext<clap_plugin_state_t>(CLAP_EXT_STATE)->load(inst.plugin(), stream);
}

bool save(const Instance& inst, const clap_ostream_t* stream)
{
    return inst.ext<clap_plugin_state_t>(CLAP_EXT_STATE)->save(inst.plugin(), stream);
}

std::string saveWhole(const Instance& inst, const std::string& expected)
{
    FuzzOut out(expected, Pattern{{254}});
    FUZZ_CHECK(save(inst, out.clap()));
    return out.bytes();
}

// A state that differs from the defaults in every parameter, so that a refused load shows.
const char* const BEFORE = "0=3.25\n1=2.5\n2=55\n3=120\n4=-7.5\n5=1\n";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t flags = data[0];
    const size_t n = (flags & 7u) + 1;
    const bool repeat = flags & 8u;
    const bool chunkedSave = flags & 16u;
    const bool flushed = flags & 32u;
    size_t pos = 1;
    if (size < pos + n + (repeat ? 1 : 0))
        return 0;
    Pattern pattern;
    pattern.sizes.assign(data + pos, data + pos + n);
    pos += n;
    const size_t copies = repeat ? size_t(data[pos++]) + 1 : 1;
    const std::string body(reinterpret_cast<const char*>(data + pos), size - pos);
    std::string text;
    for (size_t i = 0; i < copies; ++i)
        text += body;

    Instance inst;
    FuzzIn before(BEFORE, Pattern{{254}});
    FUZZ_CHECK(load(inst, before.clap()));
    const std::vector<double> old = valuesOf(inst);

    FuzzIn in(text, pattern);
    bool loaded;
    if (flushed) {
        const vornak::FlushDenormals daz; // as a host's thread may have it
        loaded = load(inst, in.clap());
    } else {
        loaded = load(inst, in.clap());
    }
    const std::string seen = in.delivered();
    FUZZ_CHECK(loaded == (seen.size() <= MAX_STATE && !in.failed()));
    const std::vector<double> now = valuesOf(inst);
    const std::vector<double> want = loaded ? expectedValues(seen) : old;
    for (uint32_t id = 0; id < N_IDS; ++id)
        FUZZ_CHECK(fuzzhost::sameParam(now[id], want[id]));
    inst.checkValues();

    const std::string expected = expectedSave(now);
    if (chunkedSave) {
        FuzzOut out(expected, pattern);
        const bool saved = save(inst, out.clap());
        FUZZ_CHECK(saved == !out.refused());
        FUZZ_CHECK(!saved || out.bytes() == expected);
    }
    const std::string first = saveWhole(inst, expected);
    FUZZ_CHECK(first == expected);

    Instance again;
    FuzzIn reload(first, Pattern{{254}});
    FUZZ_CHECK(load(again, reload.clap()));
    for (uint32_t id = 0; id < N_IDS; ++id)
        FUZZ_CHECK(fuzzhost::sameBits(again.value(id), now[id]));
    FUZZ_CHECK(saveWhole(again, expected) == first);
    return 0;
}
