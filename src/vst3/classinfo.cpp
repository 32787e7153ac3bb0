/*
 * Turns a CLAP descriptor into the class id and strings that a VST3 host reads. describeClass
 * copies the text fields, derives the id from the CLAP id, so that equal ids give equal classes,
 * and calls subCategoriesFor. That function runs each feature through two tables: one picks the
 * leading word, the other collects the words after it.
 */
#include "vst3/classinfo.h"

#include <cstring>
#include <string_view>

namespace vornakvst {

namespace {

struct FeatureName {
    const char* feature;
    const char* subCategory;
};

// Main types decide the leading word; the first one present wins.
constexpr FeatureName MAIN_TYPES[] = {
    {"instrument", "Instrument"},
    {"audio-effect", "Fx"},
    {"note-effect", "Fx"},
    {"analyzer", "Fx"},
};

// Sub-types are appended in feature order; channel layouts ("mono", "stereo", "surround") and
// features without a VST3 counterpart add nothing.
constexpr FeatureName SUB_TYPES[] = {
    {"reverb", "Reverb"},         {"delay", "Delay"},
    {"distortion", "Distortion"}, {"compressor", "Dynamics"},
    {"limiter", "Dynamics"},      {"expander", "Dynamics"},
    {"gate", "Dynamics"},         {"transient-shaper", "Dynamics"},
    {"equalizer", "EQ"},          {"filter", "Filter"},
    {"chorus", "Modulation"},     {"flanger", "Modulation"},
    {"phaser", "Modulation"},     {"tremolo", "Modulation"},
    {"pitch-shifter", "Pitch Shift"}, {"pitch-correction", "Pitch Shift"},
    {"restoration", "Restoration"}, {"analyzer", "Analyzer"},
    {"mastering", "Mastering"},   {"utility", "Tools"},
    {"synthesizer", "Synth"},     {"sampler", "Sampler"},
    {"drum", "Drum"},             {"piano", "Piano"},
};

// Compares by content, in table order; null means that the table does not know the feature.
const char* lookUp(std::string_view feature, const FeatureName* table, std::size_t count) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
        if (feature == table[i].feature)
            return table[i].subCategory;
    return nullptr;
}

} // namespace

std::string subCategoriesFor(const char* const* features)
{
    // Stays when no feature names a main type, so a null or empty list gives "Fx".
    std::string main = "Fx";
    std::string subs;
    bool mainFound = false;
    for (const char* const* f = features; f && *f; ++f) {
        if (!mainFound) {
            if (const char* m = lookUp(*f, MAIN_TYPES, std::size(MAIN_TYPES))) {
                main = m;
                mainFound = true;
            }
        }
        // One feature may serve both tables: "analyzer" followed by "reverb" gives
        // "Fx|Analyzer|Reverb".
        const char* s = lookUp(*f, SUB_TYPES, std::size(SUB_TYPES));
        if (s && subs.find(s) == std::string::npos) // "Dynamics" from several features only once
            subs += std::string("|") + s;
    }
    return main + subs;
}

ClassInfo describeClass(const clap_plugin_descriptor_t& desc)
{
    // A std::string must not be built from a null pointer, so a missing field becomes empty text.
    const auto text = [](const char* s) { return std::string(s ? s : ""); };
    return ClassInfo{uuid5(UUID_NAMESPACE_DNS, desc.id ? desc.id : ""), text(desc.name), text(desc.vendor),
                     text(desc.version), subCategoriesFor(desc.features)};
}

} // namespace vornakvst
