// The processor-dependent pieces as the rest of the code relies on them: denormals flushed inside
// FlushDenormals and not after it, and huge pages used only at the kernel's own huge page size.

#include <gtest/gtest.h>

#include "cpu/cpu.h"
#include "dsp/largevector.h"

#include <cstdint>
#include <fstream>

namespace {

using namespace vornak;

// A denormal result, computed at run time so that the compiler cannot fold it.
float halfOf(float x)
{
    volatile float v = x;
    return v * 0.5f;
}

TEST(Cpu, DenormalsAreFlushedInsideFlushDenormalsOnly)
{
    const float smallest = 1.17549435e-38f; // the smallest normal float
    ASSERT_GT(halfOf(smallest), 0.0f) << "the test runs with denormals already flushed";
    {
        const FlushDenormals flush;
        EXPECT_EQ(halfOf(smallest), 0.0f) << "a denormal result";
        volatile float denormal = 5.9e-39f;
        EXPECT_EQ(denormal * 1.0f, 0.0f) << "a denormal operand";
        EXPECT_EQ(floatControl() & DENORMALS_FLUSHED, DENORMALS_FLUSHED);
    }
    EXPECT_GT(halfOf(smallest), 0.0f) << "the caller's mode comes back";
}

// The kernel's transparent huge page size, 0 where it has none.
std::size_t kernelHugePage()
{
    std::ifstream file("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size");
    std::size_t bytes = 0;
    return file >> bytes ? bytes : 0;
}

TEST(Cpu, LargeBlocksUseHugePagesOnlyOfTheKernelsSize)
{
    const std::size_t huge = hugePageBytes();
    if (huge != 0 && kernelHugePage() != 0) {
        EXPECT_EQ(huge, kernelHugePage());
    }
    const std::size_t bytes = std::size_t(5) << 20;
    void* block = allocateLarge(bytes);
    if (huge != 0) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % huge, 0u) << "aligned to the huge page";
    }
    freeLarge(block, bytes);
}

} // namespace
