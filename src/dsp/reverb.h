#pragma once
// The real-time reverb engine of one active instance: pre-delay, a zero-latency partitioned
// convolution with a stereo plate response (a 64-tap direct head, 3 partitions of 64, 31 of 256 and
// partitions of 4096), a crossfade to a newly prepared response, a bass cut, dry/wet mix and
// output gain, behind a polyphase resampler at host rates of 88 kHz and more.
//
// Contract:
// - `setup` and `installFirst` run on the main thread while the host does not process; `setup`
//   allocates every buffer the engine will ever use and may throw.
// - Everything else runs on the audio thread and is noexcept: no allocation, no locks, no system
//   calls. Finished responses (dsp/response.h) are shared with other instances and reach the
//   engine as pointers (`stage`); the engine moves and swaps them and lets go of one only while
//   its worker still holds it, so the audio thread never frees a response.
// - The convolution runs in 32-bit float; resampling, crossfade, bass cut, smoothing and mixing
//   in 64-bit float.

#include "dsp/basscut.h"
#include "dsp/fft.h"
#include "dsp/kernels.h"
#include "dsp/midkernel.h"
#include "dsp/plans.h"
#include "dsp/response.h"
#include "dsp/setting.h"
#include "dsp/binrows.h"
#include "dsp/bypass.h"

#include <array>
#include <cstdint>
#include <vector>

namespace vornak {

class Reverb {
public:
    static constexpr int32_t DIRECT = 64;     // taps applied directly
    static constexpr int32_t MID = 64;        // middle block size; a chunk ends at every boundary
    static constexpr int32_t MID_FFT = MID_POINTS;
    static constexpr int32_t MID_PARTS = 3;
    static constexpr int32_t HEAD = 256;      // short block size, and the most samples of a stretch
    static constexpr int32_t SMALL_FFT = 512;
    static constexpr int32_t SMALL_PARTS = 31;
    static constexpr int32_t LONG = 4096;     // long block size
    static constexpr int32_t BIG_FFT = 8192;
    static constexpr int32_t SUBBLOCKS = 16;  // short blocks per long block
    // The pre-delay glides toward a new setting with a time constant of 1/24 s at every rate.
    static constexpr double PRE_DELAY_GLIDE = 24.0; // share of the remaining distance per second

    using Channels = std::array<std::vector<float>, 2>; // left, right
    using PerSlot = std::array<Channels, 2>;             // [slot][channel]

    int32_t bigRingSize = 0;          // input spectra kept for the long partitions
    // Delayed inputs, oldest first: the DIRECT - 1 before the last shift, then the headPos written
    // since. A run of the head reads them forward; the last DIRECT - 1 move to the front when a chunk
    // would not fit.
    std::vector<float> headLine;
    int32_t headPos = 0;
    std::vector<float> smallIn;       // previous and running short block; the middle blocks read it too
    std::vector<float> bigIn;         // previous and running long block
    int32_t smallPos = 0;             // sample inside the running short block
    int32_t subBlock = 0;             // short block inside the running long block
    // Input spectra, newest at midNewest / smallNewest / bigNewest. Clearing the history only resets
    // the counts of entries written since; older entries are never read, as they would add zeros.
    std::vector<float> midRing;       // 3 entries of 128-point spectra (dsp/midkernel.h)
    int32_t midNewest = 0;
    int32_t midFilled = 0;            // entries written since the last clear, at most 3
    BinRows smallRing;           // 31 entries of 512-point spectra
    BinRows bigRing;             // bigRingSize entries of 8192-point spectra
    int32_t smallNewest = 0;
    int32_t bigNewest = 0;
    int32_t smallFilled = 0;          // entries written since the last clear, at most 31
    int32_t bigFilled = 0;            // at most bigRingSize
    std::array<BinRows, 2> smallAcc; // per slot, one stereo row
    std::array<BinRows, 2> bigAcc;   // per slot; accumulated over 15 short blocks
    static constexpr int32_t LEADS = MAX_LEADS; // long blocks served by one full pass over the ring
    // Per slot: the sums of the next long blocks of the cycle over the entries the last full pass read.
    std::array<std::array<BinRows, LEADS - 1>, 2> bigAhead;
    int32_t bigPhase = 0;             // long block within the cycle of LEADS
    std::array<bool, 2> bigWhole{};   // the slot takes part since the running long block began
    static constexpr int32_t NO_PASS = -1;
    // Per slot: the phase of the full pass whose sums bigAhead holds, if the slot took part in all
    // of it and ever since; else NO_PASS.
    std::array<int32_t, 2> aheadFrom{NO_PASS, NO_PASS};
    // The short partitions likewise: a full pass in every SMALL_LEADS-th short block of a long
    // block also forms the sums of the next ones, which then only add their newest entries.
    static constexpr int32_t SMALL_LEADS = MAX_LEADS;
    std::array<std::array<BinRows, SMALL_LEADS - 1>, 2> smallAhead;
    // Per slot: the short block (subBlock mod SMALL_LEADS) of the full pass whose sums smallAhead
    // holds, if the slot took part in every short block since; else NO_PASS.
    std::array<int32_t, 2> smallAheadFrom{NO_PASS, NO_PASS};
    const ConvolutionPlans* plans = nullptr;
    std::vector<cf> work;             // a transform's output: forward spectra, inverse outputs
    std::vector<cf> packed;           // summed spectra packed for the inverse transform
    PerSlot midOut;                   // middle-partition output of the running middle block
    PerSlot smallOut;                 // short-partition output of the running short block
    PerSlot bigOut;                   // long-partition output of the running long block
    PerSlot bigNext;                  // long-partition output of the next long block
    // The playing response and, from its install to the end of its fade, the incoming one; a slot
    // without a response is empty.
    std::array<SharedResponse, 2> slots;
    double hostRate = 0.0;
    double rate = 48000.0;            // internal rate
    int32_t factor = 1;               // host samples per internal sample
    int32_t phase = 0;                // host samples taken since the last internal sample
    int32_t firLength = 0;
    int32_t phaseTaps = 0;
    std::vector<double> fir;
    // The filter split by phase q = 0..factor-1, phaseTaps taps each: the decimator's row q holds
    // fir[q + k factor]; the interpolator's row q the same taps reversed and times factor, for a
    // history read oldest first.
    std::vector<double> decimTaps;
    std::vector<double> interpTaps;
    // Per phase q of the host input, the samples of the periods of a stretch (one sample each)
    // after the phaseTaps - 1 periods before it; the current period's first samples stay at
    // index phaseTaps - 1 for the next stretch. Rows of `lineLength`.
    std::vector<double> decimLines;
    std::array<std::vector<double>, 2> wetLines; // the same for the wet output at the internal rate
    std::vector<double> phaseOut;     // [channel][phase][internal sample of the stretch]
    int32_t lineLength = 0;
    double wetPhase[2][16] = {};      // wet output for each host sample of the running period
    // Scratch of one stretch of at most HEAD host samples (and so at most HEAD internal ones).
    std::array<double, HEAD> hostIn{};                 // mono wet input at the host rate
    std::array<std::array<double, HEAD>, 2> hostWet{}; // wet output at the host rate, left and right
    std::array<double, HEAD> runIn{};                  // decimated wet input
    std::array<float, HEAD> chunkDelayed{};            // pre-delayed input of one chunk
    std::array<std::array<std::array<float, HEAD>, 2>, 2> chunkWet{}; // [slot][channel] convolution
    std::array<double, HEAD> fadeShare{};              // the incoming slot's share of each sample of a fade
    int32_t current = 0;              // slot being played
    bool fading = false;
    int32_t fadeCountdown = 0;        // long-block starts still to pass before the fade begins
    int32_t fadeLength = 0;           // internal samples
    int32_t fadePos = 0;
    double playingDecay = 2.0;
    double incomingDecay = 2.0;
    SharedResponse staged;            // a finished response waiting to be installed
    int32_t length = 0;               // samples of a response at the internal rate
    std::vector<float> preDelayLine;
    int32_t preDelayWrite = 0;
    double preDelayNow = 0.0;         // internal samples, gliding toward the target
    double preDelayTarget = 0.0;
    double preDelayStep = 0.0;        // share of the remaining distance the glide moves per internal sample
    // The next setting places the pre-delay at once: after activation and after every clear, the
    // first sample already has the delay that is set; it glides only when the setting moves.
    bool preDelayJump = true;
    BassCut bass;
    double bassCoef = 0.0;            // high-pass pole
    int32_t bassStepNow = 0;
    double mixNow = -1.0;             // -1: not yet set, the first block starts without a glide
    double gainNow = -1.0;
    BypassFade bypass;
    // The next setting places the bypass at once: after activation and after every clear, the
    // first sample is already bypassed or not; it fades only when the setting moves.
    bool bypassJump = true;
    double hiddenPeak = 0.0;          // largest reverb output the bypass kept from the output
    double mixGainStep = 0.0;         // share of the remaining distance mix and gain move per host sample
    double outputSet = -1.0;          // the output setting (0..1) gainSet was formed for, -1 for none
    double gainSet = 1.0;

    // Sizes every buffer for a host rate and designs the resampler. Runs once, on a freshly
    // constructed engine (which is freeable at any point of a failure).
    void setup(double hostRate);
    // The playing response, before the first block.
    void installFirst(SharedResponse response) noexcept;

    // One host block. in1 may be null (mono); the outputs may alias the inputs.
    void process(const float* in0, const float* in1, float* out0, float* out1, int32_t frames,
                 const Setting& s) noexcept;
    // One internal-rate sample of the wet path.
    void wetStep(double x, double& left, double& right) noexcept;

    // Clears the running signal state; keeps responses, crossfade and the mix and gain smoothing.
    // The next block starts at the pre-delay it is given, without a glide.
    void clearState() noexcept;
    // Host samples from now until a call would install a staged response (0 when the next one
    // would), that is until the response fading in, or about to, has faded in.
    int64_t hostSamplesUntilFree() const noexcept;
    // Takes a worker's response in by exchange: `response` gets back the one staged before and not
    // yet installed, or null. A response for another rate is not taken (false).
    bool stage(SharedResponse& response) noexcept;
    // Plays `response` from the next sample on, without a crossfade, in place of the playing one,
    // which `response` gets back. For an engine that is not settling and has played nothing since
    // its history was cleared. A response for another rate is not taken (false).
    bool playNow(SharedResponse& response) noexcept;
    // Starts afresh, as an engine just built would: plays `response` (which gets back the one
    // playing), or the playing one when `response` does not fit (null, another rate), from the next
    // sample on, with the history cleared, no crossfade, nothing staged, and mix, gain, pre-delay
    // and bypass placed at the next setting without a glide. The responses let go of are held by
    // the worker. True when `response` was taken.
    bool restart(SharedResponse& response) noexcept;

    // A response waits, or a crossfade to it is pending or running.
    bool settling() const noexcept;
    // Decay time being heard, gliding through a crossfade.
    double decayNow() const noexcept;
    // Samples of a response at the internal rate.
    int32_t responseLength() const noexcept { return length; }
    // The largest magnitude of the reverb's own output that the bypass replaced (wholly or in
    // part) since the last call: what would be heard without it. Starts again from 0.
    double takeHiddenPeak() noexcept;

private:
    // Writes x into the pre-delay line and reads it k + f samples back.
    float preDelayed(double x, int32_t k, double f) noexcept;
    // The pre-delayed chunk into chunkDelayed, the delay gliding toward its target.
    void preDelayChunk(const double* x, int32_t n) noexcept;
    // The same for a settled delay of k + f samples (0 <= f < 1).
    void settledDelay(const double* x, int32_t n, int32_t k, double f) noexcept;
    // n internal samples of the wet path, run as chunks that end at middle-block boundaries.
    void wetRun(const double* x, int32_t n, double* left, double* right) noexcept;
    // A chunk: n <= MID - smallPos % MID samples, so at most its last one completes a middle block
    // (and with it, perhaps, a short block).
    void wetChunk(const double* x, int32_t n, double* left, double* right) noexcept;
    void convolveChunk(int32_t n, const int32_t* taking) noexcept;
    void inverseOf(const BinRows& sums, const FftPlan& plan, float scale, Channels& out) noexcept;
    void fadeAndCut(int32_t from, int32_t to, double* left, double* right) noexcept;
    void midStep(const bool* part) noexcept;
    void blockStep(const bool* part) noexcept;
    void shortPartitions(const bool* part) noexcept;
    void longBlockStep() noexcept;
    void longPartitions(const bool* part) noexcept;
    void startLongBlock(const bool* part) noexcept;
    bool catchingUp(size_t slot) const noexcept;
    int32_t sinceFullPass(size_t slot) const noexcept;
    double bassPole(int32_t step) const noexcept;
    // The resampler's phase tables and history lines, for the factor and filter in place.
    void sizeResampler();
    // The wet path behind the resampler for the first n samples of hostIn, into hostWet.
    void resample(int32_t n) noexcept;
    // Decimates the first n samples of hostIn into runIn; returns the internal samples completed.
    int32_t decimate(int32_t n) noexcept;
    // Every phase of the `internal` wet outputs of the stretch into phaseOut.
    void interpolate(int32_t internal) noexcept;
    void installStaged() noexcept;
    void applySetting(const Setting& s, double& mixTarget, double& gainTarget) noexcept;
};

} // namespace vornak
