#pragma once
// What the header of a WAV or AIFF file announces, read from its bytes: libsndfile quietly shortens
// the length of a file whose data ends before its header says, and the renderer wants to tell the
// user. Main-thread helper of the command-line tools.

#include <cstdint>
#include <optional>
#include <string>

namespace vornaktools {

// The frames the header of a WAV (RIFF) or AIFF/AIFC file announces; empty for other formats, for a
// header that leaves the length open (streamed WAV) and for a file that cannot be read.
std::optional<int64_t> announcedFrames(const std::string& path);

} // namespace vornaktools
