#pragma once
// A small LV2 host for tests, on Debian's lilv: it finds the plug-ins of the built bundle by URI,
// instantiates them with the features a test chooses (or none, as lv2apply does), connects every
// port to buffers of its own and calls the state extension with a store and retrieve of its own.
// The UI side is loaded from the same bundle and given a parent window, resize and touch that
// record what the UI asks for.
//
// Contract: single-threaded, like a host's main thread that also runs the blocks.

#include <lilv/lilv.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lv2host {

// The built bundle's folder, passed by the build, or the installed one that VORNAK_TEST_LV2 names.
const char* bundlePath();

class UridMap {
public:
    UridMap();
    LV2_URID map(const char* uri);
    const char* unmap(LV2_URID urid) const;
    LV2_URID_Map* feature() { return &map_; }
    LV2_URID_Unmap* unmapFeature() { return &unmap_; }

private:
    std::map<std::string, LV2_URID> ids_;
    std::vector<std::string> uris_;
    LV2_URID_Map map_{};
    LV2_URID_Unmap unmap_{};
};

// The features of one instantiation: urid:map and options with the block lengths (and the UI's
// scale) when asked for, and whatever extra features the test adds.
class Features {
public:
    Features(bool withMap, std::int32_t maxBlock = 0, float scale = 0.0f);
    void add(const char* uri, void* data);
    const LV2_Feature* const* list();
    UridMap urids;

private:
    std::vector<LV2_Options_Option> options_;
    std::int32_t maxBlock_ = 0;
    float scale_ = 0.0f;
    std::vector<LV2_Feature> features_;
    std::vector<const LV2_Feature*> list_;
};

class World {
public:
    World(); // loads the built bundle only
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    LilvWorld* lilv() const { return world_; }
    const LilvPlugin* plugin(const char* uri) const; // null when not found
    LilvNode* uri(const char* text) const;           // the caller frees it

private:
    LilvWorld* world_;
};

// One plug-in instance with every port connected: control ports to `control` (inputs start at
// their defaults), audio ports to buffers of `maxFrames`.
class Instance {
public:
    Instance(const World& world, const char* uri, double rate, Features& features, std::uint32_t maxFrames = 4096);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    bool ok() const { return instance_ != nullptr; }
    std::uint32_t portIndex(const char* symbol) const;
    float& control(const char* symbol) { return control_[portIndex(symbol)]; }
    std::vector<float>& audio(const char* symbol) { return audio_[portIndex(symbol)]; }
    void activate() { lilv_instance_activate(instance_); }
    void deactivate() { lilv_instance_deactivate(instance_); }
    void run(std::uint32_t frames) { lilv_instance_run(instance_, frames); }
    LilvInstance* lilv() const { return instance_; }

    // The state extension called directly: the stored properties, or the status of a failed save.
    struct Property {
        LV2_URID key;
        std::string value;
        LV2_URID type;
        std::uint32_t flags;
    };
    LV2_State_Status save(std::vector<Property>& stored);
    LV2_State_Status restore(const std::vector<Property>& properties);

private:
    const World& world_;
    const LilvPlugin* plugin_;
    LilvInstance* instance_ = nullptr;
    std::vector<float> control_;
    std::vector<std::vector<float>> audio_;
};

// The plug-in's UI as a host embeds it: instantiated from the bundle's binary into `parent`.
class Ui {
public:
    struct Write {
        std::uint32_t port;
        float value;
    };
    struct Touch {
        std::uint32_t port;
        bool grabbed;
    };

    Ui(const char* pluginUri, unsigned long parent, float scale = 0.0f);
    ~Ui();
    Ui(const Ui&) = delete;
    Ui& operator=(const Ui&) = delete;

    bool ok() const { return handle_ != nullptr; }
    void portEvent(std::uint32_t port, float value);
    int idle();
    int hostResizes(int width, int height); // through the UI's own resize interface
    unsigned long widget() const { return reinterpret_cast<unsigned long>(widget_); }

    std::vector<Write> writes;
    std::vector<Touch> touches;
    std::vector<std::pair<int, int>> resizeRequests;

private:
    void* library_ = nullptr;
    const LV2UI_Descriptor* descriptor_ = nullptr;
    LV2UI_Handle handle_ = nullptr;
    LV2UI_Widget widget_ = nullptr;
    Features features_;
    LV2UI_Resize resize_{};
    LV2UI_Touch touch_{};
};

} // namespace lv2host
