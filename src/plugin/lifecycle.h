#pragma once
// The plug-in object's lifecycle operations and its extension lookup.
//
// Contract: main thread, except that the host may call the object's process operation on its audio
// thread between start and stop of processing.

#include "clap/host.h"
#include "clap/plugin.h"

// A new instance with default parameters whose plug-in object uses the descriptor; null when
// memory cannot be obtained. Queries no host extension.
const clap_plugin_t* newInstance(const clap_plugin_descriptor_t* desc, const clap_host_t* host) noexcept;
