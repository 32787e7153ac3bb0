#pragma once
// The process's register of finished responses, by internal rate and DECAY setting, and the
// making of a response that is not there yet. The register only refers to responses: each lives
// as long as an instance holds it and is freed with its last holder.
//
// The key of a setting is the DECAY parameter's value itself, exactly as the parameter holds it:
// activation, the worker and an offline order all pass that value on unconverted, so instances at
// one setting always find each other's response.
//
// Contract: main thread (activation) and worker threads, never the audio thread. One mutex guards
// the register; it is never held while a response is synthesised.

#include "dsp/response.h"
#include "plate/irjob.h"

namespace vornak {

// The registered response for the rate and setting, or null.
SharedResponse findResponse(double rate, double decay);
// Registers `response` unless one for its rate and setting was registered meanwhile; returns the
// registered one, which the caller plays.
SharedResponse shareResponse(SharedResponse response);
// Partitions the finished response of `job` (state 6) into a new, unregistered response, with a
// helper thread if `twoThreads`.
SharedResponse partitionedResponse(const IRJob& job, bool twoThreads = false);
// The registered response for the rate and setting, or one synthesised at once and partitioned (each
// with a helper thread, see IRJob::workAll) and registered. For activation, which waits for it.
SharedResponse responseFor(double rate, double decay);

} // namespace vornak
