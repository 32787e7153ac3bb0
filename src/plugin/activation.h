#pragma once
// Activation builds the engine for the host's sample rate with its first impulse response and starts
// the background worker; deactivation stops the worker and frees both.
//
// Contract: main thread, never while the host processes. Activation allocates everything the audio
// thread will use; a failure part-way leaves the instance inactive and activatable again.

#include <cstddef>
#include <cstdint>

#include "clap/plugin.h"

struct Plugin;

bool pl_activate(const clap_plugin_t* plugin, double sampleRate, uint32_t minFrames, uint32_t maxFrames) noexcept;
void pl_deactivate(const clap_plugin_t* plugin) noexcept;

// Extra scratch samples beyond the block size the buffers are sized for.
inline constexpr size_t SCRATCH_HEADROOM = 16;

// Grows the scratch buffers that are shorter than `frames` to `frames` plus headroom; may throw when
// memory cannot be obtained.
void growScratch(Plugin& p, uint32_t frames);

// Stops and joins the worker, then frees worker and engine; nothing to do when neither exists.
void stopAll(Plugin& p) noexcept;
