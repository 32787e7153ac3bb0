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

// The parameter change an event carries: a core parameter-value event for a known parameter with
// a finite value; null for any other event.
const clap_event_param_value_t* paramChange(const clap_event_header_t* header) noexcept;
