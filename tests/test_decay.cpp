// The plate's decay model: reference values of the loss terms and reverberation times.
#include "plate/plate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vornak;

namespace {

// Pins the decay model to known numbers, using one default-constructed plate shared read-only. The
// main path turns a decay time in seconds into a damper value with damperForDecay, then feeds it
// to rt60At for the reverberation time at a frequency. Other cases cover the loss terms beneath
// and the limits of the inputs.
const Plate plate{};

// Rounds to the number of decimals a reference value is given with, so that the
// test holds the model to exactly the digits of the published table.
double roundTo(double v, int decimals)
{
    const double s = std::pow(10.0, decimals);
    return std::round(v * s) / s;
}

TEST(Decay, DerivedPlateConstants)
{
    // Each tolerance is half a unit in the last quoted digit.
    EXPECT_NEAR(bendingStiffness(plate), 0.58328, 5e-6);
    EXPECT_NEAR(tensionPerMass(plate), 178.344, 5e-4);
    EXPECT_NEAR(modeOmega(plate, 1, 1) / (2 * PI), 7.6145, 5e-5);
}

TEST(Decay, ThermoelasticReferenceValues)
{
    EXPECT_DOUBLE_EQ(thermoLoss(plate, 125), 1.8944606724846877);
    EXPECT_DOUBLE_EQ(thermoLoss(plate, 500), 3.395907394176084);
    EXPECT_DOUBLE_EQ(thermoLoss(plate, 4000), 3.582221657457707);
    // Rises from 0 towards c1 a / 2 and is half way at a / 2 pi.
    EXPECT_EQ(thermoLoss(plate, 0), 0.0);
    // The loss follows w²/(w² + a²) with a = 742, so at 1e7 Hz the shortfall from the limit is far
    // below the tolerance.
    EXPECT_NEAR(thermoLoss(plate, 1e7), 3.585344, 1e-6);
    EXPECT_NEAR(thermoLoss(plate, 742.0 / (2 * PI)), 3.585344 / 2, 1e-6);
}

struct DecayRow {
    double T, D, rt125, rt500, rt2k, rt4k, rt8k, rt18k;
};

TEST(Decay, ReferenceTable)
{
    const DecayRow rows[] = {
        {1.0, 10.3901, 1.9482, 1.0000, 0.5565, 0.3963, 0.2622, 0.1326},
        {2.0, 3.48235, 3.7981, 2.0000, 1.2549, 0.9018, 0.5512, 0.2203},
        {3.8, 0.210253, 6.9028, 3.8000, 3.0939, 2.2779, 1.1534, 0.3207},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.T);
        const double D = damperForDecay(plate, r.T);
        // These decimals give D six significant digits in each row.
        EXPECT_EQ(roundTo(D, r.T == 1.0 ? 4 : (r.T == 2.0 ? 5 : 6)), r.D);
        // Takes the unrounded D, so the table's rounding does not leak into the times.
        EXPECT_EQ(roundTo(rt60At(plate, D, 125), 4), r.rt125);
        EXPECT_EQ(roundTo(rt60At(plate, D, 500), 4), r.rt500);
        EXPECT_EQ(roundTo(rt60At(plate, D, 2000), 4), r.rt2k);
        EXPECT_EQ(roundTo(rt60At(plate, D, 4000), 4), r.rt4k);
        EXPECT_EQ(roundTo(rt60At(plate, D, 8000), 4), r.rt8k);
        EXPECT_EQ(roundTo(rt60At(plate, D, 18000), 4), r.rt18k);
    }
}

TEST(Decay, RT60At500HzEqualsTheSetting)
{
    // The slack keeps the 3.8 end point despite the rounding error that repeated 0.01 steps build
    // up.
    for (double T = 1.0; T <= 3.8 + 1e-9; T += 0.01)
        EXPECT_NEAR(rt60At(plate, damperForDecay(plate, T), 500), T, 1e-12 * T) << T;
}

TEST(Decay, DamperIsNeverNegative)
{
    // The damper reaches zero between 4.03 and 4.04 s; longer settings cannot lengthen the decay.
    EXPECT_GT(damperForDecay(plate, 4.03), 0.0);
    EXPECT_EQ(damperForDecay(plate, 4.04), 0.0);
    EXPECT_EQ(damperForDecay(plate, 10.0), 0.0);
    EXPECT_EQ(damperForDecay(plate, std::numeric_limits<double>::quiet_NaN()), 0.0);
    // Undamped plate: fixed times whatever the setting.
    EXPECT_DOUBLE_EQ(rt60At(plate, damperForDecay(plate, 5.0), 125), 7.285491925321834);
    EXPECT_DOUBLE_EQ(rt60At(plate, damperForDecay(plate, 5.0), 4000), 2.5255851450058153);
}

TEST(Decay, NoDamperTermAtOrBelowZeroHertz)
{
    EXPECT_EQ(lossRate(plate, 5.0, 0.0), 0.0);
    // The loss itself need not be zero here; only the damper must make no difference.
    EXPECT_EQ(lossRate(plate, 5.0, -10.0), lossRate(plate, 0.0, -10.0));
}

TEST(Decay, DecaySecondsClampsAndDefaults)
{
    // In range, seconds = 1 + 2.8 y, so 0.5 gives 2.4. The first two rows would give 0.5 and 5.0 s
    // and are clamped; infinities take the default, not an end.
    const struct { double y, seconds; } rows[] = {
        {(0.5 - 1) / 2.8, 1.0},
        {(5.0 - 1) / 2.8, 3.8},
        {0.0, 1.0},
        {1.0, 3.8},
        {0.5, 2.4},
        {std::numeric_limits<double>::quiet_NaN(), 2.4},
        {std::numeric_limits<double>::infinity(), 2.4},
        {-std::numeric_limits<double>::infinity(), 2.4},
    };
    for (const auto& r : rows) EXPECT_DOUBLE_EQ(decaySeconds(r.y), r.seconds) << r.y;
}

} // namespace
