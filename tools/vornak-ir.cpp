// vornak-ir [--rate HZ] [--decay S] [--force] out.wav
//
// Synthesises the plate's eight-second stereo impulse response at the given rate (default 48000 Hz)
// and DECAY setting (default 2.0 s at 500 Hz) and writes it as a 32-bit float WAV file. The file is
// written under a temporary name in the same folder and moved into place when complete; an existing
// file is replaced only with --force.
#include "plate/irjob.h"

#include <sndfile.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr double MIN_RATE = 8000, MAX_RATE = 768000;
constexpr double MIN_DECAY = 1.0, MAX_DECAY = 3.8;

int fail(const std::string& message, int code = 1)
{
    std::fprintf(stderr, "vornak-ir: %s\n", message.c_str());
    return code;
}

bool parseNumber(const char* text, double& out)
{
    char* end = nullptr;
    errno = 0;
    out = std::strtod(text, &end);
    return end != text && *end == '\0' && errno == 0 && std::isfinite(out);
}

struct Options {
    double rate = 48000;
    double decay = 2.0;
    bool force = false;
    std::string path;
};

// Returns an error message, or an empty string when the arguments are usable.
std::string parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--force") {
            o.force = true;
        } else if (arg == "--rate" || arg == "--decay") {
            if (i + 1 >= argc) return arg + " needs a value";
            double v;
            if (!parseNumber(argv[++i], v)) return arg + " needs a number, not '" + argv[i] + "'";
            (arg == "--rate" ? o.rate : o.decay) = v;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return "unknown option " + arg;
        } else if (!o.path.empty()) {
            return "only one output file, please";
        } else {
            o.path = arg;
        }
    }
    if (o.path.empty()) return "usage: vornak-ir [--rate HZ] [--decay S] [--force] out.wav";
    if (!(o.rate >= MIN_RATE && o.rate <= MAX_RATE) || o.rate != std::floor(o.rate))
        return "rate must be a whole number of Hz from 8000 to 768000";
    if (!(o.decay >= MIN_DECAY && o.decay <= MAX_DECAY)) return "decay must be from 1 to 3.8 s";
    return {};
}

// Writes the response to a new file in the destination's folder; returns its name, empty on failure.
std::string writeTemporary(const Options& o, const vornak::IRJob& job, std::string& error)
{
    std::string name = o.path + ".XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        error = "cannot create a file next to " + o.path + ": " + std::strerror(errno);
        return {};
    }
    // mkstemp creates the file private; give it the permissions a plainly created file would get.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    SF_INFO info{};
    info.samplerate = int(o.rate);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!file) {
        error = std::string("cannot write WAV: ") + sf_strerror(nullptr);
        close(fd);
        unlink(name.c_str());
        return {};
    }
    std::vector<float> frames(size_t(job.length) * 2);
    for (size_t j = 0; j < size_t(job.length); ++j) {
        frames[2 * j] = job.irL[j];
        frames[2 * j + 1] = job.irR[j];
    }
    const sf_count_t written = sf_writef_float(file, frames.data(), job.length);
    const int closed = sf_close(file);
    if (written != job.length || closed != 0) {
        error = "writing " + name + " failed";
        unlink(name.c_str());
        return {};
    }
    return name;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    if (const std::string error = parse(argc, argv, o); !error.empty()) return fail(error, 2);
    if (!o.force && access(o.path.c_str(), F_OK) == 0) return fail(o.path + " exists; use --force to replace it");

    vornak::IRJob job;
    job.setup(o.rate);
    job.begin(o.decay);
    job.work(std::numeric_limits<int64_t>::max());

    std::string error;
    const std::string temporary = writeTemporary(o, job, error);
    if (temporary.empty()) return fail(error);
    // Without --force a link refuses to replace a file that appeared meanwhile; rename replaces.
    const bool placed = o.force ? std::rename(temporary.c_str(), o.path.c_str()) == 0
                                : link(temporary.c_str(), o.path.c_str()) == 0;
    const int placeError = errno;
    if (!o.force || !placed) unlink(temporary.c_str());
    if (!placed) return fail("cannot create " + o.path + ": " + std::strerror(placeError));
    return 0;
}
