#pragma once
// The plate: a tensioned steel plate after the EMT 140, and the one loss model that every
// decay and reverberation-time figure of the plug-in comes from.
//
// Contract: plain data and pure functions; any thread, no allocation, no locks.

namespace vornak {

struct Plate {
    double lx = 2.0;                  // m, length along x
    double ly = 1.0;                  // m, width along y
    double thickness = 0.0005;        // m
    double youngs = 2e11;             // Pa
    double poisson = 0.3;
    double density = 7850.0;          // kg/m^3
    double tension = 700.0;           // N/m, in-plane tension per unit length
    double thermoStrength = 0.009664; // thermoelastic coupling c1
    double thermoDiffusion = 0.0001855; // m^2/s, thermal diffusion c2
    double driveX = 0.52;             // fractions of lx / ly
    double driveY = 0.53;
    double pickupLX = 0.3;
    double pickupLY = 0.62;
    double pickupRX = 0.74;
    double pickupRY = 0.38;
    double maxFreq = 18000.0;         // Hz, highest modelled mode
    double hfLoss = 11.8;             // 1/s, high-frequency loss rate at 10 kHz

    bool operator==(const Plate&) const = default;
};

// ln(10^6): a mode whose energy decays as exp(-L t) loses 60 dB in L6 / L seconds.
inline constexpr double L6 = 13.815510557964275;
inline constexpr double PI = 3.14159265358979323846;

// Bending stiffness per unit mass (m^4/s^2) and tension per unit mass (m^2/s^2).
double bendingStiffness(const Plate& plate) noexcept;
double tensionPerMass(const Plate& plate) noexcept;

// Angular frequency (rad/s) of mode (u, v), u along x and v along y, both from 1.
double modeOmega(const Plate& plate, int u, int v) noexcept;

struct PickupGains {
    double left;
    double right;
};
// Mode shapes of mode (u, v) at the driver times those at the two pickups.
PickupGains modeGains(const Plate& plate, int u, int v) noexcept;

// Thermoelastic energy loss rate (1/s) at f Hz.
double thermoLoss(const Plate& plate, double f) noexcept;
// Damper-plate coefficient (1/s) that makes the reverberation time at 500 Hz equal T; never negative.
double damperForDecay(const Plate& plate, double T) noexcept;
// Total energy loss rate (1/s) of a mode at f Hz with damper coefficient D.
double lossRate(const Plate& plate, double D, double f) noexcept;
// Reverberation time (s) at f Hz with damper coefficient D.
double rt60At(const Plate& plate, double D, double f) noexcept;
// DECAY in seconds for a normalised y (0 gives 1 s, 1 gives 3.8 s); non-finite y gives 2.4 s.
double decaySeconds(double y) noexcept;

} // namespace vornak
