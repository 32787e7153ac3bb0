#pragma once
// Parameter edits made by the plug-in (its editor's gestures and values), on their way to the
// VST3 host's component handler, which may only be called on the main thread.
//
// Contract: one producer at a time, the thread inside the plug-in's process or flush (the
// component's gate keeps those apart, and hands the producer's side from one to the next); pop()
// from the main thread only. A fixed ring without a lock: neither side waits or obtains memory,
// and push() fails when the ring is full.

#include <pluginterfaces/vst/vsttypes.h>

#include <array>
#include <atomic>
#include <cstddef>

namespace vornakvst {

struct Edit {
    enum Kind { Begin, Perform, End };
    Kind kind;
    Steinberg::Vst::ParamID id;
    Steinberg::Vst::ParamValue normalized; // Perform only
};

class EditQueue {
public:
    static constexpr std::size_t CAPACITY = 1024; // a power of two

    bool push(const Edit& edit) noexcept;
    bool pop(Edit& edit) noexcept;

private:
    std::array<Edit, CAPACITY> ring_{};
    alignas(64) std::atomic<std::size_t> head_{0}; // records popped, written by pop()
    alignas(64) std::atomic<std::size_t> tail_{0}; // records pushed, written by push()
};

} // namespace vornakvst
