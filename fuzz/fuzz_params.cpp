// Parameter info and the value/text conversions with any id, any double and any text.
//
// Input: byte 0 picks the id (its value modulo 8, except 255 for the largest id); bytes 1-2 the
// text capacity (little-endian, modulo 301); byte 3 the direction (even: value to text, odd: text
// to value); then for value to text the 8 bytes of the double (any bits: NaN, infinities, huge),
// for text to value the rest of the input as the text (given a terminating zero, may hold zeros).
//
// Rules: ids 0..5 and finite values are answered, others refused; the text written never passes the
// capacity, ends in a zero whenever the capacity is not 0, and is the head of the full text, which
// has the parameter's format and reads back as a value whose text is the same; text to value takes
// the first matching step name, else the C number reader's number when it is finite, else (for a
// stepped parameter) a step's word, and refuses a text without a finite number at its start.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz_host.h"
#include "fuzz_reader.h"

namespace {

using fuzzhost::N_IDS;

// The step names of the stepped parameters, bass cut (id 1) and bypass (id 5).
struct Steps {
    const char* const* names;
    int32_t count;
};
constexpr const char* BASS_STEPS[] = {"0 (off)", "1 (100 Hz)", "2 (200 Hz)", "3 (400 Hz)"};
constexpr const char* BYPASS_STEPS[] = {"off", "on"};
constexpr Steps stepsOf(uint32_t id) { return id == 1 ? Steps{BASS_STEPS, 4} : id == 5 ? Steps{BYPASS_STEPS, 2} : Steps{nullptr, 0}; }
constexpr uint32_t FULL = 2048; // more than any parameter text, even for a value of 1e308

const clap_plugin_params_t& params(const fuzzhost::Instance& inst)
{
    return *inst.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
}

std::string format(const char* fmt, double v)
{
    char text[FULL];
    std::snprintf(text, sizeof text, fmt, v);
    return text;
}

bool startsWith(const std::string& s, const std::string& head) { return s.compare(0, head.size(), head) == 0; }

bool endsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// What the full text of a value must look like; the decay's figures at 125 Hz and 4 kHz come
// from the plate model and are only checked for their frame.
void checkFullText(uint32_t id, double v, const std::string& text)
{
    switch (id) {
    case 0:
        FUZZ_CHECK(startsWith(text, format("%.2f s at 500 Hz (", v)) && endsWith(text, " s at 4 kHz)"));
        break;
    case 1:
    case 5: {
        const Steps steps = stepsOf(id);
        const double k = std::round(v);
        const int32_t step = k >= steps.count - 1 ? steps.count - 1 : k > 0 ? int32_t(k) : 0;
        FUZZ_CHECK(text == steps.names[step]);
        break;
    }
    case 2:
        FUZZ_CHECK(text == format("%.1f %%", v));
        break;
    case 3:
        FUZZ_CHECK(text == format("%.0f ms", v));
        break;
    case 4:
        FUZZ_CHECK(text == format("%+.1f dB", v));
        break;
    }
}

void valueToText(const fuzzhost::Instance& inst, uint32_t id, uint32_t capacity, double v)
{
    // Exactly `capacity` bytes on the heap: the address sanitizer sees one byte too many.
    const std::unique_ptr<char[]> text(new char[capacity]);
    std::memset(text.get(), 'x', capacity);
    const bool ok = params(inst).value_to_text(inst.plugin(), id, v, text.get(), capacity);
    FUZZ_CHECK(ok == (id < N_IDS && std::isfinite(v)));
    if (!ok)
        return;
    char full[FULL];
    FUZZ_CHECK(params(inst).value_to_text(inst.plugin(), id, v, full, FULL));
    FUZZ_CHECK(std::memchr(full, 0, FULL) != nullptr);
    const std::string whole(full);
    FUZZ_CHECK(whole.size() < FULL - 1);
    checkFullText(id, v, whole);
    // A host's text field: the text read back as a value gives the same text again.
    double back = 0.0;
    FUZZ_CHECK(params(inst).text_to_value(inst.plugin(), id, full, &back));
    char again[FULL];
    FUZZ_CHECK(params(inst).value_to_text(inst.plugin(), id, back, again, FULL));
    FUZZ_CHECK(whole == again);
    if (capacity == 0)
        return;
    const char* end = static_cast<const char*>(std::memchr(text.get(), 0, capacity));
    FUZZ_CHECK(end != nullptr);
    const std::string head(text.get(), size_t(end - text.get()));
    FUZZ_CHECK(head == whole.substr(0, std::min<size_t>(capacity - 1, whole.size())));
}

void textToValue(const fuzzhost::Instance& inst, uint32_t id, const std::string& input)
{
    double v = -12345.0;
    const bool ok = params(inst).text_to_value(inst.plugin(), id, input.c_str(), &v);
    char* end = nullptr;
    const double number = std::strtod(input.c_str(), &end);
    const bool startsWithNumber = end != input.c_str() && std::isfinite(number);
    if (!ok) {
        // Refused: a foreign id, or a text that is no value (no finite number at its start).
        FUZZ_CHECK(id >= N_IDS || !startsWithNumber);
        FUZZ_CHECK(v == -12345.0);
        return;
    }
    FUZZ_CHECK(id < N_IDS && std::isfinite(v));
    const Steps steps = stepsOf(id);
    for (int32_t k = 0; k < steps.count; ++k)
        if (std::strncmp(input.c_str(), steps.names[k], std::strlen(steps.names[k])) == 0) {
            FUZZ_CHECK(v == k);
            return;
        }
    // The number it starts with, or else a stepped parameter's word for one of its steps.
    FUZZ_CHECK(startsWithNumber ? fuzzhost::sameBits(v, number) : steps.count > 0 && v >= 0 && v < steps.count);
}

void info(const fuzzhost::Instance& inst, uint32_t id)
{
    clap_param_info_t pi;
    std::memset(&pi, 0x5a, sizeof pi);
    const bool ok = params(inst).get_info(inst.plugin(), id, &pi);
    FUZZ_CHECK(ok == (id < N_IDS));
    if (!ok)
        return;
    FUZZ_CHECK(pi.id == id && pi.min_value == fuzzhost::RANGE[id].min && pi.max_value == fuzzhost::RANGE[id].max &&
               pi.default_value == fuzzhost::RANGE[id].def);
    FUZZ_CHECK(std::memchr(pi.name, 0, sizeof pi.name) && std::memchr(pi.module, 0, sizeof pi.module));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzhost::Reader in(data, size);
    const uint8_t idPick = in.take<uint8_t>();
    const uint32_t id = idPick == 255 ? UINT32_MAX : idPick % 8u;
    const uint32_t capacity = in.take<uint16_t>() % 301u;
    const bool toValue = in.take<uint8_t>() & 1u;

    static const fuzzhost::Instance inst; // the conversions read no instance state
    FUZZ_CHECK(params(inst).count(inst.plugin()) == N_IDS);
    info(inst, id);
    if (toValue)
        textToValue(inst, id, in.rest());
    else
        valueToText(inst, id, capacity, in.take<double>());
    return 0;
}
