// A host that calls the plug-in in random but seeded orders: creation, activation at rates from
// 8 kHz to 768 kHz and block sizes up to 16384, processing with random block lengths (sometimes
// beyond the announced maximum), buffer layouts and parameter events, resets, state save and
// load (garbage too), parameter flushes, port configuration, the editor when an X server is
// there, and destruction. Every output sample must be written, finite and never subnormal, the
// input buffers must come back untouched, an inactive instance must answer with silence, and
// LeakSanitizer checks what is left at exit.
//
// Besides the orders that CLAP allows, the host does a few things that CLAP forbids but that the
// plug-in promises to survive: processing while inactive or not started, activating an active
// instance, destroying an active one.
//
// GoogleTest and the CLAP headers come before Xlib, whose macros (None, Bool) clash with them.
#include <gtest/gtest.h>

#include "clap/ext/gui.h"
#include "clap/ext/timer-support.h"
#include "cairo_test_env.h"
#include "clap_test_host.h"
#include "output_checks.h"
#include "x_test_display.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#ifndef HARDEN_STEPS
// Plays one simulated host per seed, each step being a weighted random pick among the host's
// calls. The flags active_, processing_, editor_ and parented_ mirror the plug-in's state, and
// each step consults them to stay within the allowed orders or to leave them on purpose. A budget
// limits the expensive activations and keeps the last one alive to the end. Steps note themselves
// in a short history, which fail prints before the run stops. All random choices come from one
// generator, so a seed repeats its session on the same build, as long as the X server is there or
// absent as before.
#define HARDEN_STEPS 4000
#endif
#ifndef HARDEN_ACTIVATIONS
// The default of 60 is shared out by the test: 20 activations for each of its three seeds. Both
// defaults yield to a definition given on the compiler command line.
#define HARDEN_ACTIVATIONS 60
#endif

using namespace testhost;

namespace {

constexpr uint32_t LONGEST_BLOCK = 20000; // frames; beyond every announced maximum tried here
constexpr double NAN_D = std::numeric_limits<double>::quiet_NaN();
constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();


// How much the run may spend: activations above 24 kHz synthesise a full-rate plate.
struct Budget {
    int activations = HARDEN_ACTIVATIONS;
    // A part of activations, not an addition to it: a costly activation is taken off both counts.
    int costly = HARDEN_ACTIVATIONS / 10; // activations at 32 kHz and above
};

// The host's parent window for the editor; a test without X server opens no editor.
class Parent {
public:
    // Without a display window_ stays 0, and callers have to ask available() before they use
    // window() or sync().
    Parent() : display_(openTestDisplay())
    {
        if (display_)
            window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1400, 600, 0, 0, 0);
    }
    ~Parent()
    {
        if (display_) {
            // The window goes first because destroying it needs the open connection.
            XDestroyWindow(display_, window_);
            XCloseDisplay(display_);
        }
    }
    bool available() const { return display_ != nullptr; }
    unsigned long window() const { return window_; }
    // Waits until the server has handled everything sent on this connection. False leaves the
    // queued events in place.
    void sync() const { XSync(display_, False); }

private:
    Display* display_;
    Window window_ = 0;
};

// Compares bytes, not values: the input may hold NaN, which never equals itself, and 0.0 equals
// -0.0 although a write has taken place.
template <typename T> bool sameBits(const std::vector<T>& a, const std::vector<T>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

class RandomHost {
public:
    RandomHost(uint32_t seed, Budget budget, const Parent& parent)
        : rng_(seed), budget_(budget), parent_(parent)
    {
    }

    // Runs `steps` host calls; false after the first broken promise (reported through gtest).
    bool run(int steps)
    {
        // A failure ends the loop after the current step. The final destroy is a noted host call
        // too and may meet an instance that is still active or has its editor open.
        for (step_ = 0; step_ < steps && !failed_; ++step_)
            one();
        if (!failed_)
            destroy();
        return !failed_;
    }

    // These counters prove nothing about correctness; the test reads them to make sure that the
    // random run really reached these calls.
    int processed = 0;
    int activations = 0;
    int editorsOpened = 0;
    int garbageLoads = 0;

private:
    std::mt19937 rng_;
    Budget budget_;
    // Held by reference, so the parent must outlive this object.
    const Parent& parent_;
    // Library, host and instance are declared in this order so that the instance is destroyed
    // first, while the other two still exist.
    Library lib_;
    Host host_;
    std::unique_ptr<Instance> inst_;
    // processing_ is only ever true together with active_: starting needs an active instance, and
    // both deactivating and activating again stop processing first.
    bool active_ = false;
    bool processing_ = false;
    // Meaningful only while active_ is set; pickFrames uses another limit otherwise.
    uint32_t maxFrames_ = 0;
    bool editor_ = false;
    bool parented_ = false;
    int step_ = 0;
    bool failed_ = false;
    std::deque<std::string> history_; // the last calls, for the failure report
    int signalKind_ = 0;              // current input material, changed now and then
    int signalLeft_ = 0;              // blocks until it changes

    double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng_); }
    // Returns 0 to n - 1, so n must be at least 1. Callers that pass a frame count rely on it
    // never being 0.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    bool chance(double p) { return uniform(0.0, 1.0) < p; }

    // Steps such as activate and process call this before they call the plug-in, so the call that
    // failed is the last line of the report. Steps skipped for their state leave no line, hence
    // gaps in the step numbers.
    void note(std::string what)
    {
        history_.push_back("step " + std::to_string(step_) + ": " + std::move(what));
        if (history_.size() > 24)
            history_.pop_front();
    }

    // Only records the failure and does not throw, so a caller has to return by itself if it must
    // not go on. The loop in run sees failed_ and stops.
    void fail(const std::string& why)
    {
        std::ostringstream s;
        s << why << "\nlast host calls:\n";
        for (const auto& h : history_)
            s << "  " << h << "\n";
        ADD_FAILURE() << s.str();
        failed_ = true;
    }

    const clap_plugin_t* plugin() const { return inst_->plugin(); }

    void one()
    {
        // Creation takes up a whole step, so the methods below can rely on inst_ being set.
        if (!inst_) {
            create();
            return;
        }
        // The limits are percentages: 56 to 59, for instance, means four steps in a hundred
        // deactivate. A 95 destroys the instance, but falls through to process when that would end
        // the last activation.
        const int r = pick(100);
        if (r < 50)
            process();
        else if (r < 56)
            activate();
        else if (r < 60)
            deactivate();
        else if (r < 66)
            startOrStop();
        else if (r < 69)
            reset();
        else if (r < 75)
            state();
        else if (r < 80)
            flush();
        else if (r < 84)
            paramTexts();
        else if (r < 87)
            configurePorts();
        else if (r < 95)
            editor();
        else if (r < 96 && (!active_ || mayEnd()))
            destroy();
        else
            process(); // while inactive or not started as often as the state allows
    }

    void create()
    {
        note("create");
        inst_ = std::make_unique<Instance>(lib_, host_);
        // The flags for activity are cleared here and not in destroy. They are stale in between,
        // but nothing reads them because the next step creates.
        active_ = processing_ = editor_ = parented_ = false;
    }

    // Does not close an open editor or deactivate first, so the plug-in's destruction has to cope
    // with both. With no instance it does nothing, which run needs at its end.
    void destroy()
    {
        if (!inst_)
            return;
        note(active_ ? "destroy while active" : "destroy");
        inst_.reset();
        editor_ = parented_ = false;
    }

    double pickRate(bool costly)
    {
        static const double LOW[] = {8000, 11025, 12000, 16000, 22050};
        // Below 24 kHz the plate has fewer modes and a shorter response: cheap to synthesise.
        static const double MID[] = {32000, 44100, 48000};
        static const double HIGH[] = {88200, 96000, 176400, 192000, 352800, 384000, 705600, 768000};
        // Half the cheap rates come from the list and the others are whole numbers from 8000 up to
        // just below 24000, four in five of them below 12000.
        if (!costly)
            return chance(0.5) ? LOW[pick(5)] : std::floor(uniform(8000, chance(0.8) ? 12000 : 24000));
        if (chance(0.3))
            return MID[pick(3)];
        // Above 88 kHz the engine runs behind the resampler at 44 to 66 kHz.
        return chance(0.5) ? HIGH[pick(8)] : std::floor(uniform(88000, 768000));
    }

    uint32_t pickMaxFrames()
    {
        static const uint32_t SIZES[] = {1, 2, 3, 32, 64, 100, 128, 256, 480, 512, 1024, 4096, 8192, 16384};
        // The exponential spreads the sizes evenly over the powers of two: 1 to 2 is as likely as
        // 8192 to 16384. It never goes below 1, which the draw of minFrames needs.
        return chance(0.7) ? SIZES[pick(14)] : uint32_t(std::exp(uniform(0.0, std::log(16384.0))));
    }

    void activate()
    {
        const bool again = active_;
        // With one activation left, an inactive instance may still take it, but an active one may
        // not spend it on activating again. Once the count is 0, deactivate and the random destroy
        // refuse, so the instance stays active until the run ends.
        if (budget_.activations <= (again ? 1 : 0))
            return; // the last activation is kept for the rest of the run
        if (again && !chance(0.2))
            return; // CLAP wants a deactivation first; the plug-in copes without one
        // Only the missing deactivation is out of order here; processing is still stopped
        // properly.
        if (processing_)
            stopProcessing();
        const bool costly = budget_.costly > 0 && chance(0.15);
        const double rate = pickRate(costly);
        const uint32_t maxFrames = pickMaxFrames();
        // Lies between 1 and maxFrames inclusive, so the announced range is never inverted.
        const uint32_t minFrames = 1 + uint32_t(pick(int(maxFrames)));
        note((again ? "activate again " : "activate ") + std::to_string(rate) + " Hz, " +
             std::to_string(minFrames) + ".." + std::to_string(maxFrames) + " frames");
        --budget_.activations;
        // The bool counts as 1 or 0, so a cheap activation leaves this part of the budget alone.
        budget_.costly -= costly;
        ++activations;
        if (!plugin()->activate(plugin(), rate, minFrames, maxFrames)) {
            fail("activation refused");
            return;
        }
        active_ = true;
        maxFrames_ = maxFrames;
    }

    // Ending an activation needs another one to follow while the run goes on.
    bool mayEnd() const { return budget_.activations > 0; }

    void deactivate()
    {
        if (!active_ || !mayEnd())
            return;
        // CLAP wants processing stopped before the deactivation, so a running instance takes both
        // calls in one step.
        if (processing_)
            stopProcessing();
        note("deactivate");
        plugin()->deactivate(plugin());
        active_ = false;
    }

    // Callers check processing_ first; this makes the call regardless.
    void stopProcessing()
    {
        note("stop processing");
        plugin()->stop_processing(plugin());
        processing_ = false;
    }

    void startOrStop()
    {
        if (!active_)
            return;
        if (processing_) {
            stopProcessing();
            return;
        }
        note("start processing");
        if (!plugin()->start_processing(plugin()))
            fail("start_processing refused");
        processing_ = true;
    }

    void reset()
    {
        // Needs an active instance but not a started one, so resets also fall between activation
        // and start.
        if (!active_)
            return;
        note("reset");
        plugin()->reset(plugin());
    }

    // ---- Audio

    uint32_t pickFrames()
    {
        // An inactive instance has announced nothing, so 4096 stands in as the limit.
        const uint32_t announced = active_ ? maxFrames_ : 4096;
        if (chance(0.03))
            return 0;
        // With 64 announced this gives 65 to 144 frames. With 16384 it starts at 16385 and is cut
        // off at LONGEST_BLOCK.
        if (chance(0.08)) // a host that breaks its own announcement
            return std::min(LONGEST_BLOCK, announced + 1 + uint32_t(pick(int(announced) + 16)));
        // Short blocks are as likely per power of two as long ones. The + 1 lets truncation reach
        // the announced length itself: with 1 announced, the result lies between 1 and 2 and
        // becomes 1.
        return std::max(1u, uint32_t(std::exp(uniform(0.0, std::log(double(announced) + 1.0)))));
    }

    float sample(size_t i)
    {
        if (signalLeft_-- <= 0) {
            signalKind_ = pick(6);
            signalLeft_ = 1 + pick(40);
        }
        switch (signalKind_) {
        case 0: return 0.0f; // long enough runs of silence park the engine
        case 1: return float(uniform(-1.0, 1.0));
        // i counts frames within the block, so each impulse block starts with a 1.0 and only
        // blocks longer than 997 frames get a second.
        case 2: return i % 997 == 0 ? 1.0f : 0.0f;
        case 3: return float(0.3 * std::sin(0.05 * double(i)));
        case 4: return float(uniform(-1e-3, 1e-3));
        default: break;
        }
        // Hostile material: poison now and then in otherwise ordinary noise.
        static const float POISON[] = {NAN_F, std::numeric_limits<float>::infinity(),
                                       -std::numeric_limits<float>::infinity(), 1e-40f, -1e-42f, 1e30f};
        // About one sample in a hundred is poison. 1e-40 and -1e-42 are below the smallest normal
        // float, so they test that subnormal input does not come through to the output.
        return chance(0.01) ? POISON[pick(6)] : float(uniform(-0.5, 0.5));
    }

    void addEvents(InputEvents& events, uint32_t frames)
    {
        const int count = chance(0.6) ? 0 : 1 + pick(5);
        std::vector<uint32_t> times;
        for (int i = 0; i < count; ++i)
            times.push_back(frames ? uint32_t(pick(int(frames))) : 0);
        // CLAP requires events in order of time, and the times were drawn at random.
        std::sort(times.begin(), times.end());
        static const double ODD[] = {NAN_D, std::numeric_limits<double>::infinity(), -1e300, 1e300, -0.0, 5e-324};
        for (uint32_t t : times) {
            const clap_id id = clap_id(pick(7)); // 5 and 6 do not exist
            // The range is wider than that of a parameter ending at 100, so clamping is exercised
            // by ordinary events as well as by the odd values.
            const double value = chance(0.15) ? ODD[pick(6)] : uniform(-50.0, 250.0);
            const uint16_t space = chance(0.05) ? 1 : CLAP_CORE_EVENT_SPACE_ID;
            // Adding 0 to 2 gives a modulation, a gesture begin or a gesture end, each sent in the
            // layout of a value event. Together with the foreign event space above, these are
            // events the plug-in has to tell apart by header.
            const uint16_t type = uint16_t(chance(0.1) ? CLAP_EVENT_PARAM_MOD + pick(3) : int(CLAP_EVENT_PARAM_VALUE));
            events.addParamValue(id, value, t, space, type);
        }
    }

    void process()
    {
        const bool allowed = active_ && processing_;
        // A fifth of the draws that find the instance inactive or unstarted process anyway; the
        // others end the step without a call.
        const bool tolerated = !allowed && chance(0.2);
        if (!allowed && !tolerated)
            return;
        const uint32_t frames = pickFrames();
        const uint32_t inChannels = 1 + pick(2);
        const uint32_t outChannels = 1 + pick(3);
        const bool in64 = chance(0.25);
        const bool out64 = chance(0.25);
        note(std::string(active_ ? (processing_ ? "process " : "process unstarted ") : "process inactive ") +
             std::to_string(frames) + " frames, in " + std::to_string(inChannels) + (in64 ? "x64" : "x32") +
             ", out " + std::to_string(outChannels) + (out64 ? "x64" : "x32"));

        // Unwritten output samples stay NaN and fail the check.
        AudioBus<float> in32(inChannels, std::max(frames, 1u));
        // Even a block of 0 frames gets storage for one, so the buffers have valid addresses.
        AudioBus<double> in64b(inChannels, std::max(frames, 1u));
        AudioBus<float> out32(outChannels, std::max(frames, 1u), NAN_F);
        AudioBus<double> out64b(outChannels, std::max(frames, 1u), NAN_D);
        for (uint32_t c = 0; c < inChannels; ++c)
            for (uint32_t i = 0; i < frames; ++i) {
                // Both widths get the same material. It is drawn as a float, so the double copy is
                // exact.
                const float x = sample(i);
                in32.channel(c)[i] = x;
                in64b.channel(c)[i] = double(x);
            }
        // Taken after filling and before the call, as the reference for the check that the input
        // was left alone.
        std::vector<std::vector<float>> before32;
        std::vector<std::vector<double>> before64;
        for (uint32_t c = 0; c < inChannels; ++c) {
            before32.push_back(in32.samples(c));
            before64.push_back(in64b.samples(c));
        }

        InputEvents events;
        addEvents(events, frames);
        OutputEvents out;
        Block block;
        block.frames = frames;
        // Input and output widths are drawn separately, so 32-bit input with 64-bit output and the
        // reverse occur too.
        block.inputs.push_back(in64 ? in64b.clap() : in32.clap());
        block.outputs.push_back(out64 ? out64b.clap() : out32.clap());
        block.in = events.clap();
        block.out = out.clap();
        ++processed;
        if (inst_->process(block) != CLAP_PROCESS_CONTINUE) {
            fail("process did not answer continue");
            return;
        }
        // Only the buffer that was handed over is compared; the plug-in never saw the other.
        for (uint32_t c = 0; c < inChannels; ++c)
            if (!(in64 ? sameBits(before64[c], in64b.samples(c)) : sameBits(before32[c], in32.samples(c)))) {
                fail("input channel " + std::to_string(c) + " was written");
                return;
            }
        // A block of 0 frames is skipped: nothing is due to be written, and the spare sample
        // rightly keeps its NaN.
        for (uint32_t c = 0; c < outChannels && frames > 0; ++c) {
            const std::string bad = out64 ? outcheck::firstUnclean(out64b.channel(c), frames)
                                          : outcheck::firstUnclean(out32.channel(c), frames);
            if (!bad.empty()) {
                fail("output channel " + std::to_string(c) + ": " + bad);
                return;
            }
            // Comes after the check above, so that an unwritten NaN is reported as such and not as
            // sound. An active instance that was not started is not held to silence.
            if (!active_ && !allZero(out64, out32, out64b, c, frames)) {
                fail("an inactive instance made sound");
                return;
            }
        }
    }

    // Compares by value, so -0.0 passes as silence.
    static bool allZero(bool use64, AudioBus<float>& a, AudioBus<double>& b, uint32_t c, uint32_t frames)
    {
        for (uint32_t i = 0; i < frames; ++i)
            if (use64 ? b.channel(c)[i] != 0.0 : a.channel(c)[i] != 0.0f)
                return false;
        return true;
    }

    // ---- Main-thread extensions

    const clap_plugin_params_t* params() const { return inst_->ext<clap_plugin_params_t>(CLAP_EXT_PARAMS); }

    // Every parameter the host reads back must be a finite value inside its announced range.
    void checkParams()
    {
        const auto* p = params();
        for (uint32_t i = 0; i < p->count(plugin()); ++i) {
            clap_param_info_t info{};
            // Starts as NaN so that a get_value which reports success without writing fails the
            // range check.
            double v = NAN_D;
            if (!p->get_info(plugin(), i, &info) || !p->get_value(plugin(), info.id, &v)) {
                fail("parameter " + std::to_string(i) + " unreadable");
                return;
            }
            // Written as a negated "inside" because NaN fails both comparisons and is caught;
            // asking for below or above the range would let it pass.
            if (!(v >= info.min_value && v <= info.max_value)) {
                fail("parameter " + std::to_string(i) + " reads " + std::to_string(v) + " outside its range");
                return;
            }
        }
    }

    std::string garbage()
    {
        // Mixes raw bytes with fragments that can join up into plausible lines, such as "2=",
        // "nan" and a line break. Purely random bytes would hardly ever get as far as a number.
        std::string text;
        const int pieces = pick(12);
        static const char* const PARTS[] = {"0=", "1=", "2=", "3=", "4=", "5=", "-1=", "=", "\n", "\r\n", "nan",
                                            "inf", "-inf", "1e308", "-1e308", "3.5", "abc", "99999999999999999999",
                                            "0x1p-1074", " ", "\0"};
        for (int i = 0; i < pieces; ++i) {
            if (chance(0.3))
                text.push_back(char(pick(256)));
            else
                text += PARTS[pick(21)];
        }
        return text;
    }

    void state()
    {
        if (chance(0.5)) {
            note("state round trip");
            const std::string saved = inst_->saveState();
            // Saving again must give the same bytes, so a value that loses precision as text or
            // changes on loading is caught here.
            if (!inst_->loadState(saved) || inst_->saveState() != saved)
                fail("a saved state does not load back to itself:\n" + saved);
            return;
        }
        const std::string text = garbage();
        note("state load of " + std::to_string(text.size()) + " garbage bytes");
        ++garbageLoads;
        InputStream in(text);
        // The text has at most 11 pieces of at most 20 characters, so the chunk, 1 to 300, can be
        // smaller or larger than the whole text.
        in.chunk = 1 + size_t(pick(300));
        // Garbage must not make the load fail. The promise is that it succeeds and leaves
        // parameters that still pass checkParams.
        if (!inst_->ext<clap_plugin_state_t>(CLAP_EXT_STATE)->load(plugin(), in.clap()))
            fail("a short state was refused");
        checkParams();
    }

    void flush()
    {
        note("params flush");
        InputEvents events;
        // With a length of 1 every event gets time 0, as a flush has no block to place events in.
        addEvents(events, 1);
        OutputEvents out;
        params()->flush(plugin(), events.clap(), out.clap());
        checkParams();
    }

    void paramTexts()
    {
        note("parameter texts");
        static const double VALUES[] = {NAN_D, std::numeric_limits<double>::infinity(), -1e300, 1e300, 0.0, 2.5,
                                        -24.0, 200.0, 1e-310};
        static const char* const TEXTS[] = {"", "nan", "-inf", "1e999", "2 (200 Hz)", "off", "\xff\xfe", "12 ms",
                                            "+0.0 dB", "3.80 s at 500 Hz"};
        const clap_id id = clap_id(pick(6));
        char text[CLAP_NAME_SIZE];
        // Any size from 1 up to the whole array, so the text often has to be cut short and may
        // have room for the terminator alone.
        const uint32_t capacity = 1 + uint32_t(pick(CLAP_NAME_SIZE));
        // Filled with a non-zero byte so that a terminator found below can only come from the
        // call. A refusal is accepted, and then the buffer is not looked at.
        std::memset(text, 'x', sizeof text);
        if (params()->value_to_text(plugin(), id, VALUES[pick(9)], text, capacity) &&
            std::memchr(text, '\0', capacity) == nullptr) {
            fail("value_to_text left the text unterminated in " + std::to_string(capacity) + " bytes");
            return;
        }
        double v = 0.0;
        // Neither the answer nor v is checked: the call only has to survive these texts, including
        // bytes that are not valid UTF-8 and the id 5, which does not exist.
        params()->text_to_value(plugin(), id, TEXTS[pick(10)], &v);
    }

    void configurePorts()
    {
        if (active_)
            return; // CLAP allows port changes only while inactive
        // A plug-in without this extension makes the step a no-op.
        const auto* cap = inst_->ext<ConfigurablePorts>("clap.configurable-audio-ports/1");
        if (!cap)
            return;
        static const char* const TYPES[] = {nullptr, "mono", "stereo", "surround"};
        PortRequest req[2];
        // At most 2, the size of req, and 0 is tried as well. Only the first count entries are
        // filled in.
        const uint32_t count = uint32_t(pick(3));
        // Channel count and type are drawn separately, so requests that contradict themselves,
        // such as "mono" with 3 channels, turn up too.
        for (uint32_t i = 0; i < count; ++i)
            req[i] = {chance(0.5), uint32_t(pick(2)), uint32_t(pick(4)), TYPES[pick(4)], nullptr};
        note("configure ports with " + std::to_string(count) + " requests");
        // Either answer is accepted, as many requests make no sense; the two calls must only give
        // the same one.
        if (cap->can_apply(plugin(), req, count) != cap->apply(plugin(), req, count))
            fail("can_apply and apply disagree");
    }

    // ---- Editor

    const clap_plugin_gui_t* gui() const { return inst_->ext<clap_plugin_gui_t>(CLAP_EXT_GUI); }

    void editor()
    {
        if (!parent_.available())
            return;
        if (!editor_) {
            if (chance(0.5))
                return; // keep most of the run without an editor: painting is slow
            note("gui create");
            if (!gui()->create(plugin(), CLAP_WINDOW_API_X11, false)) {
                fail("gui create refused with an X server running");
                return;
            }
            editor_ = true;
            ++editorsOpened;
            return;
        }
        // An action that does not suit the state falls through to a timer tick: set_parent when
        // there is a parent already, or size, show and hide when there is none yet. The draw 5
        // always ticks.
        const int r = pick(6);
        if (r == 0) {
            note("gui destroy");
            gui()->destroy(plugin());
            // Both flags go together, since a newly created editor has to be given its parent
            // again.
            editor_ = parented_ = false;
        } else if (r == 1 && !parented_) {
            note("gui set_parent");
            clap_window_t w{};
            w.api = CLAP_WINDOW_API_X11;
            w.x11 = parent_.window();
            parented_ = gui()->set_parent(plugin(), &w);
            if (!parented_)
                fail("set_parent refused");
        } else if (r == 2 && parented_) {
            uint32_t width = uint32_t(pick(4000)), height = uint32_t(pick(2000));
            // May change both numbers, and set_size then gets the adjusted pair, as a host does
            // while the user drags a window edge. The sizes start at 0.
            gui()->adjust_size(plugin(), &width, &height);
            note("gui set_size " + std::to_string(width) + "x" + std::to_string(height));
            gui()->set_size(plugin(), width, height);
        } else if (r == 3 && parented_) {
            note("gui show");
            gui()->show(plugin());
        } else if (r == 4 && parented_) {
            note("gui hide");
            gui()->hide(plugin());
        } else {
            tick();
        }
        // Lets the server finish with the parent's requests before the next step.
        parent_.sync();
    }

    void tick()
    {
        // host_ outlives the instances, so both lists also hold timers of earlier editors. Only
        // the latest id is considered, and not once it has been unregistered, because a host sends
        // no ticks for a timer that is gone.
        const auto& reg = host_.calls.timersRegistered;
        const auto& unreg = host_.calls.timersUnregistered;
        if (reg.empty() || std::find(unreg.begin(), unreg.end(), reg.back()) != unreg.end())
            return;
        note("timer tick");
        inst_->ext<clap_plugin_timer_support_t>(CLAP_EXT_TIMER_SUPPORT)->on_timer(plugin(), reg.back());
    }
};

TEST(HostOrders, RandomSeededSessionsKeepEveryPromise)
{
    // One parent window serves all seeds and is declared first, so it outlives every host that
    // refers to it.
    const Parent parent;
    const uint32_t seeds[] = {140, 2718, 31337};
    for (uint32_t seed : seeds) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Budget budget;
        budget.activations /= 3;
        // The defaults give 2 per seed. The lower limit of 1 keeps a costly activation possible
        // when HARDEN_ACTIVATIONS is set very low.
        budget.costly = std::max(1, budget.costly / 3);
        RandomHost host(seed, budget, parent);
        ASSERT_TRUE(host.run(HARDEN_STEPS / 3));
        // With the defaults, each seed takes 1333 steps and must process more than 200 blocks.
        // This and the checks below stop a session from passing merely because its steps were
        // skipped.
        EXPECT_GT(host.processed, HARDEN_STEPS / 20) << "the sessions hardly processed";
        EXPECT_GT(host.activations, 3);
        EXPECT_GT(host.garbageLoads, 0);
        if (parent.available()) {
            EXPECT_GT(host.editorsOpened, 0);
        }
        std::printf("seed %u: %d blocks, %d activations, %d garbage states, %d editors\n", seed, host.processed,
                    host.activations, host.garbageLoads, host.editorsOpened);
    }
}

} // namespace
