#include "plugin/activation.h"

#include "dsp/reverb.h"
#include "plate/worker.h"
#include "plugin/plugin.h"

namespace {

// Extra scratch samples beyond the announced maximum block.
constexpr size_t SCRATCH_HEADROOM = 16;

void buildEngine(Plugin& p, double sampleRate, double decay)
{
    // The pointer is stored before the set-up runs, so that a throw leaves it for stopAll to free.
    p.engine = std::make_unique<vornak::Reverb>();
    p.engine->setup(sampleRate);
    p.engine->loadFirstResponse(decay);
}

void startWorker(Plugin& p, double decay)
{
    p.worker = std::make_unique<Worker>();
    p.worker->start(p.engine->rate, decay);
}

void sizeScratch(Plugin& p, uint32_t maxFrames)
{
    const size_t n = size_t(maxFrames) + SCRATCH_HEADROOM;
    for (auto* v : {&p.scratchInL, &p.scratchInR, &p.scratchOutL, &p.scratchOutR})
        v->assign(n, 0.0f);
}

} // namespace

void stopAll(Plugin& p) noexcept
{
    if (p.worker) {
        p.worker->stopAndJoin();
        p.worker.reset();
    }
    p.engine.reset();
}

bool pl_activate(const clap_plugin_t* plugin, double sampleRate, uint32_t, uint32_t maxFrames) noexcept
{
    Plugin& p = record(plugin);
    p.sampleRate = sampleRate;
    stopAll(p);
    const double decay = p.params[PARAM_DECAY].load();
    try {
        buildEngine(p, sampleRate, decay);
        startWorker(p, decay);
        p.engineDecay.exchange(decay);
        sizeScratch(p, maxFrames);
    } catch (...) {
        stopAll(p);
        return false;
    }
    p.resetPending.exchange(true);
    p.active.exchange(true);
    return true;
}

void pl_deactivate(const clap_plugin_t* plugin) noexcept
{
    Plugin& p = record(plugin);
    p.active.exchange(false);
    stopAll(p);
}
