#pragma once
// The X events the editor window selects: mouse input, exposure and its own structure; keys and
// focus changes only while a value field is open, so that the host's shortcuts work otherwise.
//
// Contract: constants; any thread.

#include <X11/X.h>

namespace vornakgui {

inline constexpr long WINDOW_EVENTS = ButtonPressMask | ButtonReleaseMask | LeaveWindowMask | PointerMotionMask |
                                      ExposureMask | StructureNotifyMask;
inline constexpr long TYPING_EVENTS = WINDOW_EVENTS | KeyPressMask | FocusChangeMask;

} // namespace vornakgui
