#include "dsp/largevector.h"

#include "cpu/cpu.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include <sys/mman.h>

namespace vornak {

namespace {

// Freed blocks from this size on are kept.
constexpr std::size_t KEPT_FROM = std::size_t(1) << 20;
// Memory handed back to the system on a virtual machine is often handed on to the host, and touching
// it again costs a hypervisor exit per page; a kept block is still mapped. The bound keeps what an
// idle process holds to a few responses' worth of spectra and partitions.
constexpr std::size_t KEPT_BYTES = std::size_t(48) << 20;
constexpr std::size_t KEPT_BLOCKS = 32;

struct Block {
    void* p;
    std::size_t bytes;
};

struct Kept {
    std::mutex mutex;
    std::vector<Block> blocks; // capacity reserved up front, so that keeping a block never allocates
    std::size_t bytes = 0;
    Kept() { blocks.reserve(KEPT_BLOCKS); }
};

// Never destroyed: blocks of static objects (the plans) are freed during exit, in any order.
Kept& kept()
{
    static Kept* const k = new Kept;
    return *k;
}

// A kept block of exactly `bytes`, taken off the list; null if none. Blocks are only ever asked for
// in a few sizes (a rate's spectra, responses and rings), so exact sizes serve.
void* takeKept(std::size_t bytes) noexcept
{
    Kept& k = kept();
    const std::lock_guard<std::mutex> lock(k.mutex);
    const auto best = std::find_if(k.blocks.begin(), k.blocks.end(), [&](const Block& b) { return b.bytes == bytes; });
    if (best == k.blocks.end()) return nullptr;
    void* p = best->p;
    k.bytes -= best->bytes;
    *best = k.blocks.back();
    k.blocks.pop_back();
    return p;
}

} // namespace

void* allocateLarge(std::size_t bytes)
{
    if (bytes >= KEPT_FROM)
        if (void* p = takeKept(bytes)) return p;
    void* p = nullptr;
    const std::size_t huge = hugePageBytes();
    if (huge != 0 && bytes >= huge) {
        if (posix_memalign(&p, huge, bytes) != 0) throw std::bad_alloc();
        // Advice only: where the kernel has no huge page to give, ordinary pages serve.
        madvise(p, bytes & ~(huge - 1), MADV_HUGEPAGE);
        return p;
    }
    p = std::malloc(bytes == 0 ? 1 : bytes);
    if (!p) throw std::bad_alloc();
    return p;
}

void freeLarge(void* p, std::size_t bytes) noexcept
{
    if (p && bytes >= KEPT_FROM) {
        Kept& k = kept();
        const std::lock_guard<std::mutex> lock(k.mutex);
        if (k.bytes + bytes <= KEPT_BYTES && k.blocks.size() < KEPT_BLOCKS) {
            k.blocks.push_back({p, bytes});
            k.bytes += bytes;
            return;
        }
    }
    std::free(p);
}

} // namespace vornak
