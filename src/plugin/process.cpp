#include "plugin/process.h"

#include <algorithm>
#include <xmmintrin.h>

#include "plugin/gui_queue.h"
#include "plugin/params.h"
#include "plugin/plugin.h"

namespace {

constexpr unsigned FLUSH_TO_ZERO = 0x8000;
constexpr unsigned DENORMALS_ARE_ZERO = 0x0040;

// Flushes denormals while it lives and gives the caller back its own control register.
class DenormalsOff {
public:
    DenormalsOff() noexcept : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | FLUSH_TO_ZERO | DENORMALS_ARE_ZERO); }
    ~DenormalsOff() { _mm_setcsr(saved_); }
    DenormalsOff(const DenormalsOff&) = delete;
    DenormalsOff& operator=(const DenormalsOff&) = delete;

private:
    unsigned saved_;
};

bool hasAudio(const clap_process_t& process) noexcept
{
    return process.audio_inputs && process.audio_inputs_count > 0 && process.audio_outputs &&
           process.audio_outputs_count > 0;
}

template <typename T> void clearChannels(T* const* channels, uint32_t count, uint32_t frames) noexcept
{
    for (uint32_t c = 0; c < count; ++c)
        if (channels[c])
            std::fill_n(channels[c], frames, T(0));
}

} // namespace

void zeroOut(const clap_process_t& process) noexcept
{
    if (!process.audio_outputs)
        return;
    for (uint32_t b = 0; b < process.audio_outputs_count; ++b) {
        const clap_audio_buffer_t& out = process.audio_outputs[b];
        if (out.data32)
            clearChannels(out.data32, out.channel_count, process.frames_count);
        else if (out.data64)
            clearChannels(out.data64, out.channel_count, process.frames_count);
    }
}

clap_process_status pl_process(const clap_plugin_t* plugin, const clap_process_t* process) noexcept
{
    if (!process)
        return CLAP_PROCESS_CONTINUE;
    const DenormalsOff denormalsOff;
    Plugin& p = record(plugin);
    apply_events(p, process->in_events);
    emit_gui(p, process->out_events);

    if (!p.active.load() || !hasAudio(*process)) {
        zeroOut(*process);
        return CLAP_PROCESS_CONTINUE;
    }
    if (process->frames_count == 0)
        return CLAP_PROCESS_CONTINUE;
    // An active instance without an engine plays silence.
    zeroOut(*process);
    return CLAP_PROCESS_CONTINUE;
}
