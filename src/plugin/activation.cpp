#include "plugin/activation.h"

#include "dsp/reverb.h"
#include "plate/responses.h"
#include "plate/worker.h"
#include "plugin/plugin.h"
#include "plugin/render.h"

namespace {

// The engine for the host rate, playing the response for the DECAY parameter: the one another
// instance plays at this rate and setting, or a new one synthesised now.
void buildEngine(Plugin& p, double sampleRate, double decay)
{
    // The pointer is stored before the set-up runs, so that a throw leaves it for stopAll to free.
    p.engine = std::make_unique<vornak::Reverb>();
    p.engine->setup(sampleRate);
    p.engine->installFirst(vornak::responseFor(p.engine->rate, decay));
}

void startWorker(Plugin& p, double decay)
{
    p.worker = std::make_unique<Worker>();
    p.worker->start(p.engine->rate, decay, p.engine->slots[0], {&p.engineDecay, &p.damperMoving});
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

bool supportedRate(double sampleRate) noexcept
{
    return sampleRate >= MIN_RATE && sampleRate <= MAX_RATE; // false for a NaN
}

bool pl_activate(const clap_plugin_t* plugin, double sampleRate, uint32_t, uint32_t) noexcept
{
    // Refused at once, with nothing changed or allocated.
    if (!supportedRate(sampleRate))
        return false;
    Plugin& p = record(plugin);
    p.sampleRate = sampleRate;
    p.loadMeter.start(sampleRate); // the activation's own time is the first window of its tick rate
    // A re-activation that fails must not leave the instance looking active.
    p.active.exchange(false);
    stopAll(p);
    const double decay = p.params[PARAM_DECAY].load();
    try {
        buildEngine(p, sampleRate, decay);
        startWorker(p, decay);
        applyRenderMode(p, p.offline.load());
        p.offlineDecay.reset(sampleRate, decay);
        p.engineDecay.exchange(decay);
        for (std::vector<float>* v : scratchBuffers(p))
            v->assign(PIECE_FRAMES, 0.0f);
    } catch (...) {
        stopAll(p);
        return false;
    }
    p.resetPending.exchange(true);
    p.unheard.exchange(true);
    p.active.exchange(true);
    return true;
}

void pl_deactivate(const clap_plugin_t* plugin) noexcept
{
    Plugin& p = record(plugin);
    p.active.exchange(false);
    stopAll(p);
}
