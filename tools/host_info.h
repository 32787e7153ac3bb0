#pragma once
// What a host sees of a plug-in file before it activates it: the descriptor, the parameters with
// their value texts and ranges, the audio ports, latency, tail and saved state, printed to stdout.

#include <string>

namespace vornaktools {

class PluginInstance;

// One line per parameter: its name and the plug-in's text for its current value.
void printCurrentValues(const PluginInstance& inst);

// Throws std::runtime_error when the file cannot be loaded or its plug-in cannot be created.
void printHostView(const std::string& pluginPath);

} // namespace vornaktools
