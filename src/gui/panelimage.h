#pragma once
// The front panel image, a 2000 x 240 baseline JPEG embedded into the library at build time.

#include <cstddef>

namespace vornakgui {

extern const unsigned char VORNAKPANEL_JPG[];
extern const std::size_t VORNAKPANEL_JPG_SIZE;

} // namespace vornakgui
