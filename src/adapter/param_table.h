#pragma once
// The plug-in's CLAP parameters as an adapter reads them once: their infos and the mapping between
// plain values (CLAP) and normalised values (0 to 1, as VST3 hosts take them). Filled once on the
// main thread when the instance is created and only read afterwards, from any thread.

#include "adapter/clap_ext.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vornakadapter {

struct ParamRow {
    clap_id id = 0;
    std::string name;
    double minValue = 0.0;
    double maxValue = 1.0;
    double defaultValue = 0.0;
    std::int32_t stepCount = 0; // max - min for a stepped row, 0 for a continuous one
    std::uint32_t clapFlags = 0;
};

class ParamTable {
public:
    // Reads every row through the extension; a null extension gives an empty table.
    void load(const clap_plugin_t* plugin, const clap_plugin_params_t* params);

    std::int32_t count() const noexcept { return std::int32_t(rows_.size()); }
    const ParamRow& row(std::int32_t index) const noexcept { return rows_[std::size_t(index)]; }
    std::int32_t indexOf(clap_id id) const noexcept; // -1 for an unknown id

    // A stepped row maps both ways through its nearest step (halves away from zero), so that the
    // host's display, automation and the plug-in always name the same step.
    static double toPlain(const ParamRow& row, double normalized) noexcept;
    static double toNormalized(const ParamRow& row, double plain) noexcept;

private:
    std::vector<ParamRow> rows_;
};

} // namespace vornakadapter
