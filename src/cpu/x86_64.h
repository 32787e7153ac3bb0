#pragma once
// x86-64: the kernels are built for AVX-512, AVX2/FMA and plain x86-64 (SSE2); the control and
// status register (MXCSR) holds the denormal mode. Included through cpu/cpu.h.

#include <cstddef>
#include <cstdint>

namespace vornak {

enum class KernelIsa { PLAIN, AVX2, AVX512 };
inline constexpr KernelIsa KERNEL_ISAS[] = {KernelIsa::PLAIN, KernelIsa::AVX2, KernelIsa::AVX512};
template <KernelIsa I>
inline constexpr int VECTOR_BYTES = I == KernelIsa::AVX512 ? 64 : I == KernelIsa::AVX2 ? 32 : 16;

#ifndef VORNAK_MAX_ISA_LEVEL
#define VORNAK_MAX_ISA_LEVEL 2
#endif
// The widest build the library may pick, as configured (VORNAK_MAX_ISA): lower than AVX-512 only
// to measure and test on one machine what older ones run.
inline constexpr KernelIsa MAX_KERNEL_ISA = KernelIsa(VORNAK_MAX_ISA_LEVEL);

// Safe before main: the kernels choose their builds while the library loads. Never above
// MAX_KERNEL_ISA.
KernelIsa bestKernelIsa() noexcept;

template <typename Kernel, typename Signature>
struct KernelBuilds;

template <typename Kernel, typename R, typename... A>
struct KernelBuilds<Kernel, R(A...)> {
    using Fn = R (*)(A...) noexcept;
    [[gnu::target("arch=x86-64-v4")]] static R avx512(A... a) noexcept
    {
        return Kernel::template run<KernelIsa::AVX512>(a...);
    }
    [[gnu::target("arch=x86-64-v3")]] static R avx2(A... a) noexcept
    {
        return Kernel::template run<KernelIsa::AVX2>(a...);
    }
    static R plain(A... a) noexcept { return Kernel::template run<KernelIsa::PLAIN>(a...); }
    static Fn of(KernelIsa isa) noexcept
    {
        switch (isa) {
        case KernelIsa::AVX512: return avx512;
        case KernelIsa::AVX2: return avx2;
        default: return plain;
        }
    }
};

#if VORNAK_MAX_ISA_LEVEL >= 2
#define VORNAK_KERNEL_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#elif VORNAK_MAX_ISA_LEVEL == 1
#define VORNAK_KERNEL_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define VORNAK_KERNEL_CLONES
#endif

using FloatControl = uint32_t; // MXCSR
inline constexpr FloatControl DENORMALS_FLUSHED = 0x8040;   // flush-to-zero, denormals-are-zero
inline constexpr FloatControl FLOAT_STATUS = 0x003F;        // the exception flags, not control
inline constexpr FloatControl FLOAT_CONTROL_DEFAULT = 0x1F80; // all exceptions masked, to nearest
inline constexpr FloatControl ROUND_TOWARD_ZERO = 0x6000;

inline FloatControl floatControl() noexcept
{
    return __builtin_ia32_stmxcsr();
}

inline void setFloatControl(FloatControl control) noexcept
{
    __builtin_ia32_ldmxcsr(control);
}

inline void spinPause() noexcept
{
    __builtin_ia32_pause();
}

// The time-stamp counter: constant-rate on the processors that run the kernels, its rate is not
// told to user code, so it is measured against the system clock (see plugin/loadmeter.h).
inline uint64_t readTicks() noexcept
{
    return __builtin_ia32_rdtsc();
}

inline double nominalTickRate() noexcept
{
    return 0.0;
}

// The page-middle-directory size of x86-64's four-level tables, whatever the kernel.
inline std::size_t hugePageBytes() noexcept
{
    return std::size_t(2) << 20;
}

} // namespace vornak
