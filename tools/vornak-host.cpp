// vornak-host: a command-line CLAP host. It loads a plug-in file through its exported clap_entry,
// exactly as a DAW does, and either prints what a host sees of it (descriptor, parameters, ports,
// latency, tail, saved state) or renders a sound file (or the built-in demo phrase) through it,
// tail included, into a 32-bit float stereo WAV file.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "automation.h"
#include "clap/ext/params.h"
#include "clap_module.h"
#include "decay_heard.h"
#include "demophrase.h"
#include "host_info.h"
#include "offline_render.h"
#include "pending_output.h"
#include "sound_io.h"

namespace {

using namespace vornaktools;

constexpr const char* USAGE =
    "usage: vornak-host [PLUGIN.clap] [--info]\n"
    "       vornak-host [PLUGIN.clap] --render [--in FILE] [--out FILE] [--force]\n"
    "                   [--decay S] [--bass-cut N] [--mix PCT] [--pre-delay MS] [--output DB] [--block N]\n"
    "                   [--automate NAME=TIME:VALUE[,TIME:VALUE...]]...\n"
    "\n"
    "Loads a CLAP plug-in file as a host does (default: ~/.clap/Vornak140.clap).\n"
    "  --info          print its descriptor, parameters, audio ports, latency, tail and state (the default)\n"
    "  --render        run a sound file through it, tail included, into a 32-bit float stereo WAV file\n"
    "Render options (each implies --render):\n"
    "  --in FILE       mono or stereo WAV, FLAC or AIFF input; without it, a built-in demo phrase at 48 kHz\n"
    "  --out FILE      output WAV (default: NAME-vornak140.wav for input NAME.ext, else vornak140-demo.wav,\n"
    "                  in the current folder)\n"
    "  --force         replace an existing output file (never the input)\n"
    "  --decay S       reverberation time at 500 Hz, 1 to 3.8 s (default 2)\n"
    "  --bass-cut N    bass cut step: 0 off, 1 at 100 Hz, 2 at 200 Hz, 3 at 400 Hz (default 0)\n"
    "  --mix PCT       wet share, 0 to 100 % (default 30)\n"
    "  --pre-delay MS  0 to 200 ms (default 0)\n"
    "  --output DB     output gain, -24 to 24 dB (default 0)\n"
    "  --block N       frames per process call, 1 to 16384 (default 256)\n"
    "  --automate NAME=TIME:VALUE[,TIME:VALUE...]\n"
    "                  moves a parameter (decay, bass-cut, mix, pre-delay, output) during the render: TIME in\n"
    "                  seconds from the start of the input, VALUE as for its option; points are joined by\n"
    "                  straight ramps (bass-cut steps), one point is a step; repeat it for more parameters\n";

constexpr int USAGE_ERROR = 2;
constexpr double PROGRESS_MIN_SECONDS = 5.0;
constexpr double DEMO_RATE = 48000;

// The render options that set a parameter, with the range of the parameter's own unit.
struct ParamOption {
    const char* option;
    clap_id id;
    double min, max;
    bool whole; // only whole numbers
    const char* unit;
};
constexpr ParamOption PARAM_OPTIONS[] = {
    {"--decay", 0, 1.0, 3.8, false, "s"},      {"--bass-cut", 1, 0.0, 3.0, true, ""},
    {"--mix", 2, 0.0, 100.0, false, "%"},      {"--pre-delay", 3, 0.0, 200.0, false, "ms"},
    {"--output", 4, -24.0, 24.0, false, "dB"},
};
constexpr double MIN_BLOCK = 1, MAX_BLOCK = 16384;
// Audio rates; far beyond them the plug-in's resampler design grows without bound.
constexpr int MIN_RATE = 8000, MAX_RATE = 768000;

struct Options {
    std::string pluginPath;
    bool render = false;
    bool info = false;
    std::string input;
    std::string output;
    bool force = false;
    std::vector<ParamSetting> params;
    std::vector<AutomationLane> automation;
    uint32_t block = 256;
};

class UsageError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string shown(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

double numberIn(const std::string& option, const std::string& text, double min, double max, bool whole,
                const char* unit)
{
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(v))
        throw UsageError(option + " needs a number, not '" + text + "'");
    if (v < min || v > max || (whole && v != std::floor(v)))
        throw UsageError(option + " must be " + (whole ? "a whole number " : "") + "from " + shown(min) + " to " +
                         shown(max) + (*unit ? std::string(" ") + unit : "") + ", not " + text);
    return v;
}

const ParamOption* paramOption(const std::string& name)
{
    for (const ParamOption& p : PARAM_OPTIONS)
        if (name == p.option)
            return &p;
    return nullptr;
}

double secondsIn(const std::string& where, const std::string& text, double after)
{
    char* end = nullptr;
    errno = 0;
    const double t = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(t) || t < 0.0)
        throw UsageError(where + " needs a time in seconds from 0 on, not '" + text + "'");
    if (t < after)
        throw UsageError(where + ": times must not go back (" + text + " after " + shown(after) + ")");
    return t;
}

// NAME=TIME:VALUE[,TIME:VALUE...], NAME the name of a parameter option without its dashes.
AutomationLane automationLane(const std::string& text, const std::vector<AutomationLane>& given)
{
    const size_t eq = text.find('=');
    const std::string name = text.substr(0, eq);
    const ParamOption* p = paramOption("--" + name);
    if (eq == std::string::npos || !p)
        throw UsageError("--automate needs NAME=TIME:VALUE[,TIME:VALUE...] with NAME one of decay, bass-cut, mix, "
                         "pre-delay, output; not '" + text + "'");
    for (const AutomationLane& lane : given)
        if (lane.id == p->id)
            throw UsageError("--automate " + name + " is given twice");
    const std::string where = "--automate " + name;
    AutomationLane lane{p->id, p->whole, {}};
    double last = 0.0;
    for (size_t from = eq + 1;;) {
        const size_t comma = text.find(',', from);
        const std::string point = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        const size_t colon = point.find(':');
        if (colon == std::string::npos)
            throw UsageError(where + " needs points TIME:VALUE, not '" + point + "'");
        last = secondsIn(where, point.substr(0, colon), last);
        lane.points.push_back({last, numberIn(where, point.substr(colon + 1), p->min, p->max, p->whole, p->unit)});
        if (comma == std::string::npos)
            return lane;
        from = comma + 1;
    }
}

Options parseArgs(int argc, char** argv)
{
    Options opts;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::optional<std::string> attached; // the value of --name=value
        if (const size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
            attached = arg.substr(eq + 1);
            arg.resize(eq);
        }
        auto value = [&]() -> std::string {
            if (attached)
                return *attached;
            if (i + 1 >= argc)
                throw UsageError(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "-h" || arg == "--help") {
            std::fputs(USAGE, stdout);
            std::exit(0);
        } else if (arg == "--info") {
            opts.info = true;
        } else if (arg == "--render") {
            opts.render = true;
        } else if (arg == "--force") {
            opts.render = opts.force = true;
        } else if (arg == "--in" || arg == "--out") {
            (arg == "--in" ? opts.input : opts.output) = value();
            opts.render = true;
        } else if (arg == "--block") {
            opts.block = uint32_t(numberIn(arg, value(), MIN_BLOCK, MAX_BLOCK, true, "frames"));
            opts.render = true;
        } else if (arg == "--automate") {
            opts.automation.push_back(automationLane(value(), opts.automation));
            opts.render = true;
        } else if (const ParamOption* p = paramOption(arg)) {
            opts.params.push_back({p->id, numberIn(arg, value(), p->min, p->max, p->whole, p->unit)});
            opts.render = true;
        } else if (arg.starts_with("-") && arg != "-") {
            throw UsageError("unknown option " + arg + " (see --help)");
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() > 1)
        throw UsageError("one plug-in file only; give the input with --in FILE");
    if (opts.info && opts.render)
        throw UsageError("--info and rendering do not go together");
    opts.pluginPath = positional.empty() ? defaultPluginPath() : positional[0];
    return opts;
}

std::string defaultOutputName(const std::string& input)
{
    if (input.empty())
        return "vornak140-demo.wav";
    std::string stem = input.substr(input.find_last_of('/') + 1);
    if (const size_t dot = stem.find_last_of('.'); dot != std::string::npos && dot > 0)
        stem.resize(dot);
    return stem + "-vornak140.wav";
}

std::unique_ptr<SoundSource> openSource(const std::string& input)
{
    if (input.empty())
        return std::make_unique<MemorySource>("the demo phrase", int(DEMO_RATE), 2, demoPhrase(DEMO_RATE));
    auto file = std::make_unique<FileSource>(input);
    if (file->rate() < MIN_RATE || file->rate() > MAX_RATE)
        throw std::runtime_error(input + " is at " + std::to_string(file->rate()) + " Hz; rates from " +
                                 std::to_string(MIN_RATE) + " to " + std::to_string(MAX_RATE) + " Hz can be rendered");
    return file;
}

std::string decibels(double peak)
{
    if (peak <= 0.0)
        return "-inf dBFS (silent)";
    char text[64];
    std::snprintf(text, sizeof text, "%.1f dBFS (%.4f)", 20.0 * std::log10(peak), peak);
    return std::string(text) + (peak > 1.0 ? ", above full scale: lower --output before converting to fixed point" : "");
}

void printPlan(const SoundSource& source, const OfflineRender& render, const Options& opts)
{
    const double rate = source.rate();
    std::printf("Rendering %s (%.2f s, %d Hz, %s) and %.2f s of tail, in blocks of %u frames\n", source.name().c_str(),
                double(source.frames()) / rate, source.rate(), source.channels() == 1 ? "mono" : "stereo",
                double(render.tailFrames()) / rate, opts.block);
}

double decayAtStart(const PluginInstance& inst)
{
    const auto* params = inst.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    double value = 0.0;
    return params && params->get_value(inst.get(), PARAM_OPTIONS[0].id, &value) ? value : NAN;
}

// Where the plug-in's offline timeline lets each DECAY change be heard.
void printDecayChanges(const std::vector<HeardDecay>& heard, double rate)
{
    if (heard.empty()) {
        std::printf("DECAY changes heard: none\n");
        return;
    }
    std::string where;
    for (const HeardDecay& h : heard) {
        char text[64];
        std::snprintf(text, sizeof text, "%s%.2f s (%g s)", where.empty() ? "" : ", ", double(h.fadeStart) / rate,
                      h.value);
        where += text;
    }
    std::printf("DECAY changes heard: %zu, crossfading in from %s\n", heard.size(), where.c_str());
}

void printOutcome(const std::string& output, const SoundSource& source, const OfflineRender& render,
                  const RenderResult& r)
{
    const double rate = source.rate();
    const double seconds = double(r.inputFrames + r.tailFrames) / rate;
    std::printf("Wrote %s: %lld frames (%.2f s), 32-bit float stereo, %d Hz\n", output.c_str(),
                static_cast<long long>(r.inputFrames + r.tailFrames), seconds, source.rate());
    std::printf("Peak %s\n", decibels(r.peak).c_str());
    std::printf("Activation %.2f s; processing %.2f s, %.1fx realtime\n", render.activationSeconds(), r.processSeconds,
                seconds / std::max(r.processSeconds, 1e-9));
}

int renderFile(const Options& opts)
{
    const std::string output = opts.output.empty() ? defaultOutputName(opts.input) : opts.output;
    if (!opts.input.empty() && sameFile(opts.input, output))
        throw std::runtime_error(output + " is the input file; choose another --out");
    if (!opts.force && access(output.c_str(), F_OK) == 0)
        throw std::runtime_error(output + " exists; use --force to replace it");
    std::unique_ptr<SoundSource> source = openSource(opts.input);

    const PluginLibrary lib(opts.pluginPath);
    PluginInstance inst(lib, lib.firstDescriptor());
    const Automation automation(opts.automation, source->rate());
    OfflineRender render(inst, *source, opts.params, automation, opts.block);
    const double initialDecay = decayAtStart(inst);
    printPlan(*source, render, opts);
    printCurrentValues(inst);
    std::fflush(stdout);

    PendingOutput pending(output, opts.force);
    StereoWavWriter writer(pending.temporaryPath(), source->rate());
    const bool progress = isatty(STDERR_FILENO) && double(source->frames()) / source->rate() > PROGRESS_MIN_SECONDS;
    const RenderResult result = render.run(writer, progress);
    writer.close();
    pending.commit();
    printOutcome(output, *source, render, result);
    const int64_t frames = result.inputFrames + result.tailFrames;
    printDecayChanges(heardDecayChanges(automation.changesOf(PARAM_OPTIONS[0].id, frames), source->rate(),
                                        initialDecay, frames),
                      source->rate());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        const Options opts = parseArgs(argc, argv);
        if (!opts.render) {
            printHostView(opts.pluginPath);
            return 0;
        }
        return renderFile(opts);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "vornak-host: %s\n", e.what());
        return USAGE_ERROR;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vornak-host: %s\n", e.what());
        return 1;
    }
}
