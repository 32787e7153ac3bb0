#include "plugin/state.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "text/number_text.h"
#include "plugin/plugin.h"

namespace {

constexpr size_t READ_CHUNK = 256;

bool writeAll(const clap_ostream_t* stream, const char* data, size_t size) noexcept
{
    while (size > 0) {
        const int64_t n = stream->write(stream, data, size);
        if (n <= 0)
            return false;
        const size_t written = std::min(size_t(n), size);
        data += written;
        size -= written;
    }
    return true;
}

bool st_save(const clap_plugin_t* plugin, const clap_ostream_t* stream) noexcept
{
    if (!stream || !stream->write)
        return false;
    const Plugin& p = record(plugin);
    char text[1024];
    size_t used = 0;
    for (int32_t id = 0; id < N_PARAMS; ++id) {
        const int n = formatC(text + used, sizeof text - used, "%d=%.17g\n", id, p.params[id].load());
        used += size_t(n);
    }
    return writeAll(stream, text, used);
}

// The whole stream, or false when a read fails or the stream holds more than a state may.
bool readAll(const clap_istream_t* stream, std::string& text)
{
    char chunk[READ_CHUNK];
    for (;;) {
        const int64_t n = stream->read(stream, chunk, sizeof chunk);
        if (n == 0)
            return true;
        if (n < 0)
            return false;
        text.append(chunk, std::min(size_t(n), sizeof chunk));
        if (text.size() > MAX_STATE_BYTES)
            return false;
    }
}

struct LoadedValues {
    double value[N_PARAMS] = {};
    bool seen[N_PARAMS] = {};
};

// Reads one "id=value" line; lines without '=', with a key that is no id (a foreign one, or one
// too large for any: no wrapping around) or a non-finite value are skipped.
void parseLine(std::string_view line, LoadedValues& loaded)
{
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return;
    // The readers stop at the first NUL, which a copy of each side supplies.
    const long key = readLongC(std::string(line.substr(0, eq)).c_str());
    const double value = readDoubleC(std::string(line.substr(eq + 1)).c_str());
    if (key < 0 || key >= N_PARAMS || !finiteValue(value))
        return;
    loaded.value[key] = value;
    loaded.seen[key] = true;
}

// The values of a state text: one line per line feed, carriage return or both, a last line without
// one included; a byte-order mark before the first line is not part of it.
LoadedValues parseState(std::string_view text)
{
    constexpr std::string_view BOM = "\xEF\xBB\xBF";
    if (text.substr(0, BOM.size()) == BOM)
        text.remove_prefix(BOM.size());
    LoadedValues loaded;
    while (!text.empty()) {
        const size_t end = std::min(text.find_first_of("\r\n"), text.size());
        parseLine(text.substr(0, end), loaded);
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return loaded;
}

bool st_load(const clap_plugin_t* plugin, const clap_istream_t* stream) noexcept
{
    if (!stream || !stream->read)
        return false;
    LoadedValues loaded;
    // Out of memory while collecting the text answers false with the parameters untouched.
    try {
        std::string text;
        if (!readAll(stream, text))
            return false;
        loaded = parseState(text);
    } catch (...) {
        return false;
    }
    Plugin& p = record(plugin);
    for (int32_t id = 0; id < N_PARAMS; ++id) {
        if (loaded.seen[id])
            storeParam(p, id, loaded.value[id]);
        else
            p.params[id].exchange(PD[id].defaultValue);
    }
    p.paramsDirty.exchange(true);
    wakeWorker(p);
    return true;
}

} // namespace

const clap_plugin_state_t EXT_STATE = {st_save, st_load};
