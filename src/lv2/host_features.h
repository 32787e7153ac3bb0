#pragma once
// What an LV2 host offers a plug-in or UI instance through its features, as far as this plug-in
// uses it: the URID map, the block lengths, the UI's scale and the rate from the options, the UI's parent
// window, resize and touch. The plug-in requires none of them; each missing one leaves its field
// empty.
//
// Contract: read once, on the thread that instantiates; the options are read only when the map is
// there to name their keys.

#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cstdint>

namespace vornaklv2 {

struct HostFeatures {
    const LV2_URID_Map* map = nullptr;
    std::int32_t maxBlockLength = 0;     // 0: none given
    std::int32_t nominalBlockLength = 0; // 0: none given
    float scaleFactor = 0.0f;            // 0: none given
    float sampleRate = 0.0f;             // param:sampleRate, as hosts tell UIs; 0: none given
    void* parent = nullptr;              // ui:parent, the X11 window to embed in
    const LV2UI_Resize* resize = nullptr;
    const LV2UI_Touch* touch = nullptr;
};

HostFeatures readFeatures(const LV2_Feature* const* features) noexcept;

} // namespace vornaklv2
