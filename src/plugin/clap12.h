#pragma once
// The parts of CLAP 1.2 that the 1.1 API headers we build against lack, declared with the exact
// CLAP ABI. Each block steps aside when the installed headers provide the real declaration.

#include "clap/plugin.h"
#include "clap/ext/params.h"

#ifdef __cplusplus
extern "C" {
#endif

#if __has_include("clap/ext/tail.h")
#include "clap/ext/tail.h"
#else
static CLAP_CONSTEXPR const char CLAP_EXT_TAIL[] = "clap.tail";

typedef struct clap_plugin_tail {
   // Tail length in samples; INT32_MAX or more means infinite.
   uint32_t(CLAP_ABI *get)(const clap_plugin_t *plugin);
} clap_plugin_tail_t;

typedef struct clap_host_tail {
   void(CLAP_ABI *changed)(const clap_host_t *host);
} clap_host_tail_t;

// CLAP 1.2 introduced the enum flag together with the stable tail extension.
enum { CLAP_PARAM_IS_ENUM = 1 << 16 };
#endif

#if __has_include("clap/ext/configurable-audio-ports.h")
#include "clap/ext/configurable-audio-ports.h"
#else
static CLAP_CONSTEXPR const char CLAP_EXT_CONFIGURABLE_AUDIO_PORTS[] = "clap.configurable-audio-ports/1";
static CLAP_CONSTEXPR const char CLAP_EXT_CONFIGURABLE_AUDIO_PORTS_COMPAT[] =
   "clap.configurable-audio-ports.draft1";

typedef struct clap_audio_port_configuration_request {
   bool is_input;
   uint32_t port_index;
   uint32_t channel_count;
   const char *port_type;    // null or a port type such as "mono" or "stereo"
   const void *port_details; // type-specific details, may be null
} clap_audio_port_configuration_request_t;

typedef struct clap_plugin_configurable_audio_ports {
   bool(CLAP_ABI *can_apply_configuration)(const clap_plugin_t *plugin,
                                           const struct clap_audio_port_configuration_request *requests,
                                           uint32_t request_count);
   bool(CLAP_ABI *apply_configuration)(const clap_plugin_t *plugin,
                                       const struct clap_audio_port_configuration_request *requests,
                                       uint32_t request_count);
} clap_plugin_configurable_audio_ports_t;
#endif

#if __has_include("clap/ext/render.h")
#include "clap/ext/render.h"
#else
static CLAP_CONSTEXPR const char CLAP_EXT_RENDER[] = "clap.render";

enum {
   CLAP_RENDER_REALTIME = 0, // playing: the plug-in must keep up with the audio clock
   CLAP_RENDER_OFFLINE = 1,  // rendering: the host waits for the plug-in
};
typedef int32_t clap_plugin_render_mode;

typedef struct clap_plugin_render {
   // [main-thread]
   bool(CLAP_ABI *has_hard_realtime_requirement)(const clap_plugin_t *plugin);
   // Returns true when the mode could be applied. [main-thread]
   bool(CLAP_ABI *set)(const clap_plugin_t *plugin, clap_plugin_render_mode mode);
} clap_plugin_render_t;
#endif

#ifdef __cplusplus
}
#endif
