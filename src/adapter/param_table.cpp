/*
 * Copies the plug-in's parameter infos into rows, then converts values from those rows alone,
 * without calling the plug-in again. Stepped rows go through a whole step number in both
 * directions; continuous rows are scaled linearly and not clamped.
 */
#include "adapter/param_table.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vornakadapter {

void ParamTable::load(const clap_plugin_t* plugin, const clap_plugin_params_t* params)
{
    rows_.clear();
    if (!params)
        return;
    const std::uint32_t n = params->count(plugin);
    rows_.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        clap_param_info_t info;
        std::memset(&info, 0, sizeof info);
        // A row that cannot be read is skipped, so table indices may differ from the plug-in's: if
        // index 1 fails, its index 2 becomes row 1.
        if (!params->get_info(plugin, i, &info))
            continue;
        ParamRow row;
        row.id = info.id;
        // Bounded by the array, so a name without a terminator is not read past its end.
        row.name.assign(info.name, strnlen(info.name, sizeof info.name));
        row.minValue = info.min_value;
        row.maxValue = info.max_value;
        row.defaultValue = info.default_value;
        row.clapFlags = info.flags;
        // Counts steps, not values: 1 to 4 gives 3. A stepped row with equal limits gets 0 and is
        // treated as continuous.
        if (info.flags & CLAP_PARAM_IS_STEPPED)
            row.stepCount = std::int32_t(std::lround(info.max_value - info.min_value));
        rows_.push_back(std::move(row));
    }
}

std::int32_t ParamTable::indexOf(clap_id id) const noexcept
{
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].id == id)
            return std::int32_t(i);
    return -1;
}

namespace {

// The step nearest to a position counted in steps from the minimum, halves away from zero as the
// plug-in rounds a stepped value wherever it uses one.
double nearestStep(const ParamRow& row, double steps) noexcept
{
    return std::clamp(std::round(steps), 0.0, double(row.stepCount));
}

} // namespace

double ParamTable::toPlain(const ParamRow& row, double normalized) noexcept
{
    // With limits 1 and 4, 0.5 is 1.5 steps, which rounds to 2 and gives 3; toNormalized() turns 3
    // back into 2/3.
    if (row.stepCount > 0)
        return nearestStep(row, normalized * row.stepCount) + row.minValue;
    return normalized * (row.maxValue - row.minValue) + row.minValue;
}

double ParamTable::toNormalized(const ParamRow& row, double plain) noexcept
{
    if (row.stepCount > 0)
        return nearestStep(row, plain - row.minValue) / row.stepCount;
    const double range = row.maxValue - row.minValue;
    // An empty range gives 0 instead of dividing by zero.
    return range > 0.0 ? (plain - row.minValue) / range : 0.0;
}

} // namespace vornakadapter
