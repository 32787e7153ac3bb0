#pragma once
// The VST3 plug-in factory: one class, described from the CLAP descriptor, whose instances are
// components (component.h). Scanning it is cheap: no CLAP instance exists until a component is
// initialised. The factory holds the module (module.h) while it lives.
//
// Contract: one shared object per process, created by GetPluginFactory and freed by the last
// release; its calls may come from any thread and touch only constant data after construction.

#include "vst3/classinfo.h"

#include <pluginterfaces/base/ipluginbase.h>

#include <atomic>

namespace vornakvst {

class Factory final : public Steinberg::IPluginFactory3 {
public:
    Factory(); // holds the module; describes the first CLAP descriptor, if any

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    Steinberg::tresult PLUGIN_API getFactoryInfo(Steinberg::PFactoryInfo* info) override;
    Steinberg::int32 PLUGIN_API countClasses() override;
    Steinberg::tresult PLUGIN_API getClassInfo(Steinberg::int32 index, Steinberg::PClassInfo* info) override;
    Steinberg::tresult PLUGIN_API createInstance(Steinberg::FIDString cid, Steinberg::FIDString iid,
                                                 void** obj) override;
    Steinberg::tresult PLUGIN_API getClassInfo2(Steinberg::int32 index, Steinberg::PClassInfo2* info) override;
    Steinberg::tresult PLUGIN_API getClassInfoUnicode(Steinberg::int32 index, Steinberg::PClassInfoW* info) override;
    Steinberg::tresult PLUGIN_API setHostContext(Steinberg::FUnknown* context) override;

private:
    ~Factory();

    std::atomic<Steinberg::uint32> refs_{1};
    bool held_ = false;     // the module hold succeeded
    bool hasClass_ = false; // the CLAP factory offered a descriptor
    ClassInfo class_;
    std::string clapId_;
};

// The process's factory with one reference for the caller (new on first use or after the last
// release, otherwise the same object with its count raised). Null when memory runs out.
Steinberg::IPluginFactory* sharedFactory() noexcept;

} // namespace vornakvst
