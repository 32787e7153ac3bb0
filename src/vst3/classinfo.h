#pragma once
// What a VST3 host learns about the plug-in's one class, derived from its CLAP descriptor alone
// (no instance is created). Plain data; any thread.

#include "vst3/uuid5.h"

#include <clap/plugin.h>

#include <string>

namespace vornakvst {

inline constexpr const char* VST3_SDK_VERSION = "VST 3.8.0";
inline constexpr const char* VST3_CATEGORY_AUDIO = "Audio Module Class";
inline constexpr const char* VST3_FACTORY_URL = "";
// The project has no mailbox of its own; an empty address is better than an incomplete one.
inline constexpr const char* VST3_FACTORY_EMAIL = "";

struct ClassInfo {
    Uuid cid;                  // uuid5 of the CLAP id in the DNS namespace
    std::string name;
    std::string vendor;
    std::string version;
    std::string subCategories; // "Fx|Reverb": main type, then the sub-types, '|'-separated
};

ClassInfo describeClass(const clap_plugin_descriptor_t& desc);

// The VST3 sub-categories for a null-terminated CLAP feature list (null allowed).
std::string subCategoriesFor(const char* const* features);

} // namespace vornakvst
