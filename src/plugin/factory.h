#pragma once
// The plug-in's one descriptor and the plug-in factory behind clap_entry.
//
// Contract: constant data; the factory's functions run on the host's main thread and share no
// state between instances.

#include "clap/plugin-factory.h"

inline constexpr char PLUGIN_ID[] = "com.quorvel.vornak140";

extern const clap_plugin_descriptor_t DESC;
extern const clap_plugin_factory_t FACTORY;
