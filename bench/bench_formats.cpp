// The same plate through its CLAP face and its LV2 face, in one process and on one thread: every
// iteration plays one block through each, the two built modules loaded as hosts load them (the CLAP
// file through clap_entry, the LV2 bundle's library through lv2_descriptor), so that whatever else
// the machine does falls on both alike. Counters: "clap" and "lv2", the fraction of one core that
// real time takes through each (CPU time of the calling thread), and "lv2/clap", their ratio.
#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <array>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include "clap/entry.h"
#include "clap/plugin-factory.h"
#include "bench_host.h"
#include "lv2/port_layout.h"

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

// The stereo LV2 plug-in of the built bundle, told the block length, every port connected.
class Lv2Face {
public:
    Lv2Face(double rate, uint32_t frames) : library_(load(VORNAK_LV2_BINARY)), maxBlock_(int32_t(frames))
    {
        const auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(library_, "lv2_descriptor"));
        descriptor_ = entry ? entry(0) : nullptr;
        if (!descriptor_)
            throw std::runtime_error("no LV2 descriptor");
        map_.handle = &ids_;
        map_.map = [](LV2_URID_Map_Handle h, const char* uri) {
            auto& ids = *static_cast<std::map<std::string, LV2_URID>*>(h);
            return ids.emplace(uri, LV2_URID(ids.size() + 1)).first->second;
        };
        options_[0] = {LV2_OPTIONS_INSTANCE, 0, map_.map(map_.handle, LV2_BUF_SIZE__maxBlockLength), sizeof maxBlock_,
                       map_.map(map_.handle, LV2_ATOM__Int), &maxBlock_};
        const LV2_Feature mapFeature{LV2_URID__map, &map_}, optionsFeature{LV2_OPTIONS__options, options_.data()};
        const LV2_Feature* features[] = {&mapFeature, &optionsFeature, nullptr};
        handle_ = descriptor_->instantiate(descriptor_, rate, "", features);
        if (!handle_)
            throw std::runtime_error("the LV2 plug-in did not instantiate");
        const float defaults[N_PARAMS] = {2.0f, 0.0f, 30.0f, 0.0f, 0.0f, 1.0f};
        for (uint32_t i = 0; i < vornaklv2::PORT_OUT_L; ++i) {
            control_[i] = i < uint32_t(N_PARAMS) ? defaults[i] : 0.0f;
            descriptor_->connect_port(handle_, i, &control_[i]);
        }
        for (auto& channel : audio_)
            channel.assign(frames, 0.0f);
        for (uint32_t i = 0; i < 4; ++i)
            descriptor_->connect_port(handle_, vornaklv2::PORT_OUT_L + i, audio_[i].data());
        descriptor_->activate(handle_);
    }
    ~Lv2Face()
    {
        descriptor_->deactivate(handle_);
        descriptor_->cleanup(handle_);
        dlclose(library_);
    }
    Lv2Face(const Lv2Face&) = delete;
    Lv2Face& operator=(const Lv2Face&) = delete;

    std::vector<float>& input(int c) { return audio_[size_t(2 + c)]; }
    void play(uint32_t frames) { descriptor_->run(handle_, frames); }

private:
    void* library_;
    const LV2_Descriptor* descriptor_ = nullptr;
    LV2_Handle handle_ = nullptr;
    std::map<std::string, LV2_URID> ids_;
    LV2_URID_Map map_{};
    int32_t maxBlock_;
    std::array<LV2_Options_Option, 2> options_{};
    std::array<float, vornaklv2::PORT_OUT_L> control_{};
    std::array<std::vector<float>, 4> audio_; // out_l, out_r, in_l, in_r
};

void BM_ClapBesideLv2(benchmark::State& state)
{
    const double rate = double(state.range(0));
    const auto frames = uint32_t(state.range(1));
    ClapFace clap(rate, frames);
    Lv2Face lv2(rate, frames);
    std::mt19937 gen(1);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    for (int c = 0; c < 2; ++c)
        for (uint32_t i = 0; i < frames; ++i)
            clap.block().in[size_t(c)][i] = lv2.input(c)[i] = dist(gen);
    // Both past their first blocks (the first block after activation clears the engine).
    for (int b = 0; b < 64; ++b) {
        clap.play(frames);
        lv2.play(frames);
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
                lv2.play(frames);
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
