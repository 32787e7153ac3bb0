// Many instances in one process, the way a mixing session holds a reverb on every bus: 32
// instances activated at low rates, processed by two audio threads with DECAY automation on each
// so that all 32 workers synthesise at once, then deactivated while they are still busy and
// destroyed, over a few rounds. Every deactivation must return promptly, every worker must deliver
// the automated response, and every output sample must stay clean. ThreadSanitizer runs it too;
// scripts/valgrind-instances.sh runs a smaller variant under memcheck (VORNAK_TEST_INSTANCES,
// VORNAK_TEST_ROUNDS and VORNAK_TEST_STOP_SECONDS scale it).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "clap_test_host.h"
#include "output_checks.h"
#include "plate/worker.h"
#include "plugin/factory.h"
#include "plugin/plugin.h"

using namespace testhost;
using Clock = std::chrono::steady_clock;

namespace {

// How long a deactivation may take: the worker's current slice competes with 31 other workers
// for the cores, and ThreadSanitizer slows every slice several times over.
#ifndef HARDEN_STOP_SECONDS
#define HARDEN_STOP_SECONDS 2
#endif

constexpr uint32_t BLOCK = 256;
constexpr int AUDIO_THREADS = 2;

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

int setting(const char* name, int fallback)
{
    const char* text = std::getenv(name);
    return text ? std::max(1, std::atoi(text)) : fallback;
}

// One instance with its own buffers and the DECAY its host automates it to. The instance comes
// from the plug-in's factory linked into the test, so that the worker can be watched.
struct Track {
    std::unique_ptr<Instance> inst;
    Plugin* rec = nullptr;
    std::atomic<double> decay{2.0};  // set by the main thread, sent by the audio thread
    double sent = 2.0;               // audio thread only
    AudioBus<float> in{2, BLOCK};
    AudioBus<float> out{2, BLOCK};
    std::mt19937 noise;

    explicit Track(Host& host, uint32_t seed) : noise(seed)
    {
        inst = std::make_unique<Instance>(FACTORY.create_plugin(&FACTORY, host.clap(), PLUGIN_ID));
        rec = &record(inst->plugin());
    }

    // One block of quiet noise with the DECAY sent whenever the automation moved; false when an
    // output sample is not clean.
    bool processBlock()
    {
        std::uniform_real_distribution<float> dist(-0.1f, 0.1f);
        for (uint32_t c = 0; c < 2; ++c)
            for (uint32_t i = 0; i < BLOCK; ++i)
                in.channel(c)[i] = dist(noise);
        InputEvents events;
        const double target = decay.load();
        if (target != sent) {
            events.addParamValue(0, target);
            sent = target;
        }
        Block block;
        block.frames = BLOCK;
        block.inputs.push_back(in.clap());
        block.outputs.push_back(out.clap());
        block.in = events.clap();
        inst->process(block);
        return outcheck::firstUnclean(out.channel(0), BLOCK).empty() &&
               outcheck::firstUnclean(out.channel(1), BLOCK).empty();
    }
};

// Audio threads that process their share of the tracks round and round until stopped.
class AudioThreads {
public:
    explicit AudioThreads(std::vector<std::unique_ptr<Track>>& tracks)
    {
        for (int t = 0; t < AUDIO_THREADS; ++t)
            threads_.emplace_back([this, &tracks, t] {
                while (!stop_.load()) {
                    for (size_t i = size_t(t); i < tracks.size(); i += AUDIO_THREADS)
                        if (!tracks[i]->processBlock())
                            unclean_.store(true);
                    blocks_.fetch_add(1);
                    // Leave the cores to the workers most of the time, as a real-time host does.
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            });
    }
    ~AudioThreads() { join(); }

    void join()
    {
        stop_.store(true);
        for (auto& t : threads_)
            if (t.joinable())
                t.join();
    }
    bool unclean() const { return unclean_.load(); }
    long blocks() const { return blocks_.load(); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> unclean_{false};
    std::atomic<long> blocks_{0};
    std::vector<std::thread> threads_;
};

int computingNow(const std::vector<std::unique_ptr<Track>>& tracks)
{
    int n = 0;
    for (const auto& t : tracks)
        n += t->rec->worker->computing.load() ? 1 : 0;
    return n;
}

// Waits until `done` holds, watching how many workers compute at once; false after `limit`.
template <typename Done>
bool watch(const std::vector<std::unique_ptr<Track>>& tracks, double limit, int& peakComputing, Done done)
{
    const auto start = Clock::now();
    for (;;) {
        peakComputing = std::max(peakComputing, computingNow(tracks));
        if (done())
            return true;
        if (seconds(Clock::now() - start) > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TEST(ManyInstances, AllWorkersSynthesiseTogetherAndStopPromptly)
{
    const int count = setting("VORNAK_TEST_INSTANCES", 32);
    const int rounds = setting("VORNAK_TEST_ROUNDS", 2);
    const double stopBound = setting("VORNAK_TEST_STOP_SECONDS", HARDEN_STOP_SECONDS);
    Host host;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::unique_ptr<Track>> tracks;
        for (int i = 0; i < count; ++i) {
            tracks.push_back(std::make_unique<Track>(host, uint32_t(round * 1000 + i)));
            // Low rates keep 32 syntheses cheap; each instance its own.
            const double rate = 8000.0 + double((i * 997 + round * 131) % 3001);
            ASSERT_TRUE(tracks.back()->inst->plugin()->activate(tracks.back()->inst->plugin(), rate, 1, BLOCK));
            ASSERT_TRUE(tracks.back()->inst->plugin()->start_processing(tracks.back()->inst->plugin()));
        }

        int peak = 0;
        {
            AudioThreads audio(tracks);
            // First move, in the first round: every worker must deliver, and every engine must fade
            // to what its worker delivered.
            if (round == 0) {
                for (int i = 0; i < count; ++i)
                    tracks[size_t(i)]->decay.store(1.2 + 0.05 * i);
                const bool delivered = watch(tracks, 300.0, peak, [&] {
                    for (const auto& t : tracks)
                        if (std::fabs(t->rec->engineDecay.load() - t->decay.load()) > 1e-9)
                            return false;
                    return true;
                });
                // How many workers overlapped depends on the scheduler (valgrind runs one thread at a
                // time), so it is reported below rather than asserted.
                EXPECT_TRUE(delivered) << "not every instance faded to its automated DECAY";
            }

            // Second move: deactivate while the workers are in the middle of it.
            for (int i = 0; i < count; ++i)
                tracks[size_t(i)]->decay.store(3.7 - 0.05 * i);
            int busy = 0;
            watch(tracks, 60.0, busy, [&] { return computingNow(tracks) >= std::max(1, count / 2); });
            peak = std::max(peak, busy);
            audio.join();
            EXPECT_FALSE(audio.unclean()) << "an output sample was not finite or was subnormal";
            EXPECT_GT(audio.blocks(), 0);
        }
        int stillComputing = computingNow(tracks);
        double slowest = 0.0;
        for (auto& t : tracks) {
            const clap_plugin_t* p = t->inst->plugin();
            p->stop_processing(p);
            const auto start = Clock::now();
            p->deactivate(p);
            const double took = seconds(Clock::now() - start);
            slowest = std::max(slowest, took);
            EXPECT_LE(took, stopBound) << "a deactivation waited for its worker";
            EXPECT_EQ(t->rec->worker, nullptr);
        }
        std::printf("round %d: %d instances, %d workers computing at once, %d still computing at deactivation, "
                    "slowest deactivation %.3f s\n",
                    round, count, peak, stillComputing, slowest);
        tracks.clear(); // destroys every instance
    }
}

} // namespace
