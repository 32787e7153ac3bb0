/*
 * Turns two environment values into an ordered folder list and returns the first path in it that
 * is a regular file. pluginFolders sets the order and findPlugin stops at the first match, so a
 * copy in an earlier folder hides later ones.
 */
#include "plugin_search.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include <sys/stat.h>

namespace vornaktools {

std::vector<std::string> pluginFolders(const char* clapPath, const char* home)
{
    std::vector<std::string> folders;
    const std::string path = clapPath ? clapPath : "";
    // With "a::b", start 0 gives "a", start 2 is empty and skipped, start 3 gives "b", and start 5
    // passes size 4.
    for (size_t start = 0; start <= path.size();) {
        const size_t end = std::min(path.find(':', start), path.size());
        if (end > start)
            folders.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    if (home && *home)
        folders.push_back(std::string(home) + "/.clap");
    folders.push_back("/usr/local/lib/clap");
    folders.push_back("/usr/lib/clap");
    return folders;
}

std::string findPlugin(const std::vector<std::string>& folders, const std::string& name)
{
    std::string looked;
    for (const std::string& folder : folders) {
        const std::string path = folder + "/" + name;
        struct stat st{};
        // stat follows symbolic links, so a link to a file counts.
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            return path;
        if (!looked.empty())
            looked += ", ";
        looked += folder;
    }
    throw std::runtime_error("found no " + name + " in " + looked + " (name the plug-in file, or its folder in CLAP_PATH)");
}

std::string defaultPluginPath()
{
    return findPlugin(pluginFolders(std::getenv("CLAP_PATH"), std::getenv("HOME")), "Vornak140.clap");
}

} // namespace vornaktools
