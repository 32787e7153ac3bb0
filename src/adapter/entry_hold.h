#pragma once
// The library's CLAP entry as the adapters hold it: every foreign module entry, factory and
// instance takes a reference-counted hold. The first hold initialises `clap_entry` with the
// module's own path, the last release deinitialises it. Any thread; serialised by a mutex.

#include "adapter/clap_ext.h"

namespace vornakadapter {

bool holdEntry() noexcept;  // false when the entry's init fails (nothing is held then)
void releaseEntry() noexcept;
const clap_plugin_factory_t* clapFactory() noexcept; // null unless held; valid while held

} // namespace vornakadapter
