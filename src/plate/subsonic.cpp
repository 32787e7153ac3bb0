#include "plate/subsonic.h"

#include "plate/plate.h"

#include <cmath>

namespace vornak {

namespace {

// A high-pass biquad by the bilinear transform, the corner pre-warped so the cascade is -3 dB at
// exactly the corner at every rate.
template <typename Section>
Section highPass(double corner, double q, double rate) noexcept
{
    const double w = 2.0 * PI * corner / rate;
    const double c = std::cos(w);
    const double alpha = std::sin(w) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    const double b = (1.0 + c) * 0.5 / a0;
    return Section{b, -2.0 * b, b, -2.0 * c / a0, (1.0 - alpha) / a0};
}

} // namespace

SubsonicCut::SubsonicCut(double rate) noexcept
    : low(highPass<Section>(SUBSONIC_CORNER, 0.5 / std::cos(PI / 8.0), rate)),
      high(highPass<Section>(SUBSONIC_CORNER, 0.5 / std::cos(3.0 * PI / 8.0), rate))
{
}

double SubsonicCut::Section::operator()(double x) noexcept
{
    const double y = b0 * x + s1;
    s1 = b1 * x - a1 * y + s2;
    s2 = b2 * x - a2 * y;
    return y;
}

double SubsonicCut::operator()(double x) noexcept
{
    return high(low(x));
}

} // namespace vornak
