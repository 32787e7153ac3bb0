#pragma once
// AArch64: every processor has 128-bit NEON vectors, which the portable kernels use as they are, so
// there is one build; the floating-point control register (FPCR) holds the denormal mode. Included
// through cpu/cpu.h.

#include <cstddef>
#include <cstdint>

namespace vornak {

enum class KernelIsa { PLAIN };
inline constexpr KernelIsa KERNEL_ISAS[] = {KernelIsa::PLAIN};
template <KernelIsa>
inline constexpr int VECTOR_BYTES = 16;

inline constexpr KernelIsa MAX_KERNEL_ISA = KernelIsa::PLAIN;

inline constexpr KernelIsa bestKernelIsa() noexcept
{
    return KernelIsa::PLAIN;
}

template <typename Kernel, typename Signature>
struct KernelBuilds;

template <typename Kernel, typename R, typename... A>
struct KernelBuilds<Kernel, R(A...)> {
    using Fn = R (*)(A...) noexcept;
    static R plain(A... a) noexcept { return Kernel::template run<KernelIsa::PLAIN>(a...); }
    static Fn of(KernelIsa) noexcept { return plain; }
};

#define VORNAK_KERNEL_CLONES

using FloatControl = uint64_t; // FPCR
inline constexpr FloatControl DENORMALS_FLUSHED = FloatControl(1) << 24; // FZ: inputs and results
inline constexpr FloatControl FLOAT_STATUS = 0;          // the exception flags live in FPSR
inline constexpr FloatControl FLOAT_CONTROL_DEFAULT = 0; // to nearest, no traps
inline constexpr FloatControl ROUND_TOWARD_ZERO = FloatControl(3) << 22;

inline FloatControl floatControl() noexcept
{
    FloatControl control;
    asm volatile("mrs %0, fpcr" : "=r"(control));
    return control;
}

inline void setFloatControl(FloatControl control) noexcept
{
    asm volatile("msr fpcr, %0" : : "r"(control));
}

inline void spinPause() noexcept
{
    asm volatile("yield" ::: "memory");
}

// The generic timer's virtual count, readable from user code, at the rate the firmware states.
inline uint64_t readTicks() noexcept
{
    uint64_t ticks;
    asm volatile("mrs %0, cntvct_el0" : "=r"(ticks));
    return ticks;
}

inline double nominalTickRate() noexcept
{
    uint64_t hertz;
    asm volatile("mrs %0, cntfrq_el0" : "=r"(hertz));
    return double(hertz);
}

// 2 MB where the kernel's base pages are 4 kB; with 16 kB or 64 kB pages (Apple silicon, some
// distributions' kernels) a huge page is 32 MB or 512 MB, far larger than any of our blocks.
std::size_t hugePageBytes() noexcept;

} // namespace vornak
