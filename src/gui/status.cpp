/*
 * Formats the status text, decides when the displayed copy is replaced, and eases the needle.
 * Nothing is remembered here: the caller keeps text, tail and ticks between calls.
 */
#include "gui/status.h"

#include "text/number_text.h"

#include <cmath>

namespace vornakgui {

namespace {
// Must match the separator spelled out in formatStatus, or a rate or idle change would no longer
// show in the tail.
const char* const SEPARATOR = " \u00b7 ";
}

std::string formatStatus(double cpuLoad, double sampleRate, bool idle)
{
    char buf[160];
    formatC(buf, sizeof buf, "CPU %.1f %% of one core \u00b7 %.0f Hz%s", cpuLoad * 100.0, sampleRate,
                  idle ? " \u00b7 idle (silent input)" : "");
    return buf;
}

std::string statusTailOf(const std::string& line)
{
    const std::size_t at = line.find(SEPARATOR);
    return at == std::string::npos ? std::string() : line.substr(at);
}

bool tickStatus(std::string& text, std::string& tail, int32_t& ticks, double cpuLoad, double sampleRate,
                bool idle)
{
    std::string line = formatStatus(cpuLoad, sampleRate, idle);
    std::string newTail = statusTailOf(line);
    ticks += 1;
    if (ticks <= 14 && newTail == tail && !text.empty())
        return false;
    ticks = 0;
    tail = std::move(newTail);
    text = std::move(line);
    return true;
}

double smoothNeedle(double needle, double target) noexcept
{
    // Steps of a fifth only approach the target (0 towards 1 goes 0.2, 0.36, 0.488), so the snap
    // ends the movement.
    if (std::fabs(target - needle) < 0.002)
        return target;
    return needle + (target - needle) * 0.2;
}

} // namespace vornakgui
