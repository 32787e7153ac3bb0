#pragma once
// The "clap.render" extension: whether the host plays in real time or renders offline, and what
// each mode means for the engine and the worker. Playing, the audio thread never waits and the
// worker follows DECAY on the clock; rendering offline, time is the audio's (offline_decay.h).
//
// Contract: `set` runs on the main thread (or, in the VST3 and LV2 adapters, on the audio thread
// between blocks) and only stores the mode; the audio callback takes it up at the start of its
// next block. `applyRenderMode` runs on the audio thread, or on the main thread while the host does
// not process.

#include "plugin/clap12.h"

struct Plugin;

extern const clap_plugin_render_t EXT_RENDER;

// Puts the active instance's engine, worker and callback into a mode.
void applyRenderMode(Plugin& p, bool offline) noexcept;
