#pragma once
// What the fuzzers share: a host that offers nothing, plug-in instances made through clap_entry
// and its factory (the road every host takes), the parameter ranges a host is promised, and the
// check that ends a run when the plug-in breaks a rule.
//
// Contract: single-threaded, like the host's main thread; one libFuzzer process per fuzzer.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "clap/entry.h"
#include "clap/ext/params.h"
#include "clap/host.h"
#include "clap/plugin-factory.h"
#include "clap/plugin.h"

// Ends the run like a crash, so that libFuzzer keeps the input that broke the rule.
#define FUZZ_CHECK(cond) ((cond) ? void(0) : fuzzhost::fail(#cond, __FILE__, __LINE__))

namespace fuzzhost {

[[noreturn]] inline void fail(const char* rule, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: broken rule: %s\n", file, line, rule);
    std::abort();
}

// The range and default of each parameter id 0..5 as the host is told them.
struct Range {
    double min, max, def;
};
inline constexpr Range RANGE[6] = {{1.0, 3.8, 2.0}, {0.0, 3.0, 0.0}, {0.0, 100.0, 30.0}, {0.0, 200.0, 0.0},
                                   {-24.0, 24.0, 0.0}, {0.0, 1.0, 0.0}};
inline constexpr uint32_t N_IDS = 6;

inline double clampTo(uint32_t id, double v) { return v < RANGE[id].min ? RANGE[id].min : v > RANGE[id].max ? RANGE[id].max : v; }

inline bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A stored parameter matches the value it should have; code that runs with denormals flushed may
// store a denormal value as zero.
inline bool sameParam(double got, double want)
{
    return got == want || (std::fpclassify(want) == FP_SUBNORMAL && got == 0.0);
}

// A host without extensions whose requests do nothing.
inline const clap_host_t* host()
{
    static const clap_host_t h = {
        {1, 2, 10},
        nullptr,
        "fuzz host",
        "vornak",
        "",
        "1.0",
        [](const clap_host_t*, const char*) -> const void* { return nullptr; },
        [](const clap_host_t*) {},
        [](const clap_host_t*) {},
        [](const clap_host_t*) {},
    };
    return &h;
}

inline const clap_plugin_factory_t& factory()
{
    static const clap_plugin_factory_t* f = [] {
        if (!clap_entry.init(""))
            fail("clap_entry.init", __FILE__, __LINE__);
        const auto* fac = static_cast<const clap_plugin_factory_t*>(clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
        if (!fac)
            fail("plug-in factory", __FILE__, __LINE__);
        return fac;
    }();
    return *f;
}

// One initialised plug-in instance, destroyed with the object.
class Instance {
public:
    Instance()
    {
        const clap_plugin_factory_t& f = factory();
        plugin_ = f.create_plugin(&f, host(), f.get_plugin_descriptor(&f, 0)->id);
        FUZZ_CHECK(plugin_ && plugin_->init(plugin_));
        params_ = ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
        FUZZ_CHECK(params_);
    }
    ~Instance() { plugin_->destroy(plugin_); }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    const clap_plugin_t* plugin() const { return plugin_; }
    template <typename Ext> const Ext* ext(const char* id) const
    {
        return static_cast<const Ext*>(plugin_->get_extension(plugin_, id));
    }

    double value(uint32_t id) const
    {
        double v = 0.0;
        FUZZ_CHECK(params_->get_value(plugin_, id, &v));
        return v;
    }

    // Every parameter reads back finite and inside its range; ids past the table are refused.
    void checkValues() const
    {
        for (uint32_t id = 0; id < N_IDS; ++id) {
            const double v = value(id);
            FUZZ_CHECK(std::isfinite(v) && v >= RANGE[id].min && v <= RANGE[id].max);
        }
        double v = 0.0;
        FUZZ_CHECK(!params_->get_value(plugin_, N_IDS, &v));
    }

private:
    const clap_plugin_t* plugin_ = nullptr;
    const clap_plugin_params_t* params_ = nullptr;
};

} // namespace fuzzhost
