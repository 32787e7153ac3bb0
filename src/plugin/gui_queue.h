#pragma once
// The queue that carries the editor's parameter changes and gestures to the host.
//
// Contract: the producers run on the main thread (inside the editor's callbacks, possibly with
// guiMutex held) and append to the instance's fixed ring (gui_ring.h); they ask the host for a
// parameter flush afterwards, and only when they queued something. emit_gui drains on the audio
// thread (pl_process) or on the thread of par_flush. Neither side locks, waits, obtains or
// releases memory.
//
// A full ring loses nothing that matters to the host: a gesture is opened only with room left for
// its end, so every begin sent is ended; a value that finds no room becomes the parameter's late
// value, which the next drain sends after the ring's records, and later values of that parameter
// replace it until it is sent, so the host always ends with the value set last.

#include <cstdint>

#include "clap/events.h"

struct Plugin;

// Sends every queued record to the host as a CLAP event, oldest first, then the late values, all
// at time 0; a refused push loses that event only. A null list drops the queue.
void emit_gui(Plugin& p, const clap_output_events_t* out) noexcept;

// The editor sets a parameter: the value is clamped, an unchanged value is ignored, otherwise it
// is stored (the worker is woken for a decay) and queued as a value change inside the open
// gesture of that parameter, or as gesture begin, value, gesture end outside one.
void editorSetValue(Plugin& p, int32_t param, double value) noexcept;

// The editor begins or ends a knob drag. A begin first ends any open gesture; an end for a
// parameter whose gesture is not open does nothing.
void editorGesture(Plugin& p, int32_t param, bool begin) noexcept;

// The editor goes away: a gesture that is still open is ended.
void closeOpenGesture(Plugin& p) noexcept;
