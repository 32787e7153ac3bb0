#pragma once
// The audio shape the host sees: one input and one output port, each mono or stereo at the host's
// request, zero latency, and the reverb tail.
//
// Contract: main thread; the channel counts are atomics, nothing else is written.

#include "clap/ext/audio-ports.h"
#include "clap/ext/latency.h"
#include "plugin/clap12.h"

extern const clap_plugin_audio_ports_t EXT_PORTS;
extern const clap_plugin_configurable_audio_ports_t EXT_CAP;
extern const clap_plugin_latency_t EXT_LATENCY;
extern const clap_plugin_tail_t EXT_TAIL;
