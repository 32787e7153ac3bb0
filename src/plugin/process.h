#pragma once
// The audio callback and the silence writer it uses whenever the engine does not run.
//
// Contract: audio thread; no allocation, no system calls, no locks, no waiting, no freeing.
// Parameter events take effect at their own samples: the block runs as stretches split at them.
// The first block after the start of processing plays a response the worker finished meanwhile
// from its first sample, without a crossfade. Rendering offline (render.h), a render gives silence
// until its first sound, which waits for the response of the DECAY parameter and plays it from its
// first sample on a cleared engine (Worker::restartWith), and later blocks wait where a DECAY
// request settles, for the worker's response (Worker::handOverSettled), both under the worker's
// mutex; playing, it never waits. Denormals are flushed for the whole callback and the caller's SSE control
// register is restored on every exit. The status is always CLAP_PROCESS_CONTINUE.

#include "clap/plugin.h"
#include "clap/process.h"

clap_process_status pl_process(const clap_plugin_t* plugin, const clap_process_t* process) noexcept;

// Writes frames_count zeros into every channel of every output buffer (the 32-bit array when
// present, else the 64-bit one); constant masks stay as the host set them.
void zeroOut(const clap_process_t& process) noexcept;
