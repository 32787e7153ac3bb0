#include "plate/resonances.h"

#include <cstddef>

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

} // namespace vornak
