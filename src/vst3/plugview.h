#pragma once
// The editor as a VST3 view: an "X11EmbedWindowID" IPlugView over the plug-in's CLAP gui
// extension. The CLAP editor is created when the host first needs it (size queries or attach),
// given the host's window in attached(), shown there, and destroyed in removed(). The frame's
// Linux run loop, when it offers one, drives the CLAP timers and the adapter's main-thread work
// (timers.h).
//
// Contract: main thread only. The view holds a reference to its component, which knows the view
// while it lives; at most one view exists per component.

#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/gui/iplugviewcontentscalesupport.h>

#include <atomic>
#include <cstdint>

namespace vornakvst {

class Component;

class PlugView final : public Steinberg::IPlugView, public Steinberg::IPlugViewContentScaleSupport {
public:
    explicit PlugView(Component& owner);

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    Steinberg::tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API attached(void* parent, Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API removed() override;
    Steinberg::tresult PLUGIN_API onWheel(float distance) override;
    Steinberg::tresult PLUGIN_API onKeyDown(Steinberg::char16 key, Steinberg::int16 keyCode,
                                            Steinberg::int16 modifiers) override;
    Steinberg::tresult PLUGIN_API onKeyUp(Steinberg::char16 key, Steinberg::int16 keyCode,
                                          Steinberg::int16 modifiers) override;
    Steinberg::tresult PLUGIN_API getSize(Steinberg::ViewRect* size) override;
    Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) override;
    Steinberg::tresult PLUGIN_API onFocus(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setFrame(Steinberg::IPlugFrame* frame) override;
    Steinberg::tresult PLUGIN_API canResize() override;
    Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) override;

    Steinberg::tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) override;

    // For the component: the plug-in asked for a new size; the editor goes when the plug-in does.
    bool resizeFromPlugin(std::uint32_t width, std::uint32_t height);
    void closeEditor();

private:
    ~PlugView();
    bool ensureEditor(); // creates the CLAP editor if it does not exist yet

    std::atomic<Steinberg::uint32> refs_{1};
    Component& owner_;
    Steinberg::IPlugFrame* frame_ = nullptr; // the host's, not referenced
    bool editorExists_ = false;
    float scale_ = 0.0f;        // last content scale from the host, 0 for none
    bool hostSized_ = false;    // onSize came before attached
    Steinberg::ViewRect rect_;  // last size the host gave
};

} // namespace vornakvst
