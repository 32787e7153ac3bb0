/*
 * Drives a plug-in binary through the VST3 entry points and records what it does to its host.
 * Module opens the library and runs ModuleEntry before a factory can be taken, and runs ModuleExit
 * before closing. The interface objects keep state in plain vectors and strings that a test can
 * fill beforehand or inspect afterwards. Time passes only through RunLoop::advance, so timer
 * behaviour is repeatable.
 */
#include "vst3_test_host.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace vst3host {

const char* bundleBinary()
{
    // The packaging test points the same tests at an installed bundle.
    const char* installed = std::getenv("VORNAK_TEST_VST3");
    // A variable that is set but empty counts as unset.
    return installed && *installed ? installed : VORNAK_VST3_BINARY;
}

Module::Module(const std::string& path)
{
    // Kept mapped after dlclose, so that leak reports at exit can still name its functions.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle_)
        throw std::runtime_error(std::string("dlopen: ") + dlerror());
    auto entry = symbol<bool (*)(void*)>("ModuleEntry");
    if (!entry || !entry(handle_))
        throw std::runtime_error("ModuleEntry failed");
}

Module::~Module()
{
    // The exit function is optional, and it has to run while the handle is still open.
    if (auto exit = symbol<bool (*)()>("ModuleExit"))
        exit();
    dlclose(handle_);
}

void* Module::rawSymbol(const char* name) const { return dlsym(handle_, name); }

IPtr<IPluginFactory> Module::factory() const
{
    auto get = symbol<IPluginFactory* (*)()>("GetPluginFactory");
    // The entry point returns a reference the caller already holds, so owned() adopts it without
    // adding another.
    return owned(get ? get() : nullptr);
}

const clap_plugin_entry_t* Module::clapEntry() const
{
    return static_cast<const clap_plugin_entry_t*>(rawSymbol("clap_entry"));
}

tresult PLUGIN_API HostApplication::getName(String128 name)
{
    const char16_t text[] = u"Vornak VST3 test host";
    // The size includes the terminator: 22 units of 2 bytes, 44 in all, well within the 128 units
    // of String128.
    std::memcpy(name, text, sizeof text);
    return kResultOk;
}

tresult PLUGIN_API HostApplication::createInstance(TUID, TUID, void** obj)
{
    *obj = nullptr;
    return kResultFalse;
}

tresult PLUGIN_API ParamQueue::getPoint(int32 index, int32& offset, ParamValue& value)
{
    if (index < 0 || index >= getPointCount())
        return kInvalidArgument;
    offset = points[std::size_t(index)].first;
    value = points[std::size_t(index)].second;
    return kResultOk;
}

tresult PLUGIN_API ParamQueue::addPoint(int32 offset, ParamValue value, int32& index)
{
    // Points stay in call order and are not sorted by offset; the index is the old size, so the
    // first point gets 0.
    index = int32(points.size());
    points.emplace_back(offset, value);
    return kResultOk;
}

IParamValueQueue* PLUGIN_API ParamChanges::getParameterData(int32 index)
{
    return index >= 0 && index < getParameterCount() ? queues[std::size_t(index)].get() : nullptr;
}

IParamValueQueue* PLUGIN_API ParamChanges::addParameterData(const ParamID& id, int32& index)
{
    // When add() has made several queues for one id, the first of them is reused.
    for (std::size_t i = 0; i < queues.size(); ++i)
        if (queues[i]->getParameterId() == id) {
            index = int32(i);
            return queues[i].get();
        }
    index = int32(queues.size());
    return &add(id);
}

ParamQueue& ParamChanges::add(ParamID id)
{
    queues.push_back(std::make_unique<ParamQueue>(id));
    // Each queue is its own heap object, so this reference survives later growth of the list.
    return *queues.back();
}

tresult PLUGIN_API MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead)
{
    const std::size_t n = std::min<std::size_t>(std::size_t(std::max(numBytes, 0)), bytes.size() - pos);
    std::memcpy(buffer, bytes.data() + pos, n);
    pos += n;
    if (numBytesRead)
        *numBytesRead = int32(n);
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten)
{
    const std::size_t n = std::size_t(std::max(numBytes, 0));
    // Writing inside the data overwrites it, and only the part past the end grows the string.
    // After a seek beyond the end the gap is filled with zero bytes.
    if (pos + n > bytes.size())
        bytes.resize(pos + n);
    std::memcpy(bytes.data() + pos, buffer, n);
    pos += n;
    if (numBytesWritten)
        *numBytesWritten = int32(n);
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::seek(int64 to, int32 mode, int64* result)
{
    // Any mode other than set and current counts from the end: with 10 bytes, an offset of -4
    // gives position 6.
    const int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? int64(pos) : int64(bytes.size());
    const int64 target = base + to;
    if (target < 0)
        return kInvalidArgument;
    pos = std::size_t(target);
    if (result)
        *result = target;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::tell(int64* at)
{
    if (at)
        *at = int64(pos);
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::beginEdit(ParamID id)
{
    calls.push_back({'b', id, 0.0});
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::performEdit(ParamID id, ParamValue value)
{
    calls.push_back({'p', id, value});
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::endEdit(ParamID id)
{
    calls.push_back({'e', id, 0.0});
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::restartComponent(int32 flags)
{
    // Restarts have their own list, so their order relative to the edits is not kept.
    restarts.push_back(flags);
    return kResultOk;
}

// Event handlers are accepted but not stored, so their descriptors are never watched.
tresult PLUGIN_API RunLoop::registerEventHandler(Linux::IEventHandler*, Linux::FileDescriptor) { return kResultOk; }
tresult PLUGIN_API RunLoop::unregisterEventHandler(Linux::IEventHandler*) { return kResultOk; }

tresult PLUGIN_API RunLoop::registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval ms)
{
    // A zero period would leave the next firing time unchanged and keep advance() looping forever.
    if (!handler || ms == 0)
        return kInvalidArgument;
    // This reference is given back in unregisterTimer().
    handler->addRef();
    timers.push_back({handler, ms, now + ms, 0});
    return kResultOk;
}

tresult PLUGIN_API RunLoop::unregisterTimer(Linux::ITimerHandler* handler)
{
    // A handler registered twice loses only its earliest registration per call.
    const auto it = std::find_if(timers.begin(), timers.end(), [handler](const Timer& t) { return t.handler == handler; });
    if (it == timers.end())
        return kInvalidArgument;
    it->handler->release();
    timers.erase(it);
    return kResultOk;
}

// With periods of 10 and 15 registered in that order at time 0, advance(30) fires at 10, 15, 20,
// 30 and 30. On the tie at 30 the 10 ms timer goes first, because min_element returns the first of
// equals.
void RunLoop::advance(uint64_t ms)
{
    const uint64_t end = now + ms;
    for (;;) {
        // The earliest due timer fires next; a callback may register or unregister timers.
        auto due = std::min_element(timers.begin(), timers.end(),
                                    [](const Timer& a, const Timer& b) { return a.next < b.next; });
        if (due == timers.end() || due->next > end)
            break;
        // The clock moves before the callback, so a timer registered inside it counts from the
        // firing time.
        now = due->next;
        // The entry is updated and its handler copied out before onTimer(), since a callback that
        // changes the list can invalidate the iterator.
        due->next += due->period;
        ++due->fired;
        Linux::ITimerHandler* handler = due->handler;
        // The extra reference covers a handler that unregisters itself during its own callback.
        handler->addRef();
        handler->onTimer();
        handler->release();
    }
    now = end;
}

tresult PLUGIN_API PlugFrame::queryInterface(const TUID iid, void** obj)
{
    // The run loop is a separate object with its own reference count, reachable through the frame
    // only when the test offers it.
    if (offerRunLoop_ && FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid))
        return runLoop.queryInterface(iid, obj);
    return Local<IPlugFrame>::queryInterface(iid, obj);
}

tresult PLUGIN_API PlugFrame::resizeView(IPlugView* view, ViewRect* newSize)
{
    // Recorded before the view is called, so the request is kept whatever onSize() returns.
    resizes.push_back(*newSize);
    return view->onSize(newSize);
}

template <typename T> Bus<T>::Bus(int32 channels, int32 frames)
    : data_(std::size_t(channels), std::vector<T>(std::size_t(frames), T(0)))
{
    for (auto& c : data_)
        pointers_.push_back(c.data());
}

template <typename T> AudioBusBuffers Bus<T>::buffers()
{
    // The result points into this bus and copies no samples, so the bus must outlive its use.
    AudioBusBuffers b;
    b.numChannels = int32(data_.size());
    b.silenceFlags = 0;
    if constexpr (sizeof(T) == sizeof(Sample64))
        b.channelBuffers64 = pointers_.data();
    else
        b.channelBuffers32 = pointers_.data();
    return b;
}

// The member definitions are in this source file, so both sample types must be instantiated here
// for other files to link.
template class Bus<float>;
template class Bus<double>;

std::string utf8(const char16* text)
{
    std::string out;
    // Each unit outside ASCII becomes one question mark, so a surrogate pair gives two.
    for (; *text; ++text)
        out += *text < 0x80 ? char(*text) : '?';
    return out;
}

} // namespace vst3host
