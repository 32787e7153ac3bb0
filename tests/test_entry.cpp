// The front door as a host meets it: clap_entry, the factory, the descriptor, instance creation
// and the extension lookup.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "clap/ext/audio-ports.h"
#include "clap/ext/latency.h"
#include "clap/ext/state.h"
#include "clap_test_host.h"

using namespace testhost;

namespace {

// Looks at the built plugin from outside, as a loaded binary. Apart from the last test, which runs
// nm over the file, each test loads its own Library and takes the entry or the factory from it.
// Tests that need a plugin also make a Host, which records what the plugin asks of it. Library and
// Host are declared before an Instance, so they outlive it. Near-miss ids recur because each
// lookup must compare the whole string.
const char* const ID = "com.quorvel.vornak140";

TEST(Entry, AnnouncesClap1210AndTheDescriptorSays122)
{
    Library lib;
    EXPECT_EQ(lib.entry().clap_version.major, 1u);
    EXPECT_EQ(lib.entry().clap_version.minor, 2u);
    EXPECT_EQ(lib.entry().clap_version.revision, 10u);

    const clap_plugin_factory_t* f = lib.factory();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->get_plugin_count(f), 1u);
    const clap_plugin_descriptor_t* d = f->get_plugin_descriptor(f, 0);
    ASSERT_NE(d, nullptr);
    // The descriptor's version is pinned apart from the entry's: 1.2.2 here against 1.2.10 above,
    // so changing either to match the other fails.
    EXPECT_EQ(d->clap_version.major, 1u);
    EXPECT_EQ(d->clap_version.minor, 2u);
    EXPECT_EQ(d->clap_version.revision, 2u);
    EXPECT_STREQ(d->id, ID);
    EXPECT_STREQ(d->name, "Vornak 140 (after EMT 140 plate reverb)");
    EXPECT_STREQ(d->vendor, "quorvel");
    EXPECT_STREQ(d->version, "1.3");
    for (const char* url : {d->url, d->manual_url, d->support_url}) {
        ASSERT_NE(url, nullptr);
        EXPECT_STREQ(url, "");
    }
    EXPECT_STREQ(d->description,
                 "Plate reverb after the EMT 140 as a physical model: tensioned steel plate 2 m x 1 m x 0.5 mm, "
                 "about 23 000 modes up to 18 kHz, thermoelastic and high-frequency loss, damper plate (decay 1 "
                 "to 3.8 s at 500 Hz), bass cut 0 to 3, two pickups (stereo); mix, pre-delay and output added; "
                 "mono in, stereo out, zero latency");
    ASSERT_NE(d->features, nullptr);
    std::vector<std::string> features;
    // The feature array ends with a null pointer. Comparing the collected vector pins order and
    // count as well as the words.
    for (const char* const* f = d->features; *f; ++f)
        features.push_back(*f);
    EXPECT_EQ(features, (std::vector<std::string>{"audio-effect", "reverb", "stereo"}));
}

TEST(Entry, OnlyThePlainPluginFactoryIsAnswered)
{
    Library lib;
    EXPECT_NE(lib.entry().get_factory("clap.plugin-factory"), nullptr);
    // An id that goes on past the right one catches a prefix comparison; one cut a letter short
    // catches a comparison over the asked length only.
    for (const char* id : {"clap.plugin-factory/2", "clap.plugin-factory.draft0", "clap.plugin-factor",
                           "clap.preset-discovery-factory/2", "clap.plugin-invalidation-factory/1", ""})
        EXPECT_EQ(lib.entry().get_factory(id), nullptr) << id;
    EXPECT_EQ(lib.entry().get_factory(nullptr), nullptr);
}

TEST(Factory, OneDescriptorOnly)
{
    Library lib;
    const clap_plugin_factory_t* f = lib.factory();
    // With a count of 1, index 1 is the first past the end. 0xFFFFFFFF would read as -1 in a
    // signed check and slip under an upper bound.
    for (uint32_t index : {1u, 2u, 0xFFFFFFFFu})
        EXPECT_EQ(f->get_plugin_descriptor(f, index), nullptr) << index;
}

TEST(Factory, CreateNeedsTheExactId)
{
    Library lib;
    Host host;
    const clap_plugin_factory_t* f = lib.factory();
    // The cast lets the braced list deduce one element type; a bare nullptr beside string literals
    // would not compile.
    for (const char* id : {"com.quorvel.vornak14", "com.quorvel.vornak1400", "com.quorvel.Vornak140",
                           " com.quorvel.vornak140", "", static_cast<const char*>(nullptr)})
        EXPECT_EQ(f->create_plugin(f, host.clap(), id), nullptr) << (id ? id : "(null)");

    // The caller owns the instance and gives it back through its own destroy, here without init
    // having been called.
    const clap_plugin_t* plugin = f->create_plugin(f, host.clap(), ID);
    ASSERT_NE(plugin, nullptr);
    EXPECT_STREQ(plugin->desc->id, ID);
    plugin->destroy(plugin);
}

TEST(Factory, CreationAsksTheHostForNothing)
{
    Library lib;
    Host host;
    {
        // The inner block ends inst before the host's records are read, so requests made during
        // teardown count too.
        Instance inst(lib, host);
        EXPECT_TRUE(host.calls.extensionQueries.empty());
        EXPECT_TRUE(inst.plugin()->start_processing(inst.plugin()));
        inst.plugin()->stop_processing(inst.plugin());
        inst.plugin()->reset(inst.plugin());
        inst.plugin()->on_main_thread(inst.plugin());
        inst.plugin()->deactivate(inst.plugin()); // never activated: harmless
    }
    EXPECT_TRUE(host.calls.timersRegistered.empty());
    EXPECT_TRUE(host.calls.timersUnregistered.empty()); // no timer, nothing to unregister
    EXPECT_EQ(host.calls.flushRequests, 0);
    EXPECT_EQ(host.calls.restartRequests + host.calls.processRequests + host.calls.callbackRequests, 0);
}

TEST(Factory, InstancesShareNoParameters)
{
    Library lib;
    Host host;
    Instance a(lib, host), b(lib, host);
    // Both instances exist before the load, so values kept in shared storage would show 75 in b as
    // well.
    ASSERT_TRUE(a.loadState("2=75\n"));
    EXPECT_EQ(a.paramValue(2), 75.0);
    EXPECT_EQ(b.paramValue(2), 30.0);
}

TEST(Extensions, EachIdGivesItsTableAndOnlyExactIdsMatch)
{
    Library lib;
    Host host;
    Instance inst(lib, host);
    auto ext = [&](const char* id) { return inst.plugin()->get_extension(inst.plugin(), id); };

    const char* offered[] = {"clap.latency", "clap.tail", "clap.params", "clap.audio-ports",
                             "clap.configurable-audio-ports/1", "clap.state", "clap.render",
                             "com.quorvel.vornak140/engine-view"};
    // Gathers addresses: if two of the eight ids gave the same table, the set would hold seven.
    std::set<const void*> tables;
    for (const char* id : offered) {
        EXPECT_NE(ext(id), nullptr) << id;
        tables.insert(ext(id));
    }
    EXPECT_EQ(tables.size(), std::size(offered)) << "every extension has a table of its own";
    // The draft id is an alias for the same table, which is why it stays out of the offered list.
    EXPECT_EQ(ext("clap.configurable-audio-ports.draft1"), ext("clap.configurable-audio-ports/1"));

    for (const char* id : {"clap.note-ports", "clap.params.draft", "clap.param", "clap.state-context/2",
                           "clap.configurable-audio-ports", "CLAP.PARAMS", "", "clap.audio-ports-config"})
        EXPECT_EQ(ext(id), nullptr) << id;
    EXPECT_EQ(ext(nullptr), nullptr);
}

TEST(Library, ExportsOnlyModuleEntryPoints)
{
    // The single quotes keep a path with spaces as one shell argument.
    const std::string cmd = std::string("nm -D --defined-only '") + pluginPath() + "'";
    FILE* pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> symbols;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        char address[64], type[8], name[400];
        // Each width is one less than its buffer, leaving room for the terminator. Lines without
        // all three fields are skipped.
        if (std::sscanf(line, "%63s %7s %399s", address, type, name) == 3)
            symbols.push_back(name);
    }
    // popen succeeds once the shell starts, so a missing or failing nm shows only in this exit
    // status.
    ASSERT_EQ(pclose(pipe), 0);
    // The CLAP entry, and the VST3 module's and the LV2 library's entry points when those sides are
    // built in.
    const std::set<std::string> allowed = {"clap_entry",     "GetPluginFactory", "ModuleEntry",
                                           "ModuleExit",     "lv2_descriptor",   "lv2ui_descriptor"};
    // clap_entry must be present; the other allowed names may be absent.
    EXPECT_NE(std::find(symbols.begin(), symbols.end(), "clap_entry"), symbols.end());
    for (const std::string& name : symbols)
        EXPECT_TRUE(allowed.count(name)) << "exported: " << name;
}

} // namespace
