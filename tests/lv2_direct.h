#pragma once
// The stereo LV2 plug-in of a built bundle's library, driven without lilv, as a host's audio
// engine sees it: dlopen and lv2_descriptor, a URID map and the block length as the only features,
// every port connected to buffers of its own, control inputs at their defaults. For the tests and
// benchmarks that must see nothing but the plug-in's own calls (allocation counts, CPU time).
//
// Contract: one thread at a time; run() no longer than the block length given.

#include <dlfcn.h>

#include <array>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include "lv2/port_layout.h"

class Lv2Direct {
public:
    Lv2Direct(const char* binary, double rate, uint32_t frames) : maxBlock_(int32_t(frames))
    {
        library_ = dlopen(binary, RTLD_NOW | RTLD_LOCAL);
        const auto entry =
            library_ ? reinterpret_cast<LV2_Descriptor_Function>(dlsym(library_, "lv2_descriptor")) : nullptr;
        descriptor_ = entry ? entry(0) : nullptr;
        if (!descriptor_)
            throw std::runtime_error(std::string("no LV2 plug-in in ") + binary);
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
            control[i] = i < uint32_t(N_PARAMS) ? defaults[i] : 0.0f;
            descriptor_->connect_port(handle_, i, &control[i]);
        }
        for (uint32_t i = 0; i < audio.size(); ++i) {
            audio[i].assign(frames, 0.0f);
            descriptor_->connect_port(handle_, vornaklv2::PORT_OUT_L + i, audio[i].data());
        }
    }
    ~Lv2Direct()
    {
        descriptor_->deactivate(handle_);
        descriptor_->cleanup(handle_);
        dlclose(library_);
    }
    Lv2Direct(const Lv2Direct&) = delete;
    Lv2Direct& operator=(const Lv2Direct&) = delete;

    void activate() { descriptor_->activate(handle_); }
    void run(uint32_t frames) { descriptor_->run(handle_, frames); }
    std::vector<float>& input(int c) { return audio[size_t(2 + c)]; }

    std::array<float, vornaklv2::PORT_OUT_L> control{};
    std::array<std::vector<float>, 4> audio; // out_l, out_r, in_l, in_r

private:
    void* library_ = nullptr;
    const LV2_Descriptor* descriptor_ = nullptr;
    LV2_Handle handle_ = nullptr;
    std::map<std::string, LV2_URID> ids_;
    LV2_URID_Map map_{};
    int32_t maxBlock_;
    std::array<LV2_Options_Option, 2> options_{};
};
