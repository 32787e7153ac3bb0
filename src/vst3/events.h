#pragma once
// The CLAP event list of a VST3 block.
//
// InputEvents turns the host's parameter queues into CLAP parameter-value events: every point of
// every queue of a known parameter, in time order (queues merged, ties kept in queue order).
//
// Contract: used by one thread at a time (the audio thread while processing, the main thread for
// a flush outside processing). fill() obtains no memory once reserve() has sized the lists for
// the block's traffic.

#include "adapter/events.h"
#include "adapter/param_table.h"

#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <atomic>
#include <cstddef>
#include <vector>

namespace vornakvst {

using vornakadapter::EventSink;
using vornakadapter::OutputEvents;
using vornakadapter::ParamEvents;
using vornakadapter::paramValueEvent;
using vornakadapter::ParamRow;
using vornakadapter::ParamTable;

class InputEvents {
public:
    void reserve(std::size_t events, std::size_t queues);

    // Replaces the list with the points of `changes` (null: empty), leaving room for `keepFree`
    // more. Offsets are clamped into the block's frames. The last point of each queue is stored as
    // the parameter's normalised value in `normalized` (indexed like `table`).
    void fill(Steinberg::Vst::IParameterChanges* changes, const ParamTable& table, std::int32_t frames,
              std::atomic<double>* normalized, std::size_t keepFree = 0) noexcept;
    // Puts e before every event of the list (vornakadapter::ParamEvents::addFirst).
    bool addFirst(const clap_event_param_value_t& e) noexcept { return events_.addFirst(e); }

    const clap_input_events_t* clap() const noexcept { return events_.clap(); }
    std::size_t size() const noexcept { return events_.size(); }
    const clap_event_param_value_t& at(std::size_t i) const noexcept { return events_.at(i); }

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

    vornakadapter::ParamEvents events_;
    std::vector<Queue> queues_;
    std::int32_t lastFrame_ = 0; // of the block being filled
};

} // namespace vornakvst
