#include "decay_heard.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vornaktools {

namespace {

constexpr double SETTLE_SECONDS = 0.12;
constexpr double CHANGE_THRESHOLD = 0.005;
constexpr int64_t LONG_BLOCK = 4096; // internal samples
constexpr double FADE_SECONDS = 0.1;

struct Request {
    int64_t settles;
    double value;
};

// The requests that settle: a value other than the one before, not followed by another within S.
std::vector<Request> settledRequests(const std::vector<ParamChange>& events, int64_t settle, double initial)
{
    std::vector<ParamChange> requests;
    double last = initial;
    for (const ParamChange& e : events)
        if (e.value != last) {
            requests.push_back(e);
            last = e.value;
        }
    std::vector<Request> settled;
    for (size_t k = 0; k < requests.size(); ++k) {
        const int64_t settles = requests[k].sample + settle;
        if (k + 1 == requests.size() || requests[k + 1].sample > settles)
            settled.push_back({settles, requests[k].value});
    }
    return settled;
}

// The engine's side: one response fading in (or waiting to) at a time.
class Engine {
public:
    explicit Engine(double rate)
    {
        factor_ = rate >= 88000.0 ? std::min<int64_t>(int64_t(rate / 44000.0), 16) : 1;
        fade_ = std::llround(FADE_SECONDS * rate / double(factor_));
    }
    // A response staged at `sample`; one waiting before it is taken first if the engine frees up.
    void stage(int64_t sample, double value)
    {
        takeWaitingBy(sample);
        if (free_ <= sample)
            install(sample, value);
        else
            waiting_ = {true, {sample, 0, value}};
    }
    std::vector<HeardDecay> heard()
    {
        takeWaitingBy(INT64_MAX);
        return heard_;
    }

private:
    void takeWaitingBy(int64_t sample)
    {
        if (waiting_.first && free_ <= sample) {
            install(std::max(waiting_.second.install, free_), waiting_.second.value);
            waiting_.first = false;
        }
    }
    void install(int64_t sample, double value)
    {
        const int64_t internalDone = sample / factor_;
        const int64_t fadeFirst = LONG_BLOCK * (internalDone / LONG_BLOCK + 2) - 1;
        heard_.push_back({sample, (fadeFirst + 1) * factor_ - 1, value});
        free_ = (fadeFirst + fade_) * factor_;
    }

    int64_t factor_ = 1;
    int64_t fade_ = 0;
    int64_t free_ = 0; // the first sample at which the engine takes a waiting response
    std::pair<bool, HeardDecay> waiting_{false, {0, 0, 0.0}}; // a staged response waiting for the engine
    std::vector<HeardDecay> heard_;
};

} // namespace

std::vector<HeardDecay> heardDecayChanges(const std::vector<ParamChange>& decayEvents, double rate,
                                          double initialDecay, int64_t frames, int64_t firstSound)
{
    if (firstSound < 0)
        return {};
    // From the first sound on, in samples counted from it.
    std::vector<ParamChange> events;
    for (ParamChange e : decayEvents) {
        if (e.sample < firstSound) {
            initialDecay = e.value;
            continue;
        }
        e.sample -= firstSound;
        events.push_back(e);
    }
    Engine engine(rate);
    double synthesised = initialDecay;
    for (const Request& r : settledRequests(events, std::llround(SETTLE_SECONDS * rate), initialDecay)) {
        if (std::fabs(r.value - synthesised) <= CHANGE_THRESHOLD)
            continue;
        synthesised = r.value;
        engine.stage(r.settles, r.value);
    }
    std::vector<HeardDecay> heard = engine.heard();
    for (HeardDecay& h : heard) {
        h.install += firstSound;
        h.fadeStart += firstSound;
    }
    std::erase_if(heard, [frames](const HeardDecay& h) { return h.fadeStart >= frames; });
    return heard;
}

} // namespace vornaktools
