// What a careless or hostile host announces at activation, through the CLAP interface of the built
// library: sample rates the plug-in cannot run at are refused at once, without memory obtained, and
// any maximum block size from 1 to UINT32_MAX activates with the same memory, while blocks longer
// than announced give what the same audio in short blocks gives, bit for bit.

#include <gtest/gtest.h>

#include <malloc.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "clap_test_host.h"

using namespace testhost;

namespace {

constexpr double NAN_D = std::numeric_limits<double>::quiet_NaN();
constexpr double INF_D = std::numeric_limits<double>::infinity();

// Bytes the process holds from malloc, in every arena and in mapped blocks.
int64_t heapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return int64_t(m.uordblks + m.hblkhd);
}

class Limits : public ::testing::Test {
protected:
    Library lib;
    Host host;
    Instance inst{lib, host};
    const clap_plugin_t* pl = inst.plugin();

    // A block of noise from sample `at` of a run, its output appended to `out`.
    void block(uint32_t frames, int64_t at, std::vector<float>& out)
    {
        AudioBus<float> in(2, frames), o(2, frames);
        for (uint32_t c = 0; c < 2; ++c)
            for (uint32_t i = 0; i < frames; ++i) {
                uint32_t x = uint32_t(at + i) * 2654435761u + c * 977u;
                x ^= x >> 13;
                in.channel(c)[i] = float(int32_t(x * 2246822519u)) * 1e-10f;
            }
        EXPECT_EQ(inst.process({frames, {in.clap()}, {o.clap()}, nullptr, nullptr}), CLAP_PROCESS_CONTINUE);
        for (uint32_t c = 0; c < 2; ++c)
            out.insert(out.end(), o.samples(c).begin(), o.samples(c).end());
    }
};

TEST_F(Limits, RatesOutsideEightKilohertzTo768AreRefusedWithoutMemory)
{
    struct Case {
        double rate;
        bool accepted;
    };
    const Case cases[] = {{0.0, false},   {0.5, false},       {1.0, false},     {7999.0, false},
                          {7999.999, false}, {8000.0, true},  {768000.0, true}, {768000.001, false},
                          {768001.0, false}, {1e9, false},    {NAN_D, false},   {INF_D, false},
                          {-INF_D, false}, {-48000.0, false}, {-0.0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const int64_t before = heapInUse();
        EXPECT_EQ(pl->activate(pl, c.rate, 1, 512), c.accepted);
        if (!c.accepted) {
            EXPECT_LT(heapInUse() - before, 4096) << "memory obtained for a refused rate";
            // Refused, the instance is inactive: it plays silence and can be activated again.
            std::vector<float> out;
            block(64, 0, out);
            EXPECT_EQ(out, std::vector<float>(128, 0.0f));
            continue;
        }
        std::vector<float> out;
        block(512, 0, out);
        for (float x : out)
            ASSERT_TRUE(std::isfinite(x));
        pl->deactivate(pl);
    }
    ASSERT_TRUE(pl->activate(pl, 44100.0, 1, 512));
    pl->deactivate(pl);
}

// Each maximum activates with the memory of the smallest one, and a block of 12411 frames (more
// than three of the engine's pieces) gives what the same audio in blocks of 100 gives.
TEST_F(Limits, AnyMaximumBlockSizeActivatesWithTheSameMemory)
{
    constexpr double RATE = 8000.0;
    constexpr uint32_t LONG_BLOCK = 3 * 4096 + 123;
    // Another instance holds the response, so every activation below shares it; one activation
    // first, so that each measured one finds the same buffers kept from the one before.
    Instance holder(lib, host);
    ASSERT_TRUE(holder.plugin()->activate(holder.plugin(), RATE, 1, 64));
    ASSERT_TRUE(pl->activate(pl, RATE, 1, 64));
    std::vector<float> shortBlocks;
    ASSERT_TRUE(pl->start_processing(pl));
    for (int64_t at = 0; at < 2 * int64_t(LONG_BLOCK); at += 100)
        block(uint32_t(std::min<int64_t>(100, 2 * LONG_BLOCK - at)), at, shortBlocks);
    pl->deactivate(pl);
    // The short blocks' output in the long blocks' layout: per block, left then right.
    std::vector<float> expected;
    for (int b = 0; b < 2; ++b)
        for (int c = 0; c < 2; ++c) {
            for (int64_t at = b * int64_t(LONG_BLOCK); at < (b + 1) * int64_t(LONG_BLOCK); ++at) {
                const int64_t blockStart = at / 100 * 100;
                const int64_t frames = std::min<int64_t>(100, 2 * LONG_BLOCK - blockStart);
                expected.push_back(shortBlocks[size_t(2 * blockStart + c * frames + (at - blockStart))]);
            }
        }

    struct Case {
        uint32_t maxFrames;
        int64_t bytes = 0; // what the activation obtained
    };
    Case cases[] = {{1}, {4096}, {uint32_t(1) << 27}, {UINT32_MAX}, {1}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.maxFrames);
        const int64_t before = heapInUse();
        ASSERT_TRUE(pl->activate(pl, RATE, 1, c.maxFrames));
        c.bytes = heapInUse() - before;
        ASSERT_TRUE(pl->start_processing(pl));
        std::vector<float> out;
        block(LONG_BLOCK, 0, out);
        block(LONG_BLOCK, LONG_BLOCK, out);
        EXPECT_TRUE(out == expected) << "long blocks differ from short ones";
        pl->stop_processing(pl);
        pl->deactivate(pl);
    }
    for (const Case& c : cases) {
        EXPECT_LT(std::llabs(c.bytes - cases[0].bytes), 16 * 1024) << c.maxFrames << ": " << c.bytes << " bytes";
        EXPECT_LT(c.bytes, 64 * 1024 * 1024) << c.maxFrames;
    }
    holder.plugin()->deactivate(holder.plugin());
}

} // namespace
