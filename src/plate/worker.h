#pragma once
// The background worker of an active instance: one thread that waits for the requested DECAY to
// move and settle, synthesises the new response in slices while watching for a stop request, and
// leaves it in a one-slot hand-over that the audio thread takes without blocking.
//
// Contract:
// - `start` and `stopAndJoin` run on the main thread; `start` allocates and starts the thread.
// - Producers store a new DECAY without the mutex (`request`, or an exchange on `requestedDecay`
//   from the audio thread, which does not notify).
// - The hand-over slot (`resultL`, `resultR`, `resultDecay`) belongs to the worker while `ready` is
//   0 and to the audio thread while it is 1; `handOver` is the audio thread's side: lock-free,
//   allocation-free, never waits.
// - While `offline` is set (the host renders offline, so time is the audio's), the thread starts
//   nothing on its own: the audio thread decides in processed samples when a request has settled
//   and orders its response with `handOverSettled`, which takes `mutex` and waits for the answer.
//   That is the only wait of the audio thread, and it exists only offline. An order owns the slot
//   until it is answered.
// - The worker thread never touches the engine.

#include "plate/irjob.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace vornak {
class Reverb;
}

class Worker {
public:
    static constexpr double CHANGE_THRESHOLD = 0.005; // s; a smaller move counts as unchanged
    static constexpr int IDLE_WAIT_MS = 50;
    static constexpr int SETTLE_WAIT_MS = 120;
    static constexpr int64_t SLICE = 1048576;         // synthesis units between stop checks

    std::thread thread;
    std::mutex mutex;                  // the loop's decisions and the worker side of the hand-over
    std::condition_variable wake;
    std::atomic<bool> stop{false};
    vornak::IRJob job;
    std::atomic<double> requestedDecay{2.0}; // s at 500 Hz
    std::atomic<int32_t> ready{0};           // 1 while a finished response waits in the slot
    std::vector<float> resultL;
    std::vector<float> resultR;
    double resultDecay = 2.0;
    std::atomic<bool> computing{false};      // a synthesis is running
    double lastDecay = 2.0;                  // worker thread only: the last setting handed over
    std::atomic<int32_t> started{0};         // syntheses begun, for observers
    std::atomic<bool> offline{false};        // syntheses only on the audio thread's orders
    std::condition_variable answered;        // an order was served
    double orderedDecay = 2.0;               // under mutex: the value of the latest order
    int64_t ordersPlaced = 0;                // under mutex
    int64_t ordersServed = 0;                // under mutex

    Worker() = default;
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker();

    // Sets the job up for the engine's internal rate and starts the thread with `decay` as both
    // the requested and the last setting, so nothing is synthesised until it moves.
    void start(double rate, double decay);
    // The same with a job already set up for the engine's internal rate (activation hands over the
    // engine's own, so that an instance holds one synthesis job, not two).
    void start(vornak::IRJob&& prepared, double decay);
    // Asks the thread to stop, wakes it and joins it; a synthesis in progress is abandoned
    // within one slice. Does nothing when the thread is not running.
    void stopAndJoin();
    // Stores a new DECAY request and wakes the thread (every producer except the audio thread).
    void request(double decay) noexcept;
    // Audio thread: when a result waits and has the engine's response length, stages it in the
    // engine by exchanging vectors; the slot is emptied either way. True when staged.
    bool handOver(vornak::Reverb& engine) noexcept;
    // Audio thread, offline only: a request that has settled in audio time. Unless it is within
    // the change threshold of the last response handed over, the worker synthesises it at once
    // (no settle wait) and this waits, however long that takes, until the response is staged in
    // the engine. True when a response was staged; false also when the worker was stopped.
    bool handOverSettled(double decay, vornak::Reverb& engine) noexcept;

private:
    void loop();
    // Serves the latest order; false when the thread must end.
    bool serveOrder(std::unique_lock<std::mutex>& lock);
    // Synthesises with the mutex released; false when stopped part-way.
    bool synthesiseUnlocked(std::unique_lock<std::mutex>& lock, double decay);
    bool synthesise(double decay);
    // Puts the job's finished response into the slot and marks it ready (mutex held).
    void publish(double decay) noexcept;
};
