#pragma once
// The editor behind the host's gui and timer-support extensions: it opens the instance's X
// connection on first use, embeds a vornakgui::Gui into the host's parent window, binds the
// editor's callbacks to the parameters and the editor-to-host queue, and drives it from one host
// timer.
//
// Contract: host main thread only. Every entry that touches X holds a kwx::Guard for its whole
// body and guiMutex for the part that touches the editor (the guard first, then guiMutex, then
// the display registry's mutex). The timer tick only tries guiMutex and skips the
// tick when it is busy or when the host calls it from inside a running tick; it never lets an
// exception out. An editor the host destroys from inside a tick's callback is freed when the tick
// ends, and the tick pumps it no further.

#include "clap/ext/gui.h"
#include "clap/ext/timer-support.h"

struct Plugin;

extern const clap_plugin_gui_t EXT_GUI;
extern const clap_plugin_timer_support_t EXT_TIMER;

// Unregisters the editor's host timer, if one is registered; timerId becomes CLAP_INVALID_ID.
void unregisterEditorTimer(Plugin& p) noexcept;

// The instance goes away: tears the editor down without closing an open gesture, then syncs,
// unregisters and closes the instance's X connection.
void closeEditor(Plugin& p) noexcept;
