#pragma once
// The background worker of an active instance: one thread that waits for the requested DECAY to
// move and settle, then takes the response for it from the process's register or synthesises it in
// slices while watching for a stop request, partitions and registers it, and leaves it in a
// one-slot hand-over that the audio thread takes without blocking.
//
// Contract:
// - `start` and `stopAndJoin` run on the main thread; `start` allocates and starts the thread.
// - Producers store a new DECAY without the mutex: `request` from the main thread, which wakes
//   the thread, or `follow` from any thread, which makes no system call: the thread sees the value
//   at its next timed wake-up.
// - The hand-over slot (`result`) belongs to the worker while `ready` is 0 and to the audio thread
//   while it is 1 or 2; `handOver` is the audio thread's side: lock-free, allocation-free, never
//   waits, no system call. It claims the slot (1 to 2), exchanges it with the engine's staged
//   response, so an older one comes back, and returns it (0).
// - While the host does not process (`listening` false), nobody takes the slot: a newer request
//   takes a waiting response back (1 to 0, unless the audio thread claimed it first) and replaces
//   it, so the first block plays the response for the latest setting. The worker then also keeps
//   the display (`start`) up to date, which the audio thread does after every block otherwise.
// - Responses are shared with other instances, and the audio thread must never free one. So the
//   worker keeps every response it handed to the engine (`lent`, and the one the engine started
//   with) until it sees, in `held`, that the engine has let go of it; the engine only ever lets go
//   while the worker still holds on, and the worker's letting go is the last. The audio thread
//   publishes what the engine holds with `hold` after every block.
// - While `offline` is set (the host renders offline, so time is the audio's), the thread starts
//   nothing on its own: the audio thread decides in processed samples when a request has settled
//   and orders its response with `handOverSettled`, which takes `mutex` and waits for the answer.
//   That is the only wait of the audio thread, and it exists only offline. An order owns the slot
//   until it is answered.
// - The worker thread never touches the engine.

#include "dsp/response.h"
#include "plate/irjob.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vornak {
class Reverb;
}

// Where the editor reads the decay being heard and whether the damper moves.
struct DecayDisplay {
    std::atomic<double>* decay = nullptr;
    std::atomic<bool>* moving = nullptr;
};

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
    double rate = 48000.0;             // the engine's internal rate
    // The synthesis in progress, made when a response is not in the register and freed once it is
    // partitioned; worker thread only.
    std::unique_ptr<vornak::IRJob> job;
    std::atomic<double> requestedDecay{2.0}; // s at 500 Hz
    std::atomic<int32_t> ready{0};           // 1 while a finished response waits in the slot, 2 while taken
    std::atomic<bool> listening{false};      // the host processes: blocks take the slot
    vornak::SharedResponse result;
    // What the engine holds: its two slots and its staged response (null where empty).
    std::array<std::atomic<const vornak::Response*>, 3> held{};
    std::vector<vornak::SharedResponse> lent; // worker thread: handed to the engine, maybe still held
    std::atomic<bool> computing{false};      // a synthesis is running
    double lastDecay = 2.0;                  // worker thread only: the last setting handed over
    std::atomic<int32_t> started{0};         // syntheses begun, for observers
    std::atomic<bool> offline{false};        // syntheses only on the audio thread's orders
    std::condition_variable answered;        // an order was served
    double orderedDecay = 2.0;               // under mutex: the value of the latest order
    bool orderedExactly = false;             // under mutex: that order wants its very setting
    int64_t ordersPlaced = 0;                // under mutex
    int64_t ordersServed = 0;                // under mutex

    Worker() = default;
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker();

    // Starts the thread for the engine's internal rate with `decay` as both the requested and the
    // last setting, so nothing is synthesised until it moves; `playing` is the response the
    // engine starts with. While the host does not process, the worker writes `display`.
    void start(double rate, double decay, vornak::SharedResponse playing, DecayDisplay display = {});
    // Asks the thread to stop, wakes it and joins it; a synthesis in progress is abandoned
    // within one slice. Does nothing when the thread is not running.
    void stopAndJoin();
    // Main thread: stores a new DECAY request and wakes the thread.
    void request(double decay) noexcept;
    // Any thread, the audio thread included: stores a new DECAY request without waking anyone.
    void follow(double decay) noexcept { requestedDecay.exchange(decay); }
    // Audio thread: when a response waits, stages it in the engine by exchange (a response for
    // another rate stays behind); the slot goes back to the worker either way. With `unheard`
    // (nothing has been played since the engine's history was cleared) and no other response on
    // its way in, the engine plays it at once instead, from its first sample. True when taken.
    bool handOver(vornak::Reverb& engine, bool unheard = false) noexcept;
    // Audio thread: publishes what the engine holds now; after every block that ran it.
    void hold(const vornak::Reverb& engine) noexcept;
    // Audio thread, offline only: a request that has settled in audio time. Unless it is within
    // the change threshold of the last response handed over, the worker takes or synthesises it at
    // once (no settle wait) and this waits, however long that takes, until the response is staged
    // in the engine. True when a response was staged; false also when the worker was stopped.
    bool handOverSettled(double decay, vornak::Reverb& engine) noexcept;
    // Audio thread, offline only: the start of a render. The response for exactly `decay`,
    // whatever was handed over before, is taken or synthesised at once while this waits, and the
    // engine plays it from its next sample as if it had been built with it (Reverb::restart).
    // Without it (the worker stopped, or no memory) the engine starts afresh with what it plays.
    // True when the engine plays the response for `decay`.
    bool restartWith(double decay, vornak::Reverb& engine) noexcept;

    // For tests: milliseconds the worker thread sleeps before it makes each response, so that its
    // answers come late on purpose. 0 outside tests.
    static inline std::atomic<int> testDelayMs{0};

private:
    void loop();
    // Audio thread: places an order and waits until it is served or the worker stops.
    void awaitOrder(double decay, bool exactly) noexcept;
    // Serves the latest order; false when the thread must end.
    bool serveOrder(std::unique_lock<std::mutex>& lock);
    // The response for `decay` with the mutex released: from the register, or synthesised; null
    // when stopped part-way or out of memory.
    vornak::SharedResponse respondUnlocked(std::unique_lock<std::mutex>& lock, double decay);
    vornak::SharedResponse synthesise(double decay);
    // Puts a response into the slot and marks it ready (mutex held).
    void publish(vornak::SharedResponse response) noexcept;
    // While the host does not process: takes a waiting response back out of the slot, so that a
    // newer one can take its place. True when the slot is the worker's (mutex held).
    bool slotFree() noexcept;
    // While the host does not process, the editor learns from here what the first block will play.
    void show(bool moving, const vornak::Response* waiting) noexcept;
    DecayDisplay display_;
    // Lets go of the responses the engine no longer holds (mutex held).
    void reclaim() noexcept;
};
