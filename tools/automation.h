#pragma once
// Parameter automation of an offline render. Per parameter a list of points (seconds from the start
// of the input, plain value) joined by straight ramps, which are sent as one parameter event per
// millisecond, each at its exact sample (a flat one as a single event); a stepped parameter jumps at
// each point instead, and a single point is a step. Before its first point a parameter keeps its setting, after its last it
// holds. The events depend only on sample positions, never on the size of the blocks they fall in.
// Main-thread object.

#include <cstdint>
#include <utility>
#include <vector>

#include "clap/id.h"

namespace vornaktools {

struct AutomationPoint {
    double seconds;
    double value; // plain value in the parameter's unit
};

struct AutomationLane {
    clap_id id;
    bool stepped;
    std::vector<AutomationPoint> points; // in time order
};

struct ParamChange {
    int64_t sample;
    clap_id id;
    double value;
    bool operator==(const ParamChange&) const = default;
};

class Automation {
public:
    Automation() = default;
    Automation(std::vector<AutomationLane> lanes, double rate);

    // The values of the lanes whose first point is at the very first sample.
    std::vector<ParamChange> atStart() const;
    // The changes at samples start .. start + frames - 1, in time order (the lanes in their given
    // order at one sample), appended to `out`.
    void changesIn(int64_t start, int64_t frames, std::vector<ParamChange>& out) const;
    // Every change of one parameter over the first `frames` samples, in time order.
    std::vector<ParamChange> changesOf(clap_id id, int64_t frames) const;
    // The points of one parameter as (sample, value), in time order; empty when it is not automated.
    std::vector<std::pair<int64_t, double>> pointsOf(clap_id id) const;

private:
    struct Lane {
        clap_id id;
        bool stepped;
        std::vector<std::pair<int64_t, double>> points; // sample, value
    };
    void laneChanges(const Lane& lane, int64_t from, int64_t to, std::vector<ParamChange>& out) const;

    std::vector<Lane> lanes_;
    int64_t rampStep_ = 1; // samples between the events of a ramp
};

} // namespace vornaktools
