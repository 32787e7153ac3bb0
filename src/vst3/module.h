#pragma once
// The library as a VST3 module: the reference-counted hold on the CLAP entry that ModuleEntry,
// the factory and every component take. The first hold initialises `clap_entry` with the
// module's own path, the last release deinitialises it. Any thread; serialised by a mutex.

#include "vst3/clap_ext.h"

namespace vornakvst {

bool moduleAcquire() noexcept;  // false when the entry's init fails (nothing is held then)
void moduleRelease() noexcept;
const clap_plugin_factory_t* clapFactory() noexcept; // null unless held; valid while held

} // namespace vornakvst
