#pragma once
// The "clap.params" extension and the routine that applies the host's parameter events.
//
// Contract: apply_events runs on the thread of pl_process or par_flush and writes only atomics;
// the table's count, info and text conversions touch only constant data.

#include "clap/events.h"
#include "clap/ext/params.h"

struct Plugin;

extern const clap_plugin_params_t EXT_PARAMS;

// Stores every core parameter-value event of the list (clamped; ids above 4 and non-finite values
// skipped). A null list does nothing.
void apply_events(Plugin& p, const clap_input_events_t* in) noexcept;

// The parameter events of one processed block, applied in list order as the block reaches each
// one's time, so that a change takes effect at its own sample. An event timed before one already
// applied takes effect with it; one timed at or after the block's end, once the block is done.
class BlockEvents {
public:
    BlockEvents(const clap_input_events_t* in, uint32_t frames) noexcept;
    // Applies the events due at or before `sample`.
    void applyUntil(Plugin& p, uint32_t sample) noexcept;
    // The sample of the next event due inside the block, or the frame count when none is.
    uint32_t next() const noexcept;
    // Applies every event not applied yet.
    void applyRest(Plugin& p) noexcept;

private:
    void findChange() noexcept; // from index_ on, to the next event that changes a parameter

    const clap_input_events_t* in_;
    uint32_t count_ = 0;
    uint32_t frames_;
    uint32_t index_ = 0;
    const clap_event_param_value_t* change_ = nullptr; // the event at index_, null past the end
};
