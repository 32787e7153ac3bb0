// vornak-host: a command-line CLAP host. It loads a plug-in file through its exported clap_entry,
// exactly as a DAW does, and either prints what a host sees of it (descriptor, parameters, ports,
// latency, tail, saved state) or renders a sound file (or the built-in demo phrase) through it,
// tail included, into a 32-bit float stereo WAV file.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <sndfile.h>
#include <unistd.h>

#include "automation.h"
#include "clap/ext/params.h"
#include "clap_module.h"
#include "decay_heard.h"
#include "demophrase.h"
#include "host_info.h"
#include "offline_render.h"
#include "command_line.h"
#include "vornak-host_help.h"
#include "option_number.h"
#include "pending_output.h"
#include "plugin_search.h"
#include "sound_io.h"

namespace {

using namespace vornaktools;

// Exit status for a mistake on the command line; other failures exit with 1, so a script can tell
// the two apart.
constexpr int USAGE_ERROR = 2;
// Compared with the length of the input, not with the time the rendering takes.
constexpr double PROGRESS_MIN_SECONDS = 5.0;
constexpr double DEMO_RATE = 48000;

// The render options that set a parameter, with the range of the parameter's own unit.
struct ParamOption {
    // Spelled with both dashes, because parseArgs compares whole arguments with it and
    // automationName skips exactly two characters.
    const char* option;
    clap_id id;
    // Both ends go to numberIn for the fixed value and for every automation point, so the two ways
    // of setting a parameter share one range.
    double min, max;
    bool whole; // only whole numbers
    const char* unit;
};
constexpr clap_id DECAY_ID = 0, PRE_DELAY_ID = 3;
// One row serves the option itself, its --automate name and the name in warnings. The list of
// names in automationLane's error message is separate text and has to follow a change here.
constexpr ParamOption PARAM_OPTIONS[] = {
    {"--decay", DECAY_ID, 1.0, 3.8, false, "s"}, {"--bass-cut", 1, 0.0, 3.0, true, ""},
    {"--mix", 2, 0.0, 100.0, false, "%"},        {"--pre-delay", PRE_DELAY_ID, 0.0, 200.0, false, "ms"},
    {"--output", 4, -24.0, 24.0, false, "dB"},
};
constexpr double MIN_BLOCK = 1, MAX_BLOCK = 16384;
// Audio rates; far beyond them the plug-in's resampler design grows without bound.
constexpr int MIN_RATE = 8000, MAX_RATE = 768000;

// What parseArgs hands to main. Once parsing succeeds, info and render are not both set; with
// neither set, main prints the host view, just as for --info.
struct Options {
    std::string pluginPath;
    bool render = false;
    bool info = false;
    // Empty stands for the built-in demo phrase.
    std::string input;
    // Empty means that renderFile derives a name from the input with defaultOutputName.
    std::string output;
    bool force = false;
    // Kept in command-line order; an option given twice leaves two entries here, whereas a second
    // automation lane for one parameter is refused.
    std::vector<ParamSetting> params;
    std::vector<AutomationLane> automation;
    uint32_t block = 256;
};

void warn(const std::string& text) { std::fprintf(stderr, "vornak-host: warning: %s\n", text.c_str()); }

// Finds the table row for an option name with its dashes. A null result is an ordinary answer:
// parseArgs then goes on to its other cases, and automationLane reports an unknown name.
const ParamOption* paramOption(const std::string& name)
{
    for (const ParamOption& p : PARAM_OPTIONS)
        if (name == p.option)
            return &p;
    return nullptr;
}

const char* automationName(clap_id id)
{
    // Skipping two characters drops the dashes, so "--bass-cut" is shown as "bass-cut", the way
    // the user wrote it after --automate.
    for (const ParamOption& p : PARAM_OPTIONS)
        if (p.id == id)
            return p.option + 2;
    return "?";
}

double secondsIn(const std::string& where, const std::string& text, double after)
{
    const std::optional<double> seconds = decimalNumber(text);
    if (!seconds || *seconds < 0.0)
        throw UsageError(where + " needs a time in seconds from 0 on, not '" + text + "'");
    const double t = *seconds;
    // Only a step backwards is refused; two points may share the same time.
    if (t < after)
        throw UsageError(where + ": times must not go back (" + text + " after " + shown(after) + ")");
    return t;
}

// NAME=TIME:VALUE[,TIME:VALUE...], NAME the name of a parameter option without its dashes.
AutomationLane automationLane(const std::string& text, const std::vector<AutomationLane>& given)
{
    const size_t eq = text.find('=');
    // Without an equals sign this is the whole text, so "decay" alone would still find its row;
    // that is why the check below tests eq as well as p.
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
    // The loop ends only by returning or throwing. For "decay=0:2,1.5:3", from is 6 and the comma
    // is at 9, giving the point "0:2"; from then becomes 10, no comma follows, and "1.5:3" is the
    // last point. A trailing comma or nothing after the equals sign yields an empty point, which
    // has no colon and is refused.
    for (size_t from = eq + 1;;) {
        const size_t comma = text.find(',', from);
        const std::string point = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        const size_t colon = point.find(':');
        if (colon == std::string::npos)
            throw UsageError(where + " needs points TIME:VALUE, not '" + point + "'");
        // The previous time goes in as the lower bound and the new one comes out, which keeps the
        // points of a lane in time order; tailForPreDelay and warnOfPointsAfterEnd rely on that
        // order.
        last = secondsIn(where, point.substr(0, colon), last);
        lane.points.push_back({last, numberIn(where, point.substr(colon + 1), p->min, p->max, p->whole, p->unit)});
        if (comma == std::string::npos)
            return lane;
        from = comma + 1;
    }
}

// Sound files carry these extensions (the ones libsndfile reads, and the usual compressed ones); a
// plug-in file never does.
bool soundFileExtension(const std::string& path)
{
    static const char* const EXTENSIONS[] = {"wav", "wave", "flac", "aif", "aiff", "aifc", "ogg", "oga", "opus",
                                             "mp3", "m4a", "w64", "rf64", "caf", "au", "snd"};
    const size_t dot = path.find_last_of('.');
    // A slash after the last dot means the dot belongs to a folder: "takes.wav/plate" has no
    // extension.
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
        return false;
    std::string ext = path.substr(dot + 1);
    // The parameter is unsigned char because tolower is undefined for negative values other than
    // EOF, which a plain char can hold for non-ASCII bytes.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return std::find(std::begin(EXTENSIONS), std::end(EXTENSIONS), ext) != std::end(EXTENSIONS);
}

bool soundFile(const std::string& path)
{
    // The name decides first, so an output name that does not exist yet is recognised too. Only
    // other names cost an attempt to open the file.
    if (soundFileExtension(path))
        return true;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    sf_close(file);
    return file != nullptr;
}

// A sound file where the plug-in belongs is a forgotten --in or --out.
void checkPluginArgument(const std::string& path, const Options& opts)
{
    if (!soundFile(path))
        return;
    // With --in already given, the stray file can only be meant as the output, so the second
    // message offers --out alone.
    if (opts.input.empty())
        throw UsageError(path + " is a sound file, not a plug-in: give it with --in " + path + " or --out " + path);
    throw UsageError(path + " is a sound file, not a plug-in: name the output with --out " + path);
}

std::string fileNameIn(const std::string& option, const std::string& text)
{
    // An empty name has to stop here, because later an empty input selects the demo phrase and an
    // empty output the default name.
    if (text.empty())
        throw UsageError(option + " needs a file name, not an empty one");
    return text;
}

Options parseArgs(int argc, char** argv)
{
    Options opts;
    std::vector<std::string> positional;
    CommandLine args(argc, argv);
    while (args.next()) {
        const std::string& arg = args.arg();
        // Called only in the branches whose option takes a value, so that a plain flag does not
        // consume the argument after it.
        auto value = [&] { return args.value(); };
        if (arg == "-h" || arg == "--help") {
            std::fputs(HELP, stdout);
            std::exit(0);
        } else if (arg == "--info") {
            opts.info = true;
        } else if (arg == "--render") {
            opts.render = true;
        } else if (arg == "--force") {
            // Options that matter only to rendering also request it: --force alone renders the
            // demo phrase.
            opts.render = opts.force = true;
        } else if (arg == "--in" || arg == "--out") {
            (arg == "--in" ? opts.input : opts.output) = fileNameIn(arg, value());
            opts.render = true;
        } else if (arg == "--block") {
            opts.block = uint32_t(numberIn(arg, value(), MIN_BLOCK, MAX_BLOCK, true, "frames"));
            opts.render = true;
        } else if (arg == "--automate") {
            // The lanes collected so far go along so that a parameter automated twice is refused.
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
    // Checked after the loop, when --in is known wherever it stood, and before the count below, so
    // that a plug-in followed by a sound file gets the hint about --in or --out.
    for (const std::string& path : positional)
        checkPluginArgument(path, opts);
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
    // With no slash, find_last_of returns npos, and adding 1 wraps it to 0, which keeps the whole
    // name. The folder is dropped, so the default output goes to the current directory:
    // "/music/take.1.flac" becomes "take.1-vornak140.wav".
    std::string stem = input.substr(input.find_last_of('/') + 1);
    // A dot in first place starts a hidden file's name, not an extension; cutting there would
    // leave an empty stem.
    if (const size_t dot = stem.find_last_of('.'); dot != std::string::npos && dot > 0)
        stem.resize(dot);
    return stem + "-vornak140.wav";
}

std::unique_ptr<SoundSource> openSource(const std::string& input)
{
    if (input.empty())
        return std::make_unique<MemorySource>("the demo phrase", int(DEMO_RATE), 2, demoPhrase(DEMO_RATE));
    auto file = std::make_unique<FileSource>(input);
    if (file->frames() == 0) // a stream (-1) shows what it holds as it is read
        throw std::runtime_error(input + " holds no audio, only a header");
    if (file->rate() < MIN_RATE || file->rate() > MAX_RATE)
        throw std::runtime_error(input + " is at " + std::to_string(file->rate()) + " Hz; rates from " +
                                 std::to_string(MIN_RATE) + " to " + std::to_string(MAX_RATE) + " Hz can be rendered");
    return file;
}

std::string decibels(double peak)
{
    // Silence is handled apart because the logarithm of 0 is not finite. A peak of 0.5 prints as
    // "-6.0 dBFS (0.5000)".
    if (peak <= 0.0)
        return "-inf dBFS (silent)";
    char text[64];
    std::snprintf(text, sizeof text, "%.1f dBFS (%.4f)", 20.0 * std::log10(peak), peak);
    return std::string(text) + (peak > 1.0 ? ", above full scale: lower --output before converting to fixed point" : "");
}

void printPlan(const SoundSource& source, const OfflineRender& render, const Options& opts)
{
    const double rate = source.rate();
    char length[64] = "read to its end";
    if (source.frames() >= 0)
        std::snprintf(length, sizeof length, "%.2f s", double(source.frames()) / rate);
    std::printf("Rendering %s (%s, %d Hz, %s) and %.2f s of tail, in blocks of %u frames\n", source.name().c_str(),
                length, source.rate(), source.channels() == 1 ? "mono" : "stereo", double(render.tailFrames()) / rate,
                opts.block);
}

double valueAtStart(const PluginInstance& inst, clap_id id)
{
    const auto* params = inst.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    double value = 0.0;
    // NAN marks a value the plug-in does not give; tailForPreDelay answers it with no extra tail.
    return params && params->get_value(inst.get(), id, &value) ? value : NAN;
}

// The plug-in's tail holds its pre-delay as set at activation. An automated pre-delay longer than
// that lengthens the tail by the difference: the largest value of any point within the output
// counts, and the output grows with it.
int64_t tailForPreDelay(const Automation& automation, int64_t inputFrames, int64_t tail, double startPreDelay,
                        double rate)
{
    if (!std::isfinite(startPreDelay))
        return 0;
    double largest = startPreDelay;
    int64_t extra = 0;
    for (const auto& [sample, value] : automation.pointsOf(PRE_DELAY_ID)) {
        // The limit moves with extra, so a point past the first end counts once an earlier one has
        // moved the end beyond it. With 48000 input and 48000 tail frames at 48 kHz, a rise from
        // 20 to 50 ms at the start adds 1440 frames, and a point at 97000 then lies inside the
        // output.
        if (sample >= inputFrames + tail + extra)
            break;
        largest = std::max(largest, value);
        // Worked out afresh from the largest value rather than added up, so several rises are not
        // counted twice. The factor 0.001 turns milliseconds into seconds.
        extra = std::llround((largest - startPreDelay) * 0.001 * rate);
    }
    return extra;
}

void warnOfPointsAfterEnd(const std::vector<AutomationLane>& lanes, const Automation& automation, int64_t end,
                          double rate)
{
    for (const AutomationLane& lane : lanes) {
        const auto points = automation.pointsOf(lane.id);
        // The end is exclusive: a point exactly at that frame is already too late. Since the
        // points are in time order, all after the first late one are late too.
        const auto after = std::find_if(points.begin(), points.end(), [&](const auto& p) { return p.first >= end; });
        if (after == points.end())
            continue;
        const auto count = points.end() - after;
        // The index carries over from the sample points to the lane's own, so both lists must
        // match one to one; this gives the time as the user typed it.
        const double from = lane.points[size_t(after - points.begin())].seconds;
        char text[160];
        if (count == 1)
            std::snprintf(text, sizeof text,
                          "the point at %g s lies after the end of the output (%.2f s) and is not applied", from,
                          double(end) / rate);
        else
            std::snprintf(text, sizeof text,
                          "%td points from %g s on lie after the end of the output (%.2f s) and are not applied", count,
                          from, double(end) / rate);
        warn("--automate " + std::string(automationName(lane.id)) + ": " + text);
    }
}

// Where the plug-in's offline timeline lets each DECAY change be heard.
void printDecayChanges(const std::vector<HeardDecay>& heard, double rate)
{
    if (heard.empty()) {
        std::printf("DECAY changes heard: none\n");
        return;
    }
    // Builds a list such as "1.00 s (3 s), 4.50 s (1.5 s)": where each crossfade starts, then the
    // DECAY value it brings.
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
    std::printf("Wrote %s: %lld frames (%.2f s), 32-bit float stereo WAV, %d Hz\n", output.c_str(),
                static_cast<long long>(r.inputFrames + r.tailFrames), seconds, source.rate());
    std::printf("Peak %s\n", decibels(r.peak).c_str());
    // The speed is audio time over processing time, so 60 s done in 2 s is 30.0x; the lower bound
    // keeps a time of 0 from dividing.
    std::printf("Activation %.2f s; processing %.2f s, %.1fx realtime\n", render.activationSeconds(), r.processSeconds,
                seconds / std::max(r.processSeconds, 1e-9));
}

int renderFile(const Options& opts)
{
    const std::string output = opts.output.empty() ? defaultOutputName(opts.input) : opts.output;
    // Tested apart from the existence check below, so that even --force cannot replace the input
    // with its own rendering.
    if (!opts.input.empty() && sameFile(opts.input, output))
        throw UsageError(output + " is the input file; choose another --out");
    if (const std::string problem = outputPathProblem(output); !problem.empty())
        throw UsageError(problem);
    if (!opts.force && access(output.c_str(), F_OK) == 0)
        throw std::runtime_error(output + " exists; use --force to replace it");
    std::unique_ptr<SoundSource> source = openSource(opts.input);
    // Before the plug-in starts threads of its own, which a signal could reach first.
    PendingOutput pending(output, opts.force);

    // The library is declared before the instance and the instance before the renderer;
    // destruction runs backwards, so the plug-in's code stays loaded as long as anything uses it.
    const PluginLibrary lib(opts.pluginPath);
    PluginInstance inst(lib, lib.firstDescriptor());
    const Automation automation(opts.automation, source->rate());
    OfflineRender render(inst, *source, opts.params, automation, opts.block);
    // Both values are read before run, while no automation has yet moved them.
    const double initialDecay = valueAtStart(inst, DECAY_ID);
    const double startPreDelay = valueAtStart(inst, PRE_DELAY_ID);
    // Taken before any lengthening, so that the extra tail is measured from the plug-in's own.
    const int64_t baseTail = render.tailFrames();
    // A stream's length, and all that follows from it, is known only at its end.
    const bool lengthKnown = source->frames() >= 0;
    if (lengthKnown)
        render.lengthenTail(tailForPreDelay(automation, source->frames(), baseTail, startPreDelay, source->rate()));
    else
        render.lengthenTailAtEnd([&](int64_t inputFrames) {
            // This runs only when the input has ended and holds references to locals, so they must
            // outlive render.run.
            return tailForPreDelay(automation, inputFrames, baseTail, startPreDelay, source->rate());
        });
    printPlan(*source, render, opts);
    printCurrentValues(inst);
    // Shows the plan before a long rendering even when standard output is a pipe and buffered.
    std::fflush(stdout);
    if (lengthKnown)
        warnOfPointsAfterEnd(opts.automation, automation, source->frames() + render.tailFrames(), source->rate());

    StereoWavWriter writer(pending.temporaryPath(), output, source->rate());
    const bool progress = lengthKnown && isatty(STDERR_FILENO) &&
                          double(source->frames()) / source->rate() > PROGRESS_MIN_SECONDS;
    const RenderResult result = render.run(writer, progress);
    // Closing must precede the commit: only then is the header final, and the commit gives the
    // file its real name.
    writer.close();
    pending.commit();
    if (!lengthKnown)
        warnOfPointsAfterEnd(opts.automation, automation, result.inputFrames + result.tailFrames, source->rate());
    // Asked only now, because the source learns of early ends and replaced samples while it is
    // being read.
    for (const std::string& warning : source->warnings())
        warn(warning);
    printOutcome(output, *source, render, result);
    const int64_t frames = result.inputFrames + result.tailFrames;
    printDecayChanges(heardDecayChanges(automation.changesOf(DECAY_ID, frames), source->rate(), initialDecay, frames,
                                        result.firstSound),
                      source->rate());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        const Options opts = parseArgs(argc, argv);
        // Reached with --info or with no rendering option at all; both print the host view.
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
