#pragma once
// The DECAY timeline of an offline render, counted in processed samples instead of the machine's
// time, so that a render is the same file however fast the host runs and however busy the worker
// is. (Playing in real time, the worker waits on the clock instead: see plate/worker.h.)
//
// A render begins at its first sound (the first non-zero input sample after the start of processing
// or after playing in real time), with the response of the DECAY parameter as it then stands; the
// silent blocks before it run no engine. One change after that, with S = lround(0.120 x host rate)
// samples (the worker's 120 ms settle wait) and all samples counted from the render's beginning:
//  1. Request: a DECAY value differing from the last one requested arrives at sample t: the sample
//     of its parameter event, or the first sample of the block for a change made outside the
//     audio thread (parameter flush, state load, editor) or for the switch into offline mode.
//  2. Settle: the request settles at sample t + S, unless another value arrives in samples
//     t + 1 .. t + S; that value is then the request and its wait starts afresh.
//  3. Synthesis, taking no audio time: at t + S, unless the settled value is within 0.005 s of the
//     last response handed over, the audio thread waits for the worker (which finds the response
//     in the process's register or synthesises and partitions it, however long that takes) and
//     stages the response at sample t + S.
//  4. Install, also taking no audio time: the engine installs a staged response at the first
//     sample at which no other response is waiting to fade in or fading in (t + S itself unless the
//     previous change is still being faded in). That is the install sample I; a newer response
//     staged before I replaces the waiting one.
//  5. From I on as in real time: the crossfade begins on the sample that completes the second
//     long block (4096 internal samples) after I and lasts 100 ms.
// Every step lands on its exact sample whatever the host's block sizes: the process callback splits
// its blocks there.
//
// Contract: audio thread only (reset at activation on the main thread while nothing processes);
// no allocation, no waiting (the wait of step 3 is the worker's, see Worker::handOverSettled).

#include <cstdint>

class OfflineDecay {
public:
    // S, the samples a request rests before it is synthesised.
    static int64_t settleSamples(double hostRate) noexcept;

    // A fresh timeline whose last request is the decay the engine was built with.
    void reset(double hostRate, double decay) noexcept;
    // The decay parameter at the current sample; a value other than the last requested one is a
    // new request.
    void observe(double decay) noexcept;
    // A request at the current sample even when the value is the last requested one.
    void request(double decay) noexcept;
    // True, once, when the pending request settles at the current sample.
    bool settlesNow() noexcept;
    // The first `limit` samples from the current one, or fewer so that they end where the pending
    // request settles.
    uint32_t samplesWithin(uint32_t limit) const noexcept;
    // The current sample moves on.
    void advance(uint32_t samples) noexcept;
    double requested() const noexcept { return requested_; }

private:
    int64_t settle_ = 0;
    double requested_ = 2.0;
    bool pending_ = false;
    int64_t left_ = 0; // samples until the pending request settles
};
