/*
 * Drives one CLAP plug-in from LV2 calls and answers as its host. create() builds and opens the
 * instance, connect() stores port pointers, and activate(), run() and deactivate() take the
 * plug-in through its CLAP states, with processing started lazily in run(). Within a block,
 * changed control ports become events, the audio is played in pieces of at most maxBlock_ frames,
 * and the engine's figures go to the output ports. sent_ and unsent_ link this to restore(), which
 * marks the current port values as sent so that they do not overwrite a loaded state.
 */
#include "lv2/dsp_instance.h"

#include "lv2/state_text.h"
#include "lv2/uris.h"

#include <lv2/atom/atom.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace vornaklv2 {

namespace {

// This thread is inside some instance's run(). Initial-exec: the loader reserves it with the
// module, where a module's default thread-local storage is obtained with malloc by the first block
// of every new audio thread.
thread_local bool inRun __attribute__((tls_model("initial-exec"))) = false;

// Holds the flag for the whole of run(), early returns included, so that isAudioThread() is true
// for calls the plug-in makes from inside it.
struct RunMark {
    RunMark() { inRun = true; }
    ~RunMark() { inRun = false; }
};

const char* portType(std::uint32_t channels) { return channels == 1 ? CLAP_PORT_MONO : CLAP_PORT_STEREO; }

} // namespace

DspInstance* DspInstance::create(bool mono, double sampleRate, const LV2_Feature* const* features) noexcept
{
    // Written as a negated comparison so that NaN is refused along with zero and negative rates.
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate))
        return nullptr;
    DspInstance* self = nullptr;
    try {
        self = new DspInstance(mono, sampleRate, readFeatures(features));
        // When open() returns false or throws, control reaches the delete below; if the
        // constructor itself threw, self is still null and the delete does nothing.
        if (self->open())
            return self;
    } catch (...) {
    }
    delete self;
    return nullptr;
}

// maxBlock_ sizes the scratch buffers and the pieces: an announced 512 stays 512, 20000 becomes
// LONGEST_PIECE (8192), and 0 gives OWN_PIECE (1024).
DspInstance::DspInstance(bool mono, double sampleRate, const HostFeatures& features)
    : mono_(mono), sampleRate_(sampleRate), features_(features),
      maxBlock_(features.maxBlockLength > 0 ? std::min(features.maxBlockLength, LONGEST_PIECE) : OWN_PIECE),
      outEvents_(*this)
{
}

DspInstance::~DspInstance()
{
    deactivate();
}

bool DspInstance::open()
{
    // The host object has to exist before the plug-in is opened with it, and it calls back into
    // this instance.
    host_ = std::make_unique<vornakadapter::ClapHost>(static_cast<vornakadapter::HostCallbacks&>(*this), "LV2 host");
    if (!clap_.open(host_->clap()))
        return false;
    if (mono_) {
        // Asks for one input channel and two output channels in a single request, so the mono
        // plug-in still plays in stereo.
        const clap_audio_port_configuration_request_t requests[2] = {
            {true, 0, 1, portType(1), nullptr},
            {false, 0, 2, portType(2), nullptr},
        };
        if (!clap_.configurablePorts || !clap_.configurablePorts->apply_configuration(clap_.plugin, requests, 2))
            return false;
    }
    table_.load(clap_.plugin, clap_.params);
    // The port loops and the sent_ and unsent_ arrays run over N_PARAMS, so a plug-in with another
    // number of parameters is turned down here.
    if (table_.count() != N_PARAMS)
        return false;
    // Makes the first collection send every connected port with a finite value, even one equal to
    // the zeros that sent_ starts with.
    unsent_.fill(true);
    // A collection adds at most one event per parameter, so this room is enough for a whole block.
    events_.reserve(std::size_t(N_PARAMS));
    zeros_.assign(std::size_t(maxBlock_), 0.0f);
    discard_.assign(std::size_t(maxBlock_), 0.0f);
    return true;
}

// Any thread outside run() counts as the main thread, since LV2 gives no thread identity to
// compare with.
bool DspInstance::isMainThread() const noexcept { return !inRun; }

bool DspInstance::isAudioThread() const noexcept { return inRun; }

void DspInstance::serveCallback() noexcept
{
    // The flag is cleared before the call, so a request made during on_main_thread() is kept for
    // the next time.
    if (callbackRequested_.exchange(false))
        clap_.plugin->on_main_thread(clap_.plugin);
}

void DspInstance::connect(std::uint32_t port, void* data) noexcept
{
    if (port < portCount(mono_))
        ports_[port] = data;
}

void DspInstance::collectPortChanges() noexcept
{
    events_.clear();
    for (std::int32_t i = 0; i < N_PARAMS; ++i) {
        const auto* port = static_cast<const float*>(ports_[PORT_PARAM0 + std::uint32_t(i)]);
        if (!port)
            continue;
        const float value = *port;
        // A port holding NaN or infinity keeps the value the plug-in has.
        if (!std::isfinite(value) || (!unsent_[std::size_t(i)] && value == sent_[std::size_t(i)]))
            continue;
        // The value is marked as sent only if the event was stored; otherwise the port still
        // counts as changed and is tried again at the next collection.
        if (events_.add(vornakadapter::paramValueEvent(table_.row(i).id, paramFromPort(i, value), 0))) {
            sent_[std::size_t(i)] = value;
            unsent_[std::size_t(i)] = false;
        }
    }
}

void DspInstance::activate() noexcept
{
    if (active_)
        return;
    serveCallback();
    // The values the host set before activation are the ones the plate is first built for.
    collectPortChanges();
    if (clap_.params && events_.size() > 0)
        clap_.params->flush(clap_.plugin, events_.clap(), outEvents_.clap());
    if (clap_.render)
        clap_.render->set(clap_.plugin, freewheel_ > 0.5f ? CLAP_RENDER_OFFLINE : CLAP_RENDER_REALTIME);
    // If the plug-in refuses, active_ stays false and run() writes silence. The maximum given here
    // is why playPiece() must never get more than maxBlock_ frames.
    active_ = clap_.plugin->activate(clap_.plugin, sampleRate_, 1, std::uint32_t(maxBlock_));
    steadyTime_ = 0;
}

void DspInstance::deactivate() noexcept
{
    if (!active_)
        return;
    // CLAP requires processing to stop before deactivation. Clearing processing_ then makes the
    // first run() after a new activation start it again.
    if (processing_)
        clap_.plugin->stop_processing(clap_.plugin);
    processing_ = false;
    clap_.plugin->deactivate(clap_.plugin);
    active_ = false;
    serveCallback();
}

// The host's freewheel signal is the offline mode, in which every block waits for the plate it
// asks for, so that a bounce is exact; the render extension only stores the mode, which the next
// block takes up.
void DspInstance::followFreewheel() noexcept
{
    const auto* port = static_cast<const float*>(ports_[PORT_FREEWHEEL]);
    const float value = port && std::isfinite(*port) ? *port : 0.0f;
    // Only a crossing of 0.5 counts as a change: going from 0.6 to 1.0 tells the plug-in nothing.
    if ((value > 0.5f) == (freewheel_ > 0.5f))
        return;
    freewheel_ = value;
    if (clap_.render)
        clap_.render->set(clap_.plugin, value > 0.5f ? CLAP_RENDER_OFFLINE : CLAP_RENDER_REALTIME);
}

float* DspInstance::output(std::uint32_t port) noexcept
{
    return ports_[port] ? static_cast<float*>(ports_[port]) : discard_.data();
}

void DspInstance::zeroOutputs(std::uint32_t frames) noexcept
{
    for (const std::uint32_t port : {PORT_OUT_L, PORT_OUT_R})
        if (ports_[port])
            std::memset(ports_[port], 0, sizeof(float) * frames);
}

void DspInstance::playPiece(std::uint32_t offset, std::uint32_t frames, bool first) noexcept
{
    // Inputs without a connected port read silence; zeros_ holds maxBlock_ frames, enough for any
    // piece.
    float* in[2] = {zeros_.data(), zeros_.data()};
    const std::uint32_t inPorts[2] = {PORT_IN_L, PORT_IN_R};
    const std::uint32_t inChannels = mono_ ? 1 : 2;
    for (std::uint32_t c = 0; c < inChannels; ++c)
        if (ports_[inPorts[c]])
            in[c] = static_cast<float*>(ports_[inPorts[c]]) + offset;
    float* out[2] = {output(PORT_OUT_L), output(PORT_OUT_R)};
    // Only host buffers advance with the offset. discard_ is just maxBlock_ frames long, so each
    // piece writes it from the start again.
    for (float*& o : out)
        if (o != discard_.data())
            o += offset;

    clap_audio_buffer_t input{};
    input.data32 = in;
    input.channel_count = inChannels;
    clap_audio_buffer_t outputBuffer{};
    outputBuffer.data32 = out;
    outputBuffer.channel_count = 2;
    clap_process_t p{};
    p.steady_time = steadyTime_;
    p.frames_count = frames;
    p.audio_inputs = &input;
    p.audio_inputs_count = 1;
    p.audio_outputs = &outputBuffer;
    p.audio_outputs_count = 1;
    // The events belong to the start of the block, so later pieces get an empty list instead of
    // the same changes again.
    p.in_events = first ? events_.clap() : noEvents_.clap();
    p.out_events = outEvents_.clap();
    // After an error the contents of the output are not to be relied on, so this piece becomes
    // silence.
    if (clap_.plugin->process(clap_.plugin, &p) == CLAP_PROCESS_ERROR)
        for (float* o : out)
            std::memset(o, 0, sizeof(float) * frames);
    steadyTime_ += frames;
}

void DspInstance::writeEnginePorts() noexcept
{
    // Zeroed first, so that without the engine view extension the ports below report 0 rather than
    // stray values.
    vornak_engine_view_t view{};
    if (clap_.engineView)
        clap_.engineView->read(clap_.plugin, &view);
    const auto put = [this](std::uint32_t port, double value) {
        if (ports_[port])
            *static_cast<float*>(ports_[port]) = float(value);
    };
    put(PORT_LATENCY, clap_.latency ? double(clap_.latency->get(clap_.plugin)) : 0.0);
    put(PORT_CPU_LOAD, 100.0 * view.cpu_load);
    put(PORT_DECAY_HEARD, view.decay_heard);
    put(PORT_MOTOR, view.damper_moving ? 1.0 : 0.0);
    put(PORT_IDLE, view.idle ? 1.0 : 0.0);
    put(PORT_SAMPLE_RATE, view.active ? view.sample_rate : 0.0);
}

void DspInstance::run(std::uint32_t frames) noexcept
{
    RunMark mark;
    if (!active_) {
        zeroOutputs(frames);
        return;
    }
    // CLAP wants start_processing() on the audio thread, so it happens here and not in activate().
    // A refusal gives a silent block and another try in the next one.
    if (!processing_)
        processing_ = clap_.plugin->start_processing(clap_.plugin);
    if (!processing_) {
        zeroOutputs(frames);
        return;
    }
    followFreewheel();
    // With no frames there is no process() call to carry events, so port changes stay pending; the
    // engine ports are still written.
    if (frames > 0) {
        collectPortChanges();
        // With maxBlock_ 1024, a block of 2500 frames is played as pieces of 1024, 1024 and 452.
        for (std::uint32_t done = 0; done < frames;) {
            const std::uint32_t piece = std::min(frames - done, std::uint32_t(maxBlock_));
            playPiece(done, piece, done == 0);
            done += piece;
        }
    }
    writeEnginePorts();
}

LV2_State_Status DspInstance::save(LV2_State_Store_Function store, LV2_State_Handle handle) noexcept
{
    if (!features_.map || !clap_.state)
        return LV2_STATE_ERR_NO_FEATURE;
    std::string text;
    // Building the string may throw, and an exception must not leave a noexcept function.
    try {
        if (!saveStateText(clap_.plugin, clap_.state, text))
            return LV2_STATE_ERR_UNKNOWN;
    } catch (...) {
        return LV2_STATE_ERR_UNKNOWN;
    }
    const LV2_URID key = features_.map->map(features_.map->handle, URI_STATE_KEY);
    const LV2_URID type = features_.map->map(features_.map->handle, LV2_ATOM__String);
    // An atom:String carries its closing zero byte.
    return store(handle, key, text.c_str(), text.size() + 1, type, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status DspInstance::restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle) noexcept
{
    if (!features_.map || !clap_.state)
        return LV2_STATE_ERR_NO_FEATURE;
    const LV2_URID key = features_.map->map(features_.map->handle, URI_STATE_KEY);
    const LV2_URID string = features_.map->map(features_.map->handle, LV2_ATOM__String);
    std::size_t size = 0;
    std::uint32_t type = 0, flags = 0;
    const void* data = retrieve(handle, key, &size, &type, &flags);
    if (!data)
        return LV2_STATE_ERR_NO_PROPERTY;
    if (type != string)
        return LV2_STATE_ERR_BAD_TYPE;
    const char* text = static_cast<const char*>(data);
    // Drops the closing zero that save() stored, so that the parser gets the text alone; text
    // without one is taken at full length.
    if (size > 0 && text[size - 1] == '\0')
        --size;
    // Lets the plug-in finish main-thread work it asked for earlier before its state is replaced.
    serveCallback();
    if (!loadStateText(clap_.plugin, clap_.state, text, size))
        return LV2_STATE_ERR_UNKNOWN;
    // The loaded values hold until the host changes a port: what the ports hold now is taken as sent.
    for (std::int32_t i = 0; i < N_PARAMS; ++i) {
        const auto* port = static_cast<const float*>(ports_[PORT_PARAM0 + std::uint32_t(i)]);
        // Unconnected or non-finite ports keep their marks. If a port holds 2.0 and the state
        // loads 3.0, the plug-in stays at 3.0 until the port moves away from 2.0.
        if (port && std::isfinite(*port)) {
            sent_[std::size_t(i)] = *port;
            unsent_[std::size_t(i)] = false;
        }
    }
    return LV2_STATE_SUCCESS;
}

} // namespace vornaklv2
