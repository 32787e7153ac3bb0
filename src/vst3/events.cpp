/*
 * Merges the host's per-parameter point queues into one time-ordered list of CLAP value events.
 * fill empties the list, has collectQueues open the queues of known parameters, then repeatedly
 * takes the earliest waiting point and calls advance to load that queue's next one. Both lists
 * stay within the capacity set by reserve, so that call must come first.
 */
#include "vst3/events.h"

#include <algorithm>

namespace vornakvst {

using namespace Steinberg;
using namespace Steinberg::Vst;

void InputEvents::reserve(std::size_t events, std::size_t queues)
{
    events_.reserve(events);
    queues_.reserve(queues);
}

bool InputEvents::advance(Queue& q) const noexcept
{
    while (q.next < q.count) {
        int32 offset = 0;
        ParamValue value = 0.0;
        // A point the host fails to deliver is skipped, because next moves on whatever getPoint
        // returns.
        const bool ok = q.queue->getPoint(q.next++, offset, value) == kResultOk;
        if (ok) {
            q.nextOffset = std::clamp(offset, int32(0), lastFrame_);
            q.nextValue = value;
            return true;
        }
    }
    return false;
}

void InputEvents::collectQueues(IParameterChanges* changes, const ParamTable& table) noexcept
{
    queues_.clear();
    const int32 n = changes ? changes->getParameterCount() : 0;
    for (int32 i = 0; i < n; ++i) {
        IParamValueQueue* q = changes->getParameterData(i);
        if (!q)
            continue;
        const int32 row = table.indexOf(q->getParameterId());
        if (row < 0)
            continue;
        Queue entry{q, row, q->getPointCount(), 0, 0, 0.0};
        // Each kept entry already has its first point loaded, which the merge relies on; queues
        // beyond the reserved capacity are left out.
        if (queues_.size() < queues_.capacity() && advance(entry))
            queues_.push_back(entry);
    }
}

void InputEvents::fill(IParameterChanges* changes, const ParamTable& table, int32 frames,
                       std::atomic<double>* normalized, std::size_t keepFree) noexcept
{
    events_.clear();
    const std::size_t room = events_.capacity() - std::min(keepFree, events_.capacity());
    // Must be set before collectQueues, since advance clamps against it.
    lastFrame_ = std::max(frames - 1, 0);
    collectQueues(changes, table);
    // Each queue is already in time order, so a merge that always takes the earliest head (the
    // first queue on ties) yields a stable time order without sorting.
    while (!queues_.empty() && events_.size() < room) {
        std::size_t pick = 0;
        for (std::size_t i = 1; i < queues_.size(); ++i)
            if (queues_[i].nextOffset < queues_[pick].nextOffset)
                pick = i;
        // For example, offsets 0 and 64 in one queue and 32 in another come out as 0, 32, 64.
        Queue& q = queues_[pick];
        const ParamRow& row = table.row(q.row);
        events_.add(paramValueEvent(row.id, ParamTable::toPlain(row, q.nextValue), std::uint32_t(q.nextOffset)));
        normalized[q.row].store(q.nextValue, std::memory_order_relaxed);
        if (!advance(q))
            queues_.erase(queues_.begin() + std::ptrdiff_t(pick));
    }
}

} // namespace vornakvst
