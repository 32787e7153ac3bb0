#include "dsp/bypass.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/copypeak.h"
#include "dsp/usable.h"

namespace vornak {

namespace {

// A dry sample as the bypass passes it: what the engine reads, with denormals flushed, since a
// copy involves no arithmetic that the processor would flush.
double dryOf(float v) noexcept
{
    const double x = usableOrZero(v);
    return std::fabs(x) >= double(std::numeric_limits<float>::min()) ? x : 0.0;
}

} // namespace

void BypassFade::setup(double hostRate) noexcept
{
    length_ = std::max<int32_t>(1, int32_t(std::lround(FADE_SECONDS * hostRate)));
    pos_ = 0;
    on_ = false;
}

void BypassFade::jump(bool on) noexcept
{
    on_ = on;
    pos_ = on ? length_ : 0;
}

double BypassFade::next() noexcept
{
    pos_ = on_ ? std::min(pos_ + 1, length_) : std::max(pos_ - 1, 0);
    // A division rather than a stored reciprocal: at rest on, the share is exactly 1.
    return double(pos_) / double(length_);
}

void BypassFade::keepDry(const float* in0, const float* in1, int32_t n) noexcept
{
    passDry(in0, in1, dry_[0].data(), dry_[1].data(), n);
}

double BypassFade::apply(float* out0, float* out1, int32_t n) noexcept
{
    if (on_ && pos_ == length_) {
        // At rest on, the output is the dry input as it was kept, which is what the blend gives.
        const double hidden = peakOf(out0, out1, n);
        std::copy_n(dry_[0].data(), n, out0);
        std::copy_n(dry_[1].data(), n, out1);
        return hidden;
    }
    double hidden = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        const double y0 = out0[i], y1 = out1[i];
        hidden = std::max({hidden, std::fabs(y0), std::fabs(y1)});
        const double d = next();
        out0[i] = float(blend(y0, dry_[0][size_t(i)], d));
        out1[i] = float(blend(y1, dry_[1][size_t(i)], d));
    }
    return hidden;
}

void passDry(const float* in0, const float* in1, float* out0, float* out1, int32_t frames) noexcept
{
    for (int32_t i = 0; i < frames; ++i) {
        const double x0 = dryOf(in0[i]);
        const double x1 = in1 ? dryOf(in1[i]) : x0;
        out0[i] = float(x0);
        out1[i] = float(x1);
    }
}

} // namespace vornak
