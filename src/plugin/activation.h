#pragma once
// Activation builds the engine for the host's sample rate with its first impulse response and starts
// the background worker; deactivation stops the worker and frees both.
//
// Contract: main thread, never while the host processes. Activation allocates everything the audio
// thread will use, the same whatever maximum block size the host announces; a failure part-way
// leaves the instance inactive and activatable again.

#include <cstddef>
#include <cstdint>

#include "clap/plugin.h"

struct Plugin;

bool pl_activate(const clap_plugin_t* plugin, double sampleRate, uint32_t minFrames, uint32_t maxFrames) noexcept;
void pl_deactivate(const clap_plugin_t* plugin) noexcept;

// The host rates the plug-in activates at; any other (NaN and infinities included) is refused.
inline constexpr double MIN_RATE = 8000.0;
inline constexpr double MAX_RATE = 768000.0;
bool supportedRate(double sampleRate) noexcept;

// The longest stretch the engine runs at once, its own long block: the scratch buffers hold this
// many samples whatever block size the host announces, and a longer block runs in pieces of it.
inline constexpr uint32_t PIECE_FRAMES = 4096;

// Stops and joins the worker, then frees worker and engine; nothing to do when neither exists.
void stopAll(Plugin& p) noexcept;
