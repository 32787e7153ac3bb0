// The background worker: the change threshold, the settle wait, the one-slot hand-over to the
// engine and stopping. Runs at low internal rates so that a synthesis takes milliseconds.
#include "plate/worker.h"

#include "dsp/reverb.h"
#include "plate/responses.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double RATE = 2000.0;

// Polls a condition until it holds or a generous deadline passes.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds deadline = 60000ms)
{
    const auto end = Clock::now() + deadline;
    while (!condition()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Long enough for several idle and settle waits of the worker (50 and 120 ms): a request that
// should start something would have started it by then.
void quietPeriod()
{
    std::this_thread::sleep_for(400ms);
}

// What an engine built for `rate` plays before any change: a stand-in, as the worker never looks
// into it.
vornak::SharedResponse playing(double rate = RATE)
{
    auto r = std::make_shared<vornak::Response>();
    r->rate = rate;
    return r;
}

// Takes the result as the audio thread does, without an engine; returns its decay.
double takeResult(Worker& w)
{
    int32_t waiting = 1;
    EXPECT_TRUE(w.ready.compare_exchange_strong(waiting, 2, std::memory_order_acquire));
    const vornak::SharedResponse r = std::move(w.result);
    EXPECT_EQ(r->rate, RATE);
    EXPECT_EQ(r->partitions.big.rows, vornak::longPartitionCount(16000));
    w.ready.store(0, std::memory_order_release);
    return r->decay;
}

TEST(Worker, StartsNothingUntilTheRequestMovesBeyondTheThreshold)
{
    Worker w;
    w.start(RATE, 2.0, playing());
    quietPeriod();
    w.request(2.004);
    quietPeriod();
    EXPECT_EQ(w.started.load(), 0);
    EXPECT_EQ(w.ready.load(), 0);
    EXPECT_FALSE(w.computing.load());

    w.request(2.006);
    ASSERT_TRUE(eventually([&] { return w.ready.load(std::memory_order_acquire) == 1; }));
    EXPECT_EQ(w.started.load(), 1);
    EXPECT_FALSE(w.computing.load());
    EXPECT_EQ(takeResult(w), 2.006);
    // The handed-over value is now the last one: repeating it starts nothing.
    w.request(2.006);
    quietPeriod();
    EXPECT_EQ(w.started.load(), 1);
    w.stopAndJoin();
}

TEST(Worker, ARequestThatKeepsMovingStartsNothingUntilItRests)
{
    Worker w;
    w.start(RATE, 2.0, playing());
    // A knob drag: a new value every 5 ms, each with a notification, for half a second. The steps
    // stay far below the settle wait even when a slow sanitizer build oversleeps.
    double value = 2.0;
    for (int i = 0; i < 100; ++i) {
        value += 0.0025;
        w.request(value);
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(w.started.load(), 0);
    ASSERT_TRUE(eventually([&] { return w.ready.load(std::memory_order_acquire) == 1; }));
    EXPECT_EQ(w.started.load(), 1);
    EXPECT_EQ(takeResult(w), value);
    w.stopAndJoin();
}

// While blocks come, they take the slot within one: a newer request waits for that.
TEST(Worker, AFullSlotHoldsBackTheNextSynthesisWhileTheHostProcesses)
{
    Worker w;
    w.start(RATE, 2.0, playing());
    w.listening.store(true);
    w.request(2.5);
    ASSERT_TRUE(eventually([&] { return w.ready.load(std::memory_order_acquire) == 1; }));
    w.request(3.0);
    quietPeriod();
    EXPECT_EQ(w.started.load(), 1);
    EXPECT_EQ(w.result->decay, 2.5); // still the slot's first response
    EXPECT_EQ(takeResult(w), 2.5);
    ASSERT_TRUE(eventually([&] { return w.ready.load(std::memory_order_acquire) == 1; }));
    EXPECT_EQ(w.started.load(), 2);
    EXPECT_EQ(takeResult(w), 3.0);
    w.stopAndJoin();
}

// While no block comes, a newer request takes the waiting response's place, so that the first block
// plays the latest setting; the editor is shown each response as it is ready.
TEST(Worker, WithoutBlocksANewerResponseReplacesTheWaitingOneAndIsShown)
{
    Worker w;
    std::atomic<double> shown{2.0};
    std::atomic<bool> moving{false};
    w.start(RATE, 2.0, playing(), {&shown, &moving});
    w.request(2.5);
    ASSERT_TRUE(eventually([&] { return shown.load() == 2.5; }));
    EXPECT_EQ(w.ready.load(std::memory_order_acquire), 1);
    EXPECT_FALSE(moving.load());
    w.request(3.0);
    ASSERT_TRUE(eventually([&] { return shown.load() == 3.0; }));
    EXPECT_FALSE(moving.load());
    EXPECT_EQ(w.started.load(), 2);
    EXPECT_EQ(takeResult(w), 3.0);
    quietPeriod();
    EXPECT_EQ(w.ready.load(std::memory_order_acquire), 0) << "the replaced response was handed over again";

    // Once blocks come, the display is theirs.
    w.listening.store(true);
    w.request(1.5);
    ASSERT_TRUE(eventually([&] { return w.ready.load(std::memory_order_acquire) == 1; }));
    EXPECT_EQ(shown.load(), 3.0);
    w.stopAndJoin();
}

TEST(Worker, HandOverStagesAResponseOfTheEngineRateAndReturnsTheSlotEitherWay)
{
    Worker w;
    w.start(RATE, 2.0, playing());
    w.request(3.1);
    ASSERT_TRUE(eventually([&] { return w.ready.load(std::memory_order_acquire) == 1; }));

    vornak::Reverb other; // another rate: other partitions
    other.setup(2 * RATE);
    EXPECT_FALSE(w.handOver(other));
    EXPECT_EQ(other.staged, nullptr);
    EXPECT_EQ(w.ready.load(), 0);
    EXPECT_FALSE(w.handOver(other)); // an empty slot hands over nothing

    w.request(1.7);
    ASSERT_TRUE(eventually([&] { return w.ready.load(std::memory_order_acquire) == 1; }));
    vornak::Reverb engine;
    engine.setup(RATE);
    const vornak::Response* synthesised = w.result.get();
    EXPECT_TRUE(w.handOver(engine));
    EXPECT_EQ(w.ready.load(), 0);
    ASSERT_EQ(engine.staged.get(), synthesised);
    EXPECT_EQ(engine.staged->decay, 1.7);
    // What the engine holds is published before the slot goes back.
    EXPECT_EQ(w.held[2].load(), synthesised);
    w.stopAndJoin();
}

// The engine lets go of a response (a fade ends, a waiting one is replaced) while the worker still
// holds it; the worker lets go once it sees that, so the last holder is never the audio thread.
TEST(Worker, KeepsEveryResponseItLentUntilTheEngineLetsGo)
{
    Worker w;
    const vornak::SharedResponse first = playing();
    w.start(RATE, 2.0, first);
    vornak::Reverb engine;
    engine.setup(RATE);
    engine.installFirst(first);
    w.hold(engine);

    w.request(2.7);
    ASSERT_TRUE(eventually([&] { return w.ready.load(std::memory_order_acquire) == 1; }));
    const std::weak_ptr<const vornak::Response> lent = w.result;
    ASSERT_TRUE(w.handOver(engine));
    quietPeriod();
    EXPECT_FALSE(lent.expired()) << "let go while the engine holds it";

    // The engine replaces it by another (as a newer response does) and drops what comes back.
    vornak::SharedResponse newer = std::make_shared<vornak::Response>(*engine.staged);
    ASSERT_TRUE(engine.stage(newer));
    newer.reset();
    EXPECT_FALSE(lent.expired()) << "the engine's letting go was the last";
    w.hold(engine);
    EXPECT_TRUE(eventually([&] { return lent.expired(); })) << "the worker never let go";
    w.stopAndJoin();
}

// Two instances at one rate asking for one setting play one response: the second finds the first's.
TEST(Worker, InstancesAskingForOneSettingShareOneResponse)
{
    Worker a, b;
    a.start(RATE, 2.0, playing());
    b.start(RATE, 2.0, playing());
    a.request(1.33);
    ASSERT_TRUE(eventually([&] { return a.ready.load(std::memory_order_acquire) == 1; }));
    b.request(1.33);
    ASSERT_TRUE(eventually([&] { return b.ready.load(std::memory_order_acquire) == 1; }));
    EXPECT_EQ(a.result, b.result);
    EXPECT_EQ(a.started.load() + b.started.load(), 1);
    a.stopAndJoin();
    b.stopAndJoin();
}

TEST(Worker, StopDuringASynthesisReturnsPromptlyAndHandsNothingOver)
{
    Worker w;
    w.start(8000.0, 2.0, playing(8000.0)); // a synthesis of some 65 slices
    w.request(1.2);
    ASSERT_TRUE(eventually([&] { return w.computing.load(); }));
    w.stopAndJoin();
    EXPECT_FALSE(w.thread.joinable());
    EXPECT_EQ(w.ready.load(), 0);
    EXPECT_FALSE(w.computing.load());
    // The synthesis was abandoned between slices, not run to its end.
    ASSERT_NE(w.job, nullptr);
    EXPECT_LT(w.job->state, 6);
    EXPECT_EQ(w.result, nullptr);
}

// Offline the worker starts nothing on the clock; an order is synthesised at once and staged before
// the ordering call returns, unless it is within the change threshold of the last response.
TEST(Worker, OfflineOnlyOrdersAreSynthesisedAndEachIsStagedBeforeItsCallReturns)
{
    Worker w;
    w.start(RATE, 2.0, playing());
    w.offline.store(true);
    w.request(2.5);
    quietPeriod();
    EXPECT_EQ(w.started.load(), 0);

    vornak::Reverb engine;
    engine.setup(RATE);
    struct Order {
        double decay;
        bool staged;
    };
    const Order orders[] = {{2.5, true}, {2.503, false}, {1.4, true}, {1.4, false}, {2.0, true}};
    int32_t syntheses = 0;
    for (const Order& o : orders) {
        SCOPED_TRACE(o.decay);
        engine.staged.reset();
        EXPECT_EQ(w.handOverSettled(o.decay, engine), o.staged);
        syntheses += o.staged;
        EXPECT_EQ(w.started.load(), syntheses);
        EXPECT_EQ(engine.staged != nullptr, o.staged);
        if (o.staged) {
            EXPECT_EQ(engine.staged->decay, o.decay);
        }
        EXPECT_EQ(w.ready.load(), 0);
    }
    w.stopAndJoin();
}

// A response left in the slot when the host turned to offline is one nobody ordered: the order's
// own response takes its place.
TEST(Worker, AnOrderReplacesAResponseLeftInTheSlot)
{
    Worker w;
    w.start(RATE, 2.0, playing());
    w.request(3.0);
    ASSERT_TRUE(eventually([&] { return w.ready.load(std::memory_order_acquire) == 1; }));
    w.offline.store(true);
    vornak::Reverb engine;
    engine.setup(RATE);
    EXPECT_TRUE(w.handOverSettled(1.5, engine));
    EXPECT_EQ(engine.staged->decay, 1.5);
    EXPECT_EQ(w.started.load(), 2);
    w.stopAndJoin();
}

// An order in progress when the worker is stopped returns instead of waiting for ever.
TEST(Worker, StoppingReleasesAnOrderThatWaits)
{
    Worker w;
    w.start(8000.0, 2.0, playing(8000.0)); // a synthesis of some 65 slices
    w.offline.store(true);
    vornak::Reverb engine;
    engine.setup(8000.0);
    bool staged = true;
    std::thread audio([&] { staged = w.handOverSettled(1.2, engine); });
    ASSERT_TRUE(eventually([&] { return w.computing.load(); }));
    w.stopAndJoin();
    audio.join();
    EXPECT_FALSE(staged);
    EXPECT_EQ(engine.staged, nullptr);
}

TEST(Worker, StopWithoutAThreadDoesNothing)
{
    Worker w;
    w.stopAndJoin();
    EXPECT_FALSE(w.thread.joinable());
    Worker started;
    started.start(RATE, 2.0, playing());
    started.stopAndJoin();
    started.stopAndJoin();
    EXPECT_FALSE(started.thread.joinable());
}

} // namespace
