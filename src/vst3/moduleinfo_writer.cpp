// vst3-moduleinfo MODULE.so OUT.json: writes the moduleinfo.json that a VST3 host reads from a
// bundle's Contents/Resources to learn its classes without loading it. Everything in it is asked
// of the built module itself, through its factory, so the file cannot disagree with the library.

#include <dlfcn.h>

#include <pluginterfaces/base/ipluginbase.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Steinberg;

namespace {

// JSON string text: quotes, backslashes and control characters escaped.
std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    // Reading the bytes as unsigned keeps UTF-8 bytes from 0x80 up out of the control-character
    // branch, where a signed char would land as a negative number. They are copied unchanged.
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// A fixed-size field of the factory's structures, up to its first zero byte.
template <std::size_t N> std::string field(const char (&text)[N])
{
    // The bound N matters for a field filled to its last byte, which has no terminator to stop at.
    std::size_t n = 0;
    while (n < N && text[n])
        ++n;
    return std::string(text, n);
}

// Class ids as hosts print them: the sixteen bytes in order, upper-case hex.
std::string cidText(const TUID cid)
{
    std::string out;
    char byte[3];
    for (int i = 0; i < 16; ++i) {
        // The cast through unsigned char prevents sign extension. Without it a byte 0xAB could
        // print as FFFFFFAB, and the three-byte buffer would keep only FF.
        std::snprintf(byte, sizeof byte, "%02X", unsigned(static_cast<unsigned char>(cid[i])));
        out += byte;
    }
    return out;
}

// Splits the factory's single string at the bars: Fx|Dynamics becomes ["Fx", "Dynamics"], and an
// empty string gives an empty list.
std::string subCategoryList(const std::string& joined)
{
    std::string out = "[";
    std::stringstream parts(joined);
    std::string part;
    for (bool first = true; std::getline(parts, part, '|'); first = false)
        out += (first ? "" : ", ") + jsonString(part);
    return out + "]";
}

// The text fields pass through field() and then jsonString(), so each is cut at its end before it
// is escaped. The flags and the cardinality are written as bare numbers.
std::string classEntry(const PClassInfo2& c)
{
    std::ostringstream o;
    o << "    {\n"
      << "      \"CID\": " << jsonString(cidText(c.cid)) << ",\n"
      << "      \"Category\": " << jsonString(field(c.category)) << ",\n"
      << "      \"Name\": " << jsonString(field(c.name)) << ",\n"
      << "      \"Vendor\": " << jsonString(field(c.vendor)) << ",\n"
      << "      \"Version\": " << jsonString(field(c.version)) << ",\n"
      << "      \"SDKVersion\": " << jsonString(field(c.sdkVersion)) << ",\n"
      << "      \"Sub Categories\": " << subCategoryList(field(c.subCategories)) << ",\n"
      << "      \"Class Flags\": " << c.classFlags << ",\n"
      << "      \"Cardinality\": " << c.cardinality << ",\n"
      << "      \"Snapshots\": [],\n"
      << "    }";
    return o.str();
}

// The callers pass a masked flag word, and any nonzero result converts to true.
std::string boolText(bool b) { return b ? "true" : "false"; }

// Collects all answers from the factory first and formats them afterwards. A factory without info,
// without the second interface or without a readable class ends in an exception, so no partial
// text is returned.
std::string moduleInfo(IPluginFactory& factory, const std::string& moduleName)
{
    PFactoryInfo fi;
    if (factory.getFactoryInfo(&fi) != kResultOk)
        throw std::runtime_error("the factory gives no factory info");
    IPluginFactory2* factory2 = nullptr;
    if (factory.queryInterface(IPluginFactory2::iid, reinterpret_cast<void**>(&factory2)) != kResultOk || !factory2)
        throw std::runtime_error("the factory offers no IPluginFactory2");
    std::vector<PClassInfo2> classes;
    for (int32 i = 0; i < factory2->countClasses(); ++i) {
        PClassInfo2 c;
        // A class whose query fails is left out; the run fails only if none remains.
        if (factory2->getClassInfo2(i, &c) == kResultOk)
            classes.push_back(c);
    }
    // The query added a reference of its own. It is given back before the check below can throw,
    // and the collected infos are copies that do not need the factory.
    factory2->release();
    if (classes.empty())
        throw std::runtime_error("the factory describes no class");

    std::ostringstream o;
    // The module's version is taken from the first class, which the check above guarantees to
    // exist.
    o << "{\n"
      << "  \"Name\": " << jsonString(moduleName) << ",\n"
      << "  \"Version\": " << jsonString(field(classes[0].version)) << ",\n"
      << "  \"Factory Info\": {\n"
      << "    \"Vendor\": " << jsonString(field(fi.vendor)) << ",\n"
      << "    \"URL\": " << jsonString(field(fi.url)) << ",\n"
      << "    \"E-Mail\": " << jsonString(field(fi.email)) << ",\n"
      << "    \"Flags\": {\n"
      << "      \"Unicode\": " << boolText(fi.flags & PFactoryInfo::kUnicode) << ",\n"
      << "      \"Classes Discardable\": " << boolText(fi.flags & PFactoryInfo::kClassesDiscardable) << ",\n"
      << "      \"Component Non Discardable\": " << boolText(fi.flags & PFactoryInfo::kComponentNonDiscardable)
      << ",\n"
      << "    },\n"
      << "  },\n"
      << "  \"Classes\": [\n";
    for (const PClassInfo2& c : classes)
        o << classEntry(c) << ",\n";
    o << "  ],\n"
      << "}\n";
    return o.str();
}

// The module entered, asked and left again; the file appears under its name only when complete.
void writeModuleInfo(const std::string& modulePath, const std::filesystem::path& out)
{
    // RTLD_NOW resolves every function symbol at load time, so a missing one is reported here and
    // not as a crash in a later call. RTLD_LOCAL keeps the module's symbols out of later lookups
    // by other libraries.
    void* handle = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        throw std::runtime_error(std::string("cannot load the module: ") + dlerror());
    // The three functions are exported with C linkage, so their plain names can be looked up.
    auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(handle, "ModuleEntry"));
    auto exit = reinterpret_cast<bool (*)()>(dlsym(handle, "ModuleExit"));
    auto getFactory = reinterpret_cast<IPluginFactory* (*)()>(dlsym(handle, "GetPluginFactory"));
    if (!entry || !exit || !getFactory)
        throw std::runtime_error("the module lacks ModuleEntry, ModuleExit or GetPluginFactory");
    // On Linux ModuleEntry receives the library handle. Once it succeeds, each path below must
    // reach exit().
    if (!entry(handle))
        throw std::runtime_error("ModuleEntry failed");
    std::string text;
    IPluginFactory* factory = getFactory();
    try {
        // Thrown inside the try block so that a null factory still leads to exit().
        if (!factory)
            throw std::runtime_error("GetPluginFactory gave no factory");
        // The stem drops the directory and the last extension: /tmp/Gain.so gives Gain.
        text = moduleInfo(*factory, std::filesystem::path(modulePath).stem().string());
    } catch (...) {
        // The factory goes before the module is left, the same order as on the success path, and
        // the rethrow lets main() report the cause.
        if (factory)
            factory->release();
        exit();
        throw;
    }
    factory->release();
    exit();

    // The temporary file sits beside the target, so the rename stays within one file system and
    // replaces an older file in a single step.
    const std::filesystem::path temp = out.string() + ".part";
    std::ofstream file(temp, std::ios::binary | std::ios::trunc);
    file << text;
    // Closing flushes the buffer, so a full disk shows in the stream's state before the test
    // below.
    file.close();
    std::error_code error;
    // The rename is attempted only if the writing succeeded; the comma expression then yields its
    // error code as the condition.
    if (!file || (std::filesystem::rename(temp, out, error), error)) {
        // This also overwrites the error code, so a failed removal is ignored and the write
        // failure is what gets reported.
        std::filesystem::remove(temp, error);
        throw std::runtime_error("cannot write " + out.string());
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: vst3-moduleinfo MODULE.so OUT.json\n");
        // A wrong call exits with 2, a failed run with 1.
        return 2;
    }
    try {
        writeModuleInfo(argv[1], argv[2]);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vst3-moduleinfo: %s\n", e.what());
        return 1;
    }
}
