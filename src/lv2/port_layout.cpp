/*
 * Converts between a control port's float and a parameter's double, flipping bypass both ways and
 * rounding stepped parameters only on the way in.
 */
#include "lv2/port_layout.h"

#include <cmath>

namespace vornaklv2 {

double paramFromPort(std::int32_t param, float portValue) noexcept
{
    if (param == PARAM_BYPASS)
        return portValue > 0.5f ? 0.0 : 1.0;
    if (PD[param].stepNames)
        return std::round(double(portValue));
    return double(portValue);
}

float portFromParam(std::int32_t param, double plain) noexcept
{
    if (param == PARAM_BYPASS)
        return plain > 0.5 ? 0.0f : 1.0f;
    return float(plain);
}

} // namespace vornaklv2
