/*
 * Wraps C++ objects as CLAP's C event lists: ctx carries the object's address, and captureless
 * lambdas cast it back on each call. Input events are read straight from the vector, so a returned
 * header is valid only until the list next changes.
 */
#include "adapter/events.h"

namespace vornakadapter {

clap_event_param_value_t paramValueEvent(clap_id param, double plain, std::uint32_t time) noexcept
{
    clap_event_param_value_t e{};
    e.header.size = sizeof e;
    e.header.time = time;
    e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    e.header.type = CLAP_EVENT_PARAM_VALUE;
    e.header.flags = 0;
    e.param_id = param;
    e.cookie = nullptr;
    // In CLAP -1 is a wildcard, so the value applies to the whole parameter and not to one note,
    // port, channel or key.
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = plain;
    return e;
}

ParamEvents::ParamEvents() : list_{}
{
    // The list points back at its own object, which is why ParamEvents cannot be copied.
    list_.ctx = this;
    list_.size = [](const clap_input_events_t* l) noexcept -> uint32_t {
        return uint32_t(static_cast<const ParamEvents*>(l->ctx)->events_.size());
    };
    list_.get = [](const clap_input_events_t* l, uint32_t i) noexcept -> const clap_event_header_t* {
        const auto& events = static_cast<const ParamEvents*>(l->ctx)->events_;
        return i < events.size() ? &events[i].header : nullptr;
    };
}

bool ParamEvents::add(const clap_event_param_value_t& e) noexcept
{
    if (events_.size() >= events_.capacity())
        return false;
    events_.push_back(e); // within the capacity: never reallocates
    return true;
}

bool ParamEvents::addFirst(const clap_event_param_value_t& e) noexcept
{
    if (events_.size() >= events_.capacity())
        return false;
    // Of two events added this way, the later call's comes first.
    events_.insert(events_.begin(), e); // within the capacity: shifts, never reallocates
    return true;
}

OutputEvents::OutputEvents(EventSink& sink) : list_{}
{
    // Points at the sink, not at this object, so the sink must outlive the list.
    list_.ctx = &sink;
    list_.try_push = [](const clap_output_events_t* l, const clap_event_header_t* e) noexcept -> bool {
        return e && static_cast<EventSink*>(l->ctx)->push(*e);
    };
}

} // namespace vornakadapter
