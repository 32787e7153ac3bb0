/*
 * Builds the feature arrays an LV2 plug-in or UI expects, loads the bundle and lets tests drive
 * both sides through the C interfaces. Features gathers pointers into itself and its UridMap;
 * Instance and Ui pass its list() at instantiation. World owns the lilv data an Instance looks its
 * plug-in and ports up in, so it must outlive the Instance. C callbacks get back to their C++
 * object through the opaque handle that is registered with them.
 */
#include "lv2_test_host.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace lv2host {

const char* bundlePath()
{
    // The package test points the tests at an installed bundle.
    const char* installed = std::getenv("VORNAK_TEST_LV2");
    // A variable that is set but empty counts as unset, so the build's own bundle is used.
    return installed && *installed ? installed : VORNAK_LV2_BUNDLE;
}

UridMap::UridMap()
{
    // Both structs hold this object's address, so it must stay in place for as long as a plug-in
    // may call them.
    map_.handle = this;
    map_.map = [](LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*>(h)->map(uri); };
    unmap_.handle = this;
    unmap_.unmap = [](LV2_URID_Unmap_Handle h, LV2_URID urid) { return static_cast<UridMap*>(h)->unmap(urid); };
}

LV2_URID UridMap::map(const char* uri)
{
    // Numbers run from 1 because LV2 reserves 0 for "no URID". The first URI gets 1 and the second
    // 2, which unmap() finds at uris_[1]; a known URI keeps its number, since emplace then inserts
    // nothing.
    const auto [it, added] = ids_.emplace(uri, LV2_URID(uris_.size() + 1));
    if (added)
        uris_.push_back(uri);
    return it->second;
}

const char* UridMap::unmap(LV2_URID urid) const
{
    // 0 and numbers not handed out yet give null.
    return urid >= 1 && urid <= uris_.size() ? uris_[urid - 1].c_str() : nullptr;
}

Features::Features(bool withMap, std::int32_t maxBlock, float scale) : maxBlock_(maxBlock), scale_(scale)
{
    // Without the map there are no options either, as their keys are URIDs; list() then holds just
    // its terminator unless add() is called.
    if (!withMap)
        return;
    add(LV2_URID__map, urids.feature());
    const LV2_URID atomInt = urids.map(LV2_ATOM__Int);
    if (maxBlock_ > 0) {
        // The option points at the member rather than a copy, so this object must live while the
        // plug-in may read its options.
        options_.push_back({LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__maxBlockLength), sizeof(std::int32_t),
                            atomInt, &maxBlock_});
        options_.push_back({LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__nominalBlockLength),
                            sizeof(std::int32_t), atomInt, &maxBlock_});
    }
    if (scale_ > 0.0f)
        options_.push_back({LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_UI__scaleFactor), sizeof(float),
                            urids.map(LV2_ATOM__Float), &scale_});
    // A zeroed entry ends the array. It has to be the last push_back, because the next line hands
    // out data(), which a later growth would invalidate.
    options_.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});
    add(LV2_OPTIONS__options, options_.data());
}

void Features::add(const char* uri, void* data) { features_.push_back({uri, data}); }

const LV2_Feature* const* Features::list()
{
    // Rebuilt on each call, since add() may have moved the elements of features_. The result holds
    // until the next add() or list().
    list_.clear();
    for (const LV2_Feature& f : features_)
        list_.push_back(&f);
    list_.push_back(nullptr);
    return list_.data();
}

World::World() : world_(lilv_world_new())
{
    // Kept mapped after lilv lets it go, so that leak reports at exit can still name its functions.
    static void* const kept =
        dlopen((std::string(bundlePath()) + "/Vornak140.so").c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    (void)kept;
    // The trailing slash matters: lilv takes a bundle's URI to be that of a directory.
    LilvNode* bundle = lilv_new_file_uri(world_, nullptr, (std::string(bundlePath()) + "/").c_str());
    lilv_world_load_bundle(world_, bundle);
    lilv_node_free(bundle);
}

World::~World() { lilv_world_free(world_); }

LilvNode* World::uri(const char* text) const { return lilv_new_uri(world_, text); }

const LilvPlugin* World::plugin(const char* text) const
{
    LilvNode* node = uri(text);
    const LilvPlugin* p = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), node);
    lilv_node_free(node);
    return p;
}

Instance::Instance(const World& world, const char* uri, double rate, Features& features, std::uint32_t maxFrames)
    : world_(world), plugin_(world.plugin(uri))
{
    if (!plugin_)
        throw std::runtime_error(std::string("no plug-in ") + uri);
    const std::uint32_t n = lilv_plugin_get_num_ports(plugin_);
    control_.assign(n, 0.0f);
    audio_.assign(n, {});
    // lilv reports NaN for a port without a default, and the loop below turns that into 0; a
    // default of 30 stays 30.
    std::vector<float> defaults(n, NAN);
    lilv_plugin_get_port_ranges_float(plugin_, nullptr, nullptr, defaults.data());
    instance_ = lilv_plugin_instantiate(plugin_, rate, features.list());
    // A refused instantiation does not throw: ok() turns false, and nothing may be run on the
    // object.
    if (!instance_)
        return;
    LilvNode* audioClass = world.uri(LV2_CORE__AudioPort);
    for (std::uint32_t i = 0; i < n; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin_, i);
        if (lilv_port_is_a(plugin_, port, audioClass)) {
            // Sized before its address is connected; resizing the buffer later would leave the
            // plug-in with a stale pointer.
            audio_[i].assign(maxFrames, 0.0f);
            lilv_instance_connect_port(instance_, i, audio_[i].data());
        } else {
            control_[i] = std::isnan(defaults[i]) ? 0.0f : defaults[i];
            lilv_instance_connect_port(instance_, i, &control_[i]);
        }
    }
    lilv_node_free(audioClass);
}

Instance::~Instance()
{
    if (instance_)
        lilv_instance_free(instance_);
}

std::uint32_t Instance::portIndex(const char* symbol) const
{
    LilvNode* s = lilv_new_string(world_.lilv(), symbol);
    const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin_, s);
    lilv_node_free(s);
    if (!port)
        throw std::runtime_error(std::string("no port ") + symbol);
    return lilv_port_get_index(plugin_, port);
}

namespace {

// Null when the plug-in offers no state interface, which save() and restore() report as
// LV2_STATE_ERR_UNKNOWN.
const LV2_State_Interface* stateOf(LilvInstance* instance)
{
    return static_cast<const LV2_State_Interface*>(lilv_instance_get_extension_data(instance, LV2_STATE__interface));
}

} // namespace

LV2_State_Status Instance::save(std::vector<Property>& stored)
{
    const LV2_State_Interface* state = stateOf(instance_);
    if (!state)
        return LV2_STATE_ERR_UNKNOWN;
    const auto store = [](LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t type,
                          uint32_t flags) -> LV2_State_Status {
        // Copies the value by its size, so zero bytes inside it survive. Properties are appended:
        // a vector that is not empty keeps its old entries.
        static_cast<std::vector<Property>*>(h)->push_back(
            {key, std::string(static_cast<const char*>(value), size), type, flags});
        return LV2_STATE_SUCCESS;
    };
    return state->save(lilv_instance_get_handle(instance_), store, &stored, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                       nullptr);
}

LV2_State_Status Instance::restore(const std::vector<Property>& properties)
{
    const LV2_State_Interface* state = stateOf(instance_);
    if (!state)
        return LV2_STATE_ERR_UNKNOWN;
    const auto retrieve = [](LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type,
                             uint32_t* flags) -> const void* {
        // The first property with the key wins, and an absent key gives null. The returned pointer
        // leads into the caller's vector, which stays untouched during the call.
        for (const Property& p : *static_cast<const std::vector<Property>*>(h))
            if (p.key == key) {
                *size = p.value.size();
                *type = p.type;
                *flags = p.flags;
                return p.value.data();
            }
        return nullptr;
    };
    // The cast only fits the void* handle; retrieve reads the vector as const.
    return state->restore(lilv_instance_get_handle(instance_), retrieve,
                          const_cast<std::vector<Property>*>(&properties), 0, nullptr);
}

Ui::Ui(const char* pluginUri, unsigned long parent, float scale) : features_(true, 0, scale)
{
    library_ = dlopen((std::string(bundlePath()) + "/Vornak140.so").c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!library_)
        throw std::runtime_error("cannot load the bundle's binary");
    const auto entry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(library_, "lv2ui_descriptor"));
    descriptor_ = entry ? entry(0) : nullptr;
    if (!descriptor_)
        throw std::runtime_error("no UI descriptor");
    // The callbacks' handles are filled in before instantiate, as the UI may already ask for a
    // size while it is being built.
    resize_.handle = this;
    resize_.ui_resize = [](LV2UI_Feature_Handle h, int width, int height) {
        static_cast<Ui*>(h)->resizeRequests.emplace_back(width, height);
        return 0;
    };
    touch_.handle = this;
    touch_.touch = [](LV2UI_Feature_Handle h, uint32_t port, bool grabbed) {
        static_cast<Ui*>(h)->touches.push_back({port, grabbed});
    };
    features_.add(LV2_UI__parent, reinterpret_cast<void*>(parent));
    features_.add(LV2_UI__resize, &resize_);
    features_.add(LV2_UI__touch, &touch_);
    const auto write = [](LV2UI_Controller c, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
        // Format 0 is a plain float control value; writes in other formats are dropped.
        if (format == 0 && size == sizeof(float))
            static_cast<Ui*>(const_cast<void*>(c))->writes.push_back({port, *static_cast<const float*>(buffer)});
    };
    // Passing this as the controller is what lets write find the record to append to.
    handle_ = descriptor_->instantiate(descriptor_, pluginUri, bundlePath(), write, this, &widget_, features_.list());
}

Ui::~Ui()
{
    // Cleanup runs code from the library, so it comes before dlclose.
    if (handle_)
        descriptor_->cleanup(handle_);
    if (library_)
        dlclose(library_);
}

void Ui::portEvent(std::uint32_t port, float value) { descriptor_->port_event(handle_, port, sizeof value, 0, &value); }

int Ui::idle()
{
    const auto* idle = static_cast<const LV2UI_Idle_Interface*>(descriptor_->extension_data(LV2_UI__idleInterface));
    // -1 means the UI has no idle interface; otherwise the UI's own result is passed on, where
    // non-zero says it has been closed.
    return idle ? idle->idle(handle_) : -1;
}

int Ui::hostResizes(int width, int height)
{
    const auto* resize = static_cast<const LV2UI_Resize*>(descriptor_->extension_data(LV2_UI__resize));
    return resize ? resize->ui_resize(handle_, width, height) : -1;
}

} // namespace lv2host
