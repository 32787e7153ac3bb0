#pragma once
// The "clap.state" extension: every parameter value as one line of text "id=value", in id order.
//
// Contract: main thread; no lock. Values are written with 17 significant digits and a '.' decimal
// point whatever the process locale, so every double reads back bit-exact in any host.

#include "clap/ext/state.h"

extern const clap_plugin_state_t EXT_STATE;

// The largest state text that a load accepts, in bytes.
inline constexpr size_t MAX_STATE_BYTES = 65536;
