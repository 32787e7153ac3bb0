#pragma once
// Offline rendering through a CLAP plug-in: the plug-in is asked to render offline ("clap.render"),
// the parameters are set with a parameter flush while the instance is inactive (so the first
// impulse response is already built for them), the instance is activated at the source's rate and
// the whole source, then the plug-in's tail of silence, runs through it in host-sized blocks into a
// stereo writer, with the automation's changes as parameter events at their samples. Main thread
// only; the process calls are made from the same thread, as an offline host does.

#include <cstdint>
#include <functional>
#include <vector>

#include "automation.h"
#include "clap/id.h"
#include "clap_module.h"
#include "sound_io.h"

namespace vornaktools {

struct ParamSetting {
    clap_id id;
    double value; // plain value in the parameter's unit
};

struct RenderResult {
    int64_t inputFrames = 0;
    int64_t tailFrames = 0;
    int64_t firstSound = -1;     // the first frame with a sample neither zero nor non-finite; -1 for none
    double peak = 0.0;           // largest output magnitude, linear
    double processSeconds = 0.0; // wall time of the processing, activation excluded
};

class OfflineRender {
public:
    // Asks for offline rendering, sets the parameters (those automated from the first sample to
    // their first values), configures a mono input port for a mono source and activates the
    // instance. Throws std::runtime_error when the source has more than two channels or the
    // plug-in refuses a step.
    OfflineRender(PluginInstance& inst, SoundSource& source, const std::vector<ParamSetting>& params,
                  const Automation& automation, uint32_t blockFrames);
    ~OfflineRender();
    OfflineRender(const OfflineRender&) = delete;
    OfflineRender& operator=(const OfflineRender&) = delete;

    int64_t tailFrames() const { return tailFrames_; }
    // Makes the tail `frames` longer, for a setting the plug-in reaches only during the render.
    void lengthenTail(int64_t frames) { tailFrames_ += frames; }
    // For a source whose length is known only at its end: how much longer the tail is, given the
    // input's frames, asked for once the input has ended.
    void lengthenTailAtEnd(std::function<int64_t(int64_t inputFrames)> more) { tailAtEnd_ = std::move(more); }
    double activationSeconds() const { return activationSeconds_; }
    bool offline() const { return offline_; } // the plug-in took the offline mode

    // Processes everything into `out`; throws std::runtime_error when processing fails or the plug-in
    // writes a sample that is not finite.
    RenderResult run(StereoWavWriter& out, bool showProgress);

private:
    PluginInstance& inst_;
    SoundSource& source_;
    const Automation& automation_;
    uint32_t block_;
    bool offline_ = false;
    uint32_t inputChannels_ = 2; // channels handed to the plug-in: 1 only when its input port is mono
    int64_t tailFrames_ = 0;
    std::function<int64_t(int64_t)> tailAtEnd_;
    double activationSeconds_ = 0.0;
};

} // namespace vornaktools
