#pragma once
// Two halves of one piece of work, one on a helper thread and one on the calling thread, for the
// activation that waits for the first response on a machine with cores to spare.
//
// Contract: main or worker thread, never the audio thread. Starting the helper may fail; the helper's
// half then runs on the calling thread first, so the result never depends on where a half ran. The
// halves must touch disjoint data, and the helper's half must not throw.

#include <functional>

namespace vornak {

void inTwoThreads(const std::function<void()>& helperHalf, const std::function<void()>& ownHalf);

} // namespace vornak
