#pragma once
// The resumable synthesis of the plate's eight-second stereo impulse response: the first 120 ms summed
// mode by mode in the time domain, the whole response from closed-form mode spectra and one inverse
// FFT, crossfaded between 100 and 120 ms, faded out over the last second, normalised and cut below
// 20 Hz (plate/subsonic.h).
//
// Level: the response is normalised per unit of time, so a given input gives the same wet level
// at every rate. A rate below twice the highest mode cannot hold every mode: the modes above its
// Nyquist frequency are left out (they would fold back into the band), and the normalisation takes
// the energy they would have added into account, so such a response is the full one band-limited.
//
// Modes of one frequency are synthesised together, as one resonance (plate/resonances.h).
//
// Contract: `setup` allocates and runs once per job on the main thread; `begin` and `work` never
// allocate and take no locks. A job belongs to one thread at a time. Work is measured in units (one
// sample of one resonance's early part, a quarter bin of one resonance's tail, one bit-reversal entry, half a
// butterfly, a quarter output sample); how a synthesis is cut into calls never changes a sample.
// The bit reversal and the butterflies of the inverse transform are each one item of work.

#include "dsp/fft.h"
#include "dsp/largevector.h"
#include "plate/modes.h"
#include "plate/resonances.h"
#include "plate/plate.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vornak {

class IRJob {
public:
    int32_t state = 0;     // 0 idle, 1 early part, 2 tail spectra, 3 bit reversal, 4 inverse FFT, 5 output, 6 done
    int32_t cursor = 0;    // next resonance (states 1, 2)
    double decay = 2.0;    // DECAY being synthesised, s at 500 Hz
    double damper = 0.0;   // damper coefficient for that DECAY, 1/s
    double rate = 48000.0; // sample rate of the response
    int32_t fftSize = 0;   // N
    int32_t earlyLength = 0; // E, samples of the time-domain early part
    int32_t length = 0;    // L, samples of the response
    const FftPlan* fft = nullptr; // the process's plan of size N, shared by every job
    LargeVector<cf> spectrum;     // both channels' tails, left real and right imaginary
    std::vector<double> earlyL;
    std::vector<double> earlyR;
    LargeVector<float> irL;       // finished response; keeps exactly L samples for the job's life
    LargeVector<float> irR;
    std::shared_ptr<const ModeSet> modeSet; // the plate's modes and their distinct frequencies, ascending
    int32_t heldResonances = 0;   // those below the Nyquist frequency, the only ones the early part sums
    Plate plate;
    double gain = 1.0;            // normalisation gain of the last finished response
    bool subsonicCut = true;      // off only to study the plate's own response

    // Samples of a response at a rate: eight seconds' worth.
    static int32_t lengthAt(double rate) noexcept;
    // Throws std::invalid_argument, having changed nothing, for a rate whose response needs a
    // transform of fewer than 8 points or more than 2^30 (or for a rate that is no positive number).
    void setup(double rate);
    void begin(double decay) noexcept;
    // Advances by about `budget` units; true when the response is complete (state 6).
    bool work(int64_t budget) noexcept;
    // Completes a synthesis just begun in one call, with a helper thread taking the upper part of the
    // tail's bins and then one channel's finish; the samples are those `work` gives. For activation,
    // where the first response is waited for; runs alone where no thread can be started.
    void workAll();

private:
    void earlyStep(int64_t& budget) noexcept;
    void tailStep(int64_t& budget) noexcept;
    void bitReverseStep(int64_t& budget) noexcept;
    void butterflyStep(int64_t& budget) noexcept;
    void composeStep(int64_t& budget) noexcept;
    void compose() noexcept;
    void addTails(int32_t from, int32_t to) noexcept;
    int32_t tailSplit() const noexcept;
    double referenceEnergy(double energy) const noexcept;
    void finish(LargeVector<float>& ir) const noexcept;
};

} // namespace vornak
