#pragma once
// A small VST3 host for tests: it loads the plug-in's bundle with dlopen, enters the module,
// takes the factory and offers the host-side objects a DAW would: host application, parameter
// change lists, memory streams, a component handler that records every call, and a plug-in frame
// whose Linux run loop runs timers on a simulated clock.
//
// Contract: single-threaded like a host's main thread; process() calls may come from one other
// thread at a time. Host objects are owned by the test and outlive every plug-in use of them;
// their reference counts are kept but never free them.

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/base/smartpointer.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <clap/entry.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vst3host {

using namespace Steinberg;
using namespace Steinberg::Vst;

const char* bundleBinary(); // Contents/<architecture>-linux/Vornak140.so of the built bundle

// A host-owned object answering FUnknown and one interface.
template <typename Interface> class Local : public Interface {
public:
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, Interface::iid)) {
            addRef();
            *obj = static_cast<Interface*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++refs; }
    uint32 PLUGIN_API release() override { return --refs; }
    std::atomic<uint32> refs{1};
};

// The loaded library: ModuleEntry on construction, ModuleExit and dlclose on destruction.
class Module {
public:
    explicit Module(const std::string& path = bundleBinary());
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    IPtr<IPluginFactory> factory() const; // through GetPluginFactory
    const clap_plugin_entry_t* clapEntry() const;
    template <typename F> F symbol(const char* name) const { return reinterpret_cast<F>(rawSymbol(name)); }

private:
    void* rawSymbol(const char* name) const;
    void* handle_ = nullptr;
};

class HostApplication : public Local<IHostApplication> {
public:
    tresult PLUGIN_API getName(String128 name) override;
    tresult PLUGIN_API createInstance(TUID, TUID, void** obj) override;
};

class ParamQueue : public Local<IParamValueQueue> {
public:
    explicit ParamQueue(ParamID id) : id_(id) {}
    ParamID PLUGIN_API getParameterId() override { return id_; }
    int32 PLUGIN_API getPointCount() override { return int32(points.size()); }
    tresult PLUGIN_API getPoint(int32 index, int32& offset, ParamValue& value) override;
    tresult PLUGIN_API addPoint(int32 offset, ParamValue value, int32& index) override;
    std::vector<std::pair<int32, ParamValue>> points;

private:
    ParamID id_;
};

class ParamChanges : public Local<IParameterChanges> {
public:
    int32 PLUGIN_API getParameterCount() override { return int32(queues.size()); }
    IParamValueQueue* PLUGIN_API getParameterData(int32 index) override;
    IParamValueQueue* PLUGIN_API addParameterData(const ParamID& id, int32& index) override; // reuses id's queue
    ParamQueue& add(ParamID id); // always a new queue, as a host with split lists would send
    std::vector<std::unique_ptr<ParamQueue>> queues;
};

class MemoryStream : public Local<IBStream> {
public:
    explicit MemoryStream(std::string initial = {}) : bytes(std::move(initial)) {}
    tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) override;
    tresult PLUGIN_API write(void* buffer, int32 numBytes, int32* numBytesWritten) override;
    tresult PLUGIN_API seek(int64 pos, int32 mode, int64* result) override;
    tresult PLUGIN_API tell(int64* pos) override;
    std::string bytes;
    std::size_t pos = 0;
};

class ComponentHandler : public Local<IComponentHandler> {
public:
    struct Call {
        char kind; // 'b' begin, 'p' perform, 'e' end
        ParamID id;
        ParamValue value; // perform only
    };
    tresult PLUGIN_API beginEdit(ParamID id) override;
    tresult PLUGIN_API performEdit(ParamID id, ParamValue value) override;
    tresult PLUGIN_API endEdit(ParamID id) override;
    tresult PLUGIN_API restartComponent(int32 flags) override;
    std::vector<Call> calls;
    std::vector<int32> restarts;
};

// The host's run loop on a simulated clock: advance() fires each registered timer once per
// elapsed period, in time order.
class RunLoop : public Local<Linux::IRunLoop> {
public:
    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler*, Linux::FileDescriptor) override;
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler*) override;
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval ms) override;
    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* handler) override;

    void advance(uint64_t ms);
    struct Timer {
        Linux::ITimerHandler* handler;
        uint64_t period;
        uint64_t next;
        uint64_t fired;
    };
    std::vector<Timer> timers;
    uint64_t now = 0;
};

class PlugFrame : public Local<IPlugFrame> {
public:
    explicit PlugFrame(bool offerRunLoop) : offerRunLoop_(offerRunLoop) {}
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* newSize) override;
    RunLoop runLoop;
    std::vector<ViewRect> resizes;

private:
    bool offerRunLoop_;
};

// Owned channel buffers of one bus, 32-bit or 64-bit.
template <typename T> class Bus {
public:
    Bus(int32 channels, int32 frames);
    T* channel(int32 c) { return data_[std::size_t(c)].data(); }
    std::vector<T>& samples(int32 c) { return data_[std::size_t(c)]; }
    AudioBusBuffers buffers();

private:
    std::vector<std::vector<T>> data_;
    std::vector<T*> pointers_;
};

// Reads a parameter's title as UTF-8.
std::string utf8(const char16* text);

// What the stand-in CLAP plug-in (vst3_fake_plugin.cpp) saw and does; one record per library,
// read and steered by the tests through the exported vst3_stand_in().
struct StandIn {
    struct Received {
        uint32_t time;
        uint32_t id;
        double value;
        bool inProcess;
    };
    struct Out { // an edit the stand-in's editor queued for the host
        uint16_t type; // CLAP event type: gesture begin or end, or parameter value
        uint32_t id;
        double value;
    };
    int entryInits = 0, entryDeinits = 0;
    char initPath[1024] = "";
    int alive = 0;
    double gain = 5.0, mode = 1.0; // parameters 7 (0..10) and 9 (stepped 0..4)
    Received received[256];
    int receivedCount = 0;
    int processCalls = 0, flushesOnMain = 0, flushesElsewhere = 0;
    bool activateFails = false;
    double rate = 0.0;
    uint32_t maxFrames = 0;
    int activations = 0, starts = 0, stops = 0, resets = 0;
    uint32_t inChannels = 2, outChannels = 2;
    char state[64] = {'s', 't', 0, 'a', 't', 'e', '\n', '\xff'};
    int stateSize = 8;
    int guiCreates = 0, guiDestroys = 0, shows = 0;
    unsigned long parent = 0, window = 0;
    uint32_t width = 400, height = 200;
    double scale = 0.0;
    uint32_t timerId = UINT32_MAX;
    int timerTicks = 0;
    Out script[8]; // performed, queued and flush-requested at the next timer tick
    int scriptCount = 0;
    int32_t renderMode = -1; // the last render mode set
    int renderSets = 0;
};

} // namespace vst3host
