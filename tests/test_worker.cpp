// The background worker: the change threshold, the settle wait, the one-slot hand-over to the
// engine and stopping. Runs at low internal rates so that a synthesis takes milliseconds.
#include "plate/worker.h"

#include "dsp/reverb.h"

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

// Takes the result as the audio thread does, without an engine.
double takeResult(Worker& w)
{
    EXPECT_EQ(w.ready.load(std::memory_order_acquire), 1);
    const double decay = w.resultDecay;
    EXPECT_EQ(w.resultL.size(), size_t(16000));
    w.ready.store(0, std::memory_order_release);
    return decay;
}

TEST(Worker, StartsNothingUntilTheRequestMovesBeyondTheThreshold)
{
    Worker w;
    w.start(RATE, 2.0);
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
    w.start(RATE, 2.0);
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

TEST(Worker, AFullSlotHoldsBackTheNextSynthesis)
{
    Worker w;
    w.start(RATE, 2.0);
    w.request(2.5);
    ASSERT_TRUE(eventually([&] { return w.ready.load(std::memory_order_acquire) == 1; }));
    w.request(3.0);
    quietPeriod();
    EXPECT_EQ(w.started.load(), 1);
    EXPECT_EQ(w.resultDecay, 2.5); // still the slot's first response
    EXPECT_EQ(takeResult(w), 2.5);
    ASSERT_TRUE(eventually([&] { return w.ready.load(std::memory_order_acquire) == 1; }));
    EXPECT_EQ(w.started.load(), 2);
    EXPECT_EQ(takeResult(w), 3.0);
    w.stopAndJoin();
}

TEST(Worker, HandOverStagesAResultOfTheEngineLengthAndDropsOthers)
{
    Worker w;
    w.start(RATE, 2.0);
    w.request(3.1);
    ASSERT_TRUE(eventually([&] { return w.ready.load(std::memory_order_acquire) == 1; }));

    vornak::Reverb other; // another rate: another response length
    other.setup(2 * RATE);
    ASSERT_NE(other.responseLength(), 16000);
    EXPECT_FALSE(w.handOver(other));
    EXPECT_FALSE(other.staged);
    EXPECT_EQ(w.ready.load(), 0);
    EXPECT_FALSE(w.handOver(other)); // an empty slot hands over nothing

    w.request(1.7);
    ASSERT_TRUE(eventually([&] { return w.ready.load(std::memory_order_acquire) == 1; }));
    vornak::Reverb engine;
    engine.setup(RATE);
    const std::vector<float> synthesised = w.resultL;
    EXPECT_TRUE(w.handOver(engine));
    EXPECT_EQ(w.ready.load(), 0);
    EXPECT_TRUE(engine.staged);
    EXPECT_EQ(engine.stagedDecay, 1.7);
    EXPECT_EQ(engine.stagedLeft, synthesised);
    // The engine's staging buffers came back into the slot for reuse.
    EXPECT_EQ(w.resultL.size(), size_t(engine.responseLength()));
    w.stopAndJoin();
}

TEST(Worker, StopDuringASynthesisReturnsPromptlyAndHandsNothingOver)
{
    Worker w;
    w.start(8000.0, 2.0); // a synthesis of some 65 slices
    w.request(1.2);
    ASSERT_TRUE(eventually([&] { return w.computing.load(); }));
    w.stopAndJoin();
    EXPECT_FALSE(w.thread.joinable());
    EXPECT_EQ(w.ready.load(), 0);
    EXPECT_FALSE(w.computing.load());
    // The synthesis was abandoned between slices, not run to its end: a finished one would have
    // normalised its response.
    EXPECT_EQ(w.job.gain, 1.0);
}

// Offline the worker starts nothing on the clock; an order is synthesised at once and staged before
// the ordering call returns, unless it is within the change threshold of the last response.
TEST(Worker, OfflineOnlyOrdersAreSynthesisedAndEachIsStagedBeforeItsCallReturns)
{
    Worker w;
    w.start(RATE, 2.0);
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
        engine.staged = false;
        EXPECT_EQ(w.handOverSettled(o.decay, engine), o.staged);
        syntheses += o.staged;
        EXPECT_EQ(w.started.load(), syntheses);
        EXPECT_EQ(engine.staged, o.staged);
        if (o.staged) {
            EXPECT_EQ(engine.stagedDecay, o.decay);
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
    w.start(RATE, 2.0);
    w.request(3.0);
    ASSERT_TRUE(eventually([&] { return w.ready.load(std::memory_order_acquire) == 1; }));
    w.offline.store(true);
    vornak::Reverb engine;
    engine.setup(RATE);
    EXPECT_TRUE(w.handOverSettled(1.5, engine));
    EXPECT_EQ(engine.stagedDecay, 1.5);
    EXPECT_EQ(w.started.load(), 2);
    w.stopAndJoin();
}

// An order in progress when the worker is stopped returns instead of waiting for ever.
TEST(Worker, StoppingReleasesAnOrderThatWaits)
{
    Worker w;
    w.start(8000.0, 2.0); // a synthesis of some 65 slices
    w.offline.store(true);
    vornak::Reverb engine;
    engine.setup(8000.0);
    bool staged = true;
    std::thread audio([&] { staged = w.handOverSettled(1.2, engine); });
    ASSERT_TRUE(eventually([&] { return w.computing.load(); }));
    w.stopAndJoin();
    audio.join();
    EXPECT_FALSE(staged);
    EXPECT_FALSE(engine.staged);
}

TEST(Worker, StopWithoutAThreadDoesNothing)
{
    Worker w;
    w.stopAndJoin();
    EXPECT_FALSE(w.thread.joinable());
    Worker started;
    started.start(RATE, 2.0);
    started.stopAndJoin();
    started.stopAndJoin();
    EXPECT_FALSE(started.thread.joinable());
}

} // namespace
