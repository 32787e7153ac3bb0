#pragma once
// The queue that carries the editor's parameter changes and gestures to the host.
//
// Contract: the producers run on the main thread (inside the editor's callbacks, possibly with
// guiMutex held) and append under queueMutex; they ask the host for a parameter flush after
// releasing it, and only when they appended something. emit_gui drains on the audio thread
// (pl_process) or on the thread of par_flush, holding queueMutex for the whole drain. The
// producers may throw on allocation failure; the lock is released on the way out.

#include <cstdint>

#include "clap/events.h"

struct Plugin;

// Sends every queued record to the host as a CLAP event, oldest first, all at time 0; a refused
// push loses that event only. A null list drops the queue.
void emit_gui(Plugin& p, const clap_output_events_t* out) noexcept;

// The editor sets a parameter: the value is clamped, an unchanged value is ignored, otherwise it
// is stored (the worker is woken for a decay) and queued as a value change inside the open
// gesture of that parameter, or as gesture begin, value, gesture end outside one.
void editorSetValue(Plugin& p, int32_t param, double value);

// The editor begins or ends a knob drag. A begin first ends any open gesture; an end for a
// parameter whose gesture is not open does nothing.
void editorGesture(Plugin& p, int32_t param, bool begin);

// The editor goes away: a gesture that is still open is ended.
void closeOpenGesture(Plugin& p);
