#include "automation.h"

#include <algorithm>
#include <cmath>

namespace vornaktools {

Automation::Automation(std::vector<AutomationLane> lanes, double rate)
    : rampStep_(std::max<int64_t>(1, std::llround(rate / 1000.0)))
{
    for (const AutomationLane& in : lanes) {
        Lane lane{in.id, in.stepped, {}};
        for (const AutomationPoint& pt : in.points)
            lane.points.emplace_back(std::llround(pt.seconds * rate), pt.value);
        lanes_.push_back(std::move(lane));
    }
}

std::vector<ParamChange> Automation::atStart() const
{
    std::vector<ParamChange> start;
    for (const Lane& lane : lanes_)
        if (!lane.points.empty() && lane.points.front().first == 0)
            start.push_back({0, lane.id, lane.points.front().second});
    return start;
}

// Each segment from one point up to the next carries its own value (stepped, or flat) or the ramp
// towards the next one at every rampStep_-th sample from its start; the last point is a change of
// its own.
void Automation::laneChanges(const Lane& lane, int64_t from, int64_t to, std::vector<ParamChange>& out) const
{
    const auto& pts = lane.points;
    for (size_t k = 0; k < pts.size(); ++k) {
        const auto [at, value] = pts[k];
        if (at >= to)
            return;
        if (k + 1 == pts.size()) {
            if (at >= from)
                out.push_back({at, lane.id, value});
            return;
        }
        const auto [next, nextValue] = pts[k + 1];
        if (next <= from || next == at)
            continue; // past, or a jump at one sample: the next point is the change
        // A step, or a flat ramp, is a single change.
        const int64_t step = lane.stepped || value == nextValue ? next - at : rampStep_;
        const int64_t first = at >= from ? 0 : (from - at + step - 1) / step;
        for (int64_t s = at + first * step; s < next && s < to; s += step)
            out.push_back({s, lane.id, value + (nextValue - value) * double(s - at) / double(next - at)});
    }
}

void Automation::changesIn(int64_t start, int64_t frames, std::vector<ParamChange>& out) const
{
    const size_t begin = out.size();
    for (const Lane& lane : lanes_)
        laneChanges(lane, start, start + frames, out);
    std::stable_sort(out.begin() + std::ptrdiff_t(begin), out.end(),
                     [](const ParamChange& a, const ParamChange& b) { return a.sample < b.sample; });
}

std::vector<ParamChange> Automation::changesOf(clap_id id, int64_t frames) const
{
    std::vector<ParamChange> changes;
    for (const Lane& lane : lanes_)
        if (lane.id == id)
            laneChanges(lane, 0, frames, changes);
    return changes;
}

std::vector<std::pair<int64_t, double>> Automation::pointsOf(clap_id id) const
{
    std::vector<std::pair<int64_t, double>> points;
    for (const Lane& lane : lanes_)
        if (lane.id == id)
            points.insert(points.end(), lane.points.begin(), lane.points.end());
    return points;
}

} // namespace vornaktools
