/*
 * Presents one CLAP plug-in instance to a VST3 host as component, processor and edit controller in
 * a single object. Values set by the host wait in numbered per-parameter slots until a block, or a
 * flush between blocks, carries them to the plug-in. The plug-in's own changes return through
 * push() into a queue that the main thread delivers to the host's handler. One atomic gate word
 * keeps a running block apart from activation, starts, stops and flushes. The expected order is
 * initialize(), setupProcessing(), setActive(true), setProcessing(true), though process() starts
 * processing itself when the host skips the last call.
 */
#include "vst3/component.h"

#include "adapter/entry_hold.h"
#include "cpu/cpu.h"
#include "vst3/plugview.h"
#include "vst3/streams.h"
#include "vst3/text16.h"

#include <pluginterfaces/vst/vstspeaker.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <new>

namespace vornakvst {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// This thread is inside some component's process(). Initial-exec: the loader reserves it when the
// module is loaded, where a module's default (dynamic) thread-local storage is obtained with
// malloc by the first block of every new audio thread.
thread_local bool inProcessCall __attribute__((tls_model("initial-exec"))) = false;

// Scoped, so that each return from process() after this point clears the mark from which
// isAudioThread() answers. It is a plain flag and not a count, so marks must not nest on one
// thread.
struct AudioThreadMark {
    AudioThreadMark() { inProcessCall = true; }
    ~AudioThreadMark() { inProcessCall = false; }
};

const char* portType(std::uint32_t channels) { return channels == 1 ? "mono" : "stereo"; }

// 0 stands for an arrangement that is neither mono nor stereo; setBusArrangements() refuses it
// before anything reaches the plug-in.
std::uint32_t channelsOf(SpeakerArrangement arr)
{
    if (arr == SpeakerArr::kMono)
        return 1;
    if (arr == SpeakerArr::kStereo)
        return 2;
    return 0;
}

void zeroOutputs(ProcessData& data)
{
    // The 32-bit and 64-bit channel pointers share a union in AudioBusBuffers, so clearing through
    // channelBuffers32 serves both formats as long as the byte count follows the sample size: 64
    // frames of doubles are 64 * 8 = 512 bytes a channel.
    const std::size_t sampleBytes = data.symbolicSampleSize == kSample64 ? sizeof(Sample64) : sizeof(Sample32);
    for (int32 b = 0; data.outputs && b < data.numOutputs; ++b) {
        AudioBusBuffers& bus = data.outputs[b];
        for (int32 c = 0; bus.channelBuffers32 && c < bus.numChannels; ++c)
            if (bus.channelBuffers32[c])
                std::memset(bus.channelBuffers32[c], 0, sampleBytes * std::size_t(std::max(data.numSamples, 0)));
        // One bit per channel: 2 channels give (1 << 2) - 1 = 0b11. A shift by 64 would be
        // undefined, hence the separate case from 64 channels up.
        bus.silenceFlags = bus.numChannels >= 64 ? ~uint64(0) : (uint64(1) << bus.numChannels) - 1;
    }
}

// True for a missing channel too: it holds no sound.
template <typename T> bool allZero(T* const* channels, int32 c, int32 frames) noexcept
{
    if (!channels || !channels[c])
        return true;
    // Negative zero compares equal to zero and counts as silence; a NaN does not.
    for (int32 i = 0; i < frames; ++i)
        if (channels[c][i] != T(0))
            return false;
    return true;
}

// A bit for each of the bus's first 64 channels whose block is exact zeros.
uint64 silentChannels(const AudioBusBuffers& bus, int32 frames, bool is64) noexcept
{
    uint64 flags = 0;
    for (int32 c = 0; c < std::min(bus.numChannels, int32(64)); ++c)
        if (is64 ? allZero(bus.channelBuffers64, c, frames) : allZero(bus.channelBuffers32, c, frames))
            flags |= uint64(1) << c;
    return flags;
}

// CLAP has a separate pointer for each sample size, and the plug-in tells the format by which one
// is set; the other stays null from the braces. The channel memory remains the host's and is only
// lent for the block.
clap_audio_buffer_t clapBuffer(const AudioBusBuffers& bus, bool is64)
{
    clap_audio_buffer_t b{};
    b.channel_count = std::uint32_t(std::max(bus.numChannels, 0));
    if (is64)
        b.data64 = bus.channelBuffers64;
    else
        b.data32 = bus.channelBuffers32;
    return b;
}

} // namespace

// The constructing thread counts as the main thread from here on, and timers, rescans and resizes
// asked for on another thread are turned away. held_ records whether the plug-in entry could be
// held; initialize() fails without it.
Component::Component(std::string clapId)
    : clapId_(std::move(clapId)), held_(vornakadapter::holdEntry()), mainThread_(std::this_thread::get_id()),
      timers_([this](std::uint32_t id) {
          if (clap_.timerSupport)
              clap_.timerSupport->on_timer(clap_.plugin, id);
      },
              [this] { mainThreadWork(); }),
      outEvents_(*this)
{
}

// A host may drop its last reference without a matching terminate(), so a plug-in still open is
// destroyed here. That must come before the entry is released, since the instance belongs to the
// entry.
Component::~Component()
{
    if (clap_.plugin)
        destroyPlugin();
    if (handler_)
        handler_->release();
    if (held_)
        vornakadapter::releaseEntry();
}

// More than any plug-in state this adapter passes on; a larger stream is refused unread.
constexpr std::size_t MAX_STATE_BYTES = 1 << 20;

// ---- FUnknown ----------------------------------------------------------------------------

tresult PLUGIN_API Component::queryInterface(const TUID iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    const auto is = [iid](const FUID& candidate) { return FUnknownPrivate::iidEqual(iid, candidate); };
    // Both IComponent and IEditController derive from IPluginBase and FUnknown, so one of the two
    // paths has to be picked. FUnknown must give the same pointer each time, because hosts compare
    // it to tell whether two interfaces belong to one object.
    void* answer = nullptr;
    if (is(FUnknown::iid) || is(IPluginBase::iid) || is(IComponent::iid))
        answer = static_cast<IComponent*>(this);
    else if (is(IAudioProcessor::iid))
        answer = static_cast<IAudioProcessor*>(this);
    else if (is(IEditController::iid))
        answer = static_cast<IEditController*>(this);
    else if (is(IEditController2::iid))
        answer = static_cast<IEditController2*>(this);
    else if (is(IConnectionPoint::iid))
        answer = static_cast<IConnectionPoint*>(this);
    else if (is(IProcessContextRequirements::iid))
        answer = static_cast<IProcessContextRequirements*>(this);
    *obj = answer;
    if (!answer)
        return kNoInterface;
    addRef();
    return kResultOk;
}

uint32 PLUGIN_API Component::addRef() { return ++refs_; }

uint32 PLUGIN_API Component::release()
{
    // Kept in a local because refs_ no longer exists once the object is deleted.
    const uint32 left = --refs_;
    if (left == 0)
        delete this;
    return left;
}

// ---- life of the CLAP instance -----------------------------------------------------------

tresult PLUGIN_API Component::initialize(FUnknown* context)
{
    // The object is component and controller at once, so a host may initialize it once for each
    // role. Only the first call creates the plug-in: after two calls initCount_ is 2, the first
    // terminate() counts down to 1 and the second destroys the plug-in.
    if (initCount_ > 0) {
        ++initCount_;
        return kResultOk;
    }
    if (!held_)
        return kResultFalse;
    try {
        if (!createPlugin(context))
            return kResultFalse;
    } catch (...) {
        // Out of memory part-way: nothing may escape into the host.
        destroyPlugin();
        return kOutOfMemory;
    }
    initCount_ = 1;
    return kResultOk;
}

tresult PLUGIN_API Component::terminate()
{
    // A terminate() without an initialize() stops at the first test, so the count does not drop
    // below 0.
    if (initCount_ == 0 || --initCount_ > 0)
        return kResultOk;
    destroyPlugin();
    setComponentHandler(nullptr);
    return kResultOk;
}

bool Component::createPlugin(FUnknown* context)
{
    char hostName[256] = "";
    IHostApplication* app = nullptr;
    if (context && context->queryInterface(IHostApplication::iid, reinterpret_cast<void**>(&app)) == kResultOk && app) {
        String128 name{};
        if (app->getName(name) == kResultOk)
            utf16ToUtf8(reinterpret_cast<const char16_t*>(name), hostName, sizeof hostName);
        app->release();
    }
    host_ = std::make_unique<ClapHost>(static_cast<HostCallbacks&>(*this), hostName);

    if (!clap_.open(host_->clap(), clapId_.c_str()))
        return false;

    // The table comes first because its row count sizes the arrays below, and one row index is
    // used for table_, normalized_ and hostEdits_ alike. taken_ and editEvents_ are reserved for
    // one event per parameter, the most that a single pass over the table can claim, so that
    // filling them during a block needs no allocation.
    table_.load(clap_.plugin, clap_.params);
    normalized_ = std::make_unique<std::atomic<double>[]>(std::size_t(table_.count()));
    hostEdits_ = std::make_unique<HostEdit[]>(std::size_t(table_.count()));
    taken_.reserve(std::size_t(table_.count()));
    editEvents_.reserve(std::size_t(table_.count()));
    refreshValues();
    // A first reservation for the smallest block size reserveAutomation() plans for;
    // setupProcessing() repeats it with the size the host announces.
    reserveAutomation(512);

    readChannels();
    return true;
}

// Only the first port of each direction is read. If the plug-in reports none, the earlier count
// stays, so after applyArrangement() the requested counts stand.
void Component::readChannels()
{
    for (const bool input : {true, false}) {
        clap_audio_port_info_t info{};
        if (clap_.audioPorts && clap_.audioPorts->count(clap_.plugin, input) > 0 && clap_.audioPorts->get(clap_.plugin, 0, input, &info))
            (input ? inChannels_ : outChannels_) = info.channel_count;
    }
}

void Component::destroyPlugin()
{
    if (!clap_.plugin)
        return;
    // CLAP wants processing stopped before deactivation, and deactivation before the instance is
    // destroyed. If a block is still running, the first call merely leaves it a request to stop,
    // and setActive(false) then waits for it to end. The editor closes while the plug-in still
    // exists, and host_ goes last because the plug-in keeps a pointer to it.
    setProcessing(false);
    setActive(false);
    if (view_)
        view_->closeEditor();
    clap_.close();
    host_.reset();
}

// Copies the plug-in's values into normalized_, from which getParamNormalized() answers. Relaxed
// stores are enough, as each value stands alone and announces no other data.
void Component::refreshValues()
{
    for (int32 i = 0; i < table_.count(); ++i) {
        const ParamRow& row = table_.row(i);
        double plain = row.defaultValue;
        if (clap_.params)
            clap_.params->get_value(clap_.plugin, row.id, &plain);
        normalized_[std::size_t(i)].store(ParamTable::toNormalized(row, plain), std::memory_order_relaxed);
    }
}

// ---- IComponent ----------------------------------------------------------------------------

tresult PLUGIN_API Component::getControllerClassId(TUID) { return kNotImplemented; }

tresult PLUGIN_API Component::setIoMode(IoMode) { return kResultOk; }

int32 PLUGIN_API Component::getBusCount(MediaType type, BusDirection) { return type == kAudio ? 1 : 0; }

tresult PLUGIN_API Component::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus)
{
    if (type != kAudio || index != 0)
        return kInvalidArgument;
    const bool input = dir == kInput;
    std::memset(&bus, 0, sizeof bus);
    bus.mediaType = kAudio;
    bus.direction = dir;
    bus.channelCount = int32(input ? inChannels_ : outChannels_);
    clap_audio_port_info_t info{};
    // The plug-in's own port name is used where it gives one; before initialize(), or without the
    // audio-ports extension, the bus is named after its direction.
    const bool named = clap_.plugin && clap_.audioPorts && clap_.audioPorts->get(clap_.plugin, 0, input, &info);
    utf8ToUtf16(named ? info.name : (input ? "Input" : "Output"), reinterpret_cast<char16_t*>(bus.name), 128);
    bus.busType = kMain;
    bus.flags = BusInfo::kDefaultActive;
    return kResultOk;
}

tresult PLUGIN_API Component::getRoutingInfo(RoutingInfo&, RoutingInfo&) { return kNotImplemented; }

tresult PLUGIN_API Component::activateBus(MediaType type, BusDirection, int32 index, TBool)
{
    return type == kAudio && index == 0 ? kResultTrue : kInvalidArgument;
}

tresult PLUGIN_API Component::setActive(TBool state)
{
    // Without a plug-in there is nothing to deactivate, so only a request to activate fails.
    if (!clap_.plugin)
        return state ? kNotInitialized : kResultOk;
    if (state) {
        // The rate and block size from setupProcessing() reach the plug-in only through
        // activate(), so a new set-up takes effect after the component has been deactivated and
        // activated again.
        if (active_)
            return kResultOk;
        // Waits for a running block to end and turns away an unannounced one, as CLAP forbids
        // activate() to overlap process().
        enterMain();
        const bool activated = clap_.plugin->activate(clap_.plugin, sampleRate_, 1, std::uint32_t(maxBlock_));
        if (activated) {
            active_ = true;
            steadyTime_ = 0;
        }
        leaveMain();
        return activated ? kResultOk : kResultFalse;
    }
    setProcessing(false);
    enterMain(); // after a stop left to the running block
    if (active_) {
        clap_.plugin->deactivate(clap_.plugin);
        active_ = false;
    }
    leaveMain();
    return kResultOk;
}

tresult Component::componentSetState(IBStream* stream)
{
    if (!clap_.plugin || !clap_.state || !stream)
        return kResultFalse;
    // All or nothing: a stream that fails part-way loads nothing and drops no value the host set.
    std::string bytes;
    try {
        if (!readRest(stream, bytes, MAX_STATE_BYTES))
            return kResultFalse;
    } catch (...) {
        return kOutOfMemory;
    }
    // The loaded state replaces what the host set earlier, so values no block has claimed yet are
    // dropped here. Without this the next block would apply them over the loaded state.
    dropHostEdits();
    // A value a block has claimed goes in before the load, not after: it must be applied, not
    // merely seen, as the plug-in may have held that value already.
    settleHostEdits(false);
    ClapBytesStream in(bytes);
    const bool ok = clap_.state->load(clap_.plugin, in.clap());
    // Done even when the load failed, since the plug-in may have taken over part of the state by
    // then; the host is told to read the values again for the same reason.
    refreshValues();
    if (handler_)
        handler_->restartComponent(kParamValuesChanged);
    return ok ? kResultOk : kResultFalse;
}

tresult Component::componentGetState(IBStream* stream)
{
    if (!clap_.plugin || !clap_.state || !stream)
        return kResultFalse;
    // Makes a save right after setParamNormalized() contain the new value. With true, a value the
    // plug-in already reports counts as held, so the save need not wait for a long offline block
    // to end.
    settleHostEdits(true);
    ClapOutputStream out(stream);
    return clap_.state->save(clap_.plugin, out.clap()) ? kResultOk : kResultFalse;
}

// The whole state travels with the component; the controller keeps none of its own.
tresult Component::controllerSetState(IBStream*) { return kResultOk; }
tresult Component::controllerGetState(IBStream*) { return kResultOk; }

// ---- IAudioProcessor -----------------------------------------------------------------------

tresult PLUGIN_API Component::setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                                 int32 numOuts)
{
    if (numIns != 1 || numOuts != 1 || !inputs || !outputs)
        return kResultFalse;
    const std::uint32_t in = channelsOf(inputs[0]);
    const std::uint32_t out = channelsOf(outputs[0]);
    if (!in || !out)
        return kResultFalse;
    // An unchanged arrangement succeeds even while the component is active, where
    // applyArrangement() would refuse it.
    if (in == inChannels_ && out == outChannels_)
        return kResultTrue;
    return applyArrangement(in, out) ? kResultTrue : kResultFalse;
}

bool Component::applyArrangement(std::uint32_t in, std::uint32_t out)
{
    // CLAP allows a port configuration to be applied only while the plug-in is inactive.
    if (!clap_.plugin || !clap_.configurablePorts || active_)
        return false;
    // Both directions go into one call because the plug-in applies the requests together or not at
    // all; two calls could leave a mono input beside a stereo output that nobody asked for.
    const clap_audio_port_configuration_request_t requests[2] = {
        {true, 0, in, portType(in), nullptr},
        {false, 0, out, portType(out), nullptr},
    };
    if (!clap_.configurablePorts->apply_configuration(clap_.plugin, requests, 2))
        return false;
    inChannels_ = in;
    outChannels_ = out;
    readChannels(); // the buses show what the plug-in's ports now say
    return true;
}

tresult PLUGIN_API Component::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr)
{
    if (index != 0)
        return kInvalidArgument;
    arr = (dir == kInput ? inChannels_ : outChannels_) == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo;
    return kResultOk;
}

tresult PLUGIN_API Component::canProcessSampleSize(int32 size)
{
    return size == kSample32 || size == kSample64 ? kResultTrue : kResultFalse;
}

uint32 PLUGIN_API Component::getLatencySamples()
{
    // CLAP answers the latency query only from activation on, so an inactive component reports 0.
    return active_ && clap_.latency ? clap_.latency->get(clap_.plugin) : 0;
}

uint32 PLUGIN_API Component::getTailSamples()
{
    if (!active_ || !clap_.tail)
        return kNoTail;
    const std::uint32_t tail = clap_.tail->get(clap_.plugin);
    // CLAP takes a tail of INT32_MAX or more as endless, for which VST3 has a constant of its own;
    // a tail of 48000 samples passes through unchanged.
    return tail >= std::uint32_t(INT32_MAX) ? kInfiniteTail : tail;
}

// The rate test is written as !(rate > 0) so that NaN fails it too. Memory is reserved before the
// members are set, so when it runs out the earlier rate and block size stay in force.
tresult PLUGIN_API Component::setupProcessing(ProcessSetup& setup)
{
    // What no plug-in can run at; the plug-in refuses the rates it does not support at setActive.
    if (!(setup.sampleRate > 0.0) || !std::isfinite(setup.sampleRate) || setup.maxSamplesPerBlock <= 0)
        return kInvalidArgument;
    try {
        reserveAutomation(setup.maxSamplesPerBlock);
    } catch (...) {
        return kOutOfMemory;
    }
    sampleRate_ = setup.sampleRate;
    maxBlock_ = setup.maxSamplesPerBlock;
    applyProcessMode(setup.processMode);
    return kResultOk;
}

// Only an offline host waits for the plug-in; a prefetching one must still keep up with the clock.
// A host may also name the mode block by block (Ardour does, and bounces without a new set-up):
// each block runs in its own mode. The plug-in's render mode only stores the mode, which its next
// block takes up, so a block may set it just before it runs.
void Component::applyProcessMode(int32 mode) noexcept
{
    processMode_.store(mode, std::memory_order_relaxed);
    if (clap_.plugin && clap_.render)
        clap_.render->set(clap_.plugin, mode == kOffline ? CLAP_RENDER_OFFLINE : CLAP_RENDER_REALTIME);
}

void Component::reserveAutomation(int32 maxBlock)
{
    // A point per sample for every parameter, up to blocks of 8192: the audio thread never grows
    // the list, and drops points beyond it should a host exceed what it announced (or announce
    // more than that, which would take gigabytes).
    const std::size_t count = std::size_t(table_.count());
    // With 10 parameters, a block of 64 counts as 512 and reserves 5120 points; a block of 16384
    // counts as 8192 and reserves 81920.
    inEvents_.reserve(count * std::size_t(std::clamp<int32>(maxBlock, 512, 8192)), count * 4);
}

tresult PLUGIN_API Component::setProcessing(TBool state)
{
    if (state) {
        enterMain();
        // processing_ is tested first, so a repeated start succeeds without calling
        // start_processing() twice, and an inactive plug-in is not started at all.
        const bool started = processing_ || (clap_.plugin && active_ && clap_.plugin->start_processing(clap_.plugin));
        if (started)
            processing_ = true;
        leaveMain();
        return started ? kResultOk : kResultFalse;
    }
    // A stop takes one of two ways. With no block running, the gate is taken and the plug-in
    // stopped on this thread; otherwise STOP_ASKED is left in the gate for leaveBlock() to serve.
    // The exchange succeeds only on the state just tested: if a block begins or ends in between,
    // it fails, reloads g and the choice is made again.
    std::uint32_t g = gate_.load(std::memory_order_acquire);
    for (;;) {
        if (g & IN_BLOCK) {
            // The running block stops as it ends; never wait for it (offline it may wait for a
            // synthesis).
            if (gate_.compare_exchange_weak(g, g | STOP_ASKED, std::memory_order_acq_rel))
                return kResultOk;
        } else if (gate_.compare_exchange_weak(g, g | IN_MAIN, std::memory_order_acq_rel)) {
            break;
        }
    }
    stopProcessing();
    leaveMain();
    return kResultOk;
}

// Runs with the gate held, either by setProcessing() between blocks or by leaveBlock() at the end
// of one. reset() clears the plug-in's buffers, so that sound from before the stop does not return
// at the next start.
void Component::stopProcessing() noexcept
{
    if (!processing_)
        return;
    clap_.plugin->stop_processing(clap_.plugin);
    clap_.plugin->reset(clap_.plugin);
    processing_ = false;
    flushHostEdits(); // values set after the last block
}

bool Component::enterBlock() noexcept
{
    std::uint32_t g = gate_.load(std::memory_order_acquire);
    for (;;) {
        if (g & IN_MAIN) {
            // Only a block the host did not announce meets activation, a start or a stop.
            if (!processing_)
                return false;
            // A host that fell silent while processing, then sends a block while a save or a set
            // hands values over: that flush is a few stores.
            vornak::spinPause();
            g = gate_.load(std::memory_order_acquire);
            continue;
        }
        if (gate_.compare_exchange_weak(g, g | IN_BLOCK, std::memory_order_acq_rel)) {
            // settleHostEdits() watches this counter to tell a host that still sends blocks from
            // one that has fallen silent.
            blocksEntered_.fetch_add(1, std::memory_order_relaxed);
            return true;
        }
    }
}

void Component::leaveBlock() noexcept
{
    // By now the plug-in has received the values this block claimed. They are marked before the
    // gate opens, so that they are not taken for outstanding once the block is over.
    markApplied();
    std::uint32_t g = gate_.load(std::memory_order_acquire);
    for (;;) {
        // Looked at again on each pass: a stop asked for between the load and the exchange changes
        // the gate, makes the exchange fail and is served the next time round. A second
        // stopProcessing() returns at once because processing_ is already false.
        if (g & STOP_ASKED)
            stopProcessing();
        if (gate_.compare_exchange_weak(g, g & ~(IN_BLOCK | STOP_ASKED), std::memory_order_acq_rel))
            return;
    }
}

// Sleeps until no block is running, so a call from inside a block would wait for itself.
void Component::enterMain() noexcept
{
    while (!tryEnterMain())
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

// Fails only while a block runs. IN_MAIN is a single bit and not a count, so one leaveMain() ends
// the section however often it was entered; sections must not nest, which is why setActive() calls
// setProcessing() before it enters one.
bool Component::tryEnterMain() noexcept
{
    std::uint32_t g = gate_.load(std::memory_order_acquire);
    while (!(g & IN_BLOCK))
        if (gate_.compare_exchange_weak(g, g | IN_MAIN, std::memory_order_acq_rel))
            return true;
    return false;
}

void Component::leaveMain() noexcept
{
    gate_.fetch_and(~IN_MAIN, std::memory_order_acq_rel);
}

tresult PLUGIN_API Component::process(ProcessData& data)
{
    // Once this succeeds, each way out of process() has to reach leaveBlock(), or enterMain()
    // would wait forever. When it fails, the plug-in is left alone and the host gets silence.
    if (!enterBlock()) {
        zeroOutputs(data);
        return kResultOk;
    }
    AudioThreadMark mark;
    if (!clap_.plugin) {
        zeroOutputs(data);
        leaveBlock();
        return kNotInitialized;
    }
    // The plug-in hands over its editor's queued edits in every process or flush call, so an
    // earlier flush request is answered by this call.
    flushRequested_ = false;
    // Lets push() write the plug-in's changes into the host's queues. They belong to this call
    // only, so the pointer is cleared again before the gate opens.
    blockOutput_ = data.outputParameterChanges;
    // The host's set values are claimed before fill(), which needs their number to leave room for
    // them. They are put in front at time 0, so automation points in the same block come after
    // them and have the last word.
    takeHostEdits();
    inEvents_.fill(data.inputParameterChanges, table_, data.numSamples, normalized_.get(), taken_.size());
    leadWithHostEdits();
    const bool audio = data.numSamples > 0 && data.numOutputs > 0 && data.outputs;
    // A host that never announces processing still gets sound once the component is active;
    // CLAP wants processing started on the audio thread anyway.
    if (audio && !processing_ && active_ && clap_.plugin->start_processing(clap_.plugin))
        processing_ = true;
    if (data.processMode != processMode_.load(std::memory_order_relaxed))
        applyProcessMode(data.processMode);
    if (processing_ && audio)
        processAudio(data);
    else {
        // A block without frames or outputs, or one that arrives while processing is off, still
        // exchanges parameter changes in both directions.
        if (clap_.params)
            clap_.params->flush(clap_.plugin, inEvents_.clap(), outEvents_.clap());
        zeroOutputs(data);
    }
    blockOutput_ = nullptr;
    leaveBlock();
    return kResultOk;
}

void Component::processAudio(ProcessData& data) noexcept
{
    const bool is64 = data.symbolicSampleSize == kSample64;
    clap_audio_buffer_t in{};
    const bool hasInput = data.numInputs > 0 && data.inputs;
    if (hasInput)
        in = clapBuffer(data.inputs[0], is64);
    // Read without a test because process() comes here only with at least one output bus.
    clap_audio_buffer_t out = clapBuffer(data.outputs[0], is64);

    clap_process_t p{};
    p.steady_time = steadyTime_;
    p.frames_count = std::uint32_t(data.numSamples);
    p.transport = nullptr;
    p.audio_inputs = hasInput ? &in : nullptr;
    p.audio_inputs_count = hasInput ? 1 : 0;
    p.audio_outputs = &out;
    p.audio_outputs_count = 1;
    p.in_events = inEvents_.clap();
    p.out_events = outEvents_.clap();
    const clap_process_status status = clap_.plugin->process(clap_.plugin, &p);
    // Counts on even after an error, so that the plug-in's clock keeps step with the frames the
    // host has sent.
    steadyTime_ += data.numSamples;
    // After an error the output cannot be relied on and is replaced with silence. Otherwise the
    // silence flags are measured from the samples, since the status does not tell which channels
    // are silent.
    if (status == CLAP_PROCESS_ERROR)
        zeroOutputs(data);
    else
        data.outputs[0].silenceFlags = silentChannels(data.outputs[0], data.numSamples, is64);
}

// Three numbers follow each parameter: set rises with each value from the host, taken is the
// latest one claimed, applied the latest one settled. With set at 3 and taken at 1, one caller
// moves taken to 3 and gets true, which covers values 2 and 3 with the newest; the next caller
// finds nothing left and gets false.
bool Component::claim(HostEdit& edit, std::uint64_t& number) noexcept
{
    number = edit.set.load(std::memory_order_acquire);
    std::uint64_t taken = edit.taken.load(std::memory_order_acquire);
    // Claimed by one side only: a block and a load's drop may race for it.
    while (taken < number)
        if (edit.taken.compare_exchange_weak(taken, number, std::memory_order_acq_rel))
            return true;
    return false;
}

void Component::takeHostEdits() noexcept
{
    taken_.clear();
    for (int32 i = 0; i < table_.count(); ++i) {
        HostEdit& edit = hostEdits_[std::size_t(i)];
        std::uint64_t number = 0;
        // The number is read before the value, so the value is that one's or a newer one's, which
        // the next block carries again.
        if (claim(edit, number))
            taken_.push_back(paramValueEvent(table_.row(i).id, edit.plain.load(std::memory_order_acquire), 0));
    }
}

void Component::leadWithHostEdits() noexcept
{
    for (const clap_event_param_value_t& e : taken_)
        inEvents_.addFirst(e); // fill() left room for them
}

// Called with the gate held, after the claimed events have reached the plug-in, so a claim still
// on its way there is not marked. Rows with nothing new merely store the same number again.
void Component::markApplied() noexcept
{
    for (int32 i = 0; i < table_.count(); ++i) {
        HostEdit& edit = hostEdits_[std::size_t(i)];
        edit.applied.store(edit.taken.load(std::memory_order_acquire), std::memory_order_release);
    }
}

// Does for the time between blocks what takeHostEdits() does for a block. The caller must hold the
// gate, since CLAP forbids flush() to overlap process().
void Component::flushHostEdits() noexcept
{
    editEvents_.clear();
    for (int32 i = 0; i < table_.count(); ++i) {
        HostEdit& edit = hostEdits_[std::size_t(i)];
        std::uint64_t number = 0;
        if (claim(edit, number))
            editEvents_.addFirst(paramValueEvent(table_.row(i).id, edit.plain.load(std::memory_order_acquire), 0));
    }
    if (editEvents_.size() > 0 && clap_.params)
        clap_.params->flush(clap_.plugin, editEvents_.clap(), outEvents_.clap());
    markApplied();
}

bool Component::heldByPlugin(int32 row, bool seen) const noexcept
{
    const HostEdit& edit = hostEdits_[std::size_t(row)];
    const std::uint64_t number = edit.set.load(std::memory_order_relaxed);
    // Nothing is outstanding once the settled number has caught up with the last one set.
    if (edit.applied.load(std::memory_order_acquire) >= number)
        return true;
    if (!seen)
        return false;
    // Claimed and already stored by the plug-in, though its block has not ended (offline it may be
    // waiting for a synthesis): the value leads the block's events, so nothing older follows it.
    double value = 0.0;
    // The comparison is exact: if the plug-in rounds 0.26 to 0.3, it fails and the caller waits
    // for the end of the block instead.
    return edit.taken.load(std::memory_order_acquire) >= number && clap_.params &&
           clap_.params->get_value(clap_.plugin, table_.row(row).id, &value) &&
           value == edit.plain.load(std::memory_order_relaxed);
}

// Returns once the plug-in holds each value the host had set, or has been handed them here. It
// sleeps between checks, so it has no place inside a block.
void Component::settleHostEdits(bool seen)
{
    using Clock = std::chrono::steady_clock;
    // Longer than several blocks of the size the host announced: a processing host that sends
    // none for that long has fallen silent.
    const auto silence = std::chrono::milliseconds(20) +
                         std::chrono::duration<double>(4.0 * maxBlock_ / std::max(sampleRate_, 1.0));
    // With blocks of 512 at 48000 Hz the limit is 20 ms + 4 * 512 / 48000 s, about 63 ms. It
    // starts anew whenever this counter has moved.
    std::uint64_t blocks = blocksEntered_.load(std::memory_order_relaxed);
    auto lastBlock = Clock::now();
    for (;;) {
        bool held = true;
        for (int32 i = 0; held && i < table_.count(); ++i)
            held = heldByPlugin(i, seen);
        if (held)
            return;
        // One very long block looks like silence too, but enterMain() still waits for it to end,
        // so the flush does not overlap it.
        if (!processing_ || Clock::now() - lastBlock > silence) {
            // No block will carry them: handed over here, between blocks.
            enterMain();
            flushHostEdits();
            leaveMain();
            return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (const std::uint64_t now = blocksEntered_.load(std::memory_order_relaxed); now != blocks) {
            blocks = now;
            lastBlock = Clock::now();
        }
    }
}

// Claiming a value without sending it is what drops it. applied has to follow, or heldByPlugin()
// would go on waiting for a value that no block carries. Values a block claimed first are left to
// that block.
void Component::dropHostEdits()
{
    for (int32 i = 0; i < table_.count(); ++i) {
        HostEdit& edit = hostEdits_[std::size_t(i)];
        std::uint64_t number = 0;
        if (claim(edit, number))
            edit.applied.store(number, std::memory_order_release);
    }
}

bool Component::push(const clap_event_header_t& e) noexcept
{
    // Events that need no handling count as accepted; false comes only from edits_.push().
    if (e.space_id != CLAP_CORE_EVENT_SPACE_ID)
        return true;
    if (e.type == CLAP_EVENT_PARAM_VALUE && e.size >= sizeof(clap_event_param_value_t)) {
        const auto& v = reinterpret_cast<const clap_event_param_value_t&>(e);
        const int32 row = rowOf(v.param_id);
        if (row < 0)
            return true;
        const double normalized = ParamTable::toNormalized(table_.row(row), v.value);
        normalized_[std::size_t(row)].store(normalized, std::memory_order_relaxed);
        // During a block the host also gets the change in its output queues, with the event's
        // sample offset. At other times blockOutput_ is null and only the edit queue carries it.
        if (blockOutput_) {
            int32 queueIndex = 0, pointIndex = 0;
            if (IParamValueQueue* q = blockOutput_->addParameterData(v.param_id, queueIndex))
                q->addPoint(int32(e.time), normalized, pointIndex);
        }
        // Queued rather than sent to the handler, because this may run on the audio thread while
        // the handler's edit calls belong to the main thread; deliverEdits() makes them there.
        return edits_.push(Edit{Edit::Perform, v.param_id, normalized});
    }
    if ((e.type == CLAP_EVENT_PARAM_GESTURE_BEGIN || e.type == CLAP_EVENT_PARAM_GESTURE_END) &&
        e.size >= sizeof(clap_event_param_gesture_t)) {
        const auto& g = reinterpret_cast<const clap_event_param_gesture_t&>(e);
        if (rowOf(g.param_id) < 0)
            return true;
        return edits_.push(Edit{e.type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? Edit::Begin : Edit::End, g.param_id, 0.0});
    }
    return true;
}

// ---- main-thread work ----------------------------------------------------------------------

void Component::pumpMainThread()
{
    // Parameter calls from the host double as a chance to run due timers and queued work. They may
    // arrive on other threads, where nothing is pumped.
    if (isMainThread())
        timers_.pump();
}

void Component::mainThreadWork()
{
    if (!clap_.plugin)
        return;
    // The flag is cleared before the call, so a request made from within on_main_thread() is kept
    // for the next pass.
    if (callbackRequested_.exchange(false))
        clap_.plugin->on_main_thread(clap_.plugin);
    if (flushRequested_)
        flushOnMainThread();
    // Comes last, so that edits produced by the callback or the flush above go out in the same
    // pass.
    deliverEdits();
}

void Component::flushOnMainThread()
{
    // While the host processes, its next block drains the plug-in; a flush now could overlap it.
    if (processing_ || !clap_.params || !tryEnterMain())
        return;
    // Tested again with the gate held, as processing may have started after the first test; the
    // request then stays set for the next block to answer. The flag is cleared before the flush,
    // so a request made during it is not lost.
    if (!processing_) {
        flushRequested_ = false;
        noEvents_.clear();
        clap_.params->flush(clap_.plugin, noEvents_.clap(), outEvents_.clap());
    }
    leaveMain();
}

void Component::deliverEdits()
{
    Edit e{};
    while (edits_.pop(e)) {
        // Edits are taken out even without a handler, so that the queue does not fill up and a
        // handler set later does not receive old ones.
        if (!handler_)
            continue;
        switch (e.kind) {
        case Edit::Begin:
            handler_->beginEdit(e.id);
            break;
        case Edit::Perform:
            handler_->performEdit(e.id, e.value);
            break;
        case Edit::End:
            handler_->endEdit(e.id);
            break;
        }
    }
}

// ---- HostCallbacks -------------------------------------------------------------------------

bool Component::isMainThread() const noexcept { return std::this_thread::get_id() == mainThread_; }

bool Component::isAudioThread() const noexcept { return inProcessCall; }

bool Component::registerTimer(std::uint32_t periodMs, clap_id* id) noexcept
{
    if (!id || !isMainThread())
        return false;
    // The plug-in calls in through a C interface, which no exception may cross, so a failed
    // allocation becomes a refusal with an invalid id.
    try {
        return timers_.add(periodMs, *id);
    } catch (...) {
        *id = CLAP_INVALID_ID;
        return false;
    }
}

bool Component::unregisterTimer(clap_id id) noexcept
{
    return isMainThread() && timers_.remove(id);
}

// This and requestCallback() only raise a flag, so they may be called on any thread.
// mainThreadWork() acts on both, and a block answers a flush request sooner if one arrives.
void Component::requestFlush() noexcept { flushRequested_ = true; }

void Component::requestCallback() noexcept { callbackRequested_ = true; }

void Component::rescanParams(clap_param_rescan_flags flags) noexcept
{
    if (!isMainThread())
        return;
    refreshValues();
    if (!handler_)
        return;
    // Values are announced whatever the flags say; a change of names or texts adds the titles.
    // CLAP_PARAM_RESCAN_VALUES alone gives just kParamValuesChanged.
    int32 restart = kParamValuesChanged;
    if (flags & (CLAP_PARAM_RESCAN_INFO | CLAP_PARAM_RESCAN_TEXT | CLAP_PARAM_RESCAN_ALL))
        restart |= kParamTitlesChanged;
    handler_->restartComponent(restart);
}

bool Component::requestResize(std::uint32_t width, std::uint32_t height) noexcept
{
    return isMainThread() && view_ && view_->resizeFromPlugin(width, height);
}

// ---- IEditController -----------------------------------------------------------------------

tresult PLUGIN_API Component::setComponentState(IBStream*) { return kResultOk; }

int32 PLUGIN_API Component::getParameterCount() { return table_.count(); }

tresult PLUGIN_API Component::getParameterInfo(int32 index, ParameterInfo& info)
{
    if (index < 0 || index >= table_.count())
        return kInvalidArgument;
    fillParamInfo(table_.row(index), info);
    return kResultOk;
}

// The host speaks in normalized values and the plug-in in plain ones, so the value is converted
// before the plug-in words it; getParamValueByString() goes the opposite way.
tresult PLUGIN_API Component::getParamStringByValue(ParamID id, ParamValue normalized, String128 string)
{
    const int32 row = rowOf(id);
    if (row < 0 || !clap_.params || !string)
        return kInvalidArgument;
    char text[256] = "";
    if (!clap_.params->value_to_text(clap_.plugin, id, ParamTable::toPlain(table_.row(row), normalized), text, sizeof text))
        return kResultFalse;
    utf8ToUtf16(text, reinterpret_cast<char16_t*>(string), 128);
    return kResultOk;
}

tresult PLUGIN_API Component::getParamValueByString(ParamID id, TChar* string, ParamValue& normalized)
{
    const int32 row = rowOf(id);
    if (row < 0 || !clap_.params || !string)
        return kInvalidArgument;
    char text[512];
    utf16ToUtf8(reinterpret_cast<const char16_t*>(string), text, sizeof text);
    double plain = 0.0;
    if (!clap_.params->text_to_value(clap_.plugin, id, text, &plain))
        return kResultFalse;
    normalized = ParamTable::toNormalized(table_.row(row), plain);
    return kResultOk;
}

ParamValue PLUGIN_API Component::normalizedParamToPlain(ParamID id, ParamValue normalized)
{
    const int32 row = rowOf(id);
    // An unknown id gives the value back as it came, since this call has no result code to report
    // it with.
    return row < 0 ? normalized : ParamTable::toPlain(table_.row(row), normalized);
}

ParamValue PLUGIN_API Component::plainParamToNormalized(ParamID id, ParamValue plain)
{
    const int32 row = rowOf(id);
    return row < 0 ? plain : ParamTable::toNormalized(table_.row(row), plain);
}

ParamValue PLUGIN_API Component::getParamNormalized(ParamID id)
{
    pumpMainThread();
    const int32 row = rowOf(id);
    return row < 0 ? 0.0 : normalized_[std::size_t(row)].load(std::memory_order_relaxed);
}

tresult PLUGIN_API Component::setParamNormalized(ParamID id, ParamValue value)
{
    pumpMainThread();
    const int32 row = rowOf(id);
    if (row < 0)
        return kInvalidArgument;
    // Stored first, so that getParamNormalized() gives the new value at once, even while the
    // plug-in has yet to receive it.
    normalized_[std::size_t(row)].store(value, std::memory_order_relaxed);
    HostEdit& edit = hostEdits_[std::size_t(row)];
    // The value goes in before its number. A block that sees the new number in claim() therefore
    // reads this value or a newer one, not the one before.
    edit.plain.store(ParamTable::toPlain(table_.row(row), value), std::memory_order_release);
    // A separate load and store, not an atomic increment, so one parameter must be set from one
    // thread at a time.
    edit.set.store(edit.set.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    if (!processing_)
        settleHostEdits(true); // at once: no block is coming to carry it
    return kResultOk;
}

tresult PLUGIN_API Component::setComponentHandler(IComponentHandler* handler)
{
    // The component owns one reference to its current handler; setting the same one again must not
    // add another. Null, as terminate() passes, gives the reference back.
    if (handler == handler_)
        return kResultOk;
    if (handler)
        handler->addRef();
    if (handler_)
        handler_->release();
    handler_ = handler;
    return kResultOk;
}

IPlugView* PLUGIN_API Component::createView(FIDString name)
{
    // One editor at a time: while view_ is set, a further request gets null.
    if (!clap_.plugin || !clap_.gui || !name || std::strcmp(name, ViewType::kEditor) != 0 || view_)
        return nullptr;
    // false asks for an editor embedded in the host's window, not a floating one.
    if (!clap_.gui->is_api_supported(clap_.plugin, CLAP_WINDOW_API_X11, false))
        return nullptr;
    return new (std::nothrow) PlugView(*this);
}

// ---- IEditController2, IConnectionPoint, IProcessContextRequirements -----------------------

tresult PLUGIN_API Component::setKnobMode(KnobMode) { return kResultFalse; }
tresult PLUGIN_API Component::openHelp(TBool) { return kResultFalse; }
tresult PLUGIN_API Component::openAboutBox(TBool) { return kResultFalse; }

// Component and controller are the same object, so there is nothing to pass between them.
tresult PLUGIN_API Component::connect(IConnectionPoint*) { return kResultOk; }
tresult PLUGIN_API Component::disconnect(IConnectionPoint*) { return kResultOk; }
tresult PLUGIN_API Component::notify(IMessage*) { return kResultFalse; }

// No transport or tempo is asked for, since processAudio() hands the plug-in a null transport.
uint32 PLUGIN_API Component::getProcessContextRequirements() { return 0; }

} // namespace vornakvst
