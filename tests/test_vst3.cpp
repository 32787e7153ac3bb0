// The library as a VST3 host meets it: module and factory, the class id and class infos, the
// component's parameters, state, buses and processing, and the editor view with its timers.

#include "vst3_test_host.h"

#include "vst3/classinfo.h"
#include "vst3/events.h"
#include "vst3/paraminfo.h"
#include "vst3/sha1.h"
#include "vst3/timers.h"
#include "vst3/uuid5.h"

#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/plugin-factory.h>
#include <clap/plugin.h>

#include <pluginterfaces/gui/iplugviewcontentscalesupport.h>
#include <pluginterfaces/vst/vstspeaker.h>

#include <gtest/gtest.h>

#include "cairo_test_env.h"
#include "gui/knobs.h"
#include "private_x_server.h"
#include "x_test_display.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <dirent.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <cmath>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

using namespace vst3host;

namespace {

// ClapInstance creates its plug-in by this id, and IsTheUuid5OfThePluginId hashes it into the VST3
// class id. Hosts store the class id in their projects, so another string here means another class
// to them, and the digest in that test changes with it.
constexpr const char* PLUGIN_ID = "com.quorvel.vornak140";

// Writes two upper-case digits per byte, the high half first, so 0xE7 becomes "E7" and 16 bytes
// become 32 digits. Upper case and the lack of separators matter: the tests compare the result as
// text with digests written the same way. Zero bytes give an empty string.
std::string hex(const std::uint8_t* bytes, std::size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

std::string hex(const vornakvst::Uuid& id) { return hex(id.data(), id.size()); }

// Linux lists one entry per thread of the process under /proc/self/task, so counting the entries
// counts the threads, including any the plug-in library started. The names "." and ".." begin with
// a dot and are left out. If the folder can't be opened the count is 0.
int threadCount()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// The module stays loaded for the whole file, as a host keeps a scanned plug-in.
Module& module()
{
    // A function-local static is built on the first call and destroyed when the program ends, so a
    // test that needs no module loads none, and objects created from it in any test die before the
    // library is unloaded.
    static Module m;
    return m;
}

// Goes through the one shared module, so the factory a test gets here belongs to the same loaded
// library as the id that classId() caches and the entry that ClapInstance uses.
IPtr<IPluginFactory> factory() { return module().factory(); }

// Reads the id of class 0 from the factory once and keeps it. TUID is an array type, which a
// function can't return by value, hence the reference to a static. The flag is a plain bool, so
// the first call has to come from a single thread; here that is the test's own thread, which
// builds the instances before it starts an audio thread.
TUID& classId()
{
    static TUID cid = {};
    static bool done = false;
    if (!done) {
        PClassInfo info;
        factory()->getClassInfo(0, &info);
        std::memcpy(cid, info.cid, sizeof cid);
        done = true;
    }
    return cid;
}

// A CLAP instance of the same library, created directly through clap_entry, for comparison.
class ClapInstance {
public:
    // Brings the plug-in up in the order CLAP asks for: the host structure is filled first because
    // create_plugin receives its address, then the entry gives the factory, the factory the
    // plug-in, and init runs before any extension is queried. The instance is left inactive; a
    // test that wants sound activates it itself.
    ClapInstance()
    {
        host_.clap_version = CLAP_VERSION_INIT;
        host_.name = "comparison";
        host_.vendor = host_.url = host_.version = "";
        // A host without extensions: the comparison plug-in gets no timers, no parameter
        // notifications and no thread checks, and so has to save, load and render without them.
        host_.get_extension = [](const clap_host_t*, const char*) -> const void* { return nullptr; };
        // Requests go nowhere. Nothing is restarted or called back behind the test, so the
        // instance does just what the test calls on it. The lambdas capture nothing, which is what
        // lets them turn into C function pointers.
        host_.request_restart = host_.request_process = host_.request_callback = [](const clap_host_t*) {};
        const clap_plugin_entry_t* entry = module().clapEntry();
        auto* f = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
        plugin = f->create_plugin(f, &host_, PLUGIN_ID);
        plugin->init(plugin);
        // Both extension pointers point into the plug-in and are valid until destroy. They aren't
        // released separately.
        params = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
        state = static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
    }
    // CLAP wants a plug-in deactivated before it is destroyed. The two tests that activate one
    // call stop_processing and deactivate themselves before the instance goes out of scope.
    ~ClapInstance() { plugin->destroy(plugin); }

    // The stream's context is the address of the local string, since a C callback can't capture
    // it. The callback appends the whole piece and returns n, so the plug-in sees no short write.
    // The bytes are kept as they come, zero bytes included.
    std::string save() const
    {
        std::string bytes;
        clap_ostream_t out{&bytes, [](const clap_ostream_t* s, const void* b, uint64_t n) -> int64_t {
                               static_cast<std::string*>(s->ctx)->append(static_cast<const char*>(b), n);
                               return int64_t(n);
                           }};
        state->save(plugin, &out);
        return bytes;
    }
    // Serves the text through a read position in the stream's context. For 10 bytes and a read of
    // 4096, the first call copies 10 and returns 10, the next copies nothing and returns 0, which
    // is CLAP's end of stream.
    void load(const std::string& bytes) const
    {
        struct Cursor {
            const std::string* bytes;
            std::size_t pos;
        } cursor{&bytes, 0};
        clap_istream_t in{&cursor, [](const clap_istream_t* s, void* b, uint64_t n) -> int64_t {
                              auto* c = static_cast<Cursor*>(s->ctx);
                              // A read is cut to what is left. The position moves by the same
                              // amount, so it stops at the size and this subtraction can't wrap
                              // around.
                              const std::size_t k = std::min<std::size_t>(n, c->bytes->size() - c->pos);
                              std::memcpy(b, c->bytes->data() + c->pos, k);
                              c->pos += k;
                              return int64_t(k);
                          }};
        state->load(plugin, &in);
    }
    // Asks the plug-in for its own wording of a plain value, which the VST3 side has to show
    // unchanged. The buffer starts as an empty string, so a refusal that writes nothing yields ""
    // and not leftover memory.
    std::string text(clap_id id, double plain) const
    {
        char buf[256] = "";
        params->value_to_text(plugin, id, plain, buf, sizeof buf);
        return buf;
    }

    // The one pointer this class owns; the destructor ends it. It is public because the processing
    // tests drive activation, blocks and events directly on it.
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;

private:
    // The plug-in holds this member's address from creation to destruction, so an instance has to
    // stay where it was built and isn't to be copied or moved.
    clap_host_t host_{};
};

// One component as a host holds it: created, initialised with a host context, and terminated
// at the end.
struct Vst3Instance {
    // Follows a host's steps: create the class by id, initialise it with the host application, ask
    // the same object for its processor and controller sides, and connect the handler that records
    // edits and restarts. The checks are EXPECT because googletest's ASSERT macros return from the
    // function, which a constructor can't do.
    explicit Vst3Instance(IPluginFactory& f)
    {
        IComponent* raw = nullptr;
        EXPECT_EQ(f.createInstance(classId(), IComponent::iid, reinterpret_cast<void**>(&raw)), kResultOk);
        // createInstance hands over one reference, and owned() adopts it without adding another. A
        // plain assignment would count a second one, and the component would outlive this object.
        component = owned(raw);
        EXPECT_EQ(component->initialize(&app), kResultOk);
        processor = FUnknownPtr<IAudioProcessor>(component.get());
        controller = FUnknownPtr<IEditController>(component.get());
        controller->setComponentHandler(&handler);
    }
    // Undoes the start in reverse: processing off, then inactive, then terminate. Only then do the
    // smart pointers give back their references. Tests that never started the component take the
    // same path, so each call must also be harmless on a component already in that condition.
    ~Vst3Instance()
    {
        processor->setProcessing(false);
        component->setActive(false);
        component->terminate();
    }

    // Saves into a fresh stream and returns the raw bytes. A save also carries over values the
    // host set through the controller that no block has delivered yet, so calling this is more
    // than a look at the plug-in.
    std::string state()
    {
        MemoryStream s;
        EXPECT_EQ(component->getState(&s), kResultOk);
        return s.bytes;
    }

    // For tests that look at parameters and not at the sound: the stereo buses live for this one
    // block and are thrown away.
    tresult process(int32 frames, ParamChanges* in = nullptr, ParamChanges* out = nullptr)
    {
        Bus<float> input(2, frames), output(2, frames);
        return process(input, output, frames, in, out);
    }

    template <typename T>
    tresult process(Bus<T>& input, Bus<T>& output, int32 frames, ParamChanges* in = nullptr, ParamChanges* out = nullptr)
    {
        // The sample type picks the format announced to the plug-in, 8 bytes for 64-bit and
        // otherwise 32-bit. The buffer descriptions are locals, and the process data points at
        // them for the duration of the call only.
        AudioBusBuffers ib = input.buffers(), ob = output.buffers();
        // Plants the flags a host may have left from an earlier block. A plug-in that forgets to
        // write them shows up when the value is read back into silenceFlags after the call.
        ob.silenceFlags = staleSilence;
        ProcessData data;
        data.processMode = mode;
        data.symbolicSampleSize = sizeof(T) == 8 ? kSample64 : kSample32;
        data.numSamples = frames;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &ib;
        data.outputs = &ob;
        data.inputParameterChanges = in;
        data.outputParameterChanges = out;
        const tresult result = processor->process(data);
        silenceFlags = ob.silenceFlags;
        return result;
    }

    // The plug-in's plain values, read back from its saved state.
    std::array<double, 6> savedValues()
    {
        // Takes the long way round on purpose: save the component, load the text into a fresh CLAP
        // instance, and ask that for its values. What comes back is what a reopened project would
        // hold, and the controller's own copy of the values can't stand in for one the plug-in
        // lacks.
        ClapInstance clap;
        clap.load(state());
        std::array<double, 6> values{};
        for (clap_id id = 0; id < 6; ++id)
            clap.params->get_value(clap.plugin, id, &values[id]);
        return values;
    }

    // Runs set-up, activation and processing in the order VST3 prescribes. A refused activation
    // returns false without failing the test, because AutomationReachesThePlugin goes on without
    // one; the callers that need sound wrap the call in ASSERT_TRUE.
    bool start(double rate = 48000.0, int32 maxBlock = 512, int32 sampleSize = kSample32)
    {
        ProcessSetup setup{kRealtime, sampleSize, maxBlock, rate};
        EXPECT_EQ(processor->setupProcessing(setup), kResultOk);
        if (component->setActive(true) != kResultOk)
            return false;
        return processor->setProcessing(true) == kResultOk;
    }

    // The host's context and handler are declared before the interface pointers. Members are
    // destroyed in reverse order, so the component gives up its last references while both still
    // exist.
    HostApplication app;
    ComponentHandler handler;
    IPtr<IComponent> component;
    IPtr<IAudioProcessor> processor;
    IPtr<IEditController> controller;
    uint64 staleSilence = 0; // what the output's silence flags hold before a block, as the host left them
    uint64 silenceFlags = 0; // the output's silence flags after the last block
    int32 mode = kRealtime;  // the process mode the blocks name
};

} // namespace

// ---- class id ----------------------------------------------------------------------------------

TEST(Vst3ClassId, Sha1MatchesPublishedDigests)
{
    // The lengths pick the padding cases of SHA-1, which works in 64-byte blocks and ends with an
    // 8-byte length. The empty message is padding alone, 3 bytes fit one block, 56 bytes leave no
    // room for the length and need a second block, and 1,000,000 bytes are exactly 15625 blocks,
    // so the padding gets a block of its own.
    struct Case {
        std::string message;
        const char* digest;
    };
    const Case cases[] = {
        {"", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
        {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
        {std::string(1000000, 'a'), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"},
    };
    for (const Case& c : cases) {
        const auto whole = vornakvst::sha1(c.message.data(), c.message.size());
        EXPECT_EQ(hex(whole.data(), whole.size()), c.digest) << c.message.size() << " bytes";
        vornakvst::Sha1 split; // uneven pieces cross the 64-byte blocks at odd places
        // The pieces grow as 1, 4, 13, 40, 24, 73 and so on, starting at bytes 0, 1, 5, 18, 58 and
        // 82, so the fifth piece runs over the block edge at 64. The + 1 keeps the step from
        // becoming 0, which would stop the loop from advancing, and min cuts the last piece. For
        // the empty message the loop doesn't run, and finish() is called on a hash that got
        // nothing.
        for (std::size_t at = 0, step = 1; at < c.message.size(); at += step, step = step * 3 % 97 + 1)
            split.update(c.message.data() + at, std::min(step, c.message.size() - at));
        const auto pieces = split.finish();
        EXPECT_EQ(hex(pieces.data(), pieces.size()), c.digest);
    }
}

// Three links of one chain: the UUID function against a known pair, the plug-in's id against a
// value computed elsewhere, and the id the factory reports against the function. The last compares
// raw bytes, so a class id stored with swapped byte groups fails even though the UUID is right.
TEST(Vst3ClassId, IsTheUuid5OfThePluginId)
{
    using vornakvst::UUID_NAMESPACE_DNS;
    EXPECT_EQ(hex(vornakvst::uuid5(UUID_NAMESPACE_DNS, "org.example.test")), "710A4CDFB5C45075804FFB57C5405532");
    const auto ours = vornakvst::uuid5(UUID_NAMESPACE_DNS, PLUGIN_ID);
    EXPECT_EQ(hex(ours), "E72B8F8712A852B6A876A06FFBEE32F0"); // python3 uuid.uuid5(NAMESPACE_DNS, id)
    EXPECT_EQ(hex(reinterpret_cast<const std::uint8_t*>(classId()), 16), hex(ours));
}

TEST(Vst3ClassId, SubCategoriesFollowTheFeatures)
{
    // The expected texts pin the rules: the kind of plug-in comes first wherever it stands in the
    // list, channel words such as stereo and mono add nothing, two features of one category
    // (compressor and limiter) name it once, and a list without a kind counts as an effect.
    struct Case {
        std::vector<const char*> features;
        const char* expected;
    };
    const Case cases[] = {
        {{"audio-effect", "reverb", "stereo"}, "Fx|Reverb"},
        {{"stereo", "audio-effect", "reverb"}, "Fx|Reverb"},
        {{"instrument", "synthesizer", "mono"}, "Instrument|Synth"},
        {{"audio-effect", "compressor", "limiter"}, "Fx|Dynamics"},
        {{"audio-effect", "delay", "reverb"}, "Fx|Delay|Reverb"},
        {{}, "Fx"},
    };
    for (const Case& c : cases) {
        // CLAP feature lists end with a null pointer and carry no length. The case is const, so
        // the terminator goes onto a copy.
        auto list = c.features;
        list.push_back(nullptr);
        EXPECT_EQ(vornakvst::subCategoriesFor(list.data()), c.expected);
    }
    // A descriptor may have no feature list at all; that has to read like an empty one.
    EXPECT_EQ(vornakvst::subCategoriesFor(nullptr), "Fx");
}

// ---- module and factory ------------------------------------------------------------------------

TEST(Vst3Factory, DescribesOneClassFromTheDescriptor)
{
    // A host may use any of the three generations of the factory interface, so the test reads the
    // same class through each and compares them with one another as well as with fixed texts. A
    // field filled in one structure and forgotten in another fails here.
    IPtr<IPluginFactory> f = factory();
    ASSERT_TRUE(f);
    PFactoryInfo fi;
    ASSERT_EQ(f->getFactoryInfo(&fi), kResultOk);
    EXPECT_STREQ(fi.vendor, "quorvel");
    EXPECT_STREQ(fi.url, "");
    EXPECT_STREQ(fi.email, "") << "no incomplete address";
    // This flag tells a host that the class info also exists in UTF-16, read further down through
    // IPluginFactory3.
    EXPECT_EQ(fi.flags, PFactoryInfo::kUnicode);
    ASSERT_EQ(f->countClasses(), 1);

    PClassInfo c1;
    ASSERT_EQ(f->getClassInfo(0, &c1), kResultOk);
    EXPECT_EQ(c1.cardinality, PClassInfo::kManyInstances);
    EXPECT_STREQ(c1.category, "Audio Module Class");
    EXPECT_STREQ(c1.name, "Vornak 140 (after EMT 140 plate reverb)");
    // Index 1 is the first past the single class and must be refused.
    EXPECT_NE(f->getClassInfo(1, &c1), kResultOk);

    FUnknownPtr<IPluginFactory2> f2(f.get());
    ASSERT_TRUE(f2);
    PClassInfo2 c2;
    ASSERT_EQ(f2->getClassInfo2(0, &c2), kResultOk);
    // A class id is 16 raw bytes that may contain zeros, so it is compared by memory and not as a
    // string.
    EXPECT_EQ(std::memcmp(c2.cid, classId(), 16), 0);
    EXPECT_EQ(c2.cardinality, PClassInfo::kManyInstances);
    EXPECT_STREQ(c2.category, "Audio Module Class");
    EXPECT_STREQ(c2.name, c1.name);
    // Without kDistributable a host must not put the processor and the controller in different
    // processes or on different machines. That matters here, because one object is both.
    EXPECT_EQ(c2.classFlags, 0u);
    EXPECT_STREQ(c2.subCategories, "Fx|Reverb");
    EXPECT_STREQ(c2.vendor, "quorvel");
    EXPECT_STREQ(c2.version, "1.3");
    EXPECT_STREQ(c2.sdkVersion, "VST 3.8.0");

    FUnknownPtr<IPluginFactory3> f3(f.get());
    ASSERT_TRUE(f3);
    PClassInfoW cw;
    ASSERT_EQ(f3->getClassInfoUnicode(0, &cw), kResultOk);
    EXPECT_EQ(std::memcmp(cw.cid, classId(), 16), 0);
    EXPECT_EQ(cw.cardinality, c2.cardinality);
    EXPECT_STREQ(cw.category, c2.category);
    // The wide structure holds name, vendor and versions in UTF-16, while category and
    // subcategories stay 8-bit. That is why some fields go through utf8() and others are compared
    // directly.
    EXPECT_EQ(utf8(cw.name), c2.name);
    EXPECT_EQ(cw.classFlags, 0u);
    EXPECT_STREQ(cw.subCategories, c2.subCategories);
    EXPECT_EQ(utf8(cw.vendor), c2.vendor);
    EXPECT_EQ(utf8(cw.version), c2.version);
    EXPECT_EQ(utf8(cw.sdkVersion), c2.sdkVersion);
    EXPECT_EQ(f3->setHostContext(nullptr), kResultOk);

    TUID wrong = {};
    // The pointer starts out non-null so that the check below shows the factory clearing it. A
    // host that tests the pointer and not the result must not go on to use a stale address.
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_NE(f->createInstance(wrong, IComponent::iid, &obj), kResultOk);
    EXPECT_EQ(obj, nullptr);
}

TEST(Vst3Factory, ScanningAndInitialisingStartNothing)
{
    // Only activation builds the engine and its worker thread; a host's scan, and even an
    // initialised component with its parameters and state read, must not.
    const int before = threadCount();
    {
        Module second; // a second entry into the same module is counted, not repeated
        IPtr<IPluginFactory> f = second.factory();
        PClassInfo info;
        ASSERT_EQ(f->getClassInfo(0, &info), kResultOk);
        // The instance lives in the inner scope, so the thread count is taken twice: while an
        // initialised component exists and its state has been read, and again after it was
        // terminated and the second module entry closed.
        Vst3Instance inst(*f);
        ParameterInfo p;
        EXPECT_EQ(inst.controller->getParameterInfo(0, p), kResultOk);
        EXPECT_FALSE(inst.state().empty());
        EXPECT_EQ(threadCount(), before);
    }
    EXPECT_EQ(threadCount(), before);
    EXPECT_EQ(factory()->countClasses(), 1); // the first entry still holds the module
}

// COM's rule of identity: from whichever interface of an object one starts, asking for FUnknown
// must give the same pointer. The test goes out to each role and back again and compares the
// address, since the role pointers themselves may differ.
TEST(Vst3Component, OneObjectAnswersEveryRole)
{
    Vst3Instance inst(*factory());
    FUnknown* identity = nullptr;
    ASSERT_EQ(inst.component->queryInterface(FUnknown::iid, reinterpret_cast<void**>(&identity)), kResultOk);
    // Hosts ask for these one by one, and the list ties them to one object. A role moved to a
    // helper object would come back with another identity and fail.
    const TUID* roles[] = {&IComponent::iid.toTUID(),        &IAudioProcessor::iid.toTUID(),
                           &IEditController::iid.toTUID(),   &IEditController2::iid.toTUID(),
                           &IConnectionPoint::iid.toTUID(),  &IProcessContextRequirements::iid.toTUID()};
    for (const TUID* role : roles) {
        FUnknown* obj = nullptr;
        ASSERT_EQ(inst.component->queryInterface(*role, reinterpret_cast<void**>(&obj)), kResultOk);
        FUnknown* back = nullptr;
        ASSERT_EQ(obj->queryInterface(FUnknown::iid, reinterpret_cast<void**>(&back)), kResultOk);
        EXPECT_EQ(back, identity);
        // Each successful queryInterface added a reference, and both are given back here.
        // Otherwise the component would stay alive after the Vst3Instance that made it.
        back->release();
        obj->release();
    }
    identity->release();
    void* view = nullptr;
    // The editor view is an object of its own, made by createView. The component must not claim to
    // be one.
    EXPECT_EQ(inst.component->queryInterface(IPlugView::iid, &view), kNoInterface);
    TUID controllerId;
    // Answering kNotImplemented tells the host that there is no separate controller class to
    // create, so it asks the component itself for the controller.
    EXPECT_EQ(inst.component->getControllerClassId(controllerId), kNotImplemented);
}

// ---- parameters --------------------------------------------------------------------------------

namespace {

// The range and default are plain values, as the CLAP side has them. A step count of 0 means
// continuous, and n means n + 1 positions, so the bass cut's 3 stands for the four values 0 to 3.
struct ParamCase {
    ParamID id;
    const char* title;
    double min, max, def;
    int32 stepCount;
    int32 flags;
};

// The rows stand in id order and ids start at 0, so tests use the id as an index, as in
// normalizedOf(PARAMS[0], 1.5). A new row has to keep that order.
const ParamCase PARAMS[] = {
    {0, "Decay (s at 500 Hz)", 1.0, 3.8, 2.0, 0, ParameterInfo::kCanAutomate},
    {1, "Bass cut", 0.0, 3.0, 0.0, 3, ParameterInfo::kCanAutomate | ParameterInfo::kIsList},
    {2, "Mix (%)", 0.0, 100.0, 30.0, 0, ParameterInfo::kCanAutomate},
    {3, "Pre-delay (ms)", 0.0, 200.0, 0.0, 0, ParameterInfo::kCanAutomate},
    {4, "Output (dB)", -24.0, 24.0, 0.0, 0, ParameterInfo::kCanAutomate},
    // The one bypass a VST3 host looks for: a two-state switch.
    {5, "Bypass", 0.0, 1.0, 0.0, 1, ParameterInfo::kCanAutomate | ParameterInfo::kIsList | ParameterInfo::kIsBypass},
};

// The linear map from the plain range to 0..1: a decay of 2.0 becomes (2 - 1) / 2.8, about 0.357,
// and an output of 0 dB becomes 24 / 48 = 0.5. It doesn't round or clamp, so a stepped parameter
// has to be given a whole step. Each row has max above min, so the divisor isn't zero.
double normalizedOf(const ParamCase& p, double plain) { return (plain - p.min) / (p.max - p.min); }

} // namespace

TEST(Vst3Params, InfosDescribeTheSixClapParameters)
{
    Vst3Instance inst(*factory());
    ASSERT_EQ(inst.controller->getParameterCount(), 6);
    for (int32 i = 0; i < 6; ++i) {
        const ParamCase& p = PARAMS[i];
        ParameterInfo info;
        ASSERT_EQ(inst.controller->getParameterInfo(i, info), kResultOk);
        EXPECT_EQ(info.id, p.id);
        EXPECT_EQ(utf8(info.title), p.title);
        EXPECT_EQ(utf8(info.shortTitle), p.title);
        // The unit field stays empty because the titles already carry the unit, as in "Mix (%)"; a
        // host that appends units would otherwise show it twice.
        EXPECT_EQ(utf8(info.units), "");
        EXPECT_EQ(info.stepCount, p.stepCount) << p.title;
        EXPECT_DOUBLE_EQ(info.defaultNormalizedValue, normalizedOf(p, p.def)) << p.title;
        EXPECT_EQ(info.unitId, kRootUnitId);
        EXPECT_EQ(info.flags, p.flags) << p.title;
        // Before anything is loaded or automated, the controller's current value has to equal the
        // default the info announces.
        EXPECT_DOUBLE_EQ(inst.controller->getParamNormalized(p.id), normalizedOf(p, p.def)) << p.title;
    }
    ParameterInfo info;
    // Six parameters have the indices 0 to 5, so 6 is the first that must be refused.
    EXPECT_NE(inst.controller->getParameterInfo(6, info), kResultOk);
}

TEST(Vst3Params, ConversionsFollowTheRanges)
{
    Vst3Instance inst(*factory());
    IEditController& c = *inst.controller;
    struct Case {
        ParamID id;
        double normalized, plain;
    };
    // The bass cut's steps are whole numbers both ways, the nearest step taken (halves up).
    const Case toPlain[] = {
        {0, 0.0, 1.0}, {0, 0.5, 2.4},  {0, 1.0, 3.8},  {1, 0.0, 0.0},  {1, 1.0 / 3.0, 1.0},   {1, 0.16, 0.0},
        {1, 0.17, 1.0}, {1, 0.5, 2.0}, {1, 0.83, 2.0}, {1, 1.0, 3.0},  {2, 0.25, 25.0}, {3, 0.1, 20.0},
        {4, 0.5, 0.0}, {4, 0.0, -24.0},
    };
    // For the bass cut the normalised value is multiplied by 3 and rounded: 0.16 gives 0.48 and
    // step 0, 0.17 gives 0.51 and step 1, 0.5 gives 1.5 and step 2, and 0.83 gives 2.49 and step
    // 2. Continuous parameters aren't rounded: decay at 0.5 is 1 + 0.5 * 2.8 = 2.4.
    for (const Case& k : toPlain)
        EXPECT_NEAR(c.normalizedParamToPlain(k.id, k.normalized), k.plain, 1e-12) << k.id << " " << k.normalized;
    const Case toNormalized[] = {
        {0, 0.5, 2.4},  {1, 2.0 / 3.0, 2.0}, {1, 1.0, 2.6},    {1, 2.0 / 3.0, 1.99}, {1, 2.0 / 3.0, 1.5},
        {1, 1.0 / 3.0, 1.49}, {1, 0.0, -1.0}, {1, 1.0, 7.0}, {2, 0.3, 30.0}, {3, 1.0, 200.0}, {4, 0.375, -6.0},
    };
    // The way back rounds a stepped value first and then divides: 2.6 becomes step 3 and 1.0, 1.5
    // becomes step 2 and 2/3, 1.49 becomes step 1 and 1/3. Values outside the range are held to
    // its ends, so -1 gives 0 and 7 gives 1. An output of -6 dB is 18 / 48 = 0.375.
    for (const Case& k : toNormalized)
        EXPECT_NEAR(c.plainParamToNormalized(k.id, k.plain), k.normalized, 1e-12) << k.id << " " << k.plain;

    // Texts are the plug-in's own, for the plain value the normalised one stands for.
    ClapInstance clap;
    for (const ParamCase& p : PARAMS)
        for (double n : {0.0, 0.3, 2.0 / 3.0, 1.0}) {
            // Each text is compared with the one a separate CLAP instance gives for the converted
            // plain value. That ties the wording and the conversion together: for the bass cut,
            // 0.3 is 0.9, hence step 1, and the text has to name step 1.
            String128 text{};
            ASSERT_EQ(c.getParamStringByValue(p.id, n, text), kResultOk);
            EXPECT_EQ(utf8(text), clap.text(p.id, c.normalizedParamToPlain(p.id, n)));
        }
    String128 text{};
    ASSERT_EQ(c.getParamStringByValue(0, normalizedOf(PARAMS[0], 2.0), text), kResultOk);
    EXPECT_EQ(utf8(text), "2.00 s at 500 Hz (3.8 s at 125 Hz, 0.90 s at 4 kHz)");
    ASSERT_EQ(c.getParamStringByValue(1, 1.0 / 3.0, text), kResultOk);
    EXPECT_EQ(utf8(text), "1 (100 Hz)");

    struct TextCase {
        ParamID id;
        const char16_t* text;
        double normalized;
    };
    const TextCase fromText[] = {
        {4, u"-6 dB", 0.375}, {1, u"2 (200 Hz)", 2.0 / 3.0}, {2, u"45", 0.45}, {0, u"3.8", 1.0},
    };
    for (const TextCase& k : fromText) {
        String128 in{};
        // String128 is a fixed array of 128 UTF-16 units. Copying one more than the length brings
        // the terminating zero along.
        std::memcpy(in, k.text, (std::char_traits<char16_t>::length(k.text) + 1) * sizeof(char16_t));
        // -1 lies outside 0..1, so a call that reports success without writing a value can't pass
        // for a right answer.
        ParamValue v = -1.0;
        ASSERT_EQ(c.getParamValueByString(k.id, in, v), kResultOk);
        EXPECT_NEAR(v, k.normalized, 1e-12);
    }
    // No parameter has the id 9, so there is nothing to put into words and the call has to fail.
    EXPECT_NE(c.getParamStringByValue(9, 0.0, text), kResultOk);
}

// A stepped value shows, plays and automates as one step: the host's text for the controller's
// value names the step the engine and the editor round the plug-in's value to.
TEST(Vst3Params, BassCutNamesTheSameStepEverywhere)
{
    Vst3Instance inst(*factory());
    IEditController& c = *inst.controller;
    ClapInstance clap;
    // What a host would print next to the bass cut for a normalised value. The checks below set it
    // against the plug-in's own text.
    const auto hostText = [&c](ParamValue normalized) {
        String128 text{};
        EXPECT_EQ(c.getParamStringByValue(1, normalized, text), kResultOk);
        return utf8(text);
    };

    // A state from any host may hold an unrounded step.
    for (const double plain : {0.0, 0.4, 0.5, 1.2, 1.5, 2.49, 2.6, 3.0}) {
        // std::to_string writes six decimals, so the state reads "1=0.400000" and the like. The
        // stored value is off the steps on purpose, as another host or an edited project might
        // leave it.
        MemoryStream state("1=" + std::to_string(plain) + "\n");
        ASSERT_EQ(inst.component->setState(&state), kResultOk);
        const ParamValue shown = c.getParamNormalized(1);
        EXPECT_EQ(hostText(shown), clap.text(1, plain)) << plain;
        // The value shown has to be the step itself: std::round takes halves away from zero, so
        // 0.5 counts as 1, 1.5 as 2 and 2.49 as 2. Without rounding on load, the controller would
        // show a position between two steps.
        EXPECT_EQ(c.normalizedParamToPlain(1, shown), std::round(plain)) << plain;
    }

    // Host automation anywhere along the range plays the step the host shows for it.
    ASSERT_TRUE(inst.start());
    // The 21 points from 0 to 1 fall on and between the steps: 0.15 gives 0.45 and plays step 0,
    // 0.5 gives 1.5 and plays step 2. Each goes in as automation at the start of a block, and the
    // value is then read back from the saved state and not from the controller.
    for (int i = 0; i <= 20; ++i) {
        const ParamValue n = i / 20.0;
        ParamChanges changes;
        changes.add(1).points = {{0, n}};
        ASSERT_EQ(inst.process(64, &changes), kResultOk);
        const double played = inst.savedValues()[1];
        EXPECT_EQ(played, std::round(played)) << n;
        EXPECT_EQ(hostText(n), clap.text(1, played)) << n;
        // A played step sent through both conversions must come back exactly, or a host that
        // stores it normalised would drift off the step.
        EXPECT_EQ(c.normalizedParamToPlain(1, c.plainParamToNormalized(1, played)), played) << n;
    }
}

// Works on the event list alone, without a component. VST3 hands over one queue of points per
// parameter, while CLAP wants one list sorted by time with plain values. fill() does the merging,
// and it also leaves the last normalised value of each parameter for the controller.
TEST(Vst3Params, InputEventsMergeEveryQueueInTimeOrder)
{
    ClapInstance clap;
    vornakvst::ParamTable table;
    // The table takes ranges and ids from the live CLAP plug-in, so the conversions here use the
    // real ranges and not numbers copied into the test.
    table.load(clap.plugin, clap.params);
    ASSERT_EQ(table.count(), 6);

    // Converted to plain values, the points for mix are 10, 90, 20, 50 and 70, those for the bass
    // cut 3 and 1, and the one for output -24 + 0.75 * 48 = 12 dB.
    ParamChanges changes;
    changes.add(2).points = {{0, 0.1}, {100, 0.9}, {300, 0.2}};
    changes.add(9).points = {{5, 0.5}};               // unknown parameter: dropped
    changes.add(1).points = {{100, 1.0}, {200, 1.0 / 3.0}};
    changes.add(2).points = {{50, 0.5}, {700, 0.7}};  // a second queue for mix; 700 is past the block
    changes.add(4).points = {{-3, 0.75}};

    vornakvst::InputEvents events;
    events.reserve(16, 8);
    std::atomic<double> normalized[5];
    // -1 can't be a normalised value, so an entry still holding it afterwards was not written.
    for (auto& n : normalized)
        n = -1.0;
    events.fill(&changes, table, 512, normalized);

    struct Expected {
        uint32_t time;
        clap_id id;
        double plain;
    };
    // The merged order. A time before the block moves to 0 and one past its end to 511, the last
    // of 512 frames. Points at the same time keep the order in which their queues came, so mix
    // precedes output at 0 and bass cut at 100. Eight events remain of nine points, the unknown id
    // being dropped.
    const Expected expected[] = {
        {0, 2, 10.0}, {0, 4, 12.0}, {50, 2, 50.0}, {100, 2, 90.0}, {100, 1, 3.0},
        {200, 1, 1.0}, {300, 2, 20.0}, {511, 2, 70.0},
    };
    ASSERT_EQ(events.size(), std::size(expected));
    const clap_input_events_t* list = events.clap();
    ASSERT_EQ(list->size(list), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto* e = reinterpret_cast<const clap_event_param_value_t*>(list->get(list, uint32_t(i)));
        EXPECT_EQ(e->header.type, CLAP_EVENT_PARAM_VALUE);
        EXPECT_EQ(e->header.space_id, CLAP_CORE_EVENT_SPACE_ID);
        EXPECT_EQ(e->header.size, sizeof(clap_event_param_value_t));
        EXPECT_EQ(e->header.time, expected[i].time) << i;
        EXPECT_EQ(e->param_id, expected[i].id) << i;
        EXPECT_NEAR(e->value, expected[i].plain, 1e-9) << i;
        // In CLAP a note id of -1 matches any note, so the value applies to the whole plug-in and
        // isn't a per-note change.
        EXPECT_EQ(e->note_id, -1);
    }
    // The last value in time counts, not the last in a queue's own order of arrival: mix ends at
    // 0.7 from the point at 700, although that time was moved to the end of the block. Decay had
    // no points and keeps its mark.
    EXPECT_DOUBLE_EQ(normalized[2], 0.7);
    EXPECT_DOUBLE_EQ(normalized[1], 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(normalized[0], -1.0);

    // A host without changes for a block passes null. The list must then be empty, or the previous
    // block's events would play a second time.
    events.fill(nullptr, table, 512, normalized);
    EXPECT_EQ(list->size(list), 0u);

    // The audio thread never grows the lists: points beyond the room reserved at set-up are dropped,
    // the earliest ones kept.
    vornakvst::InputEvents small;
    // There is room for three events while the changes hold eight usable ones. The three that stay
    // have the times 0, 0 and 50, so the cut follows the merged order and not the order of the
    // queues.
    small.reserve(3, 8);
    small.fill(&changes, table, 512, normalized);
    const clap_input_events_t* few = small.clap();
    ASSERT_EQ(few->size(few), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(few->get(few, uint32_t(i))->time, expected[i].time) << i;
}

TEST(Vst3Params, AutomationReachesThePlugin)
{
    Vst3Instance inst(*factory());
    inst.start(); // the plug-in takes parameters whether or not it could be activated
    ParamChanges changes;
    changes.add(2).points = {{0, 0.1}, {100, 0.9}};
    changes.add(2).points = {{50, 0.5}};      // merged by time: the last value is 0.9, not 0.5
    changes.add(0).points = {{10, 1.0}};      // decay 3.8
    changes.add(1).points = {{10, 2.0 / 3.0}}; // bass cut 2
    changes.add(4).points = {{0, 0.375}};     // output -6 dB
    ASSERT_EQ(inst.process(256, &changes), kResultOk);

    // The controller reports the values that automation reached during the block, so a host that
    // reads them afterwards shows what is playing.
    EXPECT_DOUBLE_EQ(inst.controller->getParamNormalized(2), 0.9);
    EXPECT_DOUBLE_EQ(inst.controller->getParamNormalized(0), 1.0);
    ClapInstance expected;
    // Comparing whole saved texts covers all six parameters at once, including the ones that must
    // not have moved. The bypass line is missing from this state, so it stays at its default of 0.
    expected.load("0=3.8\n1=2\n2=90\n3=0\n4=-6\n");
    EXPECT_EQ(inst.state(), expected.save());
}

// A VST3 host bypasses through the parameter flagged kIsBypass: after the 10 ms fade from the
// point's offset, the output is the input sample for sample; leaving it fades the plate back in.
TEST(Vst3Params, TheBypassParameterPassesTheInputUnchanged)
{
    Vst3Instance inst(*factory());
    ASSERT_TRUE(inst.start(48000.0, 512));
    // The switch is looked up by its flag, as a host does. The check below then pins the id, so
    // the flag can't wander to another parameter unnoticed.
    ParamID bypass = 0;
    for (int32 i = 0; i < inst.controller->getParameterCount(); ++i) {
        ParameterInfo info;
        ASSERT_EQ(inst.controller->getParameterInfo(i, info), kResultOk);
        if (info.flags & ParameterInfo::kIsBypass)
            bypass = info.id;
    }
    ASSERT_EQ(bypass, 5u);

    // The channels get different levels and frequencies, so an output with swapped or mixed
    // channels can't equal its input.
    Bus<float> input(2, 512), output(2, 512);
    for (int32 i = 0; i < 512; ++i) {
        input.channel(0)[i] = float(0.5 * std::sin(0.05 * i));
        input.channel(1)[i] = float(0.3 * std::cos(0.07 * i));
    }
    ParamChanges on;
    // The point lies at sample 10, and a fade of 10 ms at 48 kHz takes 480 samples, so from sample
    // 490 to 511 the output must already be the bare input. Sample 5, before the point, must still
    // differ from it.
    on.add(bypass).points = {{10, 1.0}};
    ASSERT_EQ(inst.process(input, output, 512, &on), kResultOk);
    for (int32 c = 0; c < 2; ++c) {
        EXPECT_NE(output.channel(c)[5], input.channel(c)[5]) << "bypassed before its point";
        for (int32 i = 10 + 480; i < 512; ++i)
            ASSERT_EQ(output.channel(c)[i], input.channel(c)[i]) << c << " " << i;
    }
    ASSERT_EQ(inst.process(input, output, 512), kResultOk);
    // The second block has no points. It shows that the bypass lasts and that nothing of the plate
    // leaks in, from the first sample to the last.
    EXPECT_EQ(output.samples(0), input.samples(0));
    EXPECT_EQ(output.samples(1), input.samples(1));

    ParamChanges off;
    // Leaving the bypass at sample 0 fades for 480 samples again, so sample 500 is past the fade
    // and has to carry the plate.
    off.add(bypass).points = {{0, 0.0}};
    ASSERT_EQ(inst.process(input, output, 512, &off), kResultOk);
    EXPECT_NE(output.channel(0)[500], input.channel(0)[500]) << "the plate did not come back";
}

// ---- state -------------------------------------------------------------------------------------

TEST(Vst3State, ComponentStateIsTheClapStateUnchanged)
{
    Vst3Instance inst(*factory());
    ClapInstance clap;
    EXPECT_EQ(inst.state(), clap.save());
    // The literal text fixes the format of saved projects: one line per parameter, in id order,
    // with the defaults of the table above. A change here means that older projects and new ones
    // no longer look alike.
    EXPECT_EQ(inst.state(), "0=2\n1=0\n2=30\n3=0\n4=0\n5=0\n");

    // The lines are out of order, and three ids are missing. Loading must go by id, and the
    // missing ones take their defaults, which the check of output at 0.5, that is 0 dB, shows on
    // the controller's side.
    const std::string saved = "0=3.5\n2=55.5\n1=3\n";
    MemoryStream in(saved);
    ASSERT_EQ(inst.component->setState(&in), kResultOk);
    clap.load(saved);
    EXPECT_EQ(inst.state(), clap.save());
    // The controller shows the loaded values and the host is told to read them again.
    EXPECT_NEAR(inst.controller->getParamNormalized(0), (3.5 - 1.0) / 2.8, 1e-12);
    EXPECT_DOUBLE_EQ(inst.controller->getParamNormalized(1), 1.0);
    EXPECT_DOUBLE_EQ(inst.controller->getParamNormalized(2), 0.555);
    EXPECT_DOUBLE_EQ(inst.controller->getParamNormalized(4), 0.5);
    ASSERT_FALSE(inst.handler.restarts.empty());
    // The restart flags are a bit mask, and the host may be told of other changes in the same
    // call, so just this bit is tested.
    EXPECT_TRUE(inst.handler.restarts.back() & kParamValuesChanged);

    // The controller keeps no state of its own, and ignores the component's.
    MemoryStream controllerState;
    // IComponent and IEditController both declare getState and setState with the same signature,
    // and here one object implements both. A call through the controller pointer must not end up
    // in the component's state: it saves nothing and takes any bytes without applying them.
    EXPECT_EQ(inst.controller->getState(&controllerState), kResultOk);
    EXPECT_TRUE(controllerState.bytes.empty());
    MemoryStream foreign("not a state");
    EXPECT_EQ(inst.controller->setComponentState(&foreign), kResultOk);
    EXPECT_EQ(inst.controller->setState(&foreign), kResultOk);
    EXPECT_EQ(inst.state(), clap.save());

    // A project saved by this instance loads into a fresh one unchanged.
    Vst3Instance other(*factory());
    // The full circle of a host's save and reopen. The text from one instance, loaded into another
    // and saved again, has to be identical.
    MemoryStream project(inst.state());
    ASSERT_EQ(other.component->setState(&project), kResultOk);
    EXPECT_EQ(other.state(), inst.state());
}

namespace {

// A host's stream that delivers at most `chunk` bytes per read and, once `failAt` bytes are read,
// answers `failure` with no bytes.
class BrokenStream : public MemoryStream {
public:
    BrokenStream(std::string text, std::size_t failAt, tresult failure, std::size_t chunk)
        : MemoryStream(std::move(text)), failAt_(failAt), failure_(failure), chunk_(chunk)
    {
    }
    // Imitates the awkward streams a host may pass. With a failure at 13 and pieces of 7, the
    // reads deliver 7 bytes, then 6, and the third answers with the failure code. The position is
    // the base class's own, so both count the same bytes.
    tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        if (pos >= failAt_) {
            if (numBytesRead)
                *numBytesRead = 0;
            // The count pointer is optional in VST3, so it is written only when there is one. The
            // bytes read are set to 0 so that the result alone tells an error from an end.
            return failure_;
        }
        // Takes the least of the request, the piece size and the distance to the failure. A
        // negative request counts as 0 before it is cast to the unsigned size, where it would
        // otherwise become huge.
        const auto n = int32(std::min<std::size_t>({std::size_t(std::max(numBytes, 0)), chunk_, failAt_ - pos}));
        return MemoryStream::read(buffer, n, numBytesRead);
    }

private:
    std::size_t failAt_;
    tresult failure_;
    std::size_t chunk_;
};

} // namespace

// A stream that fails, at once or part-way, fails the load and changes no parameter, neither in
// the plug-in nor in the controller; a host that ends its stream by answering kResultFalse with no
// bytes loads what it gave.
TEST(Vst3State, AFailingStreamLoadsNothing)
{
    Vst3Instance inst(*factory());
    ASSERT_TRUE(inst.start());
    // Starts from values that all differ from the defaults and from the text loaded later.
    // Otherwise a value reset by a failed load, or one taken from it, might look unchanged.
    MemoryStream before("0=3.3\n1=2\n2=77\n3=150\n4=-12\n5=1\n");
    ASSERT_EQ(inst.component->setState(&before), kResultOk);
    const std::array<double, 6> values = inst.savedValues();
    std::array<ParamValue, 6> shown{};
    for (ParamID id = 0; id < 6; ++id)
        shown[id] = inst.controller->getParamNormalized(id);
    const std::string text = "0=1.5\n1=1\n2=20\n3=10\n4=6\n5=0\n";
    // 45 combinations of error code, piece size and place. The text has 28 bytes. A stop at 5 cuts
    // the first line before its newline, one at 13 cuts "2=20" to "2=2", which would read as a
    // valid mix of 2, one at 27 lacks the last newline, and one at 28 has delivered everything and
    // still has to fail.
    for (const tresult failure : {kInternalError, kOutOfMemory, kInvalidArgument})
        for (const std::size_t chunk : {std::size_t(1), std::size_t(7), std::size_t(4096)})
            for (const std::size_t failAt : {std::size_t(0), std::size_t(5), std::size_t(13), text.size() - 1, text.size()}) {
                SCOPED_TRACE(testing::Message() << "result " << failure << " after " << failAt << " bytes, " << chunk
                                                << " per read");
                BrokenStream broken(text, failAt, failure, chunk);
                EXPECT_NE(inst.component->setState(&broken), kResultOk);
                EXPECT_EQ(inst.savedValues(), values);
                for (ParamID id = 0; id < 6; ++id)
                    EXPECT_EQ(inst.controller->getParamNormalized(id), shown[id]) << id;
                // One block runs after each failure, so a value that the refused load had left
                // waiting for the audio thread would come out and spoil the next round's
                // comparison.
                EXPECT_EQ(inst.process(64), kResultOk);
            }
    // kResultFalse is the one code that counts as an end of stream and not as an error. The same
    // text in pieces of 7 then loads completely.
    BrokenStream ended(text, text.size(), kResultFalse, 7);
    EXPECT_EQ(inst.component->setState(&ended), kResultOk);
    EXPECT_EQ(inst.savedValues(), (std::array<double, 6>{1.5, 1, 20, 10, 6, 0}));
}

namespace {

// Where the host stands when it changes a value through the controller and saves.
enum class Situation { Inactive, ActiveNotProcessing, Processing };

// The words for SCOPED_TRACE, so that a failure names the situation it happened in.
const char* nameOf(Situation s)
{
    return s == Situation::Inactive ? "inactive" : s == Situation::Processing ? "processing" : "active, not processing";
}

// Takes the component as far as the situation says and no further. The ASSERTs return from this
// helper and not from the test that called it; they still mark the test as failed.
void enter(Vst3Instance& inst, Situation s)
{
    ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
    ASSERT_EQ(inst.processor->setupProcessing(setup), kResultOk);
    if (s == Situation::Inactive)
        return;
    ASSERT_EQ(inst.component->setActive(true), kResultOk);
    if (s == Situation::Processing) {
        ASSERT_EQ(inst.processor->setProcessing(true), kResultOk);
        // One block makes sure that the component is really at work in the audio path before the
        // host sets anything.
        ASSERT_EQ(inst.process(64), kResultOk);
    }
}

} // namespace

// A project saved right after the host changed values through the controller holds those values,
// with no block processed in between, whether the plug-in is active or processing.
TEST(Vst3State, SavedStateHoldsTheValuesTheHostLastSet)
{
    for (const Situation situation : {Situation::Inactive, Situation::ActiveNotProcessing, Situation::Processing}) {
        SCOPED_TRACE(nameOf(situation));
        Vst3Instance inst(*factory());
        enter(inst, situation);
        IEditController& c = *inst.controller;
        // The plain value the controller shows now. The saved value has to match it to within
        // rounding, whatever way the value took to the plug-in.
        const auto plain = [&c](ParamID id) { return c.normalizedParamToPlain(id, c.getParamNormalized(id)); };

        ASSERT_EQ(c.setParamNormalized(0, normalizedOf(PARAMS[0], 1.5)), kResultOk);
        // The value is read from a save with no block in between. While processing, this works
        // because the save itself hands over the values still waiting for the next block.
        EXPECT_DOUBLE_EQ(inst.savedValues()[0], plain(0));
        EXPECT_NEAR(inst.savedValues()[0], 1.5, 1e-12);

        // Six values set at once and saved at once.
        const ParamValue six[] = {0.9, 2.0 / 3.0, 0.55, 0.25, 0.125, 1.0};
        for (ParamID id = 0; id < 6; ++id)
            ASSERT_EQ(c.setParamNormalized(id, six[id]), kResultOk);
        // One save has to hold all six values, not just the last one set, so waiting values must
        // be kept per parameter. A bass cut of 2/3 is step 2.
        std::array<double, 6> saved = inst.savedValues();
        for (ParamID id = 0; id < 6; ++id)
            EXPECT_DOUBLE_EQ(saved[id], plain(id)) << id;
        EXPECT_EQ(saved[1], 2.0);

        // A loaded state replaces them; a value set after the load counts again.
        MemoryStream project("0=3\n2=70\n");
        // The load must also wipe values that were still waiting: the bypass set to 1 a moment ago
        // isn't in the project and has to read 0. The output set after it counts again, as 0.25 is
        // -24 + 12 = -12 dB.
        ASSERT_EQ(inst.component->setState(&project), kResultOk);
        ASSERT_EQ(c.setParamNormalized(4, 0.25), kResultOk);
        const std::array<double, 6> loaded = {3.0, 0.0, 70.0, 0.0, -12.0, 0.0};
        EXPECT_EQ(inst.savedValues(), loaded);

        // Blocks that follow change none of it.
        if (situation == Situation::Processing) {
            // Two blocks follow, in case the values replaced by the load were still queued and
            // came out with one of them.
            ASSERT_EQ(inst.process(64), kResultOk);
            ASSERT_EQ(inst.process(64), kResultOk);
        }
        EXPECT_EQ(inst.savedValues(), loaded);
    }
}

// A value the host sets while the plug-in processes reaches it with the next block, ahead of the
// block's own points; a state loaded before that block replaces it.
TEST(Vst3State, ControllerValuesWhileProcessingComeBeforeTheBlocksPoints)
{
    Vst3Instance inst(*factory());
    enter(inst, Situation::Processing);
    IEditController& c = *inst.controller;

    // Mix is set to 20 through the controller, then the block brings 90 at sample 10. The value
    // from the controller goes in first, so 90 is the end value. In the other order the save would
    // read 20.
    ASSERT_EQ(c.setParamNormalized(2, 0.2), kResultOk);
    ParamChanges later;
    later.add(2).points = {{10, 0.9}};
    ASSERT_EQ(inst.process(64, &later), kResultOk);
    EXPECT_EQ(inst.savedValues()[2], 90.0);
    // A second block without points: had the controller's 0.2 stayed queued, it would be applied
    // again here and pull mix back to 20.
    ASSERT_EQ(inst.process(64), kResultOk);
    EXPECT_EQ(inst.savedValues()[2], 90.0);

    // 0.5 is a pre-delay of 100 ms that no block has carried yet. The project loaded next says 20,
    // and the block after it must not bring the older 100 back.
    ASSERT_EQ(c.setParamNormalized(3, 0.5), kResultOk);
    MemoryStream project("3=20\n");
    ASSERT_EQ(inst.component->setState(&project), kResultOk);
    ASSERT_EQ(inst.process(64), kResultOk);
    EXPECT_EQ(inst.savedValues()[3], 20.0);
}

// Runs again under ThreadSanitizer (its own ctest entry, label "thread").
TEST(Vst3State, SavesHoldTheControllersValuesWhileTheAudioThreadProcesses)
{
    Vst3Instance inst(*factory());
    ASSERT_TRUE(inst.start(48000.0, 64));
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        Bus<float> in(2, 64), out(2, 64);
        // Runs until told to stop, but for at least 20 blocks, so a slow start of the thread can't
        // leave the main loop alone. Both the stop flag and the counter are atomic because two
        // threads use them.
        for (int b = 0; !stop || b < 20; ++b) {
            ParamChanges changes;
            changes.add(3).points = {{b % 64, (b % 7) / 7.0}}; // the host automates PRE-DELAY meanwhile
            // An ASSERT in a lambda returns from the lambda, so a failed block ends the audio
            // thread and the join still comes back.
            ASSERT_EQ(inst.process(in, out, 64, &changes), kResultOk);
            ++blocks;
            std::this_thread::yield();
        }
    });
    // Mix climbs from 2.5 to 100 in 40 steps, each different from the one before, so a save that
    // still held the previous value is noticed. The audio thread automates another parameter, so
    // it has no part in what mix should be.
    for (int i = 1; i <= 40; ++i) {
        const ParamValue mix = i / 40.0;
        ASSERT_EQ(inst.controller->setParamNormalized(2, mix), kResultOk);
        EXPECT_DOUBLE_EQ(inst.savedValues()[2], mix * 100.0) << i;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    stop = true;
    audio.join();
    EXPECT_DOUBLE_EQ(inst.savedValues()[2], 100.0);
    EXPECT_GE(blocks.load(), 20);
}

// The plain value of one parameter in a saved state text, NaN when the line is missing.
double valueIn(const std::string& state, int id)
{
    // Looks for the key at line starts only, so "4=" isn't found in the middle of another line. In
    // "0=2\n4=-6\n" the first line ends at 3, the search goes on at 4, matches, and strtod reads
    // -6 up to the newline.
    const std::string key = std::to_string(id) + "=";
    for (size_t at = 0; at < state.size();) {
        // find gives npos when the last line has no newline. min turns that into the size, so the
        // next start lies past the end and the loop stops.
        const size_t end = std::min(state.find('\n', at), state.size());
        if (state.compare(at, key.size(), key) == 0)
            return std::strtod(state.c_str() + at + key.size(), nullptr);
        at = end + 1;
    }
    // NaN is unequal to every number, so the caller's comparison counts a missing line as a wrong
    // save.
    return std::numeric_limits<double>::quiet_NaN();
}

// A host's parameter list that, when asked, holds the audio thread up where the adapter has taken
// the controller's values for the block and the plug-in has not stored them yet, as the OS may.
class HoldingChanges : public ParamChanges {
public:
    std::atomic<bool> hold{false};
    int32 PLUGIN_API getParameterCount() override
    {
        // The pause of 2 ms is longer than the 1.33 ms that a block of 64 frames lasts at 48 kHz,
        // which gives the main thread time for a save inside the gap. The list itself stays empty,
        // so the pause changes no parameter.
        if (hold.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return ParamChanges::getParameterCount();
    }
};

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer slows every memory access, so the run under it makes fewer saves to stay short.
constexpr int SAVES = 600;
#else
constexpr int SAVES = 3000;
#endif

// A steady tone plays while the host sets OUTPUT through the controller and saves at once, as hosts
// do for undo points and autosaves; every eighth block the audio thread is held up at the hand-over.
// No block is silent, and every save holds the value set just before it. Runs again under
// ThreadSanitizer (its own ctest entry, label "thread").
TEST(Vst3State, EverySaveWhileTheAudioThreadPlaysHoldsTheValueJustSet)
{
    Vst3Instance inst(*factory());
    ASSERT_TRUE(inst.start(48000.0, 64));
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0}, silent{0};
    std::thread audio([&] {
        Bus<float> in(2, 64), out(2, 64);
        HoldingChanges changes;
        for (long b = 0; !stop.load(); ++b) {
            // A tone of about 440 Hz at half scale. The phase counts on over the blocks through b
            // * 64 + i, so there is no jump at the block edges. A block covers more than half a
            // period, so each one contains a peak.
            for (int32 i = 0; i < 64; ++i)
                in.samples(0)[size_t(i)] = in.samples(1)[size_t(i)] =
                    0.5f * float(std::sin(0.0576 * double(b * 64 + i)));
            // The pause is set for blocks 0, 8, 16 and so on. The blocks between run freely, so
            // the test sees both the held and the ordinary hand-over.
            changes.hold.store(b % 8 == 0);
            if (inst.process(in, out, 64, &changes) != kResultOk)
                break;
            float loudest = 0.0f;
            for (float x : out.samples(0))
                loudest = std::max(loudest, std::fabs(x));
            // A silent block would mean that the audio thread gave up its block because a save was
            // under way. Even at -24 dB the half-scale tone is near 0.03 before the mix, well
            // above this limit.
            silent += loudest < 1e-3f;
            ++blocks;
            std::this_thread::yield();
        }
    });
    int wrong = 0;
    // Goes on until there were at least SAVES saves and as many blocks, whichever thread is
    // slower. The value runs through 97 steps from 0 to 1 and starts over, so two saves in a row
    // always expect different values and an outdated one is caught.
    for (int i = 0; i < SAVES || blocks.load() < SAVES; ++i) {
        const ParamValue v = (i % 97) / 96.0;
        ASSERT_EQ(inst.controller->setParamNormalized(4, v), kResultOk);
        const double saved = valueIn(inst.state(), 4);
        // The order of the conditions matters: every wrong save is counted, but only the first
        // five are printed, so that a broken run doesn't flood the log with thousands of lines.
        if (saved != inst.controller->normalizedParamToPlain(4, v) && ++wrong <= 5)
            ADD_FAILURE() << "save " << i << " holds " << saved << " for " << v;
    }
    stop = true;
    audio.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(silent.load(), 0) << "of " << blocks.load() << " blocks";
}

// ---- buses -------------------------------------------------------------------------------------

TEST(Vst3Buses, OneMainBusEachWayMonoOrStereo)
{
    // Walks through what a host asks before it connects anything: the number of buses of each
    // kind, their description, and then the arrangements. Event buses are absent, since the
    // plug-in takes no notes.
    Vst3Instance inst(*factory());
    IComponent& c = *inst.component;
    EXPECT_EQ(c.getBusCount(kAudio, kInput), 1);
    EXPECT_EQ(c.getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(c.getBusCount(kEvent, kInput), 0);
    EXPECT_EQ(c.getBusCount(kEvent, kOutput), 0);
    BusInfo bus;
    ASSERT_EQ(c.getBusInfo(kAudio, kInput, 0, bus), kResultOk);
    EXPECT_EQ(bus.channelCount, 2);
    EXPECT_EQ(utf8(bus.name), "Input");
    EXPECT_EQ(bus.busType, kMain);
    // The buses are active by default, so a host that never calls activateBus still gets sound.
    EXPECT_EQ(bus.flags, uint32(BusInfo::kDefaultActive));
    ASSERT_EQ(c.getBusInfo(kAudio, kOutput, 0, bus), kResultOk);
    EXPECT_EQ(utf8(bus.name), "Output");
    EXPECT_NE(c.getBusInfo(kAudio, kOutput, 1, bus), kResultOk);
    EXPECT_NE(c.getBusInfo(kEvent, kInput, 0, bus), kResultOk);

    // The rows run in order on one component. The channel counts are therefore also a test of
    // memory: the four refused arrangements must leave the last accepted one, mono to mono, in
    // place, which is why they all expect 1 and 1.
    struct Case {
        std::vector<SpeakerArrangement> ins, outs;
        tresult result;
        int32 inChannels, outChannels; // what the buses report afterwards
    };
    const Case cases[] = {
        {{SpeakerArr::kMono}, {SpeakerArr::kStereo}, kResultTrue, 1, 2},
        {{SpeakerArr::kMono}, {SpeakerArr::kMono}, kResultTrue, 1, 1},
        {{SpeakerArr::k51}, {SpeakerArr::kStereo}, kResultFalse, 1, 1},
        {{SpeakerArr::kStereo}, {SpeakerArr::kEmpty}, kResultFalse, 1, 1},
        {{SpeakerArr::kStereo, SpeakerArr::kStereo}, {SpeakerArr::kStereo}, kResultFalse, 1, 1},
        {{}, {SpeakerArr::kStereo}, kResultFalse, 1, 1},
        {{SpeakerArr::kStereo}, {SpeakerArr::kStereo}, kResultTrue, 2, 2},
        {{SpeakerArr::kStereo}, {SpeakerArr::kMono}, kResultTrue, 2, 1},
    };
    for (const Case& k : cases) {
        // setBusArrangements takes pointers to non-const arrays, so the const case is copied. The
        // row with no input bus passes a count of 0.
        auto ins = k.ins, outs = k.outs;
        EXPECT_EQ(inst.processor->setBusArrangements(ins.data(), int32(ins.size()), outs.data(), int32(outs.size())),
                  k.result);
        // A host may read the layout as a channel count or as a speaker arrangement. Both answers
        // have to follow the accepted change.
        ASSERT_EQ(c.getBusInfo(kAudio, kInput, 0, bus), kResultOk);
        EXPECT_EQ(bus.channelCount, k.inChannels);
        ASSERT_EQ(c.getBusInfo(kAudio, kOutput, 0, bus), kResultOk);
        EXPECT_EQ(bus.channelCount, k.outChannels);
        SpeakerArrangement arr = 0;
        ASSERT_EQ(inst.processor->getBusArrangement(kInput, 0, arr), kResultOk);
        EXPECT_EQ(arr, k.inChannels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo);
        ASSERT_EQ(inst.processor->getBusArrangement(kOutput, 0, arr), kResultOk);
        EXPECT_EQ(arr, k.outChannels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo);
    }
}

// ---- processing --------------------------------------------------------------------------------

TEST(Vst3Process, SetupAndSampleSizes)
{
    Vst3Instance inst(*factory());
    EXPECT_EQ(inst.processor->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(inst.processor->canProcessSampleSize(kSample64), kResultTrue);
    EXPECT_EQ(inst.processor->getLatencySamples(), 0u);
    EXPECT_EQ(inst.processor->getTailSamples(), kNoTail); // no tail while inactive
    FUnknownPtr<IProcessContextRequirements> req(inst.component.get());
    ASSERT_TRUE(req);
    // 0 means that the plug-in needs neither tempo, position nor any other part of the process
    // context, so a host may leave it out.
    EXPECT_EQ(req->getProcessContextRequirements(), 0u);
    // A largest block of 0 frames can't be processed, so the set-up itself has to refuse it.
    ProcessSetup bad{kRealtime, kSample32, 0, 48000.0};
    EXPECT_NE(inst.processor->setupProcessing(bad), kResultOk);
}

// A rate no plug-in can run at is refused by the set-up; one this plug-in does not run at, by the
// activation; either way the component stays inactive and silent. Any block size is taken.
TEST(Vst3Process, RatesOutsideEightKilohertzTo768AreRefused)
{
    // The limits are tested from both sides: 7999 and 768001 are refused and 8000 and 768000
    // accepted. NaN, infinity, zero and negative rates are no rates at all and already fail in the
    // set-up.
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        double rate;
        tresult setup;  // setupProcessing
        tresult active; // setActive(true), after a set-up that was refused too
    };
    const Case cases[] = {{0.0, kInvalidArgument, kResultFalse},  {0.5, kResultOk, kResultFalse},
                          {1.0, kResultOk, kResultFalse},         {7999.0, kResultOk, kResultFalse},
                          {8000.0, kResultOk, kResultOk},         {768000.0, kResultOk, kResultOk},
                          {768001.0, kResultOk, kResultFalse},    {1e9, kResultOk, kResultFalse},
                          {nan, kInvalidArgument, kResultFalse},  {inf, kInvalidArgument, kResultFalse},
                          {-48000.0, kInvalidArgument, kResultFalse}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        Vst3Instance inst(*factory());
        // A set-up refused leaves the last one in force: first one at a rate that is refused later.
        ProcessSetup unusable{kRealtime, kSample32, 512, 4000.0};
        // 4000 Hz passes the set-up and is refused on activation. When the second set-up is
        // refused, this one stays in force, so activation must fail; for a good rate the second
        // set-up replaces it, and activation succeeds.
        ASSERT_EQ(inst.processor->setupProcessing(unusable), kResultOk);
        ProcessSetup setup{kRealtime, kSample32, 512, c.rate};
        EXPECT_EQ(inst.processor->setupProcessing(setup), c.setup);
        EXPECT_EQ(inst.component->setActive(true), c.active);
        // A tail other than kNoTail is the sign that an engine exists. It has to agree with what
        // setActive answered.
        EXPECT_EQ(inst.processor->getTailSamples() != kNoTail, c.active == kResultOk);
        Bus<float> in(2, 64), out(2, 64);
        // The input sounds, and the output is filled with ones beforehand. On a refused rate the
        // block still answers kResultOk, so only zeros in the output show that the buffer was
        // cleared and neither left alone nor fed through.
        in.samples(0).assign(64, 0.5f);
        out.samples(0).assign(64, 1.0f);
        EXPECT_EQ(inst.process(in, out, 64), kResultOk);
        if (c.active != kResultOk) {
            EXPECT_EQ(out.samples(0), std::vector<float>(64, 0.0f));
        }
    }
    // The largest block size a host can announce activates (its memory is the test of the CLAP face).
    Vst3Instance inst(*factory());
    // The largest value of the 32-bit block size. Activation must cope with the number without
    // overflowing in a size computation.
    ProcessSetup huge{kRealtime, kSample32, std::numeric_limits<int32>::max(), 48000.0};
    EXPECT_EQ(inst.processor->setupProcessing(huge), kResultOk);
    EXPECT_EQ(inst.component->setActive(true), kResultOk);
}

// Steinberg's validator feeds silence and expects the idle plug-in to say so.
TEST(Vst3Process, SilentOutputIsFlaggedAndSoundIsNot)
{
    for (const int32 outChannels : {2, 1}) {
        SCOPED_TRACE(outChannels == 2 ? "stereo" : "mono");
        Vst3Instance inst(*factory());
        SpeakerArrangement ins[] = {SpeakerArr::kStereo};
        SpeakerArrangement outs[] = {outChannels == 2 ? SpeakerArr::kStereo : SpeakerArr::kMono};
        ASSERT_EQ(inst.processor->setBusArrangements(ins, 1, outs, 1), kResultTrue);
        ASSERT_TRUE(inst.start(48000.0, 256));
        // The flags hold one bit per channel, the first channel in bit 0: 3 for stereo, 1 for
        // mono.
        const uint64 all = outChannels == 2 ? 3u : 1u;
        Bus<float> in(2, 256), out(outChannels, 256);
        for (int b = 0; b < 4; ++b) {
            ASSERT_EQ(inst.process(in, out, 256), kResultOk);
            EXPECT_EQ(inst.silenceFlags, all) << b;
        }
        in.samples(0)[0] = in.samples(1)[0] = 1.0f;
        // The host left every bit set, as it may after a silent block. The plug-in has to clear
        // the flags itself, or the host would treat the impulse as silence and could skip it.
        inst.staleSilence = ~uint64(0);
        ASSERT_EQ(inst.process(in, out, 256), kResultOk);
        EXPECT_EQ(inst.silenceFlags, 0u);
        in.samples(0)[0] = in.samples(1)[0] = 0.0f;
        ASSERT_EQ(inst.process(in, out, 256), kResultOk);
        // The input is silent again, but the plate still sounds. The flags must follow the output
        // and not the input.
        EXPECT_EQ(inst.silenceFlags, 0u) << "the tail rings on";
    }
}

namespace {

// At 48 kHz a block is 10 ms, so the 20 blocks cover the first 200 ms after the impulse.
constexpr int32 IMPULSE_FRAMES = 480;
constexpr int32 IMPULSE_BLOCKS = 20;

// Feeds an impulse and silence through `process` (one call per block, given the input and output
// buses) and returns both output channels as doubles.
template <typename T, typename Process> std::vector<double> impulseResponse(Process&& process)
{
    // The input is cleared for each block, and just the first sample of block 0 is 1, in both
    // channels. The result holds the blocks in sequence, each with its left channel before its
    // right, 20 * 2 * 480 = 19200 values. Both sides collect theirs here, so equal indices mean
    // equal samples.
    Bus<T> in(2, IMPULSE_FRAMES), out(2, IMPULSE_FRAMES);
    std::vector<double> result;
    for (int32 b = 0; b < IMPULSE_BLOCKS; ++b) {
        in.samples(0).assign(IMPULSE_FRAMES, T(0));
        in.samples(1).assign(IMPULSE_FRAMES, T(0));
        if (b == 0)
            in.samples(0)[0] = in.samples(1)[0] = T(1);
        process(in, out, b);
        for (int32 c = 0; c < 2; ++c)
            result.insert(result.end(), out.samples(c).begin(), out.samples(c).end());
    }
    return result;
}

} // namespace

TEST(Vst3Process, ImpulseMatchesTheClapInterface)
{
    // Both sides run the same sequence: an impulse in 32-bit buffers, a stop (which resets the
    // plug-in), a start, and an impulse in 64-bit buffers.
    const std::string settings = "0=2.5\n1=1\n2=60\n3=5\n4=-3\n";
    std::vector<double> expected[2];
    {
        // The CLAP instance lives in this block only. It is deactivated and gone before the VST3
        // side starts, so the two don't run side by side.
        ClapInstance clap;
        clap.load(settings);
        ASSERT_TRUE(clap.plugin->activate(clap.plugin, 48000.0, 1, IMPULSE_FRAMES));
        const clap_input_events_t noIn{nullptr, [](const clap_input_events_t*) -> uint32_t { return 0; },
                                       [](const clap_input_events_t*, uint32_t) -> const clap_event_header_t* {
                                           return nullptr;
                                       }};
        const clap_output_events_t noOut{nullptr, [](const clap_output_events_t*, const clap_event_header_t*) {
                                             return true;
                                         }};
        // Generic over the bus type, so one lambda serves both sample formats. The sample size
        // decides which pointer is filled; the other stays null, and that is how CLAP tells 32-bit
        // from 64-bit buffers.
        const auto processWith = [&](auto& in, auto& out, int32 block) {
            AudioBusBuffers ib = in.buffers(), ob = out.buffers();
            clap_audio_buffer_t ci{}, co{};
            ci.channel_count = co.channel_count = 2;
            if (sizeof(in.samples(0)[0]) == 8) {
                ci.data64 = ib.channelBuffers64;
                co.data64 = ob.channelBuffers64;
            } else {
                ci.data32 = ib.channelBuffers32;
                co.data32 = ob.channelBuffers32;
            }
            clap_process_t p{};
            // The running sample position. It begins at 0 again in the second pass, which fits the
            // reset between the two.
            p.steady_time = int64_t(block) * IMPULSE_FRAMES;
            p.frames_count = IMPULSE_FRAMES;
            p.audio_inputs = &ci;
            p.audio_outputs = &co;
            p.audio_inputs_count = p.audio_outputs_count = 1;
            p.in_events = &noIn;
            p.out_events = &noOut;
            clap.plugin->process(clap.plugin, &p);
        };
        ASSERT_TRUE(clap.plugin->start_processing(clap.plugin));
        expected[0] = impulseResponse<float>(processWith);
        clap.plugin->stop_processing(clap.plugin);
        // Resets after the stop because the adapter does so when the host turns processing off.
        // Without it the tail of the first impulse would run into the second response on this side
        // only.
        clap.plugin->reset(clap.plugin);
        ASSERT_TRUE(clap.plugin->start_processing(clap.plugin));
        expected[1] = impulseResponse<double>(processWith);
        clap.plugin->stop_processing(clap.plugin);
        clap.plugin->deactivate(clap.plugin);
    }

    Vst3Instance inst(*factory());
    MemoryStream state(settings);
    ASSERT_EQ(inst.component->setState(&state), kResultOk);
    ASSERT_TRUE(inst.start(48000.0, IMPULSE_FRAMES));
    // The tail is the pre-delay of 5 ms from the settings plus 8.1 s, in samples: 8.105 * 48000 =
    // 389040.
    EXPECT_EQ(inst.processor->getTailSamples(), uint32(std::lround((0.005 + 8.1) * 48000.0)));
    const auto processWith = [&](auto& in, auto& out, int32) {
        ASSERT_EQ(inst.process(in, out, IMPULSE_FRAMES), kResultOk);
    };
    const std::vector<double> got32 = impulseResponse<float>(processWith);
    ASSERT_EQ(inst.processor->setProcessing(false), kResultOk);
    ASSERT_EQ(inst.processor->setProcessing(true), kResultOk);
    const std::vector<double> got64 = impulseResponse<double>(processWith);

    // Samples are compared for exact equality, since both faces run the same engine with the same
    // calls. The energy check rules out that two silent outputs agree with each other.
    for (const auto& [got, want] : {std::pair{&got32, &expected[0]}, std::pair{&got64, &expected[1]}}) {
        ASSERT_EQ(got->size(), want->size());
        double energy = 0.0;
        for (std::size_t i = 0; i < got->size(); ++i) {
            energy += (*got)[i] * (*got)[i];
            ASSERT_EQ((*got)[i], (*want)[i]) << (got == &got32 ? "32-bit " : "64-bit ") << i;
        }
        EXPECT_GT(energy, 1e-3);
    }
}

// Rendering offline, a block waits for the synthesis of the DECAY its automation settled on; the
// host's UI thread meanwhile saves, loads and stops processing, each returning while that block
// still waits. Runs again under ThreadSanitizer (its own ctest entry, label "thread").
TEST(Vst3Process, OfflineTheUiThreadNeverWaitsWhileTheAudioThreadAwaitsASynthesis)
{
    // The component is set up offline and the blocks name the offline mode too. The mode of each
    // block counts as well, so leaving inst.mode at realtime would switch the plug-in back at the
    // first block.
    Vst3Instance inst(*factory());
    ProcessSetup setup{kOffline, kSample32, 1024, 48000.0};
    inst.mode = kOffline;
    ASSERT_EQ(inst.processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(inst.component->setActive(true), kResultOk);
    ASSERT_EQ(inst.processor->setProcessing(true), kResultOk);
    // A setting no other test synthesises, so that the register does not have it.
    const ParamValue decay = inst.controller->plainParamToNormalized(0, 3.47);
    // entered counts before each block and done after it. Six entered and five done therefore
    // means that the sixth block is running or waiting at that moment.
    std::atomic<int> done{0}, entered{0};
    std::thread audio([&] {
        Bus<float> in(2, 1024), out(2, 1024);
        in.samples(0).assign(1024, 0.1f); // a render that has begun: its first sound has come
        // At 48 kHz, 120 ms are 5760 samples, or 5.6 blocks of 1024. The DECAY point lies in block
        // 0, so the wait falls into the sixth block, b = 5.
        for (int b = 0; b < 12; ++b) {
            ParamChanges changes;
            if (b == 0)
                changes.add(0).points = {{0, decay}};
            ++entered;
            inst.process(in, out, 1024, &changes);
            ++done;
        }
    });
    // 120 ms of audio after the change, the sixth block waits for the synthesis (hundreds of
    // milliseconds); it is given a moment to get there.
    while (entered.load() < 6)
        std::this_thread::yield();
    // entered becomes 6 just before the call, so this pause lets the block reach its wait. It has
    // to stay short against the synthesis, which must still be running when the checks below look.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    int answered = 0;
    for (int i = 0; i < 5; ++i) {
        MemoryStream project("0=3.47\n2=40\n");
        EXPECT_EQ(inst.component->setState(&project), kResultOk);
        EXPECT_FALSE(inst.state().empty());
        // Counts a round only if the sixth block was still unfinished once load and save had
        // returned. Had either waited for the audio thread, done would have passed 5 by now. The
        // five rounds and the stop after them make six.
        answered += done.load() == 5;
    }
    EXPECT_EQ(inst.processor->setProcessing(false), kResultOk);
    answered += done.load() == 5;
    // The stop came in the middle of the thread's twelve blocks. The remaining ones run on a
    // component that the host has stopped, and the thread has to end all the same.
    audio.join();
    EXPECT_EQ(answered, 6) << "the UI thread waited for the block";
}

// Rendering offline (the host's offline process mode), the VST3 side hears its automation exactly
// where the CLAP side does: every point at its offset, and a DECAY change at the sample the offline
// timeline names, however differently the two are cut into blocks.
TEST(Vst3Process, OfflineAutomationMatchesTheClapInterface)
{
    // 30000 samples at 16 kHz are 1.875 s. The low rate keeps the render short.
    constexpr double RATE = 16000.0;
    constexpr int32 TOTAL = 30000;
    struct Point {
        int32 sample;
        ParamID id;
        ParamValue normalized;
    };
    // The samples are chosen for their place in the blocks. Sample 1000 starts a block of 1000 but
    // is frame 40 of a block of 64, 1500 carries two parameters at once, and 12000 and 12001
    // follow each other directly.
    const Point points[] = {{1000, 0, 0.75}, {1500, 2, 0.8},  {1500, 4, 0.4},  {4321, 3, 0.25},
                            {9000, 1, 1.0},  {12000, 0, 0.1}, {12001, 2, 0.3}, {20000, 4, 0.6}};
    // A repeatable noise from -0.25 to just under 0.25 that depends on the sample's position and
    // channel alone. Both block sizes therefore get the same signal. The product stays near 238
    // million, within 32 bits.
    auto input = [](int32 i, int32 c) { return float(((i * 7919 + c * 104729) % 2000) - 1000) / 4000.0f; };
    // Cuts the render into blocks and gives each its points with times relative to its start. With
    // blocks of 64, point 4321 becomes frame 33 of the block at 4288; with 1000 it is frame 321.
    // The last block of 64 has just 48 frames.
    auto run = [&](int32 block, auto&& process) {
        std::vector<float> out[2];
        for (int32 pos = 0; pos < TOTAL; pos += block) {
            const int32 frames = std::min(block, TOTAL - pos);
            std::vector<Point> due;
            for (const Point& pt : points)
                if (pt.sample >= pos && pt.sample < pos + frames)
                    due.push_back({pt.sample - pos, pt.id, pt.normalized});
            Bus<float> in(2, frames), o(2, frames);
            for (int32 i = 0; i < frames; ++i)
                for (int32 c = 0; c < 2; ++c)
                    in.samples(c)[std::size_t(i)] = input(pos + i, c);
            process(in, o, frames, due);
            for (int32 c = 0; c < 2; ++c)
                out[c].insert(out[c].end(), o.samples(c).begin(), o.samples(c).end());
        }
        // The right channel is appended to the left, so one vector of 60000 values holds the whole
        // render and the final comparison needs one loop.
        out[0].insert(out[0].end(), out[1].begin(), out[1].end());
        return out[0];
    };

    std::vector<float> expected;
    {
        ClapInstance clap;
        const auto* render = static_cast<const clap_plugin_render_t*>(clap.plugin->get_extension(clap.plugin, CLAP_EXT_RENDER));
        ASSERT_NE(render, nullptr);
        // The render mode is set before activation, so the engine starts on the offline timeline
        // from its first sample, like the VST3 side, which gets its mode with the set-up.
        ASSERT_TRUE(render->set(clap.plugin, CLAP_RENDER_OFFLINE));
        vornakvst::ParamTable table;
        table.load(clap.plugin, clap.params);
        ASSERT_TRUE(clap.plugin->activate(clap.plugin, RATE, 1, 64));
        ASSERT_TRUE(clap.plugin->start_processing(clap.plugin));
        std::vector<clap_event_param_value_t> events;
        // The list's context is the vector, and the callbacks read it at each call. The vector is
        // refilled for every block, so the list itself can be built once.
        const clap_input_events_t list{&events,
                                       [](const clap_input_events_t* l) -> uint32_t {
                                           return uint32_t(static_cast<std::vector<clap_event_param_value_t>*>(l->ctx)->size());
                                       },
                                       [](const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t* {
                                           return &(*static_cast<std::vector<clap_event_param_value_t>*>(l->ctx))[i].header;
                                       }};
        const clap_output_events_t noOut{nullptr, [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};
        expected = run(64, [&](Bus<float>& in, Bus<float>& out, int32 frames, const std::vector<Point>& due) {
            events.clear();
            for (const Point& pt : due) {
                const vornakvst::ParamRow& row = table.row(table.indexOf(pt.id));
                // Converts with the adapter's own function. A formula written out here could
                // differ in the last bit, and the exact comparison at the end would fail for a
                // reason that has nothing to do with timing.
                events.push_back(vornakvst::paramValueEvent(pt.id, vornakvst::ParamTable::toPlain(row, pt.normalized),
                                                            uint32_t(pt.sample)));
            }
            AudioBusBuffers ib = in.buffers(), ob = out.buffers();
            clap_audio_buffer_t ci{}, co{};
            ci.channel_count = co.channel_count = 2;
            ci.data32 = ib.channelBuffers32;
            co.data32 = ob.channelBuffers32;
            clap_process_t p{};
            p.frames_count = uint32_t(frames);
            p.audio_inputs = &ci;
            p.audio_outputs = &co;
            p.audio_inputs_count = p.audio_outputs_count = 1;
            p.in_events = &list;
            p.out_events = &noOut;
            clap.plugin->process(clap.plugin, &p);
        });
        clap.plugin->stop_processing(clap.plugin);
        clap.plugin->deactivate(clap.plugin);
    }

    Vst3Instance inst(*factory());
    ProcessSetup setup{kOffline, kSample32, 1000, RATE};
    inst.mode = kOffline;
    ASSERT_EQ(inst.processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(inst.component->setActive(true), kResultOk);
    ASSERT_EQ(inst.processor->setProcessing(true), kResultOk);
    const std::vector<float> got = run(1000, [&](Bus<float>& in, Bus<float>& out, int32 frames, const std::vector<Point>& due) {
        ParamChanges changes;
        for (const Point& pt : due) {
            int32 index = 0;
            // addParameterData finds or creates the queue for the parameter, and addPoint takes
            // the offset and the normalised value. Both write an index back that isn't needed
            // here, so one variable serves both.
            changes.addParameterData(pt.id, index)->addPoint(pt.sample, pt.normalized, index);
        }
        ASSERT_EQ(inst.process(in, out, frames, &changes), kResultOk);
    });
    ASSERT_EQ(got.size(), expected.size());
    // Equality must hold to the last bit although one side ran 469 blocks and the other 30. A
    // point moved by a single sample, or a change taken at a block edge, shows up here.
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], expected[i]) << i;
}

// ---- timers ------------------------------------------------------------------------------------

TEST(Vst3Timers, ClapTimersMoveBetweenTheRunLoopAndThePump)
{
    std::vector<uint32_t> fired;
    int work = 0;
    // The hub gets two callbacks: one for CLAP timers, with the timer's id, and one for the
    // adapter's own regular work. Both just record, so the test can count the calls.
    vornakvst::TimerHub hub([&](uint32_t id) { fired.push_back(id); }, [&] { ++work; });

    uint32_t early = 0, late = 0, immediate = 0;
    ASSERT_TRUE(hub.add(33, early)); // before the host's run loop is known

    RunLoop loop;
    // Giving the hub a run loop moves the timers it already has onto it, so the one added before
    // the loop was known isn't lost.
    hub.setRunLoop(&loop);
    ASSERT_TRUE(hub.add(100, late));
    ASSERT_EQ(loop.timers.size(), 3u); // the adapter's own work and both CLAP timers
    loop.advance(200);
    // Over 200 ms of simulated time a period of 33 fits six times, up to 198, and one of 100
    // twice.
    EXPECT_EQ(std::count(fired.begin(), fired.end(), early), 6);
    EXPECT_EQ(std::count(fired.begin(), fired.end(), late), 2);
    EXPECT_EQ(work, int(200 / vornakvst::TimerHub::WORK_PERIOD_MS));
    hub.pump(); // the run loop serves everything; the pump stays out of its way
    EXPECT_EQ(work, int(200 / vornakvst::TimerHub::WORK_PERIOD_MS));

    ASSERT_TRUE(hub.remove(late));
    // The id is gone after the first removal, so the second has to say so.
    EXPECT_FALSE(hub.remove(late));
    EXPECT_EQ(loop.timers.size(), 2u);
    fired.clear();
    loop.advance(66);
    // The timer last fired at 198. The clock goes from 200 to 266, which takes in 231 and 264, so
    // it fires twice; the removed timer stays quiet.
    EXPECT_EQ(fired, (std::vector<uint32_t>{early, early}));

    // Without a run loop the timers fall back to the pump, which fires those that are due.
    hub.setRunLoop(nullptr);
    EXPECT_TRUE(loop.timers.empty());
    // A period of 0 is due at once. The pump runs by the real clock, of which hardly any has
    // passed, so the 33 ms timer isn't due and must not show up among those fired.
    ASSERT_TRUE(hub.add(0, immediate));
    fired.clear();
    work = 0;
    hub.pump();
    EXPECT_EQ(fired, std::vector<uint32_t>{immediate});
    EXPECT_EQ(work, 1);
    // The loop is a local object that starts with one reference of its own. More than one here
    // would mean that the hub still holds it when it goes out of scope.
    EXPECT_EQ(loop.refs, 1u); // every reference taken on the loop and its handlers was returned
}

// A plug-in may unregister timers from inside a timer callback, its own included. The pump must
// not go on with a timer that vanished meanwhile, so it can't rely on a list taken before the
// callback ran.
TEST(Vst3Timers, ACallbackMayRemoveTimers)
{
    RunLoop loop;
    uint32_t a = 0, b = 0;
    std::vector<uint32_t> fired;
    std::unique_ptr<vornakvst::TimerHub> hub;
    // The callback uses the hub it belongs to, so the pointer is declared first, captured by
    // reference and filled here. It isn't used before pump() runs.
    hub = std::make_unique<vornakvst::TimerHub>(
        [&](uint32_t id) {
            fired.push_back(id);
            hub->remove(a);
            hub->remove(b);
        },
        [] {});
    hub->add(0, a);
    hub->add(0, b);
    hub->pump(); // a fires and removes b before its turn
    EXPECT_EQ(fired, std::vector<uint32_t>{a});
    EXPECT_EQ(hub->count(), 0u);
}

// ---- editor ------------------------------------------------------------------------------------

namespace {

constexpr int PARENT_Y = 300; // room above the knobs for a drag upwards

// Writes position and size as "0,0 400x200". The tests compare these texts and not the four
// numbers, so a failure prints both rectangles in readable form.
std::string text(const ViewRect& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.getWidth()) + "x" +
           std::to_string(r.getHeight());
}

// A host window on the X server of the environment and one component whose editor view is
// created; skipped without an X server or while the plug-in offers no editor.
class Vst3Editor : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp, and googletest then runs TearDown without the test body.
        // TearDown must therefore cope with a fixture that was only partly built.
        display = openTestDisplay();
        if (!display)
            GTEST_SKIP() << "no X server";
        int event, error, major, minor;
        if (!XTestQueryExtension(display, &event, &error, &major, &minor))
            GTEST_SKIP() << "the X server lacks the XTest extension";
        // The window sits at x = 0 and PARENT_Y, and its 2600 by 1200 pixels have room for the
        // largest editor, 2600 by 1114. moveTo() relies on this position.
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, PARENT_Y, 2600, 1200, 0, 0, 0);
        XMapWindow(display, parent);
        XSync(display, False);
        inst = std::make_unique<Vst3Instance>(*factory());
        view = owned(inst->controller->createView(ViewType::kEditor));
        if (!view)
            GTEST_SKIP() << "the plug-in offers no editor yet";
    }

    void TearDown() override
    {
        // Takes things down in the order of their dependence: the view, then the component behind
        // it, then the window the editor was embedded in, then the connection to the server.
        view = nullptr;
        inst.reset();
        if (display) {
            XDestroyWindow(display, parent);
            XCloseDisplay(display);
        }
    }

    // VST3 passes the parent as a void pointer. For the X11 type the pointer's value is the window
    // id itself and not an address.
    bool attach() { return view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID) == kResultOk; }

    std::vector<Window> children() { return childWindows(display, parent); }

    // Lets the server deliver the synthetic input, then lets the host's main loop run: either
    // the frame's run loop on its simulated clock, or controller calls as a host without one.
    void settle()
    {
        // First the server takes in the synthetic input, then real time passes for the plug-in's
        // own connection to receive it, then the host's main loop runs. The 40 ms are more than
        // one period of the plug-in's 33 ms timer, so it fires on either path.
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        // A frame without a run loop has no timers. The adapter then serves the editor from the
        // controller calls a host makes on its main thread, so reading a value stands for the
        // loop.
        if (frame().runLoop.timers.empty())
            inst->controller->getParamNormalized(0);
        else
            frame().runLoop.advance(40);
    }

    // Takes panel units, of which 2000 span the editor's width whatever its size; at 1000 pixels
    // each unit is half a pixel. XTest wants positions on the screen, so the parent's offset is
    // added to y; its x is 0.
    void moveTo(double px, double py, double width)
    {
        const double s = width / 2000.0;
        XTestFakeMotionEvent(display, DefaultScreen(display), int(std::lround(px * s)),
                             int(std::lround(py * s)) + PARENT_Y, CurrentTime);
    }

    // XTest sends key codes and knows nothing of characters, so Shift has to be pressed and
    // released as a key of its own.
    void key(KeySym sym, bool down)
    {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), down ? True : False, CurrentTime);
    }

    // Drags the MIX knob up by `units` panel units and lets go, with Shift held if asked.
    void dragMix(double units, double width, bool shift = false)
    {
        // Y grows downwards, so a positive drag subtracts: 100 units go by -25, -50, -75 and -100.
        // The pointer travels in steps with a settle after each, because a single jump would give
        // the editor one movement event at most. Negative units drag down.
        const auto& knob = vornakgui::VORNAKKNOB[1];
        moveTo(knob.x, knob.y, width);
        settle();
        if (shift)
            key(XK_Shift_L, true);
        XTestFakeButtonEvent(display, Button1, True, CurrentTime);
        settle();
        for (int step = 1; step <= 4; ++step) {
            moveTo(knob.x, knob.y - units * step / 4, width);
            settle();
        }
        XTestFakeButtonEvent(display, Button1, False, CurrentTime);
        // Shift is let go after the button, so that it is held for the whole drag.
        if (shift)
            key(XK_Shift_L, false);
        settle();
        // A second turn of the main loop, since an edit may be taken over from the plug-in in one
        // turn and passed to the host's handler in a later one.
        settle();
    }

    Display* display = nullptr;
    Window parent = 0;
    std::unique_ptr<Vst3Instance> inst;
    IPtr<IPlugView> view;
    // The argument says whether the frame offers a run loop. It is held by pointer so that a test
    // can swap it between attachments. The tests call setFrame(nullptr) before they end, since the
    // view uses the frame until then.
    std::unique_ptr<PlugFrame> framePtr = std::make_unique<PlugFrame>(true);
    PlugFrame& frame() { return *framePtr; }
};

} // namespace

TEST_F(Vst3Editor, ViewMapsOntoTheGuiExtension)
{
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeHWND), kResultFalse);
    ASSERT_EQ(view->setFrame(&frame()), kResultOk);
    EXPECT_EQ(frame().runLoop.timers.size(), 1u); // the adapter's own main-thread work

    // The natural 1400 x 600, but at most two thirds as wide as the screen.
    const int32 defaultWidth =
        std::max(700, std::min(1400, DisplayWidth(display, DefaultScreen(display)) * 2 / 3));
    ViewRect size;
    ASSERT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.getWidth(), defaultWidth);
    // The panel's own proportions: a width of 1400 gives 599.67, rounded to 600. On a screen 1920
    // pixels wide the width is 1280 and the height 548.
    EXPECT_EQ(size.getHeight(), int32(std::lround(defaultWidth * 856.6666666666666 / 2000.0)));
    EXPECT_EQ(view->canResize(), kResultTrue);
    struct Case {
        int32 width, height, expectWidth, expectHeight;
    };
    // Any shape within the limits: 700..2600 wide, 300..1114 tall.
    for (const Case& c : {Case{500, 123, 700, 300}, Case{1000, 1000, 1000, 1000}, Case{3000, 10, 2600, 300},
                          Case{1500, 2000, 1500, 1114}}) {
        // The rectangle doesn't start at 0,0, so the check also shows that a correction moves the
        // right and bottom edges and leaves the position alone.
        ViewRect r(10, 20, 10 + c.width, 20 + c.height);
        ASSERT_EQ(view->checkSizeConstraint(&r), kResultTrue);
        EXPECT_EQ(text(r), text(ViewRect(10, 20, 10 + c.expectWidth, 20 + c.expectHeight)));
    }

    ASSERT_TRUE(attach());
    std::vector<Window> editor = children();
    ASSERT_EQ(editor.size(), 1u);
    XWindowAttributes attrs;
    ASSERT_TRUE(XGetWindowAttributes(display, editor[0], &attrs));
    EXPECT_EQ(attrs.map_state, IsViewable);
    EXPECT_EQ(attrs.width, size.getWidth());
    EXPECT_EQ(attrs.height, size.getHeight());

    // The plug-in's 33 ms timer runs on the host's run loop.
    ASSERT_EQ(frame().runLoop.timers.size(), 2u);
    // The iterator is used again after advance() to read the count. That is fine as long as no
    // timer is added or removed in between, and none is while the editor simply stays open.
    const auto clapTimer = std::find_if(frame().runLoop.timers.begin(), frame().runLoop.timers.end(),
                                        [](const RunLoop::Timer& t) { return t.period == 33; });
    ASSERT_NE(clapTimer, frame().runLoop.timers.end());
    frame().runLoop.advance(330);
    EXPECT_EQ(clapTimer->fired, 10u);

    ViewRect smaller(0, 0, 1000, 428);
    // The host gives a new size. The view must report it, and the plug-in's window inside the
    // parent must take it too, which the attributes show after the sync.
    ASSERT_EQ(view->onSize(&smaller), kResultOk);
    ASSERT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(text(size), text(smaller));
    XSync(display, False);
    ASSERT_TRUE(XGetWindowAttributes(display, editor[0], &attrs));
    EXPECT_EQ(attrs.width, 1000);
    EXPECT_EQ(attrs.height, 428);

    FUnknownPtr<IPlugViewContentScaleSupport> scale(view.get());
    ASSERT_TRUE(scale);
    // At a content scale of 1.5 the editor keeps its size in the host's eyes: 1.5 times the pixels.
    frame().resizes.clear();
    // The editor stands at 1000 by 428, so a factor of 1.5 asks for 1500 by 642. The view goes
    // through the frame with its request, since the window around it belongs to the host.
    EXPECT_EQ(scale->setContentScaleFactor(1.5f), kResultTrue);
    ASSERT_EQ(frame().resizes.size(), 1u) << "the open editor asks for its new size";
    EXPECT_EQ(text(frame().resizes[0]), text(ViewRect(0, 0, 1500, 642)));
    ASSERT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(text(size), text(ViewRect(0, 0, 1500, 642)));
    XSync(display, False);
    ASSERT_TRUE(XGetWindowAttributes(display, editor[0], &attrs));
    EXPECT_EQ(attrs.width, 1500);
    EXPECT_EQ(attrs.height, 642);
    EXPECT_EQ(scale->setContentScaleFactor(0.5f), kResultFalse) << "below 1x the text would be too small";
    // At 1.5x the editor is 1050 pixels wide or more: the host's next size is within its limits.
    ViewRect back(0, 0, 1200, 514);
    ASSERT_EQ(view->onSize(&back), kResultOk);

    // removed() ends the editor, its window and its timer, while the adapter's own timer hangs on
    // the frame and stays until setFrame(nullptr). The two are checked one after the other to keep
    // them apart.
    ASSERT_EQ(view->removed(), kResultOk);
    EXPECT_TRUE(children().empty());
    EXPECT_EQ(frame().runLoop.timers.size(), 1u); // the plug-in's timer went with its editor
    ASSERT_EQ(view->setFrame(nullptr), kResultOk);
    EXPECT_TRUE(frame().runLoop.timers.empty());

    // Attached again, the editor comes back at the size the host last gave.
    ASSERT_EQ(view->setFrame(&frame()), kResultOk);
    ASSERT_TRUE(attach());
    editor = children();
    ASSERT_EQ(editor.size(), 1u);
    ASSERT_TRUE(XGetWindowAttributes(display, editor[0], &attrs));
    // The size comes from the last onSize, 1200 by 514, which the view has to remember although
    // the editor that had it was destroyed.
    EXPECT_EQ(attrs.width, 1200);
    EXPECT_EQ(attrs.height, 514);
    view->removed();
    view->setFrame(nullptr);
}

// On a screen of its own: the host's content scale sets the size the view asks for, and every
// size the host gives the view afterwards, of any aspect, is covered to its edges, with the host's
// window resized first (as a host does) and the view told by onSize.
TEST(Vst3EditorSizes, ContentScaleAndAnyAspectCoverTheHostsWindow)
{
    PrivateXServer server(2800, 1400);
    if (server.display() == nullptr)
        GTEST_SKIP() << "cannot start an X server of the test's own (Xvfb)";
    Display* x = server.display();
    auto inst = std::make_unique<Vst3Instance>(*factory());
    IPtr<IPlugView> view = owned(inst->controller->createView(ViewType::kEditor));
    ASSERT_TRUE(view);
    PlugFrame frame(true);
    ASSERT_EQ(view->setFrame(&frame), kResultOk);
    FUnknownPtr<IPlugViewContentScaleSupport> scale(view.get());
    ASSERT_TRUE(scale);
    ASSERT_EQ(scale->setContentScaleFactor(1.5f), kResultTrue);
    ViewRect size;
    ASSERT_EQ(view->getSize(&size), kResultOk);
    // 1.5 * 1400 would be 2100, but two thirds of 2800 is 1866. The height follows from the
    // panel's proportions: 1866 * 856.67 / 2000 = 799.27, hence 799.
    EXPECT_EQ(text(size), text(ViewRect(0, 0, 1866, 799))) << "1.5 x 1400, at most two thirds of 2800";

    const Window parent = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1866, 799, 0, 0, 0);
    XMapWindow(x, parent);
    XSync(x, False);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID), kResultOk);
    for (const ViewRect& r : {ViewRect(0, 0, 1866, 799), ViewRect(0, 0, 2600, 700), ViewRect(0, 0, 1500, 1000)}) {
        SCOPED_TRACE(text(r));
        // The host's window changes first and the view is told afterwards. Each size fits the 2800
        // by 1400 screen, which XGetImage needs, since it can't read parts of a window that lie
        // outside it.
        XResizeWindow(x, parent, static_cast<unsigned>(r.getWidth()), static_cast<unsigned>(r.getHeight()));
        XSync(x, False);
        ViewRect given = r;
        ASSERT_EQ(view->onSize(&given), kResultOk);
        // Three periods of the 33 ms timer, so the editor draws at its new size before its pixels
        // are read.
        frame.runLoop.advance(100);
        XSync(x, False);
        Window root = 0, up = 0, *children = nullptr;
        unsigned count = 0;
        ASSERT_TRUE(XQueryTree(x, parent, &root, &up, &children, &count));
        ASSERT_EQ(count, 1u);
        const Window editor = children[0];
        // XQueryTree allocates the list, so it is freed as soon as the one id in it has been
        // copied.
        XFree(children);
        XWindowAttributes a{};
        ASSERT_TRUE(XGetWindowAttributes(x, editor, &a));
        EXPECT_EQ(a.width, r.getWidth());
        EXPECT_EQ(a.height, r.getHeight());
        XImage* image = XGetImage(x, editor, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        // The mean of the three colour bytes, 0 for black and 255 for white.
        const auto brightness = [image](int px, int py) {
            const unsigned long v = XGetPixel(image, px, py);
            return int(((v >> 16) & 255) + ((v >> 8) & 255) + (v & 255)) / 3;
        };
        int dullTop = 0, wrongBottom = 0, blackSides = 0;
        // Looks at the second row from the top edge's first and at the very last row. Three
        // columns at either end are left out here; the side edges have their own loop below.
        for (int px = 3; px < a.width - 3; ++px) {
            dullTop += brightness(px, 2) < 90;
            // The remainder drops what lies above the 24 colour bits, which in a 32-bit pixel may
            // hold anything, before the colour is compared.
            wrongBottom += XGetPixel(image, px, a.height - 1) % 0x1000000 != 0x191b1f; // the information area
        }
        for (int py = 0; py < a.height; ++py)
            blackSides += (brightness(0, py) < 16) + (brightness(a.width - 1, py) < 16);
        // The image is freed before the checks, and the counters are all that is needed from it.
        XDestroyImage(image);
        EXPECT_EQ(dullTop, 0) << "the panel's metal does not span the top edge";
        EXPECT_EQ(wrongBottom, 0) << "the information area does not reach the bottom edge";
        EXPECT_EQ(blackSides, 0) << "undrawn pixels on the left or right edge";
    }
    EXPECT_EQ(view->removed(), kResultOk);
    // The frame is a local object, so the view lets go of it and is released before the component,
    // and the parent window goes last.
    view->setFrame(nullptr);
    view = nullptr;
    inst.reset();
    XDestroyWindow(x, parent);
    XSync(x, False);
}

TEST_F(Vst3Editor, KnobGestureReachesTheComponentHandlerInOrder)
{
    // The two passes differ in who drives the editor: the host's run loop or the controller calls.
    // The first drags up and the second down, so mix goes from its default 0.3 to 0.7 and back,
    // and neither pass runs into an end of the range.
    for (const bool runLoop : {true, false}) {
        SCOPED_TRACE(runLoop ? "with the host's run loop" : "without a run loop");
        framePtr = std::make_unique<PlugFrame>(runLoop);
        inst->handler.calls.clear();
        ASSERT_EQ(view->setFrame(&frame()), kResultOk);
        ASSERT_TRUE(attach());
        const double before = inst->controller->getParamNormalized(2);
        ViewRect size;
        ASSERT_EQ(view->getSize(&size), kResultOk);
        dragMix(runLoop ? 100 : -100, size.getWidth());
        view->removed();
        view->setFrame(nullptr);

        const auto& calls = inst->handler.calls;
        ASSERT_GE(calls.size(), 3u);
        EXPECT_EQ(calls.front().kind, 'b');
        EXPECT_EQ(calls.back().kind, 'e');
        // A host records a gesture as one undo step, so the begin has to come first, the end last,
        // and nothing but values of this one parameter in between.
        for (std::size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].id, 2u);
            if (i > 0 && i + 1 < calls.size()) {
                EXPECT_EQ(calls[i].kind, 'p') << i;
            }
        }
        const double last = calls[calls.size() - 2].value;
        // 100 panel units move the knob by 0.4 of its range. The tolerance covers the rounding of
        // the pointer to whole pixels.
        EXPECT_NEAR(last, before + (runLoop ? 0.4 : -0.4), 0.01);
        // The value last reported to the host, the one the controller shows and the one in the
        // saved state have to be the same, or a project would reopen at another setting than the
        // host recorded.
        EXPECT_DOUBLE_EQ(inst->controller->getParamNormalized(2), last);
        ClapInstance clap;
        clap.load(inst->state());
        double mix = 0.0;
        clap.params->get_value(clap.plugin, 2, &mix);
        EXPECT_NEAR(mix, last * 100.0, 1e-9);
    }
}

// A value typed into MIX's value box (shown under the knob while the pointer is on it) reaches
// the component handler as begin, value, end; the keyboard goes back to the host's window.
TEST_F(Vst3Editor, TypedValueReachesTheComponentHandlerAsOneGesture)
{
    ASSERT_EQ(view->setFrame(&frame()), kResultOk);
    ASSERT_TRUE(attach());
    ViewRect size;
    ASSERT_EQ(view->getSize(&size), kResultOk);
    // The keyboard is given to the host's window first, so the test can see it go to the field and
    // come back.
    XSetInputFocus(display, parent, RevertToParent, CurrentTime);
    const auto& knob = vornakgui::VORNAKKNOB[1];
    moveTo(knob.x, knob.y, size.getWidth());
    settle();
    settle();
    moveTo(knob.x, knob.y + knob.radius + 14, size.getWidth()); // the value box hangs under the knob
    settle();
    XTestFakeButtonEvent(display, Button1, True, CurrentTime);
    XTestFakeButtonEvent(display, Button1, False, CurrentTime);
    settle();
    // The sync comes first so that the server has dealt with earlier requests before it is asked
    // who has the focus.
    const auto focus = [this] {
        XSync(display, False);
        Window w = 0;
        int revert = 0;
        XGetInputFocus(display, &w, &revert);
        return w;
    };
    EXPECT_NE(focus(), parent) << "the open field has the keyboard";
    // Types "45 " here and "%" below as Shift with 5, which assumes a keyboard layout with the
    // percent sign on that key. Return then confirms the text "45 %", and the host gets 0.45.
    for (const KeySym sym : {XK_4, XK_5, XK_space}) {
        key(sym, true);
        key(sym, false);
    }
    key(XK_Shift_L, true);
    key(XK_5, true); // '%'
    key(XK_5, false);
    key(XK_Shift_L, false);
    key(XK_Return, true);
    key(XK_Return, false);
    settle();
    settle();
    EXPECT_EQ(focus(), parent);
    view->removed();
    view->setFrame(nullptr);
    const auto& calls = inst->handler.calls;
    // Exactly three calls: the digits typed on the way must not reach the host as values of their
    // own.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].kind, 'b');
    EXPECT_EQ(calls[1].kind, 'p');
    EXPECT_NEAR(calls[1].value, 0.45, 1e-12);
    EXPECT_EQ(calls[2].kind, 'e');
    for (const auto& call : calls)
        EXPECT_EQ(call.id, 2u);
}

// Shift held: the same drag moves MIX a tenth as far, and reaches the host as one gesture.
TEST_F(Vst3Editor, ShiftDragMovesATenthAsFar)
{
    ASSERT_EQ(view->setFrame(&frame()), kResultOk);
    ASSERT_TRUE(attach());
    ViewRect size;
    ASSERT_EQ(view->getSize(&size), kResultOk);
    const double before = inst->controller->getParamNormalized(2);
    dragMix(100, size.getWidth(), true);
    view->removed();
    view->setFrame(nullptr);
    const auto& calls = inst->handler.calls;
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front().kind, 'b');
    EXPECT_EQ(calls.back().kind, 'e');
    // The plain drag of 100 units moves mix by 0.4, so a tenth of it is 0.04. The tolerance is
    // smaller than in the test without Shift, as the whole movement is.
    EXPECT_NEAR(inst->controller->getParamNormalized(2), before + 0.04, 0.002);
}

// ---- the adapter over a stand-in CLAP plug-in ---------------------------------------------------

namespace {

// The stand-in module stays loaded for the file; each test starts from a fresh record.
class StandInTest : public ::testing::Test {
protected:
    // A second library, apart from the one module() loads, so the tests below have their own entry
    // count and class. It is loaded when the first of these tests asks for it.
    static Module& standIn()
    {
        static Module m(VORNAK_VST3_STAND_IN);
        return m;
    }
    void SetUp() override
    {
        rec = standIn().symbol<StandIn* (*)()>("vst3_stand_in")();
        // The entry counts belong to the library and not to a test: the module was entered once
        // when it was loaded. They are saved across the reset so that they stay true.
        const int inits = rec->entryInits, deinits = rec->entryDeinits;
        *rec = StandIn{};
        rec->entryInits = inits;
        rec->entryDeinits = deinits;
        f = standIn().factory();
        IComponent* raw = nullptr;
        PClassInfo info;
        ASSERT_EQ(f->getClassInfo(0, &info), kResultOk);
        ASSERT_EQ(f->createInstance(info.cid, IComponent::iid, reinterpret_cast<void**>(&raw)), kResultOk);
        component = owned(raw);
        ASSERT_EQ(component->initialize(&app), kResultOk);
        processor = FUnknownPtr<IAudioProcessor>(component.get());
        controller = FUnknownPtr<IEditController>(component.get());
        controller->setComponentHandler(&handler);
    }
    void TearDown() override
    {
        view = nullptr;
        // EntryIsCountedAndGetsTheModulePath calls TearDown itself, and googletest calls it again
        // afterwards. The pointers are cleared below, so the second call finds nothing left to do.
        if (component) {
            processor->setProcessing(false);
            component->setActive(false);
            component->terminate();
        }
        component = nullptr;
        processor = nullptr;
        controller = nullptr;
        f = nullptr;
        if (display) {
            XDestroyWindow(display, parent);
            XCloseDisplay(display);
        }
    }

    // Returns false both without an X server and when the view can't be opened. The callers tell
    // the two apart by display: null means skip, otherwise the test goes on and fails on what is
    // missing.
    bool openEditor(PlugFrame& frame)
    {
        display = openTestDisplay();
        if (!display)
            return false;
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1200, 800, 0, 0, 0);
        XMapWindow(display, parent);
        XSync(display, False);
        view = owned(controller->createView(ViewType::kEditor));
        return view && view->setFrame(&frame) == kResultOk &&
               view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID) == kResultOk;
    }

    void script(std::initializer_list<StandIn::Out> edits)
    {
        rec->scriptCount = 0;
        for (const auto& e : edits)
            rec->script[rec->scriptCount++] = e;
    }

    tresult process(Bus<float>& in, Bus<float>& out, int32 frames, ParamChanges* changes = nullptr,
                    ParamChanges* output = nullptr, int32 sampleSize = kSample32)
    {
        // Like Vst3Instance::process, but the process mode is left as ProcessData sets it, and the
        // sample size is an argument.
        AudioBusBuffers ib = in.buffers(), ob = out.buffers();
        ob.silenceFlags = staleSilence;
        ProcessData data;
        data.symbolicSampleSize = sampleSize;
        data.numSamples = frames;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &ib;
        data.outputs = &ob;
        data.inputParameterChanges = changes;
        data.outputParameterChanges = output;
        const tresult result = processor->process(data);
        silenceFlags = ob.silenceFlags;
        return result;
    }

    StandIn* rec = nullptr;
    IPtr<IPluginFactory> f;
    HostApplication app;
    ComponentHandler handler;
    IPtr<IComponent> component;
    IPtr<IAudioProcessor> processor;
    IPtr<IEditController> controller;
    IPtr<IPlugView> view;
    Display* display = nullptr;
    Window parent = 0;
    uint64 staleSilence = 0; // the output's silence flags before a block, as the host left them
    uint64 silenceFlags = 0; // the output's silence flags after the last block
};

const StandIn::Out BEGIN7{CLAP_EVENT_PARAM_GESTURE_BEGIN, 7, 0.0};
const StandIn::Out END7{CLAP_EVENT_PARAM_GESTURE_END, 7, 0.0};
// The value is plain. Parameter 7 runs from 0 to 10, as the tests below show, so value7(2.5)
// reaches the host as 0.25.
StandIn::Out value7(double v) { return {CLAP_EVENT_PARAM_VALUE, 7, v}; }

// Turns the recorded calls into one line such as "b7 p7=0.250000 e7 ", which makes order and
// values comparable in one go. Every entry ends with a space, the last one too, so the expected
// texts do as well.
std::string calls(const ComponentHandler& h)
{
    std::string s;
    for (const auto& c : h.calls) {
        char one[64];
        if (c.kind == 'p')
            std::snprintf(one, sizeof one, "p%u=%f ", unsigned(c.id), c.value);
        else
            std::snprintf(one, sizeof one, "%c%u ", c.kind, unsigned(c.id));
        s += one;
    }
    return s;
}

} // namespace

TEST_F(StandInTest, EntryIsCountedAndGetsTheModulePath)
{
    PClassInfo2 info;
    ASSERT_EQ(FUnknownPtr<IPluginFactory2>(f.get())->getClassInfo2(0, &info), kResultOk);
    EXPECT_EQ(hex(reinterpret_cast<const std::uint8_t*>(info.cid), 16), "710A4CDFB5C45075804FFB57C5405532");
    EXPECT_STREQ(info.subCategories, "Fx|Delay");
    EXPECT_STREQ(info.name, "Stand-in");
    EXPECT_STREQ(info.version, "0.9");

    // With the component and the factory released, the file's own entry is the last one open, so
    // the next exit really closes the library's CLAP entry.
    TearDown(); // nothing of the module is held but the file's own entry
    const int inits = rec->entryInits, deinits = rec->entryDeinits;
    auto entry = standIn().symbol<bool (*)(void*)>("ModuleEntry");
    auto exit = standIn().symbol<bool (*)()>("ModuleExit");
    // The count goes from one to zero here, which gives one deinit. Two entries follow but just
    // the first of them runs init, and one exit then leaves a single entry open, the same balance
    // as before the test, so the tests after it find the module usable.
    EXPECT_TRUE(exit());
    EXPECT_EQ(rec->entryDeinits, deinits + 1);
    EXPECT_TRUE(entry(nullptr));
    EXPECT_TRUE(entry(nullptr));
    EXPECT_EQ(rec->entryInits, inits + 1);
    EXPECT_EQ(std::string(rec->initPath), VORNAK_VST3_STAND_IN);
    EXPECT_TRUE(exit());
    EXPECT_EQ(rec->entryDeinits, deinits + 1); // one entry is still open
    // All plug-in instances that were ever created have been destroyed as well.
    EXPECT_EQ(rec->alive, 0);
}

TEST_F(StandInTest, ProcessingFollowsTheHostsLifecycle)
{
    ProcessSetup setup{kRealtime, kSample32, 256, 44100.0};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    EXPECT_EQ(processor->getTailSamples(), kNoTail);
    ASSERT_EQ(component->setActive(true), kResultOk);
    EXPECT_EQ(rec->rate, 44100.0);
    EXPECT_EQ(rec->maxFrames, 256u);
    EXPECT_EQ(processor->getLatencySamples(), 64u);
    EXPECT_EQ(processor->getTailSamples(), 1000u);
    ASSERT_EQ(processor->setProcessing(true), kResultOk);
    EXPECT_EQ(rec->starts, 1);

    Bus<float> in(2, 256), out(2, 256);
    in.samples(0).assign(256, 0.5f);
    in.samples(1).assign(256, -0.25f);
    ParamChanges changes;
    // In plain values 0.2 and 0.8 of parameter 7 are 2 and 8, and 0.5 of parameter 9, which runs
    // from 0 to 4, is 2. The plug-in has to see them sorted by time, so the point at 5 comes
    // between the two of parameter 7.
    changes.add(7).points = {{0, 0.2}, {10, 0.8}};
    changes.add(9).points = {{5, 0.5}};
    ASSERT_EQ(process(in, out, 256, &changes), kResultOk);
    ASSERT_EQ(rec->receivedCount, 3);
    const StandIn::Received expected[] = {{0, 7, 2.0, true}, {5, 9, 2.0, true}, {10, 7, 8.0, true}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rec->received[i].time, expected[i].time);
        EXPECT_EQ(rec->received[i].id, expected[i].id);
        EXPECT_NEAR(rec->received[i].value, expected[i].value, 1e-12);
        EXPECT_TRUE(rec->received[i].inProcess);
    }
    // The gain ends at 8, so 0.5 becomes 4 and -0.25 becomes -2. Frame 100 lies well after the
    // last point at 10.
    EXPECT_FLOAT_EQ(out.samples(0)[100], 4.0f);
    EXPECT_FLOAT_EQ(out.samples(1)[100], -2.0f);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(7), 0.8);

    // A mono input with a stereo output, in 64-bit. The second output channel must get the one
    // input channel too: 0.125 * 8 = 1.
    Bus<double> in64(1, 64), out64(2, 64);
    in64.samples(0).assign(64, 0.125);
    AudioBusBuffers ib = in64.buffers(), ob = out64.buffers();
    ProcessData data;
    data.symbolicSampleSize = kSample64;
    data.numSamples = 64;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &ib;
    data.outputs = &ob;
    ASSERT_EQ(processor->process(data), kResultOk);
    EXPECT_DOUBLE_EQ(out64.samples(1)[63], 1.0);

    // Turning processing off stops the plug-in and also resets it, so no tail from before the stop
    // is heard after the next start.
    ASSERT_EQ(processor->setProcessing(false), kResultOk);
    EXPECT_EQ(rec->stops, 1);
    EXPECT_EQ(rec->resets, 1);
    ASSERT_EQ(component->setActive(false), kResultOk);
    EXPECT_EQ(processor->getTailSamples(), kNoTail);

    // A host that processes without announcing it: the first block starts processing.
    ASSERT_EQ(component->setActive(true), kResultOk);
    out.samples(0).assign(256, 0.0f);
    // setProcessing(true) was not called after this activation. The start count goes to 2, and the
    // output, cleared beforehand, shows that the very first block is processed and not swallowed
    // by the late start.
    ASSERT_EQ(process(in, out, 256), kResultOk);
    EXPECT_EQ(rec->starts, 2);
    EXPECT_FLOAT_EQ(out.samples(0)[0], 4.0f);
    ASSERT_EQ(component->setActive(false), kResultOk);
    // Deactivation has to stop a plug-in that was started by a block, although the host never
    // announced processing and so never ends it.
    EXPECT_EQ(rec->stops, 2);
    EXPECT_EQ(rec->resets, 2);

    // A plug-in that refuses to activate: the host hears so, and blocks still apply parameters.
    rec->activateFails = true;
    EXPECT_EQ(component->setActive(true), kResultFalse);
    EXPECT_EQ(processor->setProcessing(true), kResultFalse);
    rec->receivedCount = 0;
    out.samples(0).assign(256, 1.0f);
    // Without an active plug-in the parameters go through a flush, marked by inProcess being
    // false, and the output, filled with ones, is cleared. The process count stays at 3: the two
    // blocks of the first activation and the one that started processing by itself.
    ASSERT_EQ(process(in, out, 256, &changes), kResultOk);
    EXPECT_EQ(rec->receivedCount, 3);
    EXPECT_FALSE(rec->received[0].inProcess);
    EXPECT_EQ(out.samples(0)[0], 0.0f);
    EXPECT_EQ(rec->processCalls, 3);
}

TEST_F(StandInTest, OnlyTheOfflineProcessModeAsksForOfflineRendering)
{
    struct Case {
        int32 processMode;
        int32_t renderMode;
    };
    // Mode 1 is CLAP's offline rendering and 0 its realtime one. Prefetch runs ahead of time but
    // still counts as realtime. A set-up passes the mode on even when it stays the same, as from
    // realtime to prefetch.
    const Case cases[] = {{kOffline, 1}, {kRealtime, 0}, {kPrefetch, 0}, {kOffline, 1}};
    int sets = rec->renderSets;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.processMode);
        ProcessSetup setup{c.processMode, kSample32, 256, 44100.0};
        ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
        EXPECT_EQ(rec->renderSets, ++sets);
        EXPECT_EQ(rec->renderMode, c.renderMode);
    }
    // A host that names the mode block by block (and bounces without a new set-up): each block
    // runs in its own mode, set before the plug-in processes it and only when it changes.
    ASSERT_EQ(component->setActive(true), kResultOk);
    ASSERT_EQ(processor->setProcessing(true), kResultOk);
    struct Block {
        int32 processMode;
        int32_t renderMode;
        int sets;
    };
    // The third column is how many mode changes the block should cause. The last set-up was
    // offline, so the first block causes none; realtime twice causes one in all, and so does
    // offline twice.
    const Block blocks[] = {{kOffline, 1, 0}, {kRealtime, 0, 1}, {kRealtime, 0, 0},
                            {kOffline, 1, 1}, {kOffline, 1, 0},  {kPrefetch, 0, 1}};
    Bus<float> in(2, 64), out(2, 64);
    for (const Block& b : blocks) {
        SCOPED_TRACE(b.processMode);
        AudioBusBuffers ib = in.buffers(), ob = out.buffers();
        ProcessData data;
        data.processMode = b.processMode;
        data.symbolicSampleSize = kSample32;
        data.numSamples = 64;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &ib;
        data.outputs = &ob;
        ASSERT_EQ(processor->process(data), kResultOk);
        sets += b.sets;
        EXPECT_EQ(rec->renderSets, sets);
        EXPECT_EQ(rec->renderMode, b.renderMode);
    }
}

TEST_F(StandInTest, StateBytesPassThroughAndValuesAreReadBack)
{
    // The states contain zero bytes and a 0xff, so the texts are built with explicit lengths. A
    // path that treated the state as a C string would cut them short.
    MemoryStream saved;
    ASSERT_EQ(component->getState(&saved), kResultOk);
    EXPECT_EQ(saved.bytes, std::string("st\0ate\n\xff", 8));
    const std::string blob("\x00\x01project\x00", 10);
    MemoryStream load(blob);
    // Written straight into the record, behind the adapter's back. The controller can show 0.2
    // afterwards only if the adapter asked the plug-in for its values once the load was done.
    rec->gain = 2.0; // as if the load had changed a parameter
    ASSERT_EQ(component->setState(&load), kResultOk);
    EXPECT_EQ(std::string(rec->state, std::size_t(rec->stateSize)), blob);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(7), 0.2);
    MemoryStream again;
    ASSERT_EQ(component->getState(&again), kResultOk);
    EXPECT_EQ(again.bytes, blob);
}

// A value the host sets through the controller goes straight to the plug-in, through a flush,
// while it does not process; while it does, with the next block, or with a save or a stop that
// comes first; and only once.
TEST_F(StandInTest, ControllerValuesReachThePluginOnce)
{
    ASSERT_EQ(controller->setParamNormalized(7, 0.3), kResultOk);
    EXPECT_EQ(rec->gain, 3.0);
    EXPECT_EQ(rec->flushesOnMain, 1);
    ProcessSetup setup{kRealtime, kSample32, 64, 48000.0};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(component->setActive(true), kResultOk);
    // 0.6 of a range from 0 to 4 is 2.4 and arrives as step 2. The component is active but not
    // processing, so the value still goes by a flush on the main thread.
    ASSERT_EQ(controller->setParamNormalized(9, 0.6), kResultOk);
    EXPECT_EQ(rec->mode, 2.0) << "a stepped value arrives as its nearest step";
    EXPECT_EQ(rec->flushesOnMain, 2);

    ASSERT_EQ(processor->setProcessing(true), kResultOk);
    // From here on the audio thread owns the plug-in's parameters, so the value has to wait and
    // the gain stays at 3.
    ASSERT_EQ(controller->setParamNormalized(7, 0.6), kResultOk);
    EXPECT_EQ(rec->gain, 3.0) << "never beside the audio thread's blocks";
    rec->receivedCount = 0;
    Bus<float> in(2, 64), out(2, 64);
    ParamChanges changes;
    changes.add(9).points = {{0, 0.25}};
    ASSERT_EQ(process(in, out, 64, &changes), kResultOk);
    ASSERT_EQ(rec->receivedCount, 2);
    // The waiting value comes first at time 0, then the block's own point, also at time 0: 0.6 is
    // 6, and 0.25 of parameter 9 is 1.
    const StandIn::Received expected[] = {{0, 7, 6.0, true}, {0, 9, 1.0, true}};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(rec->received[i].time, expected[i].time) << i;
        EXPECT_EQ(rec->received[i].id, expected[i].id) << i;
        EXPECT_EQ(rec->received[i].value, expected[i].value) << i;
        EXPECT_EQ(rec->received[i].inProcess, expected[i].inProcess) << i;
    }
    // No new events: a value that was delivered must not be sent again, or it would override later
    // automation.
    ASSERT_EQ(process(in, out, 64), kResultOk);
    EXPECT_EQ(rec->receivedCount, 2);

    ASSERT_EQ(controller->setParamNormalized(7, 0.1), kResultOk);
    MemoryStream saved;
    ASSERT_EQ(component->getState(&saved), kResultOk);
    EXPECT_EQ(rec->gain, 1.0) << "the save hands over what no block has carried yet";
    ASSERT_EQ(process(in, out, 64), kResultOk);
    // The save added the third event to the count. The block after it adds none, so the value
    // wasn't delivered twice by two different ways.
    EXPECT_EQ(rec->receivedCount, 3);

    ASSERT_EQ(controller->setParamNormalized(7, 0.8), kResultOk);
    ASSERT_EQ(processor->setProcessing(false), kResultOk);
    EXPECT_EQ(rec->gain, 8.0) << "so does a stop";
    ASSERT_EQ(processor->setProcessing(true), kResultOk);
    // This value waits while the project is loaded, and the load drops it. The block after it
    // brings no event, and the gain is still the 8 from the stop above.
    ASSERT_EQ(controller->setParamNormalized(7, 0.9), kResultOk);
    MemoryStream project(std::string("p"));
    ASSERT_EQ(component->setState(&project), kResultOk);
    const int before = rec->receivedCount;
    ASSERT_EQ(process(in, out, 64), kResultOk);
    EXPECT_EQ(rec->receivedCount, before) << "a loaded state replaces a value no block has carried";
    EXPECT_EQ(rec->gain, 8.0);
}

// The stand-in multiplies its input by the gain, so each output channel is silent exactly when
// its input is.
TEST_F(StandInTest, SilenceFlagsMarkEachOutputChannelOfExactZeros)
{
    ProcessSetup setup{kRealtime, kSample32, 64, 48000.0};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(component->setActive(true), kResultOk);
    ASSERT_EQ(processor->setProcessing(true), kResultOk);
    // Bit 0 stands for the left channel and bit 1 for the right, so sound on the right alone gives
    // 1 and on the left alone 2. Negative zero counts as silence. A single tiny sample in the
    // first or last frame doesn't, so the search has to cover the whole block.
    struct Case {
        float left, right;
        int lastNonZero; // -1: none; else the frame of the only non-zero left sample
        uint64 stale, flags;
    };
    const Case cases[] = {
        {0.0f, 0.0f, -1, 0, 3},      {0.0f, 0.5f, -1, ~uint64(0), 1}, {0.5f, 0.0f, -1, 0, 2},
        {0.25f, -0.5f, -1, ~uint64(0), 0}, {-0.0f, 0.0f, -1, 0, 3}, {0.0f, 0.0f, 63, ~uint64(0), 2},
        {0.0f, 0.0f, 0, 0, 2},
    };
    Bus<float> in(2, 64), out(2, 64);
    for (const Case& k : cases) {
        in.samples(0).assign(64, k.left);
        in.samples(1).assign(64, k.right);
        // 1e-30 is far below anything audible but not zero. The flag promises exact zeros, so no
        // threshold may be applied.
        if (k.lastNonZero >= 0)
            in.samples(0)[std::size_t(k.lastNonZero)] = 1e-30f;
        staleSilence = k.stale;
        ASSERT_EQ(process(in, out, 64), kResultOk);
        EXPECT_EQ(silenceFlags, k.flags) << k.left << " " << k.right << " " << k.lastNonZero;
    }

    // The same rule in 64-bit: the left channel is never filled and stays silent, the right one
    // sounds, so just bit 0 is set although the host left all of them on.
    Bus<double> in64(2, 32), out64(2, 32);
    in64.samples(1).assign(32, 0.25);
    AudioBusBuffers ib = in64.buffers(), ob = out64.buffers();
    ob.silenceFlags = ~uint64(0);
    ProcessData data;
    data.symbolicSampleSize = kSample64;
    data.numSamples = 32;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &ib;
    data.outputs = &ob;
    ASSERT_EQ(processor->process(data), kResultOk);
    EXPECT_EQ(ob.silenceFlags, 1u);
}

TEST_F(StandInTest, EditorViewDrivesTheGuiExtensionAndItsTimer)
{
    PlugFrame frame(true);
    ViewRect early(0, 0, 610, 999); // the host sizes the view before attaching it
    // Opening fails for two reasons. Without a display the test is skipped; with one it goes on,
    // and a missing view fails it on the next line.
    if (!openEditor(frame) && !display)
        GTEST_SKIP() << "no X server";
    ASSERT_TRUE(view);
    EXPECT_EQ(rec->guiCreates, 1);
    EXPECT_EQ(rec->parent, parent);
    EXPECT_EQ(rec->shows, 1);
    ViewRect size;
    ASSERT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(text(size), "0,0 400x200");
    ViewRect tiny(5, 5, 55, 500);
    ASSERT_EQ(view->checkSizeConstraint(&tiny), kResultTrue);
    EXPECT_EQ(text(tiny), "5,5 100x50");
    ViewRect bigger(0, 0, 600, 300);
    ASSERT_EQ(view->onSize(&bigger), kResultOk);
    EXPECT_EQ(rec->width, 600u);
    EXPECT_EQ(rec->height, 300u);
    FUnknownPtr<IPlugViewContentScaleSupport> scale(view.get());
    EXPECT_EQ(scale->setContentScaleFactor(1.5f), kResultTrue);
    EXPECT_EQ(rec->scale, 1.5);

    // One timer is the adapter's own and one the plug-in's, whose 33 ms fit ten times into 330.
    ASSERT_EQ(frame.runLoop.timers.size(), 2u);
    frame.runLoop.advance(330);
    EXPECT_EQ(rec->timerTicks, 10);

    ASSERT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(rec->guiDestroys, 1);
    EXPECT_EQ(frame.runLoop.timers.size(), 1u);
    ASSERT_EQ(view->onSize(&early), kResultOk);
    // The size given while no editor was open has to be kept for the next one. 610 by 999 is
    // passed through the plug-in's own rule again, which makes it 610 by 305.
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_EQ(rec->guiCreates, 2);
    EXPECT_EQ(rec->width, 610u); // the host's size, as the plug-in adjusts it
    EXPECT_EQ(rec->height, 305u);
    EXPECT_EQ(rec->scale, 1.5); // the scale survives the new editor
    view->removed();
    view->setFrame(nullptr);
    EXPECT_TRUE(frame.runLoop.timers.empty());
    view = nullptr;
    // The view is released first, so that its share of the references is gone too. One is left,
    // the frame's own.
    EXPECT_EQ(frame.runLoop.refs, 1u);
}

TEST_F(StandInTest, EditorGesturesReachTheHostInOrder)
{
    PlugFrame frame(true);
    if (!openEditor(frame) && !display)
        GTEST_SKIP() << "no X server";
    ASSERT_TRUE(view);

    // Outside processing the flush is served on the main thread, from the run loop.
    script({BEGIN7, value7(2.5), value7(7.5), END7});
    // 50 ms are enough for one tick of the editor's timer, which sends the script, and for the
    // adapter's work after it, which flushes the plug-in and passes the edits on.
    frame.runLoop.advance(50);
    EXPECT_EQ(calls(handler), "b7 p7=0.250000 p7=0.750000 e7 ");
    EXPECT_EQ(rec->flushesOnMain, 1);
    EXPECT_EQ(rec->flushesElsewhere, 0);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(7), 0.75);

    // While processing, the next block carries the edits, also as output parameter changes.
    ProcessSetup setup{kRealtime, kSample32, 128, 48000.0};
    processor->setupProcessing(setup);
    ASSERT_EQ(component->setActive(true), kResultOk);
    ASSERT_EQ(processor->setProcessing(true), kResultOk);
    handler.calls.clear();
    script({BEGIN7, value7(1.0), END7, {CLAP_EVENT_PARAM_VALUE, 9, 3.0}});
    // The same tick while the plug-in processes. The flush count stays at 1 and the handler hears
    // nothing, because a flush beside a running block isn't allowed; the edits wait for the next
    // block.
    frame.runLoop.advance(50);
    EXPECT_TRUE(handler.calls.empty());
    EXPECT_EQ(rec->flushesOnMain, 1);
    Bus<float> in(2, 128), out(2, 128);
    ParamChanges output;
    ASSERT_EQ(process(in, out, 128, nullptr, &output), kResultOk);
    // Output changes hold values only, so the gesture marks don't appear there: one queue for
    // parameter 7 with 0.1, and one for parameter 9 with 3 / 4 = 0.75.
    ASSERT_EQ(output.queues.size(), 2u);
    EXPECT_EQ(output.queues[0]->getParameterId(), 7u);
    EXPECT_EQ(output.queues[0]->points, (std::vector<std::pair<int32, ParamValue>>{{0, 0.1}}));
    EXPECT_EQ(output.queues[1]->points, (std::vector<std::pair<int32, ParamValue>>{{0, 0.75}}));
    EXPECT_TRUE(handler.calls.empty()); // never from the audio thread's call
    // The main loop then brings the same edits to the handler, now with begin and end. Parameter 9
    // came without a gesture and is passed on as a bare value.
    frame.runLoop.advance(20);
    EXPECT_EQ(calls(handler), "b7 p7=0.100000 e7 p9=0.750000 ");
    processor->setProcessing(false);
    component->setActive(false);
    view->removed();
    view->setFrame(nullptr);
}

TEST_F(StandInTest, WithoutARunLoopTheControllerCallsServeTheEditor)
{
    PlugFrame frame(false);
    if (!openEditor(frame) && !display)
        GTEST_SKIP() << "no X server";
    ASSERT_TRUE(view);
    script({BEGIN7, value7(4.0), END7});
    // Without a run loop the timers go by the real clock, so the test really sleeps. The 33 ms
    // timer is due at the second round; up to ten allow for a slow machine, and the loop ends as
    // soon as a call arrives.
    for (int i = 0; i < 10 && handler.calls.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        controller->getParamNormalized(7); // a host reading values on its main thread
    }
    EXPECT_GE(rec->timerTicks, 1);
    EXPECT_EQ(calls(handler), "b7 p7=0.400000 e7 ");
    view->removed();
    view->setFrame(nullptr);
}

// Runs again under ThreadSanitizer (its own ctest entry, label "thread").
TEST_F(StandInTest, EditsCrossFromTheAudioThreadWhileTheHostAutomates)
{
    PlugFrame frame(true);
    if (!openEditor(frame) && !display)
        GTEST_SKIP() << "no X server";
    ASSERT_TRUE(view);
    ProcessSetup setup{kRealtime, kSample32, 64, 48000.0};
    processor->setupProcessing(setup);
    ASSERT_EQ(component->setActive(true), kResultOk);
    ASSERT_EQ(processor->setProcessing(true), kResultOk);

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        Bus<float> in(2, 64), out(2, 64);
        ParamChanges output;
        // The audio thread goes on until the gestures are all sent, with at least 50 blocks. It
        // automates parameter 9 at changing offsets while the editor edits parameter 7, so both
        // directions are busy at once.
        for (int b = 0; !stop || b < 50; ++b) {
            ParamChanges changes;
            changes.add(9).points = {{b % 64, (b % 5) / 4.0}};
            // The output list is reused, so it is emptied before each block; otherwise it would
            // grow with the changes of every block before.
            output.queues.clear();
            ASSERT_EQ(process(in, out, 64, &changes, &output), kResultOk);
            ++blocks;
            std::this_thread::yield();
        }
    });

    constexpr int GESTURES = 40;
    for (int g = 0; g < GESTURES; ++g) {
        script({BEGIN7, value7(g % 10), value7(g % 10 + 0.5), END7});
        // 34 ms of simulated time is just over one timer period, so each round has its own tick
        // and no script is replaced before it was sent.
        frame.runLoop.advance(34); // the editor's tick queues the gesture and asks for a flush
        controller->getParamNormalized(9);
        // The host reads and sets parameter 9 on its main thread while the audio thread automates
        // the same parameter, which is the access that ThreadSanitizer is to watch.
        controller->setParamNormalized(9, 0.25);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stop = true;
    audio.join();
    ASSERT_EQ(processor->setProcessing(false), kResultOk);
    // Gestures that the last blocks handed back are still waiting for the main thread, and this
    // turn of the loop delivers them. The stop comes first, so nothing new can be added.
    frame.runLoop.advance(50);
    // A flush is made on the main thread or not at all. The audio thread takes the edits along in
    // its blocks.
    EXPECT_EQ(rec->flushesElsewhere, 0);

    // Every gesture arrives whole and in order, whichever block carried it.
    std::string expected;
    for (int g = 0; g < GESTURES; ++g) {
        char one[96];
        // The values are divided by 10 for the normalised range: gesture 3 reads "b7 p7=0.300000
        // p7=0.350000 e7 ". The format is the one calls() uses, so the 40 gestures can be compared
        // as one text, and a lost, doubled or swapped event shows where it happened.
        std::snprintf(one, sizeof one, "b7 p7=%f p7=%f e7 ", (g % 10) / 10.0, (g % 10 + 0.5) / 10.0);
        expected += one;
    }
    EXPECT_EQ(calls(handler), expected);
    EXPECT_GE(blocks.load(), 50);
    component->setActive(false);
    view->removed();
    view->setFrame(nullptr);
}
