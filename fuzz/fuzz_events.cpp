// One process block with a hostile input event list and any buffer layout, on a fresh inactive
// instance or, when the plug-in can be activated, on one long-lived active instance.
//
// Input, front to back:
//   u8  flags: bit 0 the active instance, bit 1 no input list, bit 2 no output list, bit 3 the
//       output list refuses every push
//   u16 frames (modulo 4097; the active instance announced at most 1024)
//   u8  input layout, u8 output layout: buffer count = b % 3, channels = (b >> 2) % 4, samples
//       = (b >> 4) % 3 (0: 32-bit, 1: 64-bit, 2: no sample arrays)
//   u8  event count (modulo 64), then per event:
//       u8  shape: bits 0-1 space (0, 1: core; 2: u16 follows; 3: space 1), bits 2-3 type (0, 1:
//           parameter value; 2: u16 follows; 3: parameter modulation), bit 4 a declared size
//           (u16 modulo 1024) follows, else the size of the event's type, bit 5 the value is 8
//           raw bytes, else a u8 index into SPECIAL
//       u32 time, u8 param id (below 0xf0: modulo 8; else a u32 follows), the value
//   the rest: input samples as signed bytes / 128, repeated (zeros when absent)
//
// Rules: status 1 on every path; every parameter ends finite and in range, and equal to the last
// applicable event for it (core space, parameter value, id 0..4, finite value, clamped; the
// callback flushes denormals, so a denormal value may land as zero, but never below a minimum of
// zero); nothing
// is pushed (no editor queued anything); an inactive instance writes zeros to every output
// channel; an active one writes finite samples.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "clap/events.h"
#include "clap/process.h"
#include "fuzz_host.h"
#include "fuzz_reader.h"

namespace {

using fuzzhost::N_IDS;
using fuzzhost::Reader;

constexpr uint32_t MAX_FRAMES = 1024; // announced at activation
constexpr double SPECIAL[] = {
    NAN, INFINITY, -INFINITY, 1e308, -1e308, 0.0, -0.0, 1.0, 2.5, 3.8, 100.0, 500.0, -24.0, 24.0, 200.0,
    4.9e-324, -4.9e-324, -1e-300, 0.5, 1.5, 2.6, -3.0, 1e15, 0.9999999999999999,
};

class EventList {
public:
    EventList()
    {
        list_.ctx = this;
        list_.size = [](const clap_input_events_t* l) -> uint32_t {
            return uint32_t(static_cast<const EventList*>(l->ctx)->events_.size());
        };
        list_.get = [](const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t* {
            const auto& events = static_cast<const EventList*>(l->ctx)->events_;
            FUZZ_CHECK(i < events.size()); // the plug-in asks only for indices below size
            return reinterpret_cast<const clap_event_header_t*>(events[i].get());
        };
    }

    // Room for `bytes` (at least a header), zero-filled, in a block of exactly that size.
    clap_event_header_t& add(size_t bytes)
    {
        bytes = std::max(bytes, sizeof(clap_event_header_t));
        events_.emplace_back(new (std::align_val_t(16)) uint8_t[bytes]());
        return *reinterpret_cast<clap_event_header_t*>(events_.back().get());
    }

    const clap_input_events_t* clap() const { return &list_; }

private:
    struct Free {
        void operator()(uint8_t* p) const { ::operator delete[](p, std::align_val_t(16)); }
    };
    std::vector<std::unique_ptr<uint8_t[], Free>> events_;
    clap_input_events_t list_{};
};

class PushCounter {
public:
    explicit PushCounter(bool refuse) : refuse_(refuse)
    {
        list_.ctx = this;
        list_.try_push = [](const clap_output_events_t* l, const clap_event_header_t*) -> bool {
            auto& self = *static_cast<PushCounter*>(l->ctx);
            ++self.pushes;
            return !self.refuse_;
        };
    }
    const clap_output_events_t* clap() const { return &list_; }
    uint32_t pushes = 0;

private:
    bool refuse_;
    clap_output_events_t list_{};
};

// The values the block must leave: each applicable event overwrites its parameter. A parameter
// value event whose declared size is short of the structure is left to the plug-in's judgement
// (skipped or applied), so its parameter is then only checked against the range.
struct Expected {
    double value[N_IDS];
    bool open[N_IDS] = {};
};

void readEvents(Reader& in, EventList& list, Expected& expected)
{
    const uint32_t count = in.take<uint8_t>() % 64u;
    for (uint32_t e = 0; e < count; ++e) {
        const uint8_t shape = in.take<uint8_t>();
        const uint32_t spacePick = shape & 3u, typePick = (shape >> 2) & 3u;
        const uint16_t space = spacePick < 2 ? CLAP_CORE_EVENT_SPACE_ID : spacePick == 2 ? in.take<uint16_t>() : 1;
        const uint16_t type = typePick < 2 ? CLAP_EVENT_PARAM_VALUE
                              : typePick == 2 ? in.take<uint16_t>()
                                              : CLAP_EVENT_PARAM_MOD;
        const bool core = space == CLAP_CORE_EVENT_SPACE_ID;
        const bool isValue = core && type == CLAP_EVENT_PARAM_VALUE;
        const size_t structSize = isValue                                 ? sizeof(clap_event_param_value_t)
                                  : core && type == CLAP_EVENT_PARAM_MOD ? sizeof(clap_event_param_mod_t)
                                                                          : sizeof(clap_event_header_t);
        const uint32_t declared = (shape & 16u) ? in.take<uint16_t>() % 1024u : uint32_t(structSize);
        const uint32_t time = in.take<uint32_t>();
        const uint8_t idPick = in.take<uint8_t>();
        const uint32_t id = idPick < 0xf0 ? idPick % 8u : in.take<uint32_t>();
        const double value = (shape & 32u) ? in.take<double>()
                                           : SPECIAL[in.take<uint8_t>() % (sizeof SPECIAL / sizeof SPECIAL[0])];

        // A host always supplies the whole structure of the event type it names.
        clap_event_header_t& h = list.add(std::max<size_t>(declared, structSize));
        h.size = declared;
        h.time = time;
        h.space_id = space;
        h.type = type;
        h.flags = shape >> 6;
        if (structSize >= sizeof(clap_event_param_value_t)) {
            // The value and modulation events share their layout up to the amount.
            auto& ev = reinterpret_cast<clap_event_param_value_t&>(h);
            ev.param_id = id;
            ev.note_id = -1;
            ev.port_index = -1;
            ev.channel = -1;
            ev.key = -1;
            ev.value = value;
        }
        if (!isValue || id >= N_IDS || !std::isfinite(value))
            continue;
        if (declared >= sizeof(clap_event_param_value_t)) {
            expected.value[id] = fuzzhost::clampTo(id, value);
            expected.open[id] = false;
        } else {
            expected.open[id] = true;
        }
    }
}

// The channel arrays of one side of the block.
class Buffers {
public:
    Buffers(uint8_t layout, uint32_t frames, double fill)
        : count_(layout % 3u), channels_((layout >> 2) % 4u), kind_((layout >> 4) % 3u)
    {
        for (uint32_t b = 0; b < count_; ++b) {
            f32_.emplace_back(channels_, std::vector<float>(frames, float(fill)));
            f64_.emplace_back(channels_, std::vector<double>(frames, fill));
            p32_.emplace_back();
            p64_.emplace_back();
            for (uint32_t c = 0; c < channels_; ++c) {
                p32_[b].push_back(f32_[b][c].data());
                p64_[b].push_back(f64_[b][c].data());
            }
            // A stable address even for zero channels, so that "present" means present.
            p32_[b].push_back(nullptr);
            p64_[b].push_back(nullptr);
            clap_audio_buffer_t buf{};
            buf.data32 = kind_ == 0 ? p32_[b].data() : nullptr;
            buf.data64 = kind_ == 1 ? p64_[b].data() : nullptr;
            buf.channel_count = channels_;
            clap_.push_back(buf);
        }
    }

    void fillInput(const std::string& bytes)
    {
        if (bytes.empty())
            return;
        size_t i = 0;
        for (uint32_t b = 0; b < count_; ++b)
            for (uint32_t c = 0; c < channels_; ++c)
                for (size_t s = 0; s < f32_[b][c].size(); ++s, ++i) {
                    const double v = int8_t(bytes[i % bytes.size()]) / 128.0;
                    f32_[b][c][s] = float(v);
                    f64_[b][c][s] = v;
                }
    }

    clap_audio_buffer_t* clap() { return clap_.empty() ? nullptr : clap_.data(); }
    uint32_t count() const { return count_; }

    // Every sample the plug-in may write satisfies `rule`.
    template <typename Rule> bool all(Rule rule) const
    {
        for (uint32_t b = 0; b < count_; ++b)
            for (uint32_t c = 0; c < channels_; ++c) {
                if (kind_ == 0)
                    for (float v : f32_[b][c])
                        if (!rule(double(v)))
                            return false;
                if (kind_ == 1)
                    for (double v : f64_[b][c])
                        if (!rule(v))
                            return false;
            }
        return true;
    }

private:
    uint32_t count_, channels_, kind_;
    std::vector<std::vector<std::vector<float>>> f32_;
    std::vector<std::vector<std::vector<double>>> f64_;
    std::vector<std::vector<float*>> p32_;
    std::vector<std::vector<double*>> p64_;
    std::vector<clap_audio_buffer_t> clap_;
};

// The one instance that processes for real, activated at the first use; null when the plug-in
// refuses activation.
const fuzzhost::Instance* activeInstance()
{
    static const fuzzhost::Instance* inst = []() -> const fuzzhost::Instance* {
        auto* i = new fuzzhost::Instance;
        if (!i->plugin()->activate(i->plugin(), 48000.0, 1, MAX_FRAMES)) {
            delete i;
            return nullptr;
        }
        FUZZ_CHECK(i->plugin()->start_processing(i->plugin()));
        return i;
    }();
    return inst;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in(data, size);
    const uint8_t flags = in.take<uint8_t>();
    const uint32_t frames = in.take<uint16_t>() % 4097u;
    const uint8_t inLayout = in.take<uint8_t>(), outLayout = in.take<uint8_t>();

    const fuzzhost::Instance* active = (flags & 1u) ? activeInstance() : nullptr;
    std::unique_ptr<fuzzhost::Instance> fresh;
    if (!active)
        fresh = std::make_unique<fuzzhost::Instance>();
    const fuzzhost::Instance& inst = active ? *active : *fresh;

    Expected expected;
    for (uint32_t id = 0; id < N_IDS; ++id)
        expected.value[id] = inst.value(id);
    EventList events;
    readEvents(in, events, expected);

    Buffers inputs(inLayout, frames, 0.0);
    inputs.fillInput(in.rest());
    Buffers outputs(outLayout, frames, 7.0);
    PushCounter pushed(flags & 8u);

    clap_process_t block{};
    block.steady_time = -1;
    block.frames_count = frames;
    block.audio_inputs = inputs.clap();
    block.audio_inputs_count = inputs.count();
    block.audio_outputs = outputs.clap();
    block.audio_outputs_count = outputs.count();
    block.in_events = (flags & 2u) ? nullptr : events.clap();
    block.out_events = (flags & 4u) ? nullptr : pushed.clap();

    FUZZ_CHECK(inst.plugin()->process(inst.plugin(), &block) == CLAP_PROCESS_CONTINUE);

    inst.checkValues();
    if (!(flags & 2u))
        for (uint32_t id = 0; id < N_IDS; ++id)
            FUZZ_CHECK(expected.open[id] || fuzzhost::sameParam(inst.value(id), expected.value[id]));
    FUZZ_CHECK(pushed.pushes == 0);
    if (active)
        FUZZ_CHECK(outputs.all([](double v) { return std::isfinite(v); }));
    else
        FUZZ_CHECK(outputs.all([](double v) { return v == 0.0; }));
    return 0;
}
