#include "plugin/params.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "plugin/clap12.h"
#include "plate/plate.h"
#include "plugin/gui_queue.h"
#include "text/number_text.h"
#include "plugin/plugin.h"
#include "plugin/value_text.h"

namespace {

uint32_t par_count(const clap_plugin_t*) noexcept { return N_PARAMS; }

bool par_info(const clap_plugin_t*, uint32_t index, clap_param_info_t* info) noexcept
{
    if (!validParam(index) || !info)
        return false;
    const ParamDef& row = PD[index];
    *info = clap_param_info_t{};
    info->id = index;
    info->flags = row.stepNames ? CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_ENUM
                                : CLAP_PARAM_IS_AUTOMATABLE;
    if (index == PARAM_BYPASS)
        info->flags |= CLAP_PARAM_IS_BYPASS;
    info->cookie = nullptr;
    std::snprintf(info->name, sizeof info->name, "%s", row.name);
    std::snprintf(info->module, sizeof info->module, "%s", "Vornak 140");
    info->min_value = row.minValue;
    info->max_value = row.maxValue;
    info->default_value = row.defaultValue;
    return true;
}

bool par_value(const clap_plugin_t* plugin, clap_id id, double* value) noexcept
{
    if (!validParam(id) || !value)
        return false;
    *value = record(plugin).params[id].load();
    return true;
}

// Step names are chosen by rounding halves away from zero; NaN lands on the first step.
int32_t stepIndex(const ParamDef& row, double value) noexcept
{
    const double k = std::round(value);
    // Both limits are tested on the double, so only a value within the step range is ever cast to
    // an integer. For the bass cut, 1.5 rounds to 2 and gives "2 (200 Hz)", while 7 stops at step
    // 3.
    if (k >= row.stepCount - 1)
        return row.stepCount - 1;
    return k > 0 ? int32_t(k) : 0;
}

void decayText(double value, char* text, uint32_t capacity) noexcept
{
    // The times at 125 Hz and 4 kHz belong to the decay the text shows, not to the unrounded value.
    const double seconds = shownValue(value, 2);
    const vornak::Plate plate;
    const double damper = vornak::damperForDecay(plate, seconds);
    formatC(text, capacity, "%.2f s at 500 Hz (%.1f s at 125 Hz, %.2f s at 4 kHz)", seconds,
            vornak::rt60At(plate, damper, 125.0), vornak::rt60At(plate, damper, 4000.0));
}

bool par_v2t(const clap_plugin_t*, clap_id id, double value, char* text, uint32_t capacity) noexcept
{
    // No parameter ever holds a value that is not finite, and no text would read back as one.
    if (!validParam(id) || !text || !std::isfinite(value))
        return false;
    const ParamDef& row = PD[id];
    if (row.stepNames)
        formatC(text, capacity, "%s", row.stepNames[stepIndex(row, value)]);
    else if (id == PARAM_DECAY)
        decayText(value, text, capacity);
    else if (id == PARAM_MIX)
        formatC(text, capacity, "%.1f %%", value);
    else if (id == PARAM_PREDELAY)
        formatC(text, capacity, "%.0f ms", value);
    else
        formatC(text, capacity, "%+.1f dB", value);
    return true;
}

bool par_t2v(const clap_plugin_t*, clap_id id, const char* text, double* value) noexcept
{
    if (!validParam(id) || !text || !value)
        return false;
    const ParamDef& row = PD[id];
    for (int32_t k = 0; k < row.stepCount; ++k) {
        if (std::strncmp(text, row.stepNames[k], std::strlen(row.stepNames[k])) == 0) {
            *value = k;
            return true;
        }
    }
    // The number a text starts with, as hosts expect, or else a step's word ("off" for the bass
    // cut, "ON"); a text with neither ("hello", "", "nan", "inf") names no value.
    return readFiniteC(text, *value) || (row.stepNames && readValueText(int32_t(id), text, *value));
}

void par_flush(const clap_plugin_t* plugin, const clap_input_events_t* in,
               const clap_output_events_t* out) noexcept
{
    Plugin& p = record(plugin);
    // The events go first, so that forwardDecay below reads the decay they have just stored.
    apply_events(p, in);
    emit_gui(p, out);
    // This may be the audio thread, which never wakes the worker.
    forwardDecay(p);
}

bool isParamValue(const clap_event_header_t* header) noexcept
{
    return header && header->space_id == CLAP_CORE_EVENT_SPACE_ID && header->type == CLAP_EVENT_PARAM_VALUE &&
           header->size >= sizeof(clap_event_param_value_t);
}

} // namespace

const clap_event_param_value_t* paramChange(const clap_event_header_t* header) noexcept
{
    // Type and size are settled before the cast, so no field is read past the event's end. The id
    // is checked here because storeParam indexes its tables with it unchecked.
    if (!isParamValue(header))
        return nullptr;
    const auto* ev = reinterpret_cast<const clap_event_param_value_t*>(header);
    return validParam(ev->param_id) && finiteValue(ev->value) ? ev : nullptr;
}

const clap_plugin_params_t EXT_PARAMS = {par_count, par_info, par_value, par_v2t, par_t2v, par_flush};

void apply_events(Plugin& p, const clap_input_events_t* in) noexcept
{
    if (!in || !in->size || !in->get)
        return;
    const uint32_t n = in->size(in);
    // Events are applied in list order, so the last of several for one parameter wins.
    for (uint32_t i = 0; i < n; ++i)
        if (const clap_event_param_value_t* ev = paramChange(in->get(in, i)))
            storeParam(p, int32_t(ev->param_id), ev->value);
}
