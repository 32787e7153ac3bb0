#pragma once
// Memory for the plug-in's large tables and buffers: transform plans, response spectra, input
// rings, the synthesis spectrum and response. Where the kernel's huge pages are 2 MB (cpu/cpu.h), a
// block of 2 MB or more is aligned to 2 MB and its whole 2 MB stretches are marked for transparent
// huge pages, so that touching it for the first time costs one page fault per 2 MB instead of one
// per 4 kB. On a virtual machine every fault exits to
// the hypervisor, and activation spent most of its time there. Smaller blocks come from the heap.
//
// Freed blocks of 1 MB or more are kept, up to a bound, and handed out again for requests of the
// same size, so that a re-activation or the next response reuses memory already mapped instead of
// faulting in fresh pages; such a block comes back with its old contents (std::vector fills it).
//
// Contract: behaves as std::allocator (stateless, throws std::bad_alloc); main or worker thread,
// never the audio thread (the kept blocks are guarded by a mutex).

#include <cstddef>
#include <vector>

namespace vornak {

void* allocateLarge(std::size_t bytes);
// `bytes` is the size the block was allocated with.
void freeLarge(void* p, std::size_t bytes) noexcept;

template <typename T>
struct LargeAllocator {
    using value_type = T;
    LargeAllocator() noexcept = default;
    template <typename U>
    LargeAllocator(const LargeAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n) { return static_cast<T*>(allocateLarge(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { freeLarge(p, n * sizeof(T)); }
    template <typename U>
    bool operator==(const LargeAllocator<U>&) const noexcept
    {
        return true;
    }
};

template <typename T>
using LargeVector = std::vector<T, LargeAllocator<T>>;

} // namespace vornak
