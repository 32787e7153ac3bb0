#pragma once
// What the benchmarks that drive the plug-in object need of a host: a host that offers nothing, a
// list of parameter changes for one block, and the calling thread's CPU clock.

#include <ctime>
#include <vector>

#include "clap/events.h"
#include "clap/host.h"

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
        events_.reserve(8);
    }
    void clear() { events_.clear(); }
    void add(clap_id param, double value)
    {
        clap_event_param_value_t e{};
        e.header = {sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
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

} // namespace benchhost
