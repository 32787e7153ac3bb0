#pragma once
// CLAP event lists built from and feeding into a VST3 block.
//
// InputEvents turns the host's parameter queues into CLAP parameter-value events: every point of
// every queue of a known parameter, in time order (queues merged, ties kept in queue order).
// OutputEvents is the list the plug-in pushes into; it hands each event to an EventSink.
//
// Contract: both are used by one thread at a time (the audio thread while processing, the main
// thread for a flush outside processing). fill() obtains no memory once reserve() has sized the
// lists for the block's traffic.

#include "vst3/clap_ext.h"
#include "vst3/paramtable.h"

#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <atomic>
#include <cstddef>
#include <vector>

namespace vornakvst {

class InputEvents {
public:
    InputEvents();
    InputEvents(const InputEvents&) = delete;
    InputEvents& operator=(const InputEvents&) = delete;

    void reserve(std::size_t events, std::size_t queues);

    // Replaces the list with the points of `changes` (null: empty), leaving room for `keepFree`
    // more. Offsets are clamped into the block's frames. The last point of each queue is stored as
    // the parameter's normalised value in `normalized` (indexed like `table`).
    void fill(Steinberg::Vst::IParameterChanges* changes, const ParamTable& table, std::int32_t frames,
              std::atomic<double>* normalized, std::size_t keepFree = 0) noexcept;
    void clear() noexcept { events_.clear(); }
    // Puts e before every event of the list (time 0 comes first in any block); false, with nothing
    // added, when the reserved room is full.
    bool addFirst(const clap_event_param_value_t& e) noexcept;

    const clap_input_events_t* clap() const noexcept { return &list_; }
    std::size_t size() const noexcept { return events_.size(); }
    const clap_event_param_value_t& at(std::size_t i) const noexcept { return events_[i]; }

private:
    struct Queue {
        Steinberg::Vst::IParamValueQueue* queue;
        std::int32_t row;   // index in the parameter table
        std::int32_t count; // points in the queue
        std::int32_t next;  // first point not yet taken
        std::int32_t nextOffset;
        double nextValue;
    };

    void collectQueues(Steinberg::Vst::IParameterChanges* changes, const ParamTable& table) noexcept;
    bool advance(Queue& q) const noexcept; // loads the next point, time clamped; false when spent

    std::vector<clap_event_param_value_t> events_;
    std::vector<Queue> queues_;
    std::int32_t lastFrame_ = 0; // of the block being filled
    clap_input_events_t list_;
};

class EventSink {
public:
    virtual bool push(const clap_event_header_t& event) noexcept = 0;

protected:
    ~EventSink() = default;
};

class OutputEvents {
public:
    explicit OutputEvents(EventSink& sink);
    const clap_output_events_t* clap() const noexcept { return &list_; }

private:
    clap_output_events_t list_;
};

clap_event_param_value_t paramValueEvent(clap_id param, double plain, std::uint32_t time) noexcept;

} // namespace vornakvst
