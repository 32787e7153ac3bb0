#pragma once
// A one-line progress bar on standard error, redrawn in place whenever the whole percentage moves.
// Draws nothing when disabled (standard error is not a terminal, or the job is short).

#include <cstdint>

namespace vornaktools {

class ProgressBar {
public:
    ProgressBar(int64_t total, double secondsPerUnit, bool enabled);
    ~ProgressBar(); // ends the line if anything was drawn
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void update(int64_t done);

private:
    int64_t total_;
    double secondsPerUnit_; // to show the position in seconds of audio
    bool enabled_;
    int shownPercent_ = -1;
};

} // namespace vornaktools
