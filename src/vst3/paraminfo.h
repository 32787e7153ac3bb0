#pragma once
// A CLAP parameter as a VST3 host sees it. Pure; any thread.

#include "adapter/param_table.h"

#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstunits.h>

namespace vornakvst {

using vornakadapter::ParamRow;
using vornakadapter::ParamTable;

void fillParamInfo(const ParamRow& row, Steinberg::Vst::ParameterInfo& info) noexcept;

} // namespace vornakvst
