// lv2-turtle DIR BINARY: writes the LV2 bundle's manifest.ttl, Vornak140.ttl (both plug-ins) and
// Vornak140_ui.ttl into DIR, for the module file named BINARY beside them. Everything in them comes
// from the parameter table, the descriptor and the port layout the module itself is built from.

#include "lv2/port_layout.h"
#include "lv2/uris.h"
#include "plugin/factory.h"
#include "plugin/param_table.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vornaklv2;

namespace {

// Put in front of each of the three files, so that the builders below can use the short names. A
// prefix used in a body but not declared here would make that file unreadable to a Turtle parser.
const char PREFIXES[] = "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
                        "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
                        "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                        "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
                        "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                        "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
                        "@prefix param: <http://lv2plug.in/ns/ext/parameters#> .\n"
                        "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
                        "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                        "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                        "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                        "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
                        "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                        "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n";

// A Turtle string literal.
std::string literal(const std::string& text)
{
    // Only the quote and the backslash are escaped, so the text must be a single line: a Turtle
    // string between single double quotes cannot hold a raw line break.
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// A decimal that reads back as the same double and is a Turtle decimal (always with a point).
std::string number(double value)
{
    // Seventeen significant digits are enough for any finite double to read back unchanged; 0.1 is
    // written as 0.10000000000000001.
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    std::string out = text;
    // A whole number such as 5 prints without a point and would be read as an integer, so it
    // becomes 5.0. Text with an exponent is left alone, since ".0" after the exponent would not
    // form a number.
    if (out.find_first_of(".e") == std::string::npos)
        out += ".0";
    return out;
}

std::string uri(const char* text) { return std::string("<") + text + ">"; }

// The port symbol of a parameter: its name up to any parenthesis, in lower case, words joined by '_'.
std::string symbolOf(const char* name)
{
    // A run of other characters gives one '_' and none is put at the start, so "Pre-Delay (ms)"
    // becomes pre_delay. Names that differ only in case, punctuation or the part in parentheses
    // would give the same symbol, and LV2 wants symbols unique within a plug-in.
    std::string out;
    for (const char* c = name; *c && *c != '('; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c)))
            out += char(std::tolower(static_cast<unsigned char>(*c)));
        else if (!out.empty() && out.back() != '_')
            out += '_';
    }
    // The space before a parenthesis has already left a '_' behind, which is dropped here.
    while (!out.empty() && out.back() == '_')
        out.pop_back();
    return out;
}

// Matches the unit text exactly. A null or unlisted text gives nullptr, and paramPort then leaves
// out the units:unit line.
const char* unitOf(const char* symbol)
{
    const std::string u = symbol ? symbol : "";
    if (u == "s")
        return "units:s";
    if (u == "ms")
        return "units:ms";
    if (u == "%")
        return "units:pc";
    if (u == "dB")
        return "units:db";
    return nullptr;
}

// One entry of a plug-in's port list. The index is stored rather than taken from the position in
// the list, so it has to be the constant the module itself uses. The body goes into the output as
// it is, so any free text in it must have been through literal first.
struct Port {
    std::uint32_t index;
    bool input;
    bool audio;
    std::string symbol;
    std::string name;
    std::string body; // further properties, each line ending in " ;\n"
};

// Takes the minimum, the maximum and then the default, while the text it writes puts the default
// first; mind the order when adding a call.
std::string range(double minimum, double maximum, double fallback)
{
    return "        lv2:default " + number(fallback) + " ;\n        lv2:minimum " + number(minimum) +
           " ;\n        lv2:maximum " + number(maximum) + " ;\n";
}

// Builds the control input for one parameter from its table row. The symbol is derived from the
// name, so renaming a parameter in the table also changes the symbol by which hosts identify its
// port.
Port paramPort(std::int32_t param)
{
    const ParamDef& d = PD[param];
    Port port{PORT_PARAM0 + std::uint32_t(param), true, false, symbolOf(d.name), d.name, ""};
    if (param == PARAM_BYPASS) {
        // The host's own bypass: on while the plug-in plays.
        port.symbol = "enabled";
        port.name = "Enabled";
        // The table tells bypass and the port tells enabled, so the default flips as it does in
        // portFromParam: a bypass default of 0 gives a port default of 1.0.
        port.body = "        lv2:designation lv2:enabled ;\n        lv2:portProperty lv2:toggled ;\n" +
                    range(0.0, 1.0, d.defaultValue > 0.5 ? 0.0 : 1.0);
        return port;
    }
    port.body = range(d.minValue, d.maxValue, d.defaultValue);
    if (const char* unit = unitOf(d.unit))
        port.body += std::string("        units:unit ") + unit + " ;\n";
    // The value of a step is minValue plus its index, so three steps from a minimum of 0 are
    // labelled at 0, 1 and 2. stepNames must hold at least stepCount names.
    if (d.stepNames) {
        port.body += "        lv2:portProperty lv2:integer , lv2:enumeration ;\n";
        for (std::int32_t s = 0; s < d.stepCount; ++s)
            port.body += "        lv2:scalePoint [ rdfs:label " + literal(d.stepNames[s]) + " ; rdf:value " +
                         number(d.minValue + s) + " ] ;\n";
    }
    return port;
}

// What the editor shows of the engine, for a UI that runs apart from it.
Port enginePort(std::uint32_t index, const char* symbol, const char* name, const std::string& body)
{
    // The host may leave such a port unconnected, and a generic interface is asked not to show it.
    // A body that already has an lv2:portProperty line simply gets a second one, which Turtle
    // reads as more values of the same property.
    return Port{index, false, false, symbol, name,
                body + "        lv2:portProperty lv2:connectionOptional , pprops:notOnGUI ;\n"};
}

// Lists the ports in the order of the constants in port_layout.h. A port added there needs an
// entry here too, and the length should stay equal to portCount(mono).
std::vector<Port> ports(bool mono)
{
    std::vector<Port> list;
    for (std::int32_t p = 0; p < N_PARAMS; ++p)
        list.push_back(paramPort(p));
    list.push_back(Port{PORT_FREEWHEEL, true, false, "freewheel", "Freewheeling",
                        "        lv2:designation lv2:freeWheeling ;\n"
                        "        lv2:portProperty lv2:toggled , lv2:connectionOptional , pprops:notOnGUI ;\n" +
                            range(0.0, 1.0, 0.0)});
    list.push_back(enginePort(PORT_LATENCY, "latency", "Latency",
                              "        lv2:designation lv2:latency ;\n"
                              "        lv2:portProperty lv2:reportsLatency , lv2:integer ;\n"
                              "        units:unit units:frame ;\n" +
                                  range(0.0, 192000.0, 0.0)));
    list.push_back(enginePort(PORT_CPU_LOAD, "cpu_load", "CPU load", "        units:unit units:pc ;\n" +
                                                                        range(0.0, 100.0, 0.0)));
    // The decay heard takes its range from the decay parameter, so a change in the table moves
    // both.
    const ParamDef& decay = PD[PARAM_DECAY];
    list.push_back(enginePort(PORT_DECAY_HEARD, "decay_heard", "Decay heard",
                              "        units:unit units:s ;\n" +
                                  range(decay.minValue, decay.maxValue, decay.defaultValue)));
    list.push_back(enginePort(PORT_MOTOR, "motor", "Damper moving",
                              "        lv2:portProperty lv2:toggled ;\n" + range(0.0, 1.0, 0.0)));
    list.push_back(enginePort(PORT_IDLE, "idle", "Idle", "        lv2:portProperty lv2:toggled ;\n" +
                                                              range(0.0, 1.0, 0.0)));
    list.push_back(enginePort(PORT_SAMPLE_RATE, "sample_rate", "Sample rate",
                              "        units:unit units:hz ;\n" + range(0.0, 768000.0, 0.0)));
    list.push_back(Port{PORT_OUT_L, false, true, "out_l", "Left output", ""});
    list.push_back(Port{PORT_OUT_R, false, true, "out_r", "Right output", ""});
    // The single input keeps the index PORT_IN_L, and PORT_IN_R has no port in the mono plug-in.
    if (mono) {
        list.push_back(Port{PORT_IN_L, true, true, "in", "Input", ""});
    } else {
        list.push_back(Port{PORT_IN_L, true, true, "in_l", "Left input", ""});
        list.push_back(Port{PORT_IN_R, true, true, "in_r", "Right input", ""});
    }
    return list;
}

// Describes one plug-in as a single Turtle subject: each property ends in ';' to go on with the
// same subject, and the '.' after the last port ends it. The two plug-ins differ in URI, name
// suffix and inputs.
std::string pluginTurtle(const char* pluginUri, bool mono)
{
    std::ostringstream out;
    out << uri(pluginUri) << "\n    a lv2:Plugin , lv2:ReverbPlugin ;\n";
    out << "    doap:name " << literal(std::string(DESC.name) + (mono ? ", mono in" : "")) << " ;\n";
    out << "    doap:license <http://opensource.org/licenses/MIT> ;\n";
    out << "    lv2:project " << uri(URI_PROJECT) << " ;\n";
    out << "    rdfs:comment " << literal(DESC.description) << " ;\n";
    out << "    lv2:optionalFeature lv2:hardRTCapable , urid:map , opts:options ;\n";
    out << "    opts:supportedOption bufsz:maxBlockLength , bufsz:nominalBlockLength ;\n";
    out << "    lv2:extensionData state:interface ;\n";
    out << "    ui:ui " << uri(URI_UI) << " ;\n";
    const std::vector<Port> list = ports(mono);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Port& p = list[i];
        // The first port opens the list and each later one first closes the port before it, which
        // leaves only the last to be closed after the loop.
        out << (i == 0 ? "    lv2:port [\n" : "    ] , [\n");
        out << "        a lv2:" << (p.input ? "InputPort" : "OutputPort") << " , lv2:"
            << (p.audio ? "AudioPort" : "ControlPort") << " ;\n";
        out << "        lv2:index " << p.index << " ;\n";
        out << "        lv2:symbol " << literal(p.symbol) << " ;\n";
        out << "        lv2:name " << literal(p.name) << " ;\n";
        out << p.body;
    }
    out << "    ] .\n\n";
    return out.str();
}

// Written once into the file both plug-ins share, since each points to it with lv2:project.
std::string projectTurtle()
{
    return uri(URI_PROJECT) + "\n    a doap:Project ;\n    doap:name \"Vornak 140\" ;\n    doap:maintainer [ foaf:name " +
           literal(DESC.vendor) + " ] .\n\n";
}

// The symbols listed for notification must match those that ports gives to enginePort, because the
// host finds the ports by symbol. The float protocol asked for is the format 0 that
// UiInstance::portEvent accepts.
std::string uiTurtle()
{
    std::ostringstream out;
    out << uri(URI_UI) << "\n    a ui:X11UI ;\n";
    out << "    lv2:requiredFeature ui:idleInterface , ui:parent ;\n";
    out << "    lv2:optionalFeature ui:resize , ui:touch , urid:map , opts:options ;\n";
    out << "    lv2:extensionData ui:idleInterface , ui:resize ;\n";
    out << "    opts:supportedOption ui:scaleFactor , param:sampleRate";
    // The engine's figures reach the UI as the host notifies it of the plug-in's output ports.
    for (const char* plugin : {URI_STEREO, URI_MONO})
        for (const char* symbol : {"cpu_load", "decay_heard", "motor", "idle", "sample_rate"})
            out << " ;\n    ui:portNotification [ ui:plugin " << uri(plugin) << " ; lv2:symbol " << literal(symbol)
                << " ; ui:protocol ui:floatProtocol ]";
    // Each notification brings its own leading ';', so nothing is left open here and the '.' can
    // follow directly.
    out << " .\n";
    return out.str();
}

// The short entries a host reads to discover the bundle; rdfs:seeAlso leads to the files with the
// rest. The binary's name becomes a relative URI without any escaping, so it must not contain a
// space or another character that Turtle forbids between angle brackets.
std::string manifest(const std::string& binary)
{
    std::ostringstream out;
    for (const char* plugin : {URI_STEREO, URI_MONO})
        out << uri(plugin) << "\n    a lv2:Plugin ;\n    lv2:binary <" << binary
            << "> ;\n    rdfs:seeAlso <Vornak140.ttl> .\n\n";
    out << uri(URI_UI) << "\n    a ui:X11UI ;\n    ui:binary <" << binary
        << "> ;\n    rdfs:seeAlso <Vornak140_ui.ttl> .\n";
    return out.str();
}

// Written beside the target and renamed over it, so that no half-written file is ever left.
void writeFile(const std::filesystem::path& path, const std::string& text)
{
    // The suffix goes after the full name, as in manifest.ttl.part, which keeps the file in the
    // target's directory and so the rename within one file system.
    const std::filesystem::path part = path.string() + ".part";
    {
        std::ofstream file(part, std::ios::binary | std::ios::trunc);
        file << text;
        // Closed before the test, because buffered text may fail to reach the disk only at this
        // point; the failure then shows in the stream's state and the target is left as it was.
        file.close();
        if (!file)
            throw std::runtime_error("cannot write " + part.string());
    }
    std::filesystem::rename(part, path);
}

} // namespace

// Exits with 2 on wrong usage, 1 on an exception and 0 when all three files are in place. DIR must
// exist, as nothing here creates it. The files are replaced one by one, so a failure can leave new
// files next to old ones.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: lv2-turtle DIR BINARY\n");
        return 2;
    }
    try {
        const std::filesystem::path dir = argv[1];
        writeFile(dir / "manifest.ttl", PREFIXES + manifest(argv[2]));
        writeFile(dir / "Vornak140.ttl", PREFIXES + projectTurtle() + pluginTurtle(URI_STEREO, false) + pluginTurtle(URI_MONO, true));
        writeFile(dir / "Vornak140_ui.ttl", PREFIXES + uiTurtle());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lv2-turtle: %s\n", e.what());
        return 1;
    }
    return 0;
}
