#pragma once
// Parameter edits made by the plug-in (its editor's gestures and values), on their way to the
// foreign host's main thread, where the adapter hands them to the host.
//
// Contract: one producer at a time, the thread inside the plug-in's process or flush (the
// adapter keeps those apart, and hands the producer's side from one to the next); pop()
// from the main thread only. A fixed ring without a lock: neither side waits or obtains memory,
// and push() fails when the ring is full.

#include "adapter/clap_ext.h"

#include <array>
#include <atomic>
#include <cstddef>

namespace vornakadapter {

struct Edit {
    enum Kind { Begin, Perform, End };
    Kind kind;
    clap_id id;
    double value; // Perform only, in the form the adapter's host takes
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

} // namespace vornakadapter
