// The queue from the editor to the host. The editor's producers are driven directly (the editor
// calls them the same way); the queue is drained only through the plug-in object, by a parameter
// flush or by a block, as a host does it.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <limits>
#include <thread>

#include "clap_test_host.h"
#include "plugin/factory.h"
#include "plugin/gui_queue.h"
#include "plugin/plugin.h"

using namespace testhost;

namespace {

// Each test calls the editor's producers on a fresh plug-in, then has Rig::drain collect what the
// host would receive and compares it, in order, with an expected list of type, parameter and
// value. Producers act at once on the parameter value, the dirty flag, gestureParam and the host's
// flush request count, so these can be checked before anything is drained. GuiQueue repeats its
// tests for each Drain, since a flush and both kinds of block must empty the queue alike. The last
// test runs producer and drain on two threads.
constexpr uint16_t B = CLAP_EVENT_PARAM_GESTURE_BEGIN;
constexpr uint16_t E = CLAP_EVENT_PARAM_GESTURE_END;
constexpr uint16_t V = CLAP_EVENT_PARAM_VALUE;


// Block32 and Block64 differ only in the sample type of the buffers handed to process; Flush
// involves no audio at all.
enum class Drain { Flush, Block32, Block64 };

// One instance created through the factory, with a host that records flush requests.
struct Rig {
    // The member order matters: inst needs host.clap(), and p refers to the record inside inst.
    // Destruction runs backwards, so the instance goes while its host still exists.
    Host host;
    Instance inst{FACTORY.create_plugin(&FACTORY, host.clap(), PLUGIN_ID)};
    Plugin& p = record(inst.plugin());

    // Drains the queue into the list the way a host would and returns what it received.
    std::vector<Sent> drain(Drain how, OutputEvents& out, const clap_output_events_t* list)
    {
        // The outputs start at 1.0, so a 0.0 in sample 15 of channel 1 shows that the block was
        // written to its last frame.
        AudioBus<float> in32(2, 16), out32(2, 16, 1.0f);
        AudioBus<double> in64(2, 16), out64(2, 16, 1.0);
        switch (how) {
        case Drain::Flush:
            inst.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS)->flush(inst.plugin(), nullptr, list);
            break;
        case Drain::Block32:
            EXPECT_EQ(inst.process({16, {in32.clap()}, {out32.clap()}, nullptr, list}), CLAP_PROCESS_CONTINUE);
            EXPECT_EQ(out32.samples(1)[15], 0.0f);
            break;
        case Drain::Block64:
            EXPECT_EQ(inst.process({16, {in64.clap()}, {out64.clap()}, nullptr, list}), CLAP_PROCESS_CONTINUE);
            EXPECT_EQ(out64.samples(1)[15], 0.0);
            break;
        }
        std::vector<Sent> sent;
        // Queued events carry time 0 whichever way they leave. The list is read through out, so a
        // caller passing another list gets back only what out itself holds.
        for (const auto& e : out.params()) {
            EXPECT_EQ(e.time, 0u);
            sent.push_back({e.type, e.param, e.value});
        }
        return sent;
    }
    std::vector<Sent> drain(Drain how)
    {
        OutputEvents out;
        return drain(how, out, out.clap());
    }
};

// GoogleTest builds a new fixture for each test and parameter, so every test starts with an empty
// queue and default values.
class GuiQueue : public ::testing::TestWithParam<Drain> {
protected:
    Rig rig;
    std::vector<Sent> drain() { return rig.drain(GetParam()); }
};

// CLOSE ignores both other fields, and only SET uses value; the table fills the unused ones with
// 0.
struct Action {
    enum { SET, BEGIN, END, CLOSE } kind;
    int32_t param;
    double value;
};

struct Scenario {
    const char* what;
    std::vector<Action> actions;
    std::vector<Sent> sent;
    // Requests are counted per producer call, not per event: a click outside a drag queues three
    // events but asks once, while a call that queues nothing asks for nothing.
    int flushes;
    int32_t openAfter; // gestureParam afterwards
};

const double NaN = std::numeric_limits<double>::quiet_NaN();

// The rows rely on the default values. Setting parameter 2 to 30 sends nothing because it already
// holds 30, and -5 for parameter 1 clamps to the value it already has. A changed default therefore
// needs changed rows.
const Scenario SCENARIOS[] = {
    {"a drag",
     {{Action::BEGIN, 2, 0}, {Action::SET, 2, 40}, {Action::SET, 2, 50}, {Action::END, 2, 0}},
     {{B, 2, 0}, {V, 2, 40}, {V, 2, 50}, {E, 2, 0}},
     4, -1},
    {"a click outside a drag", {{Action::SET, 3, 10}}, {{B, 3, 0}, {V, 3, 10}, {E, 3, 0}}, 1, -1},
    {"a value clamped first", {{Action::SET, 2, 500}}, {{B, 2, 0}, {V, 2, 100}, {E, 2, 0}}, 1, -1},
    {"an unchanged value", {{Action::SET, 2, 30}}, {}, 0, -1},
    {"an unchanged value after clamping", {{Action::SET, 1, -5}}, {}, 0, -1},
    {"a non-finite value", {{Action::SET, 2, NaN}}, {}, 0, -1},
    {"a foreign parameter", {{Action::SET, 6, 1}, {Action::BEGIN, 6, 0}, {Action::END, -1, 0}}, {}, 0, -1},
    {"a value outside the open drag",
     {{Action::BEGIN, 0, 0}, {Action::SET, 4, 6}},
     {{B, 0, 0}, {B, 4, 0}, {V, 4, 6}, {E, 4, 0}},
     2, 0},
    {"a begin closes the open drag",
     {{Action::BEGIN, 0, 0}, {Action::BEGIN, 3, 0}},
     {{B, 0, 0}, {E, 0, 0}, {B, 3, 0}},
     2, 3},
    {"a begin on the same parameter", {{Action::BEGIN, 0, 0}, {Action::BEGIN, 0, 0}}, {{B, 0, 0}, {E, 0, 0}, {B, 0, 0}}, 2, 0},
    {"an end without a drag", {{Action::END, 1, 0}}, {}, 0, -1},
    {"an end for another parameter", {{Action::BEGIN, 0, 0}, {Action::END, 1, 0}}, {{B, 0, 0}}, 1, 0},
    {"the editor closes during a drag", {{Action::BEGIN, 1, 0}, {Action::CLOSE, 0, 0}}, {{B, 1, 0}, {E, 1, 0}}, 2, -1},
    {"the editor closes without a drag", {{Action::CLOSE, 0, 0}}, {}, 0, -1},
};

void perform(Plugin& p, const Action& a)
{
    switch (a.kind) {
    case Action::SET: editorSetValue(p, a.param, a.value); break;
    case Action::BEGIN: editorGesture(p, a.param, true); break;
    case Action::END: editorGesture(p, a.param, false); break;
    case Action::CLOSE: closeOpenGesture(p); break;
    }
}

TEST_P(GuiQueue, Scenarios)
{
    for (const Scenario& s : SCENARIOS) {
        // A new instance per row, not the fixture's rig, because values, request counts and an
        // open gesture would carry over into the next row.
        Rig r;
        for (const Action& a : s.actions)
            perform(r.p, a);
        EXPECT_EQ(r.host.calls.flushRequests, s.flushes) << s.what;
        EXPECT_EQ(r.p.gestureParam, s.openAfter) << s.what;
        EXPECT_EQ(r.drain(GetParam()), s.sent) << s.what;
        EXPECT_TRUE(r.drain(GetParam()).empty()) << s.what << ": the queue was not emptied";
    }
}

TEST_P(GuiQueue, SetValueStoresAtOnce)
{
    // Clears whatever the flag held before, so that the check below sees only the effect of this
    // write.
    rig.p.paramsDirty.exchange(false);
    editorSetValue(rig.p, 2, 500);
    EXPECT_EQ(rig.inst.paramValue(2), 100.0);
    EXPECT_TRUE(rig.p.paramsDirty.load());
    rig.p.paramsDirty.exchange(false);
    // 500 was stored as 100, so writing 100 now changes nothing and must leave the flag down.
    editorSetValue(rig.p, 2, 100);
    EXPECT_FALSE(rig.p.paramsDirty.load()) << "an unchanged value is not a write";
}

TEST_P(GuiQueue, HostEventsAreAppliedBeforeTheQueueIsSent)
{
    editorSetValue(rig.p, 3, 20);
    InputEvents in;
    in.addParamValue(3, 50);
    in.addParamValue(2, std::numeric_limits<double>::quiet_NaN());
    OutputEvents out;
    // The editor's write has raised the flag already. Clearing it here means that only the host's
    // event can raise it again.
    rig.p.paramsDirty.exchange(false);
    if (GetParam() == Drain::Flush) {
        rig.inst.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS)->flush(rig.inst.plugin(), in.clap(), out.clap());
    } else {
        AudioBus<float> a(2, 8), b(2, 8);
        rig.inst.process({8, {a.clap()}, {b.clap()}, in.clap(), out.clap()});
    }
    EXPECT_EQ(rig.inst.paramValue(3), 50.0) << "a later host event overwrites the editor's value";
    EXPECT_TRUE(rig.p.paramsDirty.load());
    // The three are the begin, value and end of the editor's write; the host's own event is not
    // echoed back.
    EXPECT_EQ(out.params().size(), 3u);
}

TEST_P(GuiQueue, NonFiniteHostValueLeavesDirtyAlone)
{
    rig.p.paramsDirty.exchange(false);
    InputEvents in;
    // One event has a bad value for a real parameter, the other a good value for a parameter that
    // does not exist. Neither may count as a write.
    in.addParamValue(2, std::numeric_limits<double>::infinity());
    in.addParamValue(6, 1.0);
    rig.inst.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS)->flush(rig.inst.plugin(), in.clap(), nullptr);
    EXPECT_FALSE(rig.p.paramsDirty.load());
}

TEST_P(GuiQueue, RefusedPushLosesThatEventOnly)
{
    editorSetValue(rig.p, 3, 10);
    editorSetValue(rig.p, 4, -3);
    OutputEvents out;
    // The six pushes are begin, value, end for parameter 3 and then for 4. Refusing indices 1 and
    // 3 loses the value of 3 and the begin of 4, and the four others still arrive.
    out.accept = [](uint32_t index) { return index != 1 && index != 3; };
    EXPECT_EQ(rig.drain(GetParam(), out, out.clap()),
              (std::vector<Sent>{{B, 3, 0}, {E, 3, 0}, {V, 4, -3}, {E, 4, 0}}));
    // Refused pushes count too, so six means that a refusal did not stop the drain. The empty
    // second drain shows that refused events are not kept for a retry.
    EXPECT_EQ(out.pushes, 6u);
    EXPECT_TRUE(drain().empty());
}

TEST_P(GuiQueue, NullOutputListDrops)
{
    editorGesture(rig.p, 0, true);
    editorSetValue(rig.p, 0, 3.0);
    OutputEvents unused;
    EXPECT_TRUE(rig.drain(GetParam(), unused, nullptr).empty());
    EXPECT_TRUE(drain().empty());
    // Zero initialisation leaves try_push null: a list that exists but cannot take events must
    // empty the queue just as a missing list does.
    clap_output_events_t noPush{};
    editorSetValue(rig.p, 0, 3.5);
    rig.drain(GetParam(), unused, &noPush);
    EXPECT_TRUE(drain().empty());
    EXPECT_EQ(rig.inst.paramValue(0), 3.5) << "dropping the queue keeps the values";
}

TEST_P(GuiQueue, EverythingQueuedArrivesInOrder)
{
    std::vector<Sent> expected;
    for (int i = 1; i <= 1000; ++i) {
        // The values run 1.5, 2.5 up to 99.5, then 0.5. Neighbours differ and all lie within 0 to
        // 100, so no write is skipped as unchanged or clamped.
        const double v = i % 100 + 0.5;
        editorSetValue(rig.p, 2, v);
        expected.insert(expected.end(), {{B, 2, 0}, {V, 2, v}, {E, 2, 0}});
    }
    EXPECT_EQ(drain(), expected);
    EXPECT_EQ(rig.host.calls.flushRequests, 1000);
}

// Nobody drains while the editor keeps going: the full ring loses nothing the host needs. Every
// gesture begun is ended, values arrive oldest first and each parameter ends at its last value.
TEST_P(GuiQueue, AFullRingKeepsGesturesWholeAndEndsAtTheLastValues)
{
    editorGesture(rig.p, 0, true);
    // Values rise by 1e-4 from just above 1.0, so each one is a real change and a later one is
    // always larger, which the order check below depends on.
    const int n = int(GuiRing::CAPACITY) + 100;
    for (int i = 1; i <= n; ++i)
        editorSetValue(rig.p, 0, 1.0 + i * 1e-4);
    editorGesture(rig.p, 0, false);
    editorSetValue(rig.p, 2, 40.0);
    editorGesture(rig.p, 3, true); // no room for a gesture: the drag goes without one
    editorSetValue(rig.p, 3, 50.0);
    editorGesture(rig.p, 3, false);

    const std::vector<Sent> sent = drain();
    int open = -1;
    // -1 lies below every value sent here, so the first value of a parameter passes the strict
    // comparison. Being strict, it also catches a value delivered twice.
    double last[5] = {-1, -1, -1, -1, -1};
    for (const Sent& s : sent) {
        if (s.type == B) {
            EXPECT_EQ(open, -1) << "a gesture begun inside another";
            open = int(s.param);
        } else if (s.type == E) {
            EXPECT_EQ(open, int(s.param)) << "an end without its begin";
            open = -1;
        } else {
            EXPECT_GT(s.value, last[s.param]) << "a value arrived after a newer one";
            last[s.param] = s.value;
        }
    }
    EXPECT_EQ(open, -1) << "a gesture left open";
    EXPECT_EQ(last[0], 1.0 + n * 1e-4);
    EXPECT_EQ(last[2], 40.0);
    EXPECT_EQ(last[3], 50.0);
    // The editor made CAPACITY + 106 calls, yet at most CAPACITY + 5 events may come out, so
    // values must have been merged.
    EXPECT_LE(sent.size(), GuiRing::CAPACITY + 5);

    // Drained, the ring takes whole gestures again.
    editorSetValue(rig.p, 4, 6.0);
    EXPECT_EQ(drain(), (std::vector<Sent>{{B, 4, 0}, {V, 4, 6.0}, {E, 4, 0}}));
}

TEST_P(GuiQueue, EventLayoutIsWhatHostsExpect)
{
    editorSetValue(rig.p, 4, 6);
    OutputEvents out;
    rig.drain(GetParam(), out, out.clap());
    ASSERT_EQ(out.events.size(), 3u);
    clap_event_param_gesture_t g;
    // The events are copied out of their byte storage into a real struct instead of being read
    // through a cast pointer, which would depend on alignment.
    std::memcpy(&g, out.events[0].data(), sizeof g);
    // 16 bytes of header and a 4-byte parameter id. The value event comes to 56 with its pointer,
    // double and padding on a 64-bit platform.
    EXPECT_EQ(g.header.size, 20u);
    EXPECT_EQ(g.header.flags, 0u);
    EXPECT_EQ(g.header.space_id, CLAP_CORE_EVENT_SPACE_ID);
    clap_event_param_value_t v;
    std::memcpy(&v, out.events[1].data(), sizeof v);
    EXPECT_EQ(v.header.size, 56u);
    EXPECT_EQ(v.header.flags, 0u);
    EXPECT_EQ(v.cookie, nullptr);
    // In CLAP, -1 is the wildcard for note, port, channel and key, so the change addresses the
    // parameter as a whole and no single voice.
    EXPECT_EQ(v.note_id, -1);
    EXPECT_EQ(v.port_index, -1);
    EXPECT_EQ(v.channel, -1);
    EXPECT_EQ(v.key, -1);
}

TEST_P(GuiQueue, HostWithoutParamsGetsNoFlushRequestButTheEvents)
{
    // Without a flush request the events just wait in the queue until the host drains it of its
    // own accord.
    rig.host.offerParams = false;
    editorSetValue(rig.p, 2, 70);
    EXPECT_EQ(rig.host.calls.flushRequests, 0);
    EXPECT_EQ(drain(), (std::vector<Sent>{{B, 2, 0}, {V, 2, 70}, {E, 2, 0}}));
}

INSTANTIATE_TEST_SUITE_P(Drains, GuiQueue, ::testing::Values(Drain::Flush, Drain::Block32, Drain::Block64),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // suffixes, and they must be unique.
                             return std::string(info.param == Drain::Flush     ? "ParamFlush"
                                                : info.param == Drain::Block32 ? "Block32"
                                                                               : "Block64");
                         });

// The editor produces on the main thread while the audio thread drains: every record arrives
// exactly once and in order, and no gesture is torn apart.
TEST(GuiQueueThreads, ProducerAndAudioThreadAgree)
{
    Rig rig;
    constexpr int N = 2000;
    std::atomic<bool> done{false};
    // Only the audio thread touches this until join, which makes its contents visible to the main
    // thread; no lock is needed.
    std::vector<Sent> received;
    std::thread audio([&] {
        while (true) {
            // Read before the block, not after it. If done is already set, everything was queued
            // earlier and this block fetches the rest; read afterwards, it could miss records
            // queued in between.
            const bool last = done.load();
            OutputEvents out;
            AudioBus<float> in(2, 32), o(2, 32);
            rig.inst.process({32, {in.clap()}, {o.clap()}, nullptr, out.clap()});
            for (const auto& e : out.params())
                received.push_back({e.type, e.param, e.value});
            if (last)
                break;
        }
    });
    std::vector<Sent> expected;
    for (int i = 1; i <= N; ++i) {
        // One round queues three records: begin, value and end.
        while (!rig.p.guiEvents.hasRoom(3)) // a full ring coalesces (tested on its own)
            std::this_thread::yield();
        editorGesture(rig.p, 1, true);
        // The values cycle through 1.25, 2.25 and 0.25, so no round repeats its predecessor's
        // value and gets dropped as unchanged.
        editorSetValue(rig.p, 1, (i % 3) + 0.25);
        editorGesture(rig.p, 1, false);
        expected.insert(expected.end(), {{B, 1, 0}, {V, 1, (i % 3) + 0.25}, {E, 1, 0}});
    }
    done.store(true);
    audio.join();
    EXPECT_EQ(received, expected);
}

} // namespace
