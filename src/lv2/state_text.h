#pragma once
// The plug-in's CLAP state as the text it is, in memory: saved into a string, loaded from bytes.
// Main thread, as the CLAP state extension requires.

#include "adapter/clap_ext.h"

#include <cstddef>
#include <string>

namespace vornaklv2 {

bool saveStateText(const clap_plugin_t* plugin, const clap_plugin_state_t* state, std::string& text);
bool loadStateText(const clap_plugin_t* plugin, const clap_plugin_state_t* state, const char* data,
                   std::size_t size) noexcept;

} // namespace vornaklv2
