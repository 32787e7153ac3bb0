/*
 * Walks the null-terminated feature array a host passes at instantiation and gathers the entries
 * it knows into one HostFeatures value. The options array is only remembered during the walk and
 * decoded afterwards, because its keys and types are URIDs that need the host's map. Numbers that
 * are absent, of another type or out of range end as 0. Pointers are copied as they are, so what
 * they point to still belongs to the host.
 */
#include "lv2/host_features.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>

#include <cstring>

namespace vornaklv2 {

namespace {

// An integer option as hosts give it: an atom:Int, or an atom:Long that fits.
std::int32_t intOption(const LV2_Options_Option& o, LV2_URID atomInt, LV2_URID atomLong) noexcept
{
    if (o.type == atomInt && o.size == sizeof(std::int32_t) && o.value)
        return *static_cast<const std::int32_t*>(o.value);
    // A 64-bit value is narrowed only when it lies in 1 to INT32_MAX: 4096 comes through as 4096,
    // while 2147483648 gives 0 rather than a wrapped number.
    if (o.type == atomLong && o.size == sizeof(std::int64_t) && o.value) {
        const std::int64_t v = *static_cast<const std::int64_t*>(o.value);
        return v > 0 && v <= INT32_MAX ? std::int32_t(v) : 0;
    }
    return 0;
}

void readOptions(HostFeatures& f, const LV2_Options_Option* options) noexcept
{
    if (!f.map || !options)
        return;
    const auto urid = [&f](const char* uri) { return f.map->map(f.map->handle, uri); };
    const LV2_URID atomInt = urid(LV2_ATOM__Int), atomLong = urid(LV2_ATOM__Long), atomFloat = urid(LV2_ATOM__Float);
    const LV2_URID maxBlock = urid(LV2_BUF_SIZE__maxBlockLength);
    const LV2_URID nominalBlock = urid(LV2_BUF_SIZE__nominalBlockLength);
    const LV2_URID scale = urid(LV2_UI__scaleFactor);
    const LV2_URID rate = urid(LV2_PARAMETERS__sampleRate);
    const auto floatValue = [atomFloat](const LV2_Options_Option& o) {
        return o.type == atomFloat && o.size == sizeof(float) && o.value ? *static_cast<const float*>(o.value) : 0.0f;
    };
    // The array ends at an entry whose key and value are both zero; an entry with only one of them
    // zero does not stop the loop.
    for (const LV2_Options_Option* o = options; o->key != 0 || o->value != nullptr; ++o) {
        if (o->key == maxBlock)
            f.maxBlockLength = intOption(*o, atomInt, atomLong);
        else if (o->key == nominalBlock)
            f.nominalBlockLength = intOption(*o, atomInt, atomLong);
        else if (o->key == scale)
            f.scaleFactor = floatValue(*o);
        else if (o->key == rate)
            f.sampleRate = floatValue(*o);
    }
}

} // namespace

HostFeatures readFeatures(const LV2_Feature* const* features) noexcept
{
    HostFeatures f;
    const LV2_Options_Option* options = nullptr;
    for (const LV2_Feature* const* it = features; it && *it; ++it) {
        const LV2_Feature& feature = **it;
        if (!feature.URI)
            continue;
        if (!std::strcmp(feature.URI, LV2_URID__map))
            f.map = static_cast<const LV2_URID_Map*>(feature.data);
        else if (!std::strcmp(feature.URI, LV2_OPTIONS__options))
            options = static_cast<const LV2_Options_Option*>(feature.data);
        else if (!std::strcmp(feature.URI, LV2_UI__parent))
            f.parent = feature.data;
        else if (!std::strcmp(feature.URI, LV2_UI__resize))
            f.resize = static_cast<const LV2UI_Resize*>(feature.data);
        else if (!std::strcmp(feature.URI, LV2_UI__touch))
            f.touch = static_cast<const LV2UI_Touch*>(feature.data);
    }
    // Done after the walk, so the host may list the options before the map.
    readOptions(f, options);
    if (f.maxBlockLength < 0)
        f.maxBlockLength = 0;
    if (f.nominalBlockLength < 0)
        f.nominalBlockLength = 0;
    // Written as a negated in-range test so that a NaN, which fails both comparisons, is reset to
    // 0 too.
    if (!(f.scaleFactor > 0.0f && f.scaleFactor <= 16.0f))
        f.scaleFactor = 0.0f;
    if (!(f.sampleRate > 0.0f && f.sampleRate <= 1e7f))
        f.sampleRate = 0.0f;
    return f;
}

} // namespace vornaklv2
