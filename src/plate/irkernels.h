#pragma once
// The two per-resonance kernels of the impulse-response synthesis: a resonance's exact damped cosine summed
// into the early part, and the closed-form spectrum of its faded-in tail added into the packed
// stereo spectrum.
//
// Contract: pure arithmetic on caller-owned buffers; any thread, no allocation, no locks. The results
// depend only on the arguments, so a job that pauses between calls produces the same samples.

#include "dsp/fft.h"
#include "dsp/kernels.h"
#include "plate/resonances.h"
#include "plate/plate.h"

#include <cstdint>

namespace vornak {

// Resonances summed together by `addEarlyGroup`; groups start at multiples of this from the first.
inline constexpr int EARLY_GROUP = 16;

// Adds r^k cos(k theta) * gain of `count` (1..EARLY_GROUP) resonances to earlyL/earlyR[0 .. length-1].
void addEarlyGroup(const Plate& plate, double damper, double rate, const Resonance* group, int count,
                   double* earlyL, double* earlyR, int32_t length) noexcept;

struct TailBand {
    int32_t lo; // first bin
    int32_t hi; // last bin; below lo when the resonance lies far above the Nyquist frequency
};

// The bins around a resonance that receive its tail spectrum, for an FFT of `size` points.
TailBand tailBand(const Plate& plate, double damper, double rate, int32_t size, const Resonance& resonance) noexcept;

// Adds the resonance's tail spectrum, left packed into the real and right into the imaginary part, to
// those of bins lo..hi that lie in [from, to) and their mirrors N - k. Every bin gets the same value
// whatever the window, so windows that split the bins between threads give the whole band's sums.
TailBand addTailSpectrum(const Plate& plate, double damper, double rate, int32_t size, const Resonance& resonance,
                         cf* spectrum, int32_t from = 0, int32_t to = INT32_MAX) noexcept;

// Both kernels are built for each of the processor's kernel builds (cpu/cpu.h), and the loader picks
// the build for the processor; every build gives the same bits. These run the given build, which the processor must
// be able to run.
void addEarlyGroup(KernelIsa isa, const Plate& plate, double damper, double rate, const Resonance* group, int count,
                   double* earlyL, double* earlyR, int32_t length) noexcept;
TailBand addTailSpectrum(KernelIsa isa, const Plate& plate, double damper, double rate, int32_t size,
                         const Resonance& resonance, cf* spectrum, int32_t from, int32_t to) noexcept;

} // namespace vornak
