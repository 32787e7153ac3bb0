#pragma once
// Parameter edits made by the plug-in (its editor's gestures and values), on their way to the
// VST3 host's component handler, which may only be called on the main thread.
//
// Contract: push() from the audio thread or the main thread, drain() from the main thread only.
// A fixed ring: push() obtains no memory and fails when the ring is full. The mutex is held only
// to copy one record in or out.

#include <pluginterfaces/vst/vsttypes.h>

#include <array>
#include <cstddef>
#include <mutex>

namespace vornakvst {

struct Edit {
    enum Kind { Begin, Perform, End };
    Kind kind;
    Steinberg::Vst::ParamID id;
    Steinberg::Vst::ParamValue normalized; // Perform only
};

class EditQueue {
public:
    static constexpr std::size_t CAPACITY = 1024;

    bool push(const Edit& edit) noexcept;
    bool pop(Edit& edit) noexcept;

private:
    std::mutex mutex_;
    std::array<Edit, CAPACITY> ring_{};
    std::size_t head_ = 0;  // next record to pop
    std::size_t count_ = 0;
};

} // namespace vornakvst
