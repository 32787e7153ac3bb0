#include "plate/resonances.h"

namespace vornak {

std::vector<Resonance> resonances(const std::vector<Mode>& modes)
{
    std::vector<Resonance> list;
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
