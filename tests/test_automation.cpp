// The renderer's automation: ramps sent as one event per millisecond at exact samples, flat stretches
// and stepped parameters as single changes at their points, a single point as a step, and the same
// changes however the render is cut into blocks.
#include "automation.h"

#include <gtest/gtest.h>

#include <random>

namespace vornaktools {

void PrintTo(const ParamChange& c, std::ostream* os)
{
    *os << "{" << c.sample << ", id " << c.id << ", " << c.value << "}";
}

} // namespace vornaktools

using namespace vornaktools;

namespace {

constexpr double RATE = 8000.0; // a ramp event every 8 samples

const Automation& automation()
{
    static const Automation a({{2, false, {{0.0, 0.0}, {0.01, 100.0}, {0.02, 100.0}, {0.02, 20.0}}},
                               {1, true, {{0.005, 1.0}, {0.0075, 3.0}}},
                               {0, false, {{0.02, 3.0}}}},
                              RATE);
    return a;
}

std::vector<ParamChange> changesOf(clap_id id)
{
    return automation().changesOf(id, 1000);
}

TEST(Automation, RampsAreSentEveryMillisecondAndEndOnTheirPoints)
{
    std::vector<ParamChange> want;
    for (int64_t s = 0; s < 80; s += 8)
        want.push_back({s, 2, double(s) * 100.0 / 80.0});
    // A flat stretch to the next point is one change; two points at one time are a jump.
    want.push_back({80, 2, 100.0});
    want.push_back({160, 2, 20.0});
    EXPECT_EQ(changesOf(2), want);
}

TEST(Automation, SteppedParametersJumpAndOnePointIsAStep)
{
    EXPECT_EQ(changesOf(1), (std::vector<ParamChange>{{40, 1, 1.0}, {60, 1, 3.0}}));
    EXPECT_EQ(changesOf(0), (std::vector<ParamChange>{{160, 0, 3.0}}));
    EXPECT_EQ(changesOf(4), std::vector<ParamChange>{});
    // Only a lane with a point at the very start has a value for the first sample.
    EXPECT_EQ(automation().atStart(), (std::vector<ParamChange>{{0, 2, 0.0}}));
    // Nothing beyond the samples asked for.
    EXPECT_EQ(automation().changesOf(0, 160), std::vector<ParamChange>{});
}

TEST(Automation, AnySplitIntoBlocksGivesTheSameChangesInTimeOrder)
{
    std::vector<ParamChange> whole;
    automation().changesIn(0, 1000, whole);
    for (size_t i = 1; i < whole.size(); ++i)
        ASSERT_LE(whole[i - 1].sample, whole[i].sample) << i;
    std::vector<ParamChange> all;
    for (clap_id id : {2, 1, 0})
        for (const ParamChange& c : changesOf(id))
            all.push_back(c);
    EXPECT_EQ(whole.size(), all.size());

    std::mt19937 gen(1);
    for (int round = 0; round < 20; ++round) {
        std::vector<ParamChange> pieces;
        for (int64_t start = 0; start < 1000;) {
            const int64_t frames = std::uniform_int_distribution<int64_t>(1, 90)(gen);
            automation().changesIn(start, std::min<int64_t>(frames, 1000 - start), pieces);
            start += frames;
        }
        ASSERT_EQ(pieces, whole) << round;
    }
}

} // namespace
