#include "plugin/process.h"

#include <algorithm>
#include <cmath>

#include "cpu/cpu.h"
#include "dsp/copypeak.h"
#include "dsp/reverb.h"
#include "plate/worker.h"
#include "plugin/activation.h"
#include "plugin/gui_queue.h"
#include "plugin/params.h"
#include "plugin/plugin.h"
#include "plugin/render.h"

namespace {

bool hasAudio(const clap_process_t& process) noexcept
{
    return process.audio_inputs && process.audio_inputs_count > 0 && process.audio_outputs &&
           process.audio_outputs_count > 0;
}

template <typename T> void clearChannels(T* const* channels, uint32_t count, uint32_t at, uint32_t frames) noexcept
{
    for (uint32_t c = 0; c < count; ++c)
        if (channels[c])
            std::fill_n(channels[c] + at, frames, T(0));
}

// Silence in the frames at..at+frames of every output buffer.
void zeroRange(const clap_process_t& process, uint32_t at, uint32_t frames) noexcept
{
    if (!process.audio_outputs)
        return;
    for (uint32_t b = 0; b < process.audio_outputs_count; ++b) {
        const clap_audio_buffer_t& out = process.audio_outputs[b];
        if (out.data32)
            clearChannels(out.data32, out.channel_count, at, frames);
        else if (out.data64)
            clearChannels(out.data64, out.channel_count, at, frames);
    }
}


// The block's parameter changes in list order, each applied when the block reaches its sample. A
// change timed before one already applied takes effect with it; one timed at or after the block's
// end, once the block is done. A long block runs in pieces: each piece sees the changes from its
// first sample to its end (the last piece all that are left), with times counted from its start.
class Changes {
public:
    static constexpr uint32_t ALL = UINT32_MAX;

    explicit Changes(const clap_input_events_t* in) noexcept
        : in_(in), count_(in && in->size && in->get ? in->size(in) : 0)
    {
        seek();
    }
    // The piece from `start` of `frames` samples; `last` when it ends the block.
    void piece(uint32_t start, uint32_t frames, bool last) noexcept
    {
        start_ = start;
        end_ = last ? UINT64_MAX : uint64_t(start) + frames;
    }
    // The rest of the piece from `start` on.
    void startAt(uint32_t start) noexcept { start_ = start; }
    // Applies the piece's changes due at or before `sample` of the piece; returns the piece's
    // sample of the next one, or ALL.
    uint32_t applyUntil(Plugin& p, uint32_t sample) noexcept
    {
        for (; inPiece() && timeInPiece() <= sample; ++index_, seek())
            storeParam(p, int32_t(change_->param_id), change_->value);
        return inPiece() ? timeInPiece() : ALL;
    }

private:
    void seek() noexcept // from index_ on, to the next event that changes a parameter
    {
        for (change_ = nullptr; index_ < count_; ++index_)
            if ((change_ = paramChange(in_->get(in_, index_))))
                return;
    }

    bool inPiece() const noexcept { return change_ && change_->header.time < end_; }
    uint32_t timeInPiece() const noexcept { return change_->header.time > start_ ? change_->header.time - start_ : 0; }

    const clap_input_events_t* in_;
    uint32_t count_;
    uint32_t index_ = 0;
    const clap_event_param_value_t* change_ = nullptr; // the event at index_, null past the end
    uint32_t start_ = 0;        // of the running piece, in the block
    uint64_t end_ = UINT64_MAX; // changes timed from here on belong to later pieces
};

constexpr float INPUT_SILENCE = 1e-6f;
constexpr double OUTPUT_SILENCE = 3e-5;
constexpr double DECAY_TOLERANCE = 0.005;

void rebuildSetting(Plugin& p) noexcept
{
    const double preDelay = p.params[PARAM_PREDELAY].load();
    p.setting.mix = p.params[PARAM_MIX].load() / 100.0;
    p.setting.output = (p.params[PARAM_OUTPUT].load() + 24.0) / 48.0;
    p.setting.preDelay = preDelay > 0.0 ? std::sqrt(preDelay / 200.0) : 0.0;
    p.setting.bassCut = p.params[PARAM_BASSCUT].load();
    p.setting.bypass = p.params[PARAM_BYPASS].load();
}

// New parameters reach the engine as a new setting and DECAY as a new request: playing, to the
// worker, which is not woken from here and sees it at its next timed wake-up; rendering offline, to
// the timeline in audio time.
void followParameters(Plugin& p) noexcept
{
    if (!p.paramsDirty.load() || !p.paramsDirty.exchange(false)) // a load is cheaper than an exchange
        return;
    rebuildSetting(p);
    p.silentSamples = 0;
    const double decay = p.params[PARAM_DECAY].load();
    if (p.renderingOffline)
        p.offlineDecay.observe(decay);
    else
        p.worker->requestedDecay.exchange(decay);
}

// Back in real time, from the start of a block: the decay parameter is requested again in the
// clock's terms, so that a change still under way offline is not lost.
void followRenderMode(Plugin& p) noexcept
{
    if (p.offline.load() || !p.renderingOffline)
        return;
    applyRenderMode(p, false);
    p.worker->requestedDecay.exchange(p.params[PARAM_DECAY].load());
}

// Offline: a request that has rested for its settle time is synthesised now, however long that
// takes, and staged at this very sample.
void stageSettledDecay(Plugin& p) noexcept
{
    if (p.offlineDecay.settlesNow())
        p.worker->handOverSettled(p.offlineDecay.requested(), *p.engine);
}

void clearHistory(Plugin& p) noexcept
{
    p.engine->clearState();
    p.silentSamples = 0;
}

void serveReset(Plugin& p) noexcept
{
    if (!p.resetPending.exchange(false))
        return;
    rebuildSetting(p);
    clearHistory(p);
    p.idle.exchange(false);
}

// A response the worker has finished goes to the engine. When nothing has been played since the
// history was cleared for the start of processing, it plays from the block's first sample as if the
// engine had been built with it; otherwise it is staged and crossfaded in. Offline the timeline
// in audio time decides (stageSettledDecay).
void takeResponse(Plugin& p) noexcept
{
    const bool unheard = p.unheard.load() && p.unheard.exchange(false);
    p.worker->handOver(*p.engine, unheard && !p.renderingOffline);
}

void updateDamperMoving(Plugin& p) noexcept
{
    const bool moving = p.engine->settling() || p.worker->computing.load() ||
                        std::fabs(p.params[PARAM_DECAY].load() - p.engine->playingDecay) > DECAY_TOLERANCE;
    p.damperMoving.exchange(moving);
}

template <typename T>
void readInput(Plugin& p, T* const* channels, uint32_t count, uint32_t at, uint32_t frames) noexcept
{
    const T* left = channels[0];
    const T* right = count >= 2 ? channels[1] : channels[0];
    for (uint32_t i = 0; i < frames; ++i) {
        p.scratchInL[i] = left ? float(left[at + i]) : 0.0f;
        p.scratchInR[i] = right ? float(right[at + i]) : 0.0f;
    }
}

// The engine always reads two scratch inputs; a mono port feeds the same signal to both. Returns the
// largest magnitude of the input, a NaN counting as nothing.
float copyInput(Plugin& p, const clap_audio_buffer_t& in, uint32_t at, uint32_t frames) noexcept
{
    float* const left = p.scratchInL.data();
    float* const right = p.scratchInR.data();
    if (in.channel_count > 0 && in.data32 && in.data32[0] && (in.channel_count == 1 || in.data32[1])) {
        const float* from = in.data32[0] + at;
        return vornak::copyWithPeak(from, in.channel_count == 1 ? from : in.data32[1] + at, left, right, int32_t(frames));
    }
    if (in.channel_count > 0 && in.data32)
        readInput(p, in.data32, in.channel_count, at, frames);
    else if (in.channel_count > 0 && in.data64)
        readInput(p, in.data64, in.channel_count, at, frames);
    else {
        std::fill_n(left, frames, 0.0f);
        std::fill_n(right, frames, 0.0f);
    }
    return vornak::peakOf(left, right, int32_t(frames));
}

template <typename T>
void writeOutput(const Plugin& p, T* const* channels, uint32_t count, uint32_t at, uint32_t frames) noexcept
{
    if (count == 1) {
        if (channels[0])
            for (uint32_t i = 0; i < frames; ++i)
                channels[0][at + i] = T(0.5f * (p.scratchOutL[i] + p.scratchOutR[i]));
        return;
    }
    for (uint32_t c = 0; c < count; ++c) {
        if (!channels[c])
            continue;
        if (c < 2) {
            const std::vector<float>& src = c == 0 ? p.scratchOutL : p.scratchOutR;
            for (uint32_t i = 0; i < frames; ++i)
                channels[c][at + i] = T(src[i]);
        } else {
            std::fill_n(channels[c] + at, frames, T(0));
        }
    }
}

// Returns the largest magnitude of the engine's output, a NaN counting as nothing, whatever the port.
float copyOutput(const Plugin& p, const clap_audio_buffer_t& out, uint32_t at, uint32_t frames) noexcept
{
    const float* left = p.scratchOutL.data();
    const float* right = p.scratchOutR.data();
    if (out.channel_count == 2 && out.data32 && out.data32[0] && out.data32[1])
        return vornak::copyWithPeak(left, right, out.data32[0] + at, out.data32[1] + at, int32_t(frames));
    if (out.channel_count > 0 && out.data32)
        writeOutput(p, out.data32, out.channel_count, at, frames);
    else if (out.channel_count > 0 && out.data64)
        writeOutput(p, out.data64, out.channel_count, at, frames);
    return vornak::peakOf(left, right, int32_t(frames));
}

// The engine over one stretch of the block.
void runEngine(Plugin& p, uint32_t inChannels, uint32_t at, uint32_t frames) noexcept
{
    p.engine->process(p.scratchInL.data() + at, inChannels > 1 ? p.scratchInR.data() + at : nullptr,
                      p.scratchOutL.data() + at, p.scratchOutR.data() + at, int32_t(frames), p.setting);
}

// The system clock is read only when the meter's tick rate wants a new anchor, after the timing.
// The load is only shown: its order against the other stores does not matter.
void measureLoad(Plugin& p, int64_t elapsed, uint32_t frames) noexcept
{
    p.cpuLoad.store(p.loadMeter.add(elapsed, frames), std::memory_order_relaxed);
    if (p.loadMeter.anchorDue())
        p.loadMeter.anchorNow();
}

// Where the stretch from `at` ends: at the next parameter change and, offline, where a DECAY
// request settles or where the engine takes the response waiting for it, so that each of these
// happens on its own sample.
uint32_t stretchEnd(const Plugin& p, uint32_t nextChange, uint32_t at, uint32_t frames) noexcept
{
    uint32_t n = std::min(nextChange, frames) - at;
    if (!p.renderingOffline)
        return at + n;
    n = p.offlineDecay.samplesWithin(n);
    if (p.engine->staged)
        if (const int64_t free = p.engine->hostSamplesUntilFree(); free > 0)
            n = uint32_t(std::min<int64_t>(n, free));
    return std::min(at + n, frames);
}

// The block in stretches that each run with the parameters in force at their first sample. The
// load counts the time of them all with the changes between them, the counter read once each way
// (under dense automation, reading it around every stretch cost more than the changes), but not a
// synthesis an offline render waits for.
void runStretches(Plugin& p, Changes& changes, uint32_t inChannels, uint32_t frames) noexcept
{
    using vornak::LoadMeter;
    const LoadMeter::Ticks start = LoadMeter::ticksNow();
    LoadMeter::Ticks waited = 0;
    for (uint32_t at = 0; at < frames;) {
        const uint32_t nextChange = changes.applyUntil(p, at);
        followParameters(p);
        if (p.renderingOffline) {
            const LoadMeter::Ticks before = LoadMeter::ticksNow();
            stageSettledDecay(p);
            waited += LoadMeter::ticksNow() - before;
        }
        const uint32_t end = stretchEnd(p, nextChange, at, frames);
        runEngine(p, inChannels, at, end - at);
        if (p.renderingOffline)
            p.offlineDecay.advance(end - at);
        at = end;
    }
    measureLoad(p, int64_t(LoadMeter::ticksNow() - start - waited), frames);
}

// After two seconds of silence in and out, with no new response under way, the engine is parked.
void accountSilence(Plugin& p, float inputPeak, double outputPeak, uint32_t frames) noexcept
{
    if (inputPeak < INPUT_SILENCE && outputPeak < OUTPUT_SILENCE && !p.engine->settling())
        p.silentSamples += frames;
    else
        p.silentSamples = 0;
    if (p.silentSamples >= int64_t(2.0 * p.sampleRate)) {
        p.idle.exchange(true);
        p.loadMeter.clear();
        p.cpuLoad.exchange(0.0);
        clearHistory(p);
    }
}

// Playing, the engine parks after sustained silence. An offline render runs it on every sample:
// the place where it would park depends on the host's block boundaries.
bool parks(const Plugin& p) noexcept
{
    return !p.renderingOffline;
}

// An offline render starts from the settings as they stand, whatever came before (a state loaded
// after activation, blocks played in real time, a response on its way, silent blocks a host sends
// ahead of the audio, as many as it happens to): it begins at its first sound, after the start of
// processing or after playing in real time, and until then gives silence without running the engine.
// True while it waits for that sound.
bool awaitingSound(Plugin& p) noexcept
{
    if (!p.offline.load()) {
        p.offlineLeadIn = false;
        return false;
    }
    if (!p.renderingOffline || p.unheard.load()) {
        applyRenderMode(p, true);
        p.unheard.exchange(false);
        p.offlineLeadIn = true;
    }
    return p.offlineLeadIn;
}

bool isSound(float x) noexcept
{
    return x != 0.0f && std::isfinite(x); // the engine hears a non-finite sample as silence
}

// The silent stretch of a piece before the render's first sound: its outputs are zeros and the
// events timed in it are applied. Returns the sound's offset in the piece, or `frames` when there is none.
uint32_t leadIn(Plugin& p, const clap_process_t& process, Changes& changes, uint32_t at, uint32_t frames) noexcept
{
    copyInput(p, process.audio_inputs[0], at, frames);
    uint32_t first = 0;
    while (first < frames && !isSound(p.scratchInL[first]) && !isSound(p.scratchInR[first]))
        ++first;
    // Events at the sound's own sample belong to the render, as requests on its DECAY timeline.
    if (first == frames)
        changes.applyUntil(p, Changes::ALL);
    else if (first > 0)
        changes.applyUntil(p, first - 1);
    emit_gui(p, process.out_events);
    zeroRange(process, at, first);
    return first;
}

// The render's first sound plays the response for the DECAY parameter from its first sample,
// waiting for it if need be, on an engine whose history is cleared, exactly as an engine just built
// for these settings would; the DECAY timeline counts from here.
void startOfflineRender(Plugin& p) noexcept
{
    const double decay = p.params[PARAM_DECAY].load();
    p.worker->restartWith(decay, *p.engine);
    p.offlineDecay.reset(p.sampleRate, decay);
    p.offlineLeadIn = false;
    p.resetPending.exchange(true); // the setting rebuilt, the engine and the silence count from here
}

// A parked engine's output: silence, or the dry input while bypassed.
void parkedOutput(Plugin& p, const clap_process_t& process, uint32_t at, uint32_t frames) noexcept
{
    if (p.setting.bypass < 0.5) {
        zeroRange(process, at, frames);
        return;
    }
    vornak::passDry(p.scratchInL.data(), p.scratchInR.data(), p.scratchOutL.data(), p.scratchOutR.data(), int32_t(frames));
    copyOutput(p, process.audio_outputs[0], at, frames);
}

// One piece of a block (the frames at..at+frames, at most PIECE_FRAMES) of a running engine, from
// the host's events to its output: just what a block of that piece alone would do.
void runPiece(Plugin& p, const clap_process_t& process, Changes& changes, uint32_t at, uint32_t frames) noexcept
{
    const clap_audio_buffer_t& in = process.audio_inputs[0];
    if (awaitingSound(p)) {
        const uint32_t silent = leadIn(p, process, changes, at, frames);
        if (silent == frames)
            return;
        startOfflineRender(p);
        at += silent;
        frames -= silent;
        changes.startAt(at);
    }
    changes.applyUntil(p, 0);
    emit_gui(p, process.out_events);
    followRenderMode(p);
    followParameters(p);
    serveReset(p);
    takeResponse(p);
    updateDamperMoving(p);
    const float inputPeak = copyInput(p, in, at, frames);
    if (p.idle.load() && (!parks(p) || inputPeak >= INPUT_SILENCE || p.engine->settling())) {
        p.idle.exchange(false);
        p.silentSamples = 0;
    }
    if (p.idle.load()) {
        changes.applyUntil(p, Changes::ALL);
        followParameters(p);
        p.engineDecay.exchange(p.engine->decayNow());
        parkedOutput(p, process, at, frames);
        return;
    }
    runStretches(p, changes, in.channel_count, frames);
    p.worker->hold(*p.engine);
    changes.applyUntil(p, Changes::ALL);
    p.engineDecay.exchange(p.engine->decayNow());
    // Bypassed, the reverb still rings behind the dry output: it parks only once that is silent too.
    const double outputPeak = std::max<double>(copyOutput(p, process.audio_outputs[0], at, frames),
                                               p.engine->takeHiddenPeak());
    if (parks(p))
        accountSilence(p, inputPeak, outputPeak, frames);
}

} // namespace

void zeroOut(const clap_process_t& process) noexcept
{
    zeroRange(process, 0, process.frames_count);
}

clap_process_status pl_process(const clap_plugin_t* plugin, const clap_process_t* process) noexcept
{
    if (!process)
        return CLAP_PROCESS_CONTINUE;
    const vornak::FlushDenormals denormalsOff;
    Plugin& p = record(plugin);
    const bool runs = p.active.load() && p.engine && p.worker && hasAudio(*process) && process->frames_count > 0;
    if (runs) {
        // A block longer than the engine's scratch runs as the blocks of its pieces would.
        Changes changes(process->in_events);
        const uint32_t total = process->frames_count;
        for (uint32_t at = 0; at < total; at += PIECE_FRAMES) {
            const uint32_t frames = std::min(PIECE_FRAMES, total - at);
            changes.piece(at, frames, at + frames == total);
            runPiece(p, *process, changes, at, frames);
        }
        return CLAP_PROCESS_CONTINUE;
    }
    // Without the engine the events take effect all at once.
    apply_events(p, process->in_events);
    emit_gui(p, process->out_events);
    zeroOut(*process); // nothing to write in a block of no frames
    return CLAP_PROCESS_CONTINUE;
}
