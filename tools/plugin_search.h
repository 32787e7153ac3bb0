#pragma once
// Where vornak-host finds the plug-in when no path is given: the folders that install.sh and the
// .deb install into, after those the user names in CLAP_PATH. Plain functions of the main thread.

#include <string>
#include <vector>

namespace vornaktools {

// The folders looked in, in order: each folder of clapPath (colon-separated, empty parts skipped),
// then home/.clap (when home is set and not empty), /usr/local/lib/clap and /usr/lib/clap.
std::vector<std::string> pluginFolders(const char* clapPath, const char* home);

// The first of the folders that holds the file name; throws std::runtime_error naming every folder
// looked in otherwise.
std::string findPlugin(const std::vector<std::string>& folders, const std::string& name);

// findPlugin for Vornak140.clap in the folders of this process's CLAP_PATH and HOME.
std::string defaultPluginPath();

} // namespace vornaktools
