#include "dsp/largevector.h"

#include <cstdlib>
#include <new>

#include <sys/mman.h>

namespace vornak {

namespace {

constexpr std::size_t HUGE_PAGE = std::size_t(2) << 20;

} // namespace

void* allocateLarge(std::size_t bytes)
{
    void* p = nullptr;
    if (bytes >= HUGE_PAGE) {
        if (posix_memalign(&p, HUGE_PAGE, bytes) != 0) throw std::bad_alloc();
        // Advice only: where the kernel has no huge page to give, ordinary pages serve.
        madvise(p, bytes & ~(HUGE_PAGE - 1), MADV_HUGEPAGE);
        return p;
    }
    p = std::malloc(bytes == 0 ? 1 : bytes);
    if (!p) throw std::bad_alloc();
    return p;
}

void freeLarge(void* p) noexcept
{
    std::free(p);
}

} // namespace vornak
