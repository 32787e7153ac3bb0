/*
 * Turns one row of the adapter's parameter table into the description a VST3 host reads, with the
 * name in UTF-16, the default on the normalized scale and the CLAP flags mapped one by one.
 */
#include "vst3/paraminfo.h"

#include "vst3/text16.h"

#include <cstring>

namespace vornakvst {

using namespace Steinberg;
using namespace Steinberg::Vst;

void fillParamInfo(const ParamRow& row, ParameterInfo& info) noexcept
{
    // The flags below are only OR-ed in, so they must start at zero; units stays an empty text.
    std::memset(&info, 0, sizeof info);
    info.id = row.id;
    utf8ToUtf16(row.name.c_str(), reinterpret_cast<char16_t*>(info.title), 128);
    utf8ToUtf16(row.name.c_str(), reinterpret_cast<char16_t*>(info.shortTitle), 128);
    info.stepCount = row.stepCount;
    info.defaultNormalizedValue = ParamTable::toNormalized(row, row.defaultValue);
    info.unitId = kRootUnitId;
    if (row.clapFlags & CLAP_PARAM_IS_AUTOMATABLE)
        info.flags |= ParameterInfo::kCanAutomate;
    if (row.clapFlags & CLAP_PARAM_IS_ENUM)
        info.flags |= ParameterInfo::kIsList;
    // Must come after the automatable test: a row with both CLAP flags ends up read-only and not
    // automatable.
    if (row.clapFlags & CLAP_PARAM_IS_READONLY)
        info.flags = (info.flags & ~ParameterInfo::kCanAutomate) | ParameterInfo::kIsReadOnly;
    if (row.clapFlags & CLAP_PARAM_IS_HIDDEN)
        info.flags |= ParameterInfo::kIsHidden;
    if (row.clapFlags & CLAP_PARAM_IS_BYPASS)
        info.flags |= ParameterInfo::kIsBypass;
}

} // namespace vornakvst
