/*
 * Redraws begin with a carriage return and carry no newline, so the destructor adds one, but only
 * once shownPercent_ has left its initial -1.
 */
#include "progress.h"

#include <cstdio>

namespace vornaktools {

namespace {

constexpr int WIDTH = 40;

} // namespace

// A total of zero or less becomes 1, which keeps the division in update() defined.
ProgressBar::ProgressBar(int64_t total, double secondsPerUnit, bool enabled)
    : total_(total > 0 ? total : 1), secondsPerUnit_(secondsPerUnit), enabled_(enabled)
{
}

ProgressBar::~ProgressBar()
{
    if (enabled_ && shownPercent_ >= 0)
        std::fputc('\n', stderr);
}

void ProgressBar::update(int64_t done)
{
    if (!enabled_)
        return;
    const int percent = int(done * 100 / total_);
    if (percent == shownPercent_)
        return;
    shownPercent_ = percent;
    const int filled = percent * WIDTH / 100;
    char bar[WIDTH + 1];
    for (int i = 0; i < WIDTH; ++i)
        bar[i] = i < filled ? '#' : '.';
    bar[WIDTH] = '\0';
    std::fprintf(stderr, "\r[%s] %3d%%  %.1f / %.1f s", bar, percent, double(done) * secondsPerUnit_,
                 double(total_) * secondsPerUnit_);
    std::fflush(stderr);
}

} // namespace vornaktools
