#pragma once
// Everything that depends on the processor, for the architecture being built. Each architecture
// has one header and one source file here, and nothing outside this folder names an instruction
// set. Each gives:
//
// - `KernelIsa`, the builds of the hot kernels (`PLAIN` is the one every processor of the
//   architecture runs), `KERNEL_ISAS` in order of width, `VECTOR_BYTES<isa>` (the width of a
//   build's vectors), `MAX_KERNEL_ISA` (the widest build the library was configured to pick, the
//   VORNAK_MAX_ISA cap), `bestKernelIsa()` (the widest build this processor runs, within that) and
//   `KernelBuilds<Kernel, Signature>` (a kernel compiled once per build, see below);
// - `VORNAK_KERNEL_CLONES`, the attribute that builds a plain function for each processor level up
//   to the cap, chosen by the loader (empty where there is only one level);
// - `FlushDenormals`, which flushes denormal numbers to zero while it lives and then restores the
//   caller's floating-point control, and the raw control word for tests;
// - `spinPause()`, the hint for a short busy wait;
// - `readTicks()`, a cheap counter of elapsed time that needs no system call, and
//   `nominalTickRate()`, its ticks a second where the processor states it, else 0;
// - `hugePageBytes()`, the size of a transparent huge page where the large buffers use them, 0 for
//   plain pages.
//
// A kernel for `KernelBuilds` is a class with
//     template <KernelIsa I> [[gnu::always_inline]] static R run(A...) noexcept;
// `KernelBuilds<Kernel, R(A...)>::of(isa)` is a function R(A...) noexcept that runs `run<isa>`
// compiled for that build's processors.

#if defined(__x86_64__)
#include "cpu/x86_64.h"
#elif defined(__aarch64__)
#include "cpu/aarch64.h"
#else
#error "Vornak 140 is built for x86-64 and AArch64"
#endif

namespace vornak {

// Flushes denormals while it lives and gives the caller back its own floating-point control.
class FlushDenormals {
public:
    FlushDenormals() noexcept : saved_(floatControl()) { setFloatControl(saved_ | DENORMALS_FLUSHED); }
    ~FlushDenormals() { setFloatControl(saved_); }
    FlushDenormals(const FlushDenormals&) = delete;
    FlushDenormals& operator=(const FlushDenormals&) = delete;

private:
    FloatControl saved_;
};

} // namespace vornak
