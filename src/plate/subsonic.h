#pragma once
// The subsonic cut of every finished response: a 4th-order Butterworth high-pass at 20 Hz. The
// plate's lowest modes (7.6 Hz and up) ring for half a minute; nobody hears them, but meters do,
// and they take headroom. The cut is part of the response, so it costs the audio thread nothing.
//
// Contract: plain arithmetic in double on one channel's samples, in order; any thread, no
// allocation.

namespace vornak {

inline constexpr double SUBSONIC_CORNER = 20.0; // Hz, -3 dB

class SubsonicCut {
public:
    explicit SubsonicCut(double rate) noexcept;
    double operator()(double x) noexcept;

private:
    struct Section { // one biquad, transposed direct form II
        double b0, b1, b2, a1, a2;
        double s1 = 0.0, s2 = 0.0;
        double operator()(double x) noexcept;
    };
    Section low;  // the two sections of the Butterworth pole pairs, Q 0.54 and 1.31
    Section high;
};

} // namespace vornak
