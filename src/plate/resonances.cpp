#include "plate/resonances.h"

#include <cstddef>
#include <mutex>

namespace vornak {

std::vector<Resonance> resonances(const std::vector<Mode>& modes)
{
    // Counted first so that the list is allocated once: every fresh page costs a fault.
    std::size_t distinct = 0;
    for (std::size_t i = 0; i < modes.size(); ++i) distinct += i == 0 || modes[i].freq != modes[i - 1].freq;
    std::vector<Resonance> list;
    list.reserve(distinct);
    for (const Mode& mode : modes) {
        if (list.empty() || list.back().freq != mode.freq) {
            list.push_back({mode.freq, double(mode.gainL), double(mode.gainR)});
        } else {
            list.back().gainL += double(mode.gainL);
            list.back().gainR += double(mode.gainR);
        }
    }
    return list;
}

// A job's own copies cost an activation fresh pages (a fault each) and every instance's worker
// half a megabyte.
std::shared_ptr<const ModeSet> modeSet(const Plate& plate)
{
    static std::mutex mutex;
    static Plate last;
    static std::shared_ptr<const ModeSet> lastSet;
    const std::lock_guard<std::mutex> lock(mutex);
    if (!lastSet || !(plate == last)) {
        auto set = std::make_shared<ModeSet>();
        set->modes = modes(plate);
        set->resonances = resonances(set->modes);
        lastSet = std::move(set);
        last = plate;
    }
    return lastSet;
}

} // namespace vornak
