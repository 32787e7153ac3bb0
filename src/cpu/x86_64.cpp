/*
 * Tests the processor for the widest level first, then applies the configured cap.
 */
#include "cpu/cpu.h"

namespace vornak {

namespace {

KernelIsa processorIsa() noexcept
{
    // Needed because this may run before the compiler runtime's own constructor has filled the
    // feature data.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("x86-64-v4")) return KernelIsa::AVX512;
    if (__builtin_cpu_supports("x86-64-v3")) return KernelIsa::AVX2;
    return KernelIsa::PLAIN;
}

} // namespace

KernelIsa bestKernelIsa() noexcept
{
    const KernelIsa isa = processorIsa();
    return isa < MAX_KERNEL_ISA ? isa : MAX_KERNEL_ISA;
}

} // namespace vornak
