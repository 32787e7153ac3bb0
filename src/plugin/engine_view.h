#pragma once
// The plug-in's own "com.quorvel.vornak140/engine-view" extension: what the editor shows of the
// engine, read from an instance that plays, and shown in the editor of another instance that does
// not (an adapter whose host runs the editor apart from the audio, as LV2 hosts do, carries the
// figures from one to the other).
//
// Contract: `read` on any thread, the audio thread included: atomic loads only. `show` on the main
// thread: from then on the editor's meter, lamp and status line follow the figures shown last
// instead of the instance's own engine. `editor_window` on the main thread: the open editor's own
// X window (0 while none is open), for hosts that are handed the embedded window itself.

#include "clap/plugin.h"

#ifdef __cplusplus
extern "C" {
#endif

static const char VORNAK_EXT_ENGINE_VIEW[] = "com.quorvel.vornak140/engine-view";

typedef struct vornak_engine_view {
    double cpu_load;     // smoothed engine time per block duration
    double decay_heard;  // s: the decay of the response being heard
    double sample_rate;  // Hz of the last activation
    bool damper_moving;  // a new response is computed or faded in: the motor lamp
    bool idle;           // the engine is parked after sustained silence
    bool active;
} vornak_engine_view_t;

typedef struct vornak_plugin_engine_view {
    void(CLAP_ABI *read)(const clap_plugin_t *plugin, vornak_engine_view_t *view);
    void(CLAP_ABI *show)(const clap_plugin_t *plugin, const vornak_engine_view_t *view);
    uint64_t(CLAP_ABI *editor_window)(const clap_plugin_t *plugin);
} vornak_plugin_engine_view_t;

#ifdef __cplusplus
}

struct Plugin;

extern const vornak_plugin_engine_view_t EXT_ENGINE_VIEW;

// The instance's own engine as `read` gives it; what its editor shows (main thread).
vornak_engine_view_t ownEngineView(const Plugin& p) noexcept;
vornak_engine_view_t shownEngineView(const Plugin& p) noexcept;
#endif
