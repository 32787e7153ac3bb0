// The same plate through its CLAP face and its LV2 face, in one process and on one thread: every
// iteration plays one block through each, the two built modules loaded as hosts load them (the CLAP
// file through clap_entry, the LV2 bundle's library through lv2_descriptor), so that whatever else
// the machine does falls on both alike. Counters: "clap" and "lv2", the fraction of one core that
// real time takes through each (CPU time of the calling thread), and "lv2/clap", their ratio.
#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "clap/entry.h"
#include "clap/plugin-factory.h"
#include "bench_host.h"
#include "lv2_direct.h"

namespace {

using benchhost::HOST;
using benchhost::threadCpuSeconds;

void* load(const char* path)
{
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        throw std::runtime_error(std::string("cannot load ") + path);
    return handle;
}

// The CLAP plug-in of the built module, activated for blocks of `frames`.
class ClapFace {
public:
    ClapFace(double rate, uint32_t frames) : library_(load(VORNAK_CLAP_PATH)), block_(frames)
    {
        entry_ = static_cast<const clap_plugin_entry_t*>(dlsym(library_, "clap_entry"));
        if (!entry_ || !entry_->init(VORNAK_CLAP_PATH))
            throw std::runtime_error("no CLAP entry");
        const auto* factory = static_cast<const clap_plugin_factory_t*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
        plugin_ = factory->create_plugin(factory, &HOST, factory->get_plugin_descriptor(factory, 0)->id);
        if (!plugin_ || !plugin_->init(plugin_) || !plugin_->activate(plugin_, rate, 1, frames) ||
            !plugin_->start_processing(plugin_))
            throw std::runtime_error("the CLAP plug-in did not start");
    }
    ~ClapFace()
    {
        plugin_->stop_processing(plugin_);
        plugin_->deactivate(plugin_);
        plugin_->destroy(plugin_);
        entry_->deinit();
        dlclose(library_);
    }
    ClapFace(const ClapFace&) = delete;
    ClapFace& operator=(const ClapFace&) = delete;

    benchhost::StereoBlock& block() { return block_; }
    void play(uint32_t frames) { plugin_->process(plugin_, block_.process(frames, events_.clap())); }

private:
    void* library_;
    const clap_plugin_entry_t* entry_ = nullptr;
    const clap_plugin_t* plugin_ = nullptr;
    benchhost::StereoBlock block_;
    benchhost::Events events_;
};

void BM_ClapBesideLv2(benchmark::State& state)
{
    const double rate = double(state.range(0));
    const auto frames = uint32_t(state.range(1));
    ClapFace clap(rate, frames);
    Lv2Direct lv2(VORNAK_LV2_BINARY, rate, frames);
    lv2.activate();
    std::mt19937 gen(1);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    for (int c = 0; c < 2; ++c)
        for (uint32_t i = 0; i < frames; ++i)
            clap.block().in[size_t(c)][i] = lv2.input(c)[i] = dist(gen);
    // Both past their first blocks (the first block after activation clears the engine).
    for (int b = 0; b < 64; ++b) {
        clap.play(frames);
        lv2.run(frames);
    }
    double clapSeconds = 0.0, lv2Seconds = 0.0;
    int64_t blocks = 0;
    for (auto _ : state) {
        // Each goes first in every other block, so neither always meets warm caches.
        const bool clapFirst = blocks % 2 == 0;
        for (int turn = 0; turn < 2; ++turn) {
            const double t0 = threadCpuSeconds();
            if ((turn == 0) == clapFirst)
                clap.play(frames);
            else
                lv2.run(frames);
            const double spent = threadCpuSeconds() - t0;
            ((turn == 0) == clapFirst ? clapSeconds : lv2Seconds) += spent;
        }
        ++blocks;
    }
    const double audio = double(blocks) * frames / rate;
    state.counters["clap"] = clapSeconds / audio;
    state.counters["lv2"] = lv2Seconds / audio;
    state.counters["lv2/clap"] = lv2Seconds / clapSeconds;
}

} // namespace

BENCHMARK(BM_ClapBesideLv2)->ArgsProduct({{48000}, {64, 256, 1024}})->MinTime(3.0);
BENCHMARK_MAIN();
