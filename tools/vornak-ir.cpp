// vornak-ir [--rate HZ] [--decay S] [--force] out.wav
//
// Synthesises the plate's eight-second stereo impulse response at the given rate (default 48000 Hz)
// and DECAY setting (default 2.0 s at 500 Hz) and writes it as a 32-bit float WAV file. The file is
// written under a temporary name in the same folder and moved into place when complete; an existing
// file is replaced only with --force, and never anything but a regular file.
#include "plate/irjob.h"

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "command_line.h"
#include "vornak-ir_help.h"
#include "option_number.h"
#include "pending_output.h"
#include "sound_io.h"

namespace {

using namespace vornaktools;

constexpr int USAGE_ERROR = 2;
constexpr double MIN_RATE = 8000, MAX_RATE = 768000;
constexpr double MIN_DECAY = 1.0, MAX_DECAY = 3.8;

struct Options {
    double rate = 48000;
    double decay = 2.0;
    bool force = false;
    std::string path;
};

Options parseArgs(int argc, char** argv)
{
    Options o;
    bool named = false;
    CommandLine args(argc, argv);
    while (args.next()) {
        const std::string& arg = args.arg();
        auto value = [&] { return args.value(); };
        if (arg == "-h" || arg == "--help") {
            std::fputs(HELP, stdout);
            std::exit(0);
        } else if (arg == "--force") {
            o.force = true;
        } else if (arg == "--rate") {
            o.rate = numberIn(arg, value(), MIN_RATE, MAX_RATE, true, "Hz");
        } else if (arg == "--decay") {
            o.decay = numberIn(arg, value(), MIN_DECAY, MAX_DECAY, false, "s");
        } else if (arg.starts_with("-") && arg != "-") {
            throw UsageError("unknown option " + arg + " (see --help)");
        } else if (named) {
            throw UsageError("one output file only, not '" + arg + "' as well");
        } else {
            o.path = arg;
            named = true;
        }
    }
    if (!named)
        throw UsageError("name the output file (see --help)");
    if (o.path.empty())
        throw UsageError("the output needs a file name, not an empty one");
    return o;
}

std::vector<float> interleaved(const vornak::IRJob& job)
{
    std::vector<float> frames(size_t(job.length) * 2);
    for (size_t j = 0; j < size_t(job.length); ++j) {
        frames[2 * j] = job.irL[j];
        frames[2 * j + 1] = job.irR[j];
    }
    return frames;
}

int writeResponse(const Options& o)
{
    if (const std::string problem = outputPathProblem(o.path); !problem.empty())
        throw UsageError(problem);
    if (!o.force && access(o.path.c_str(), F_OK) == 0)
        throw std::runtime_error(o.path + " exists; use --force to replace it");
    // Made first: a folder that takes no file is told at once, not after the synthesis.
    PendingOutput pending(o.path, o.force);

    vornak::IRJob job;
    job.setup(o.rate);
    job.begin(o.decay);
    job.work(std::numeric_limits<int64_t>::max());

    StereoWavWriter writer(pending.temporaryPath(), o.path, int(o.rate));
    writer.write(interleaved(job).data(), job.length);
    writer.close();
    pending.commit();
    std::printf("Wrote %s: the plate's impulse response for DECAY %g s, %d frames (%.2f s), 32-bit float stereo "
                "WAV, %d Hz\n",
                o.path.c_str(), o.decay, job.length, double(job.length) / o.rate, int(o.rate));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return writeResponse(parseArgs(argc, argv));
    } catch (const UsageError& e) {
        std::fprintf(stderr, "vornak-ir: %s\n", e.what());
        return USAGE_ERROR;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vornak-ir: %s\n", e.what());
        return 1;
    }
}
