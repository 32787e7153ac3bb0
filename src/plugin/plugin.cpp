/*
 * Gives a new instance its default parameters and takes later writes through storeParam;
 * wakeWorker and forwardDecay pass the stored decay on to the worker while there is one.
 */
#include "plugin/plugin.h"

#include "dsp/reverb.h"
#include "gui/gui.h"
#include "plate/worker.h"

#include <limits>

Plugin::Plugin(const clap_host_t* host_) : host(host_)
{
    for (int32_t id = 0; id < N_PARAMS; ++id) {
        params[id].store(PD[id].defaultValue);
        lateValues[id].store(std::numeric_limits<double>::quiet_NaN());
    }
}

// Defined here, where the engine, worker and editor headers are included, because the unique_ptr
// members need complete types to delete.
Plugin::~Plugin() = default;

void storeParam(Plugin& p, int32_t id, double value) noexcept
{
    // The value is stored before the flag is set: a reader that clears the flag first and then
    // loads the values cannot miss this change.
    p.params[id].exchange(clampParam(id, value));
    p.paramsDirty.exchange(true);
}

void wakeWorker(Plugin& p) noexcept
{
    if (p.worker)
        p.worker->request(p.params[PARAM_DECAY].load());
}

void forwardDecay(Plugin& p) noexcept
{
    if (p.worker)
        p.worker->follow(p.params[PARAM_DECAY].load());
}

const void* hostExtension(const Plugin& p, const char* id) noexcept
{
    if (!p.host || !p.host->get_extension)
        return nullptr;
    return p.host->get_extension(p.host, id);
}
