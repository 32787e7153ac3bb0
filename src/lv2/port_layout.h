#pragma once
// The LV2 ports of both plug-ins, in index order: a control input per parameter (in id order),
// the host's freewheel signal, the latency and what the editor shows of the engine as control
// outputs, then the audio outputs and inputs (the mono plug-in has one input, the stereo one two).
// Both plug-ins and the UI number the ports alike.
//
// Contract: constant data and pure functions; any thread.

#include "plugin/param_table.h"

#include <cstdint>

namespace vornaklv2 {

inline constexpr std::uint32_t PORT_PARAM0 = 0;
inline constexpr std::uint32_t PORT_FREEWHEEL = PORT_PARAM0 + N_PARAMS;
inline constexpr std::uint32_t PORT_LATENCY = PORT_FREEWHEEL + 1;
inline constexpr std::uint32_t PORT_CPU_LOAD = PORT_LATENCY + 1;    // % of one core
inline constexpr std::uint32_t PORT_DECAY_HEARD = PORT_CPU_LOAD + 1; // s
inline constexpr std::uint32_t PORT_MOTOR = PORT_DECAY_HEARD + 1;   // 1 while the damper moves
inline constexpr std::uint32_t PORT_IDLE = PORT_MOTOR + 1;          // 1 while the engine is parked
inline constexpr std::uint32_t PORT_SAMPLE_RATE = PORT_IDLE + 1;    // Hz, 0 until a block ran
inline constexpr std::uint32_t PORT_OUT_L = PORT_SAMPLE_RATE + 1;
inline constexpr std::uint32_t PORT_OUT_R = PORT_OUT_L + 1;
inline constexpr std::uint32_t PORT_IN_L = PORT_OUT_R + 1;
inline constexpr std::uint32_t PORT_IN_R = PORT_IN_L + 1; // stereo only

inline constexpr std::uint32_t portCount(bool mono) noexcept { return mono ? PORT_IN_R : PORT_IN_R + 1; }

// The parameter behind a control input, or -1.
inline constexpr std::int32_t paramOfPort(std::uint32_t port) noexcept
{
    return port < PORT_PARAM0 + N_PARAMS ? std::int32_t(port - PORT_PARAM0) : -1;
}

// A port value as the parameter's plain value and back. BYPASS is the host's lv2:enabled, on when
// the plug-in plays, so its sense is inverted; a stepped parameter takes the nearest step.
double paramFromPort(std::int32_t param, float portValue) noexcept;
float portFromParam(std::int32_t param, double plain) noexcept;

} // namespace vornaklv2
