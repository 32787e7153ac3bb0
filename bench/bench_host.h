#pragma once
// What the benchmarks that drive the plug-in object need of a host: a host that offers nothing, a
// list of parameter changes for one block, a stereo block of audio, and the calling thread's CPU
// clock.

#include <ctime>
#include <vector>

#include "clap/events.h"
#include "clap/host.h"
#include "clap/process.h"

namespace benchhost {

// CPU seconds of the calling thread, so that other load on the machine does not count.
inline double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

inline const clap_host_t HOST = {
    CLAP_VERSION,
    nullptr,
    "bench",
    "vornak",
    "",
    "1",
    [](const clap_host_t*, const char*) -> const void* { return nullptr; },
    [](const clap_host_t*) {},
    [](const clap_host_t*) {},
    [](const clap_host_t*) {},
};

// The parameter changes of one block.
class Events {
public:
    Events()
    {
        list_.ctx = this;
        list_.size = [](const clap_input_events_t* l) {
            return uint32_t(static_cast<const Events*>(l->ctx)->events_.size());
        };
        list_.get = [](const clap_input_events_t* l, uint32_t i) {
            return &static_cast<const Events*>(l->ctx)->events_[i].header;
        };
        events_.reserve(256);
    }
    void clear() { events_.clear(); }
    void add(clap_id param, double value) { addAt(param, value, 0); }
    void addAt(clap_id param, double value, uint32_t time)
    {
        clap_event_param_value_t e{};
        e.header = {sizeof e, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
        e.param_id = param;
        e.note_id = e.port_index = e.channel = e.key = -1;
        e.value = value;
        events_.push_back(e);
    }
    const clap_input_events_t* clap() const { return &list_; }

private:
    clap_input_events_t list_{};
    std::vector<clap_event_param_value_t> events_;
};

// A stereo 32-bit host block of up to a given number of frames, and the record of a process call
// over it.
class StereoBlock {
public:
    explicit StereoBlock(uint32_t frames)
    {
        for (size_t c = 0; c < 2; ++c) {
            in[c].resize(frames);
            out[c].resize(frames);
            inPtr_[c] = in[c].data();
            outPtr_[c] = out[c].data();
        }
        inBuf_.data32 = inPtr_;
        inBuf_.channel_count = 2;
        outBuf_.data32 = outPtr_;
        outBuf_.channel_count = 2;
    }
    StereoBlock(const StereoBlock&) = delete;
    StereoBlock& operator=(const StereoBlock&) = delete;

    // A process call over the first `frames` frames.
    const clap_process_t* process(uint32_t frames, const clap_input_events_t* events)
    {
        process_ = {};
        process_.steady_time = -1;
        process_.frames_count = frames;
        process_.audio_inputs = &inBuf_;
        process_.audio_outputs = &outBuf_;
        process_.audio_inputs_count = process_.audio_outputs_count = 1;
        process_.in_events = events;
        return &process_;
    }

    std::vector<float> in[2];
    std::vector<float> out[2];

private:
    float* inPtr_[2]{};
    float* outPtr_[2]{};
    clap_audio_buffer_t inBuf_{};
    clap_audio_buffer_t outBuf_{};
    clap_process_t process_{};
};

} // namespace benchhost
