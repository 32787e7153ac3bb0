/*
 * Renders a sound source through one plug-in instance, block by block, into a stereo writer. The
 * constructor prepares the instance while it is inactive (render mode, parameter values, input
 * port), then activates it and reads its tail. The run loop reads source frames, tops them up with
 * silence for the tail, turns automation into events timed within the block, processes, checks and
 * writes. The steady time of the process structure is the one position that the automation lookup,
 * the first-sound search and the progress display share. Any failure is thrown, and scope objects
 * and destructors then stop processing and deactivate the plug-in.
 */
#include "offline_render.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string>

#include "clap/events.h"
#include "clap/ext/audio-ports.h"
#include "clap/ext/params.h"
#include "clap/process.h"
#include "plugin/clap12.h"
#include "progress.h"

namespace vornaktools {

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A list of parameter-value events, refilled for every block.
class ParamEvents {
public:
    ParamEvents() = default;
    // The event list keeps a pointer to its own object as context, so a copy would hand out the
    // events of the original.
    ParamEvents(const ParamEvents&) = delete;
    ParamEvents& operator=(const ParamEvents&) = delete;

    void clear() { events_.clear(); }
    // Events must be added in time order, as CLAP expects a sorted list. A header pointer given to
    // the plug-in holds only until the next add or clear, since the vector may move.
    void add(clap_id id, double value, uint32_t time)
    {
        clap_event_param_value_t ev{};
        ev.header = {sizeof ev, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
        ev.param_id = id;
        // In CLAP, -1 is the wildcard, so the value applies to the whole parameter and not to one
        // note, port, channel or key.
        ev.note_id = ev.port_index = ev.channel = ev.key = -1;
        ev.value = value;
        events_.push_back(ev);
    }
    const clap_input_events_t* clap() const { return &list_; }

private:
    std::vector<clap_event_param_value_t> events_;
    // Lambdas without captures convert to the C function pointers CLAP wants; the context leads
    // them back to the object. They read the vector on each call, so the list pointer stays valid
    // across refills.
    clap_input_events_t list_{this, [](const clap_input_events_t* l) -> uint32_t {
                                  return uint32_t(static_cast<const ParamEvents*>(l->ctx)->events_.size());
                              },
                              [](const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t* {
                                  return &static_cast<const ParamEvents*>(l->ctx)->events_[i].header;
                              }};
};

// The plug-in may answer with events of its own (gestures from an editor); an offline render drops them.
const clap_output_events_t DROP_EVENTS = {nullptr,
                                          [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};

// The automated start values follow the fixed settings in the list, so for a parameter in both,
// the automated value comes last. The flush takes place outside processing, before activation.
void setParams(const PluginInstance& inst, const std::vector<ParamSetting>& settings,
               const std::vector<ParamChange>& automated)
{
    if (settings.empty() && automated.empty())
        return;
    const auto* params = inst.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    if (!params)
        throw std::runtime_error("the plug-in has no parameters to set");
    ParamEvents events;
    for (const ParamSetting& s : settings)
        events.add(s.id, s.value, 0);
    for (const ParamChange& c : automated)
        events.add(c.id, c.value, 0);
    params->flush(inst.get(), events.clap(), &DROP_EVENTS);
}

// A plug-in without the render extension is rendered all the same, as if it played.
bool renderOffline(const PluginInstance& inst)
{
    const auto* render = inst.ext<clap_plugin_render_t>(CLAP_EXT_RENDER);
    return render && render->set(inst.get(), CLAP_RENDER_OFFLINE);
}

// Asks for a mono input port; false when the plug-in cannot be configured, so the caller feeds the
// mono signal to both channels of the stereo port instead.
bool configureMonoInput(const PluginInstance& inst)
{
    const auto* cap = inst.ext<clap_plugin_configurable_audio_ports_t>(CLAP_EXT_CONFIGURABLE_AUDIO_PORTS);
    if (!cap)
        cap = inst.ext<clap_plugin_configurable_audio_ports_t>(CLAP_EXT_CONFIGURABLE_AUDIO_PORTS_COMPAT);
    const clap_audio_port_configuration_request_t mono = {true, 0, 1, CLAP_PORT_MONO, nullptr};
    return cap && cap->apply_configuration(inst.get(), &mono, 1);
}

// A plug-in without the tail extension counts as having no tail. CLAP defines INT32_MAX and above
// as infinite, which would leave the render without an end.
int64_t tailOf(const PluginInstance& inst)
{
    const auto* tail = inst.ext<clap_plugin_tail_t>(CLAP_EXT_TAIL);
    if (!tail)
        return 0;
    const uint32_t frames = tail->get(inst.get());
    if (frames >= INT32_MAX)
        throw std::runtime_error("the plug-in reports an endless tail");
    return frames;
}

// The host-side buffers of one block, with the plug-in's views of them.
struct BlockBuffers {
    std::vector<float> interleavedIn, interleavedOut;
    std::vector<float> in[2], out[2];
    // These point into the vectors above, and the CLAP buffers point at these arrays, so the
    // vectors must not be resized nor the struct copied.
    float* inPtr[2];
    float* outPtr[2];
    clap_audio_buffer_t inBuffer{}, outBuffer{};

    BlockBuffers(uint32_t frames, int sourceChannels, uint32_t pluginInputs)
        : interleavedIn(size_t(frames) * size_t(sourceChannels)), interleavedOut(size_t(frames) * 2)
    {
        for (int c = 0; c < 2; ++c) {
            in[c].assign(frames, 0.0f);
            out[c].assign(frames, 0.0f);
            inPtr[c] = in[c].data();
            outPtr[c] = out[c].data();
        }
        inBuffer.data32 = inPtr;
        inBuffer.channel_count = pluginInputs;
        outBuffer.data32 = outPtr;
        outBuffer.channel_count = 2;
    }

    // Spreads `got` source frames over the plug-in's inputs and fills the block up to `frames` with silence.
    void takeInput(int sourceChannels, int64_t got, uint32_t frames)
    {
        for (int64_t i = 0; i < got; ++i) {
            in[0][i] = interleavedIn[size_t(i) * size_t(sourceChannels)];
            // The last channel of the frame: for stereo, frame 3 gives indices 6 and 7; for mono
            // both reads hit the same sample, so both inputs get the signal.
            in[1][i] = interleavedIn[size_t(i) * size_t(sourceChannels) + size_t(sourceChannels - 1)];
        }
        for (int c = 0; c < 2; ++c)
            std::fill(in[c].begin() + got, in[c].begin() + frames, 0.0f);
    }

    // The first of the block's frames that holds a sound, or -1.
    int64_t firstSound(uint32_t frames) const
    {
        for (uint32_t i = 0; i < frames; ++i)
            for (int c = 0; c < 2; ++c)
                if (in[c][i] != 0.0f && std::isfinite(in[c][i]))
                    return i;
        return -1;
    }

    // Interleaves the block's output; returns its peak, or NaN when a sample is not finite.
    double giveOutput(uint32_t frames)
    {
        double peak = 0.0;
        for (uint32_t i = 0; i < frames; ++i) {
            for (int c = 0; c < 2; ++c) {
                const float v = out[c][i];
                // Tested explicitly because std::max would keep the old peak when compared with
                // NaN and so hide it. The interleaved block is then incomplete, and the caller
                // throws before writing it.
                if (!std::isfinite(v))
                    return NAN;
                peak = std::max(peak, double(std::fabs(v)));
                interleavedOut[2 * size_t(i) + size_t(c)] = v;
            }
        }
        return peak;
    }
};

// Brackets the process calls with start and stop of processing, also when a block fails.
class ProcessingScope {
public:
    explicit ProcessingScope(const clap_plugin_t* plugin) : plugin_(plugin)
    {
        // When this throws, the destructor does not run, so a refused start is not followed by a
        // stop.
        if (!plugin->start_processing(plugin))
            throw std::runtime_error("the plug-in refused to start processing");
    }
    ~ProcessingScope() { plugin_->stop_processing(plugin_); }
    ProcessingScope(const ProcessingScope&) = delete;
    ProcessingScope& operator=(const ProcessingScope&) = delete;

private:
    const clap_plugin_t* plugin_;
};

} // namespace

OfflineRender::OfflineRender(PluginInstance& inst, SoundSource& source, const std::vector<ParamSetting>& params,
                             const Automation& automation, uint32_t blockFrames)
    : inst_(inst), source_(source), automation_(automation), block_(blockFrames)
{
    if (source.channels() < 1 || source.channels() > 2)
        throw std::runtime_error(source.name() + " has " + std::to_string(source.channels()) +
                                 " channels; only mono and stereo input can be rendered");
    offline_ = renderOffline(inst);
    setParams(inst, params, automation.atStart());
    // Port configurations may change only while the plug-in is inactive, hence before activate. If
    // activation or the tail query throws, this destructor does not run, but the instance's own
    // deactivates where needed.
    if (source.channels() == 1 && configureMonoInput(inst))
        inputChannels_ = 1;
    const Clock::time_point start = Clock::now();
    inst.activate(source.rate(), blockFrames);
    activationSeconds_ = secondsSince(start);
    tailFrames_ = tailOf(inst);
}

OfflineRender::~OfflineRender() { inst_.deactivate(); }

RenderResult OfflineRender::run(StereoWavWriter& out, bool showProgress)
{
    const clap_plugin_t* plugin = inst_.get();
    // Declared before the buffers, so it is destroyed after them, on a normal end as well as on an
    // exception.
    const ProcessingScope processing(plugin);
    const int channels = source_.channels();
    BlockBuffers buffers(block_, channels, inputChannels_);
    ParamEvents events;
    std::vector<ParamChange> changes;
    clap_process_t process{};
    process.steady_time = 0;
    process.audio_inputs = &buffers.inBuffer;
    process.audio_outputs = &buffers.outBuffer;
    process.audio_inputs_count = process.audio_outputs_count = 1;
    process.in_events = events.clap();
    process.out_events = &DROP_EVENTS;

    RenderResult result;
    result.tailFrames = tailFrames_;
    ProgressBar progress(source_.frames() + tailFrames_, 1.0 / source_.rate(), showProgress);
    int64_t tailLeft = tailFrames_;
    bool inputEnded = false;
    const Clock::time_point start = Clock::now();
    for (;;) {
        // A short read marks the end of the input, after which the source is not read again. With
        // blocks of 512, 1000 input frames and a tail of 100, the blocks are 512, 488 + 24 and 76
        // frames; the next is empty and ends the loop.
        const int64_t got = inputEnded ? 0 : source_.read(buffers.interleavedIn.data(), block_);
        if (!inputEnded && got < int64_t(block_)) {
            inputEnded = true;
            if (tailAtEnd_) {
                // The current block is not yet counted in inputFrames, so adding it gives the full
                // input length. This runs once, and the extra tail can already fill up this block.
                const int64_t more = tailAtEnd_(result.inputFrames + got);
                tailLeft += more;
                result.tailFrames += more;
            }
        }
        const int64_t fromTail = std::min(int64_t(block_) - got, tailLeft);
        const uint32_t frames = uint32_t(got + fromTail);
        if (frames == 0)
            break;
        tailLeft -= fromTail;
        buffers.takeInput(channels, got, frames);
        if (result.firstSound < 0)
            if (const int64_t at = buffers.firstSound(frames); at >= 0)
                result.firstSound = process.steady_time + at;
        changes.clear();
        automation_.changesIn(process.steady_time, frames, changes);
        events.clear();
        // Event times count from the block start: a change at sample 600 in a block starting at
        // 512 gets time 88. The lookup returns only samples inside the block, already sorted.
        for (const ParamChange& c : changes)
            events.add(c.id, c.value, uint32_t(c.sample - process.steady_time));
        process.frames_count = frames;
        // Only an error ends the render early; other statuses, such as a wish to sleep, are
        // ignored and the tail is rendered in full.
        if (plugin->process(plugin, &process) == CLAP_PROCESS_ERROR)
            throw std::runtime_error("the plug-in reported a processing error");
        const double peak = buffers.giveOutput(frames);
        if (std::isnan(peak))
            throw std::runtime_error("the plug-in produced a sample that is not finite near " +
                                     std::to_string(double(process.steady_time) / source_.rate()) + " s");
        result.peak = std::max(result.peak, peak);
        out.write(buffers.interleavedOut.data(), frames);
        result.inputFrames += got;
        process.steady_time += frames;
        progress.update(process.steady_time);
    }
    result.processSeconds = secondsSince(start);
    return result;
}

} // namespace vornaktools
