// The audio callback times its blocks without reading the system clock: it reads it only when the
// load meter's tick rate wants a new anchor, a few times a second of audio. Counted by standing in
// for clock_gettime in this executable, which every caller in the process then reaches.

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "clap_test_host.h"
#include "plugin/factory.h"
#include "plugin/plugin.h"

namespace {
thread_local bool counting = false; // on the thread that calls process
thread_local int reads = 0;
} // namespace

extern "C" int clock_gettime(clockid_t clock, timespec* time) noexcept
{
    if (counting)
        ++reads;
    return int(syscall(SYS_clock_gettime, clock, time));
}

namespace {

using namespace testhost;

TEST(ClockReads, TheCallbackReadsTheSystemClockAFewTimesASecondOfAudio)
{
    counting = true;
    reads = 0;
    (void)std::chrono::steady_clock::now();
    ASSERT_EQ(reads, 1) << "the stand-in does not see the clock's reads";
    counting = false;

    constexpr double RATE = 48000.0;
    constexpr uint32_t FRAMES = 32;
    Host host;
    Instance inst{FACTORY.create_plugin(&FACTORY, host.clap(), PLUGIN_ID)};
    ASSERT_TRUE(inst.plugin()->activate(inst.plugin(), RATE, 1, FRAMES));
    ASSERT_TRUE(inst.plugin()->start_processing(inst.plugin()));
    AudioBus<float> in(2, FRAMES), out(2, FRAMES);
    const int blocks = int(2.0 * RATE / FRAMES); // two seconds
    counting = true;
    reads = 0;
    for (int b = 0; b < blocks; ++b) {
        for (uint32_t c = 0; c < 2; ++c)
            for (uint32_t i = 0; i < FRAMES; ++i)
                in.channel(c)[i] = float(((b * 37 + int(i) * 11 + int(c)) % 101) - 50) * 0.01f;
        ASSERT_EQ(inst.process({FRAMES, {in.clap()}, {out.clap()}, nullptr, nullptr}), CLAP_PROCESS_CONTINUE);
    }
    counting = false;
    // An anchor each quarter second of audio, and a few blocks' retries should the activation
    // have been too short a window for a first rate.
    const int anchors = int(2.0 / vornak::LoadMeter::WINDOW_AUDIO_SECONDS);
    EXPECT_GE(reads, anchors);
    EXPECT_LE(reads, anchors + 3) << "of " << blocks << " blocks";
    EXPECT_GT(record(inst.plugin()).cpuLoad.load(), 0.0);
    inst.plugin()->stop_processing(inst.plugin());
    inst.plugin()->deactivate(inst.plugin());
}

} // namespace
