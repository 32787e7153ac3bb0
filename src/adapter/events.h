#pragma once
// CLAP event lists as an adapter hands them to the plug-in and takes them back.
//
// ParamEvents is a list of parameter-value events in the order they were added, with room
// reserved up front. OutputEvents is the list the plug-in pushes into; it hands each event to an
// EventSink.
//
// Contract: each list is used by one thread at a time (the audio thread while processing, the
// main thread for a flush outside processing). Adding never obtains memory once reserve() has
// sized the list; an event beyond the room is refused.

#include "adapter/clap_ext.h"

#include <cstddef>
#include <vector>

namespace vornakadapter {

class ParamEvents {
public:
    ParamEvents();
    ParamEvents(const ParamEvents&) = delete;
    ParamEvents& operator=(const ParamEvents&) = delete;

    void reserve(std::size_t events) { events_.reserve(events); }
    void clear() noexcept { events_.clear(); }
    std::size_t room() const noexcept { return events_.capacity() - events_.size(); }
    // Appends e; false, with nothing added, when the reserved room is full.
    bool add(const clap_event_param_value_t& e) noexcept;
    // Puts e before every event of the list (time 0 comes first in any block); false, with nothing
    // added, when the reserved room is full.
    bool addFirst(const clap_event_param_value_t& e) noexcept;

    const clap_input_events_t* clap() const noexcept { return &list_; }
    std::size_t size() const noexcept { return events_.size(); }
    std::size_t capacity() const noexcept { return events_.capacity(); }
    const clap_event_param_value_t& at(std::size_t i) const noexcept { return events_[i]; }

private:
    std::vector<clap_event_param_value_t> events_;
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

} // namespace vornakadapter
