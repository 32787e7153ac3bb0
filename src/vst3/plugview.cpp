/*
 * Maps each VST3 view call onto the CLAP gui extension reached through the owning component.
 * ensureEditor() is the one place that creates the CLAP editor and closeEditor() the one that
 * destroys it; editorExists_ records which state holds. Size queries may create the editor before
 * the host attaches a window, so a scale or size that arrives early is stored and applied later.
 * Several entry points first pump the component's main-thread work. Size requests from the plug-in
 * go the other way, through resizeFromPlugin() to the host's frame.
 */
#include "vst3/plugview.h"

#include "vst3/component.h"

#include <cstring>

namespace vornakvst {

using namespace Steinberg;

PlugView::PlugView(Component& owner) : owner_(owner)
{
    owner_.addRef();
    owner_.setView(this);
}

PlugView::~PlugView()
{
    // The order matters: closeEditor() still calls through owner_, and owner_.release() comes last
    // because it may drop the last reference to the component.
    closeEditor();
    owner_.setRunLoop(nullptr);
    owner_.setView(nullptr);
    owner_.release();
}

tresult PLUGIN_API PlugView::queryInterface(const TUID iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    void* answer = nullptr;
    if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, IPlugView::iid))
        answer = static_cast<IPlugView*>(this);
    else if (FUnknownPrivate::iidEqual(iid, IPlugViewContentScaleSupport::iid))
        answer = static_cast<IPlugViewContentScaleSupport*>(this);
    *obj = answer;
    if (!answer)
        return kNoInterface;
    addRef();
    return kResultOk;
}

uint32 PLUGIN_API PlugView::addRef() { return ++refs_; }

uint32 PLUGIN_API PlugView::release()
{
    // The count is kept in a local because refs_ no longer exists once the object has deleted
    // itself.
    const uint32 left = --refs_;
    if (left == 0)
        delete this;
    return left;
}

tresult PLUGIN_API PlugView::isPlatformTypeSupported(FIDString type)
{
    return type && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue : kResultFalse;
}

bool PlugView::ensureEditor()
{
    if (editorExists_)
        return true;
    const clap_plugin_gui_t* gui = owner_.gui();
    // The final false asks for an embedded editor, not a floating window; attached() supplies the
    // parent.
    if (!gui || !gui->create(owner_.plugin(), CLAP_WINDOW_API_X11, false))
        return false;
    editorExists_ = true;
    // A scale given earlier, or to a previous editor, is applied to each newly created one. Zero
    // means the host has given none.
    if (scale_ > 0.0f)
        gui->set_scale(owner_.plugin(), scale_);
    return true;
}

void PlugView::closeEditor()
{
    if (!editorExists_)
        return;
    // Cleared before destroy(), so a nested closeEditor() returns at once instead of destroying
    // twice.
    editorExists_ = false;
    owner_.gui()->destroy(owner_.plugin());
}

tresult PLUGIN_API PlugView::attached(void* parent, FIDString type)
{
    owner_.pumpMainThread();
    if (isPlatformTypeSupported(type) != kResultTrue || !ensureEditor())
        return kResultFalse;
    const clap_plugin_gui_t* gui = owner_.gui();
    clap_window_t window{};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = clap_xwnd(reinterpret_cast<std::uintptr_t>(parent));
    // Without a parent the editor is of no use; destroying it lets the next attached() start from
    // a fresh create().
    if (!gui->set_parent(owner_.plugin(), &window)) {
        closeEditor();
        return kResultFalse;
    }
    // Replays the size that onSize() could only store. adjust_size() may change w and h to the
    // nearest size the plug-in accepts, and that result is what gets set.
    if (hostSized_) {
        std::uint32_t w = std::uint32_t(rect_.getWidth()), h = std::uint32_t(rect_.getHeight());
        gui->adjust_size(owner_.plugin(), &w, &h);
        gui->set_size(owner_.plugin(), w, h);
    }
    gui->show(owner_.plugin());
    return kResultOk;
}

tresult PLUGIN_API PlugView::removed()
{
    closeEditor();
    // Forgets the stored size, so a later attach does not replay one from the previous session.
    hostSized_ = false;
    owner_.pumpMainThread();
    return kResultOk;
}

tresult PLUGIN_API PlugView::onWheel(float) { return kResultFalse; }
tresult PLUGIN_API PlugView::onKeyDown(char16, int16, int16) { return kResultFalse; }
tresult PLUGIN_API PlugView::onKeyUp(char16, int16, int16) { return kResultFalse; }
tresult PLUGIN_API PlugView::onFocus(TBool) { return kResultOk; }

tresult PLUGIN_API PlugView::getSize(ViewRect* size)
{
    owner_.pumpMainThread();
    if (!size || !ensureEditor())
        return kResultFalse;
    std::uint32_t w = 0, h = 0;
    if (!owner_.gui()->get_size(owner_.plugin(), &w, &h))
        return kResultFalse;
    *size = ViewRect(0, 0, int32(w), int32(h));
    return kResultOk;
}

tresult PLUGIN_API PlugView::onSize(ViewRect* newSize)
{
    owner_.pumpMainThread();
    if (!newSize)
        return kInvalidArgument;
    rect_ = *newSize;
    // No editor is created just to be resized; attached() picks the size up from rect_.
    if (!editorExists_) {
        hostSized_ = true;
        return kResultOk;
    }
    return owner_.gui()->set_size(owner_.plugin(), std::uint32_t(newSize->getWidth()),
                                  std::uint32_t(newSize->getHeight()))
               ? kResultOk
               : kResultFalse;
}

tresult PLUGIN_API PlugView::setFrame(IPlugFrame* frame)
{
    frame_ = frame;
    Linux::IRunLoop* loop = nullptr;
    // A successful query returns a reference that belongs to this method; it is released below,
    // after the component has been given the loop. A null frame or one without a run loop passes
    // null on.
    if (frame && frame->queryInterface(Linux::IRunLoop::iid, reinterpret_cast<void**>(&loop)) != kResultOk)
        loop = nullptr;
    owner_.setRunLoop(loop);
    if (loop)
        loop->release();
    return kResultOk;
}

tresult PLUGIN_API PlugView::canResize()
{
    return ensureEditor() && owner_.gui()->can_resize(owner_.plugin()) ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API PlugView::checkSizeConstraint(ViewRect* rect)
{
    if (!rect || !ensureEditor())
        return kResultFalse;
    // A negative extent is clamped first: -5 cast straight to unsigned would ask for 4294967291
    // pixels.
    std::uint32_t w = std::uint32_t(std::max(rect->getWidth(), 0));
    std::uint32_t h = std::uint32_t(std::max(rect->getHeight(), 0));
    if (!owner_.gui()->adjust_size(owner_.plugin(), &w, &h))
        return kResultFalse;
    // The top left corner stays put: with left 10 and an adjusted width of 800, right becomes 810.
    rect->right = rect->left + int32(w);
    rect->bottom = rect->top + int32(h);
    return kResultTrue;
}

tresult PLUGIN_API PlugView::setContentScaleFactor(ScaleFactor factor)
{
    // Stored before ensureEditor(), which then already applies it when it has to create the
    // editor.
    scale_ = factor;
    if (!ensureEditor())
        return kResultFalse;
    return owner_.gui()->set_scale(owner_.plugin(), double(factor)) ? kResultTrue : kResultFalse;
}

bool PlugView::resizeFromPlugin(std::uint32_t width, std::uint32_t height)
{
    if (!frame_)
        return false;
    ViewRect r(0, 0, int32(width), int32(height));
    return frame_->resizeView(this, &r) == kResultOk;
}

} // namespace vornakvst
