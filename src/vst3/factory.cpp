/*
 * Publishes at most one plug-in class to the host, described from the first descriptor of the CLAP
 * factory, and creates Component objects for it. The constructor takes a hold on the CLAP entry
 * and fills class_ and clapId_, from which the info calls and createInstance then answer. One
 * Factory is shared by the whole process: sharedFactory hands it out and release destroys it with
 * the last reference, both under factoryMutex.
 */
#include "vst3/factory.h"

#include "adapter/entry_hold.h"
#include "vst3/component.h"
#include "vst3/text16.h"

#include <pluginterfaces/vst/ivstcomponent.h>

#include <cstring>
#include <mutex>

namespace vornakvst {

using namespace Steinberg;

namespace {

std::mutex factoryMutex;
// Holds no reference of its own; release clears it when the count reaches zero, so a later
// sharedFactory call builds a new object.
Factory* theFactory = nullptr; // guarded by factoryMutex

} // namespace

Factory::Factory() : held_(vornakadapter::holdEntry())
{
    const clap_plugin_factory_t* clap = held_ ? vornakadapter::clapFactory() : nullptr;
    const clap_plugin_descriptor_t* desc =
        clap && clap->get_plugin_count(clap) > 0 ? clap->get_plugin_descriptor(clap, 0) : nullptr;
    // Without a descriptor the factory still exists, but it reports zero classes and
    // createInstance refuses every request.
    if (desc) {
        class_ = describeClass(*desc);
        clapId_ = desc->id ? desc->id : "";
        hasClass_ = true;
    }
}

Factory::~Factory()
{
    // Gives back only a hold that was obtained, so holds and releases stay paired.
    if (held_)
        vornakadapter::releaseEntry();
}

tresult PLUGIN_API Factory::queryInterface(const TUID iid, void** obj)
{
    if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, IPluginFactory::iid) ||
        FUnknownPrivate::iidEqual(iid, IPluginFactory2::iid) || FUnknownPrivate::iidEqual(iid, IPluginFactory3::iid)) {
        // IPluginFactory3 derives from the earlier factory interfaces, so one pointer serves all
        // four ids.
        addRef();
        *obj = static_cast<IPluginFactory3*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API Factory::addRef() { return ++refs_; }

uint32 PLUGIN_API Factory::release()
{
    // The lock makes the last release and a concurrent GetPluginFactory agree on the object.
    std::lock_guard lock(factoryMutex);
    const uint32 left = --refs_;
    if (left == 0) {
        if (theFactory == this)
            theFactory = nullptr;
        // The destructor runs with factoryMutex held, so nothing it reaches may call sharedFactory
        // or release, which would lock the same mutex again. The count is returned from a local
        // because the members are gone by then.
        delete this;
    }
    return left;
}

tresult PLUGIN_API Factory::getFactoryInfo(PFactoryInfo* info)
{
    if (!info)
        return kInvalidArgument;
    *info = PFactoryInfo(class_.vendor.c_str(), VST3_FACTORY_URL, VST3_FACTORY_EMAIL, PFactoryInfo::kUnicode);
    return kResultOk;
}

int32 PLUGIN_API Factory::countClasses() { return hasClass_ ? 1 : 0; }

tresult PLUGIN_API Factory::getClassInfo(int32 index, PClassInfo* info)
{
    if (!info || index != 0 || !hasClass_)
        return kInvalidArgument;
    *info = PClassInfo(reinterpret_cast<const char*>(class_.cid.data()), PClassInfo::kManyInstances,
                       VST3_CATEGORY_AUDIO, class_.name.c_str());
    return kResultOk;
}

tresult PLUGIN_API Factory::getClassInfo2(int32 index, PClassInfo2* info)
{
    if (!info || index != 0 || !hasClass_)
        return kInvalidArgument;
    *info = PClassInfo2(reinterpret_cast<const char*>(class_.cid.data()), PClassInfo::kManyInstances,
                        VST3_CATEGORY_AUDIO, class_.name.c_str(), 0, class_.subCategories.c_str(),
                        class_.vendor.c_str(), class_.version.c_str(), VST3_SDK_VERSION);
    return kResultOk;
}

tresult PLUGIN_API Factory::getClassInfoUnicode(int32 index, PClassInfoW* info)
{
    PClassInfo2 ascii;
    const tresult r = getClassInfo2(index, &ascii);
    if (r != kResultOk)
        return r;
    *info = PClassInfoW();
    std::memcpy(info->cid, ascii.cid, sizeof info->cid);
    info->cardinality = ascii.cardinality;
    std::memcpy(info->category, ascii.category, sizeof info->category);
    // The text is converted from class_ rather than from the narrow copies in ascii, whose
    // fixed-size fields may already have cut a long UTF-8 name short.
    utf8ToUtf16(class_.name.c_str(), reinterpret_cast<char16_t*>(info->name), PClassInfo::kNameSize);
    info->classFlags = ascii.classFlags;
    std::memcpy(info->subCategories, ascii.subCategories, sizeof info->subCategories);
    utf8ToUtf16(class_.vendor.c_str(), reinterpret_cast<char16_t*>(info->vendor), PClassInfoW::kVendorSize);
    utf8ToUtf16(class_.version.c_str(), reinterpret_cast<char16_t*>(info->version), PClassInfoW::kVersionSize);
    utf8ToUtf16(VST3_SDK_VERSION, reinterpret_cast<char16_t*>(info->sdkVersion), PClassInfoW::kVersionSize);
    return kResultOk;
}

tresult PLUGIN_API Factory::createInstance(FIDString cid, FIDString iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    *obj = nullptr;
    // The class id is compared as raw bytes over its full size, since it may contain zero bytes
    // that would end a string comparison early.
    if (!hasClass_ || !cid || std::memcmp(cid, class_.cid.data(), class_.cid.size()) != 0)
        return kNoInterface;
    Component* component = nullptr;
    try {
        component = new Component(clapId_);
    } catch (...) {
        // No exception may cross the plug-in boundary, so whatever construction throws is turned
        // into a result code.
        return kOutOfMemory;
    }
    // If the interface is not supported, the release below drops the component's initial reference
    // and destroys it.
    const tresult r = component->queryInterface(iid, obj);
    component->release(); // the query holds the only reference on success
    return r;
}

// The context is accepted but not kept; each component is given one through initialize.
tresult PLUGIN_API Factory::setHostContext(FUnknown*) { return kResultOk; }

IPluginFactory* sharedFactory() noexcept
{
    std::lock_guard lock(factoryMutex);
    if (theFactory) {
        // Counted while the lock is held, so the factory cannot be destroyed between finding it
        // and returning it.
        theFactory->addRef();
        return theFactory;
    }
    try {
        theFactory = new Factory();
    } catch (...) { // no memory for the class description
        theFactory = nullptr;
    }
    return theFactory;
}

} // namespace vornakvst
